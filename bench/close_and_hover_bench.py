#!/usr/bin/env python3
"""Weighs what the built server holds while a large document stays open and edited, and what it
gives back when it closes, and times a hover against the number of documents open, over its stdio,
on projects from gen_project.py. No child runs.

  shrink  one module of DOCUMENT_MB megabytes (it imports schemas) opened alone, hovered and asked
          for references, then edited one of these ways (each edit analysed) and closed:
            as-is   closed as it was
            short   replaced by a short text in one change
            steps   cut down in STEPS changes of STEP_MB megabytes each (at a function's end)
            edits   EDITS small edits (a function appended, a different one each time)
          The server's resident memory (VmRSS) once it settles: before the open, when opened,
          after the edits while still open, and after the close; REPEATS runs of each way. Several
          servers (--binary NAME=PATH ...) take turns run by run, so that a change of the machine's
          load weighs on each alike. The summary compares each way's close level with closing as it
          was, and the growth while open with a quarter of what the opened document holds (its
          level when opened less the level before).
  hover   OPEN documents of a generated project open at once (small modules), then hovers on one
          of them: the median and maximum of HOVERS hovers, for each count of --open.

usage: close_and_hover_bench.py --binary [NAME=]build/release-tests/marvolt-lsp ... [--only shrink|hover]
           [--document-mb 8] [--repeats 3] [--ways as-is short steps edits] [--steps 9]
           [--step-mb 0.9] [--edits 5] [--open 1 500 2000] [--hovers 200]
Prints one block of figures per part, with the machine's core count and load.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from edit_bench import Client, edited_text, padded  # noqa: E402
from kept_facts_bench import generate, open_all, position_of, settled_mb, timed, uri_of  # noqa: E402
from loop_bench import env_without_children  # noqa: E402

SHORT_TEXT = "from pyspark.sql import DataFrame\n\nx = 1\n"
# How long the resident memory must hold still to count as settled: an allocator that hands pages
# back over time (a decay) moves it for a while after the work is done.
QUIET_SECONDS = 2.0


def start(binary, root):
    client = Client([binary], env_without_children())
    client.request("initialize", {"processId": None, "rootUri": uri_of(root), "capabilities": {}})
    client.send({"method": "initialized", "params": {}})
    return client


def settled(client):
    return settled_mb(client, quiet=QUIET_SECONDS, limit=60.0)


def close(client, uri):
    seen = client.count(uri)
    client.send({"method": "textDocument/didClose", "params": {"textDocument": {"uri": uri}}})
    client.wait_publication(uri, seen)


def change(client, uri, version, text):
    client.send({"method": "textDocument/didChange",
                 "params": {"textDocument": {"uri": uri, "version": version}, "contentChanges": [{"text": text}]}})
    # The first hover may be answered before the analysis the change owes; the second comes after it.
    for _ in range(2):
        client.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 2, "character": 0}})


def stepwise(text, steps, step_bytes):
    """The texts of a document cut down by about `step_bytes` a step, each ending after a function."""
    texts = []
    for step in range(1, steps + 1):
        cut = text.rfind("\ndef ", 0, max(0, len(text) - step * step_bytes))
        texts.append(text[:cut + 1] if cut > 0 else SHORT_TEXT)
    return texts


def edits_of(way, text):
    if way == "short":
        return [SHORT_TEXT]
    if way == "steps":
        return stepwise(text, ARGS.steps, int(ARGS.step_mb * 1e6))
    if way == "edits":
        schema = text[text.index("class ") + len("class "):text.index("(Schema)")]
        return [edited_text(text, schema, n) for n in range(ARGS.edits)]
    return []


def shrink_run(binary, root, module, way):
    """The settled resident memory (MB) before the open, when opened, after the edits and after the close."""
    client = start(binary, root)
    before = settled(client)
    uri, text = open_all(client, [module])[0]
    at = {"textDocument": {"uri": uri}, "position": position_of(text, '"amount"', 2)}
    client.request("textDocument/hover", at)
    client.request("textDocument/references", dict(at, context={"includeDeclaration": True}))
    opened = settled(client)
    edits = edits_of(way, text)
    for version, edited in enumerate(edits, start=2):
        change(client, uri, version, edited)
    edited = settled(client) if edits else opened
    close(client, uri)
    after = settled(client)
    client.close()
    return before, opened, edited, after


def span(values):
    low, high = min(values), max(values)
    return "%.0f" % low if round(low) == round(high) else "%.0f-%.0f" % (low, high)


def bench_shrink():
    said = {"as-is": "closed as it was", "short": "replaced by a short text in one change, then closed",
            "steps": "cut down in %d steps of %.1f MB, then closed" % (ARGS.steps, ARGS.step_mb),
            "edits": "%d small edits (a function appended), then closed" % ARGS.edits}
    for size in ARGS.document_mb:
        with tempfile.TemporaryDirectory() as scratch:
            root = os.path.join(scratch, "project")
            # A small project whose importing module is padded to the size: generating a large
            # project takes minutes.
            module = generate(root, 2, 0.2)[1]
            with open(module) as source:
                text = padded(source.read(), size)
            with open(module, "w") as source:
                source.write(text)
            figures = {(name, way): [] for name, _ in ARGS.binary for way in ARGS.ways}
            for _ in range(ARGS.repeats):
                for way in ARGS.ways:
                    for name, binary in ARGS.binary:
                        figures[(name, way)].append(shrink_run(binary, root, module, way))
            print("shrink: a module of %.1f MB opened alone; load now %s" % (len(text) / 1e6, load()))
            for name, _ in ARGS.binary:
                closed_as_is = [run[3] for run in figures.get((name, "as-is"), [])]
                for way in ARGS.ways:
                    runs = figures[(name, way)]
                    before, opened, edited, after = ([run[i] for run in runs] for i in range(4))
                    line = "  %-10s %-6s VmRSS MB: before %s, opened %s" % (name, way, span(before), span(opened))
                    if way != "as-is":
                        holds = [o - b for b, o, _, _ in runs]
                        grown = [e - o for _, o, e, _ in runs]
                        line += ", after the edits %s (grew %s; a quarter of what it holds: %s)" % (
                            span(edited), span(grown), span([h / 4 for h in holds]))
                    line += ", after close %s" % span(after)
                    if closed_as_is and way != "as-is":
                        line += " (vs closed as it was: %+.0f..%+.0f)" % (
                            min(after) - max(closed_as_is), max(after) - min(closed_as_is))
                    print(line)
                    print("  %-10s %-6s %s" % ("", "", said[way]))


def load():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def bench_hover():
    for count in ARGS.open:
        with tempfile.TemporaryDirectory() as scratch:
            root = os.path.join(scratch, "project")
            modules = generate(root, count + 1, 0.001)[1:]
            client = start(ARGS.binary[0][1], root)
            opened = open_all(client, modules)
            uri, text = opened[len(opened) // 2]
            at = {"textDocument": {"uri": uri}, "position": position_of(text, '"amount"', 2)}
            timed(client, "textDocument/hover", at)
            times = [timed(client, "textDocument/hover", at)[0] for _ in range(ARGS.hovers)]
            client.close()
        print("hover: %d documents open, %d hovers on one of them: median %.2f ms, max %.2f ms"
              % (len(opened), len(times), statistics.median(times) * 1000, max(times) * 1000))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, nargs="+")
    parser.add_argument("--only", choices=["shrink", "hover"])
    parser.add_argument("--document-mb", type=float, nargs="+", default=[8.0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--ways", nargs="+", choices=["as-is", "short", "steps", "edits"],
                        default=["as-is", "short", "steps", "edits"])
    parser.add_argument("--steps", type=int, default=9)
    parser.add_argument("--step-mb", type=float, default=0.9)
    parser.add_argument("--edits", type=int, default=5)
    parser.add_argument("--open", type=int, nargs="+", default=[1, 500, 2000])
    parser.add_argument("--hovers", type=int, default=200)
    ARGS = parser.parse_args()
    ARGS.binary = [(b.split("=", 1)[0], os.path.abspath(b.split("=", 1)[1])) if "=" in b
                   else (os.path.basename(b), os.path.abspath(b)) for b in ARGS.binary]
    print("nproc %d; %s" % (os.cpu_count() or 0, load()))
    parts = {"shrink": bench_shrink, "hover": bench_hover}
    for name, run in parts.items():
        if ARGS.only in (None, name):
            run()
    return 0


ARGS = None

if __name__ == "__main__":
    sys.exit(main())
