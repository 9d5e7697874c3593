#!/usr/bin/env python3
"""Throughput of our Python parser against python3's ast.parse over the same texts.

Builds the benchmark configuration (Release, -DMARVOLT_BENCH=ON) in build/bench, gathers every
.py file of python3's standard library that python3 parses (decoded to UTF-8 text, site-packages
excluded), times ast.parse over the texts single-threaded (best of --repeat runs), then runs
bench/python_parse_bench.cpp over the same texts and prints both figures in MB/s.
"""
import ast
import json
import os
import subprocess
import sys
import sysconfig
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "platform", "python"))
import oracle  # noqa: E402  (read_source)


def main():
    repeat = int(sys.argv[sys.argv.index("--repeat") + 1]) if "--repeat" in sys.argv else 3
    build = os.path.join(ROOT, "build", "bench")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DMARVOLT_BENCH=ON", "-DMARVOLT_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j4", "--target", "python_parse_bench"], check=True,
                   stdout=subprocess.DEVNULL)

    stdlib = sysconfig.get_paths()["stdlib"]
    texts = []
    for directory, subdirs, files in os.walk(stdlib):
        subdirs[:] = sorted(s for s in subdirs if s not in ("site-packages", "dist-packages", "__pycache__"))
        for name in sorted(files):
            if not name.endswith(".py"):
                continue
            text = oracle.read_source(os.path.join(directory, name))
            if text is None:
                continue
            try:
                ast.parse(text)
            except (SyntaxError, ValueError):
                continue
            texts.append(text)
    encoded = [t.encode("utf-8", "surrogatepass") for t in texts]
    total = sum(len(e) for e in encoded)

    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        for t in texts:
            ast.parse(t)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    python_rate = total / best / 1e6

    with tempfile.TemporaryDirectory() as tmp:
        corpus = os.path.join(tmp, "corpus")
        with open(corpus, "wb") as f:
            for e in encoded:
                f.write(b"%d\n" % len(e))
                f.write(e)
        report = os.path.join(tmp, "report.json")
        env = dict(os.environ, MARVOLT_PY_CORPUS=corpus)
        subprocess.run([os.path.join(build, "python_parse_bench"), "--benchmark_out=" + report,
                        "--benchmark_out_format=json"], check=True, env=env)
        with open(report) as f:
            results = {b["name"].split("/")[0]: b for b in json.load(f)["benchmarks"]}
    ours = results["BM_ParseCorpus"]["bytes_per_second"] / 1e6
    print()
    print("corpus: %d files, %.1f MB (python3 %s standard library)" % (len(texts), total / 1e6,
                                                                      sys.version.split()[0]))
    print("python3 ast.parse: %.2f MB/s (best of %d)" % (python_rate, repeat))
    print("our parse_module:  %.2f MB/s" % ours)
    print("ratio:             %.1fx" % (ours / python_rate))


if __name__ == "__main__":
    main()
