#!/usr/bin/env python3
"""Times completion inside a frame's string literal (`df["du|"]`) while a user types, with the real
basedpyright as the child server: the time from each key (a full-text didChange) to the answer of
the completion request sent right behind it, as an editor with auto-paired quotes sends them.

The job file holds a pandas schema, a typed function that reads a column and PADDING generated
functions (so that the child's check of each new text takes a while), and one planted Python error;
the keys start once the child's diagnostic for that error has arrived. Each key extends the column
name inside `df["..."]` by one letter (cycling through the column's name), KEYS keys GAP ms apart.

usage: column_completion_bench.py --binary build/release-tests/marvolt-lsp [--binary OTHER ...]
                                  [--peers .cache/peers] [--keys 40] [--gap-ms 150] [--padding 400]
Prints one line per binary (median, p90 and maximum answer time, and how many answers listed the
columns), with the machine's core count and load.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from edit_bench import Client  # noqa: E402  (the editor's end of one server)
from loop_bench import env_without_children  # noqa: E402

HEAD = """class Trips(Schema):
    duration: double
    distance: double
    fare: double


def minutes(df: PandasFrame[Trips]) -> PandasFrame[Trips]:
    y = df["{typed}"]
    return df


count: int = "many"
"""
PLANTED_LINE = 11
TYPED_LINE = 7
COLUMN = "duration"


def padding(functions):
    return "".join("\n\ndef helper_%d(values: list[int]) -> int:\n    total = 0\n    for value in values:\n"
                   "        total += value * %d\n    return total + len([str(v) for v in values])\n" % (n, n)
                   for n in range(functions))


def run(binary, peers, keys, gap, functions):
    bin_dir = os.path.join(peers, "basedpyright", "node_modules", ".bin")
    env = env_without_children()
    env["PATH"] = bin_dir + ":" + env["PATH"]
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "pyproject.toml"), "w") as out:
            out.write("[project]\nname = 'bench'\n")
        path = os.path.join(root, "job.mrv")
        tail = padding(functions)
        text = HEAD.format(typed="d") + tail
        with open(path, "w") as out:
            out.write(text)
        client = Client([binary], env)
        client.request("initialize", {"processId": None, "rootUri": "file://" + urllib.parse.quote(root),
                                      "capabilities": {"textDocument": {"publishDiagnostics": {}}}})
        client.send({"method": "initialized", "params": {}})
        uri = "file://" + urllib.parse.quote(path)
        client.send({"method": "textDocument/didOpen",
                     "params": {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}}})
        # Let the child check the whole text once before typing starts.
        seen = 0
        give_up = time.monotonic() + 120
        while time.monotonic() < give_up and client.count(uri) < 2:
            client.wait_publication(uri, seen, timeout=120)
            seen = client.count(uri)
        time.sleep(3)
        times = []
        listed = 0
        for key in range(keys):
            typed = COLUMN[:key % len(COLUMN) + 1]
            new_text = HEAD.format(typed=typed) + tail
            client.send({"method": "textDocument/didChange",
                         "params": {"textDocument": {"uri": uri, "version": key + 2},
                                    "contentChanges": [{"text": new_text}]}})
            started = time.monotonic()
            answer = client.request("textDocument/completion", {
                "textDocument": {"uri": uri},
                "position": {"line": TYPED_LINE, "character": len('    y = df["') + len(typed)}})
            times.append(time.monotonic() - started)
            result = (answer or {}).get("result")
            items = result.get("items", []) if isinstance(result, dict) else (result or [])
            if any(item.get("label") == COLUMN for item in items):
                listed += 1
            time.sleep(gap)
        client.close()
    return times, listed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", action="append", required=True)
    parser.add_argument("--peers", default=os.path.join(HERE, "..", ".cache", "peers"))
    parser.add_argument("--keys", type=int, default=40)
    parser.add_argument("--gap-ms", type=int, default=150)
    parser.add_argument("--padding", type=int, default=400)
    args = parser.parse_args()
    print("cores %d, load %s" % (os.cpu_count(), " ".join("%.2f" % x for x in os.getloadavg())))
    peers = os.path.abspath(args.peers)
    for binary in [os.path.abspath(b) for b in args.binary]:
        times, listed = run(binary, peers, args.keys, args.gap_ms / 1000, args.padding)
        times.sort()
        print("%s: key -> completion answer median %.3f s, p90 %.3f s, max %.3f s; %d/%d answers list the columns"
              % (binary, statistics.median(times), times[int(len(times) * 0.9) - 1], times[-1], listed, len(times)))
    print("load after %s" % " ".join("%.2f" % x for x in os.getloadavg()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
