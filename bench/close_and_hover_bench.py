#!/usr/bin/env python3
"""Weighs what the built server gives back when a document closes after it was edited, and times a
hover against the number of documents open, over its stdio, on projects from gen_project.py. No
child runs.

  shrink  one module of DOCUMENT_MB megabytes (it imports schemas) opened alone, hovered and asked
          for references, then closed as it was, or first replaced by a short text, or first
          given one more function (each edit analysed), and then closed: the server's resident memory (VmRSS) before it opened
          and once it settles after the close, for both ways, REPEATS runs each.
  hover   OPEN documents of a generated project open at once (small modules), then hovers on one
          of them: the median and maximum of HOVERS hovers, for each count of --open.

usage: close_and_hover_bench.py --binary build/release-tests/marvolt-lsp [--only shrink|hover]
           [--document-mb 8 3] [--repeats 3] [--open 1 500 2000] [--hovers 200]
Prints one block of figures per part, with the machine's core count and load.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from edit_bench import padded  # noqa: E402
from kept_facts_bench import generate, open_all, position_of, settled_mb, start, timed  # noqa: E402
import kept_facts_bench  # noqa: E402

SHORT_TEXT = "from pyspark.sql import DataFrame\n\nx = 1\n"


def close(client, uri):
    seen = client.count(uri)
    client.send({"method": "textDocument/didClose", "params": {"textDocument": {"uri": uri}}})
    client.wait_publication(uri, seen)


def shrink_run(root, module, way):
    client = start(root)
    before = settled_mb(client)
    uri, text = open_all(client, [module])[0]
    at = {"textDocument": {"uri": uri}, "position": position_of(text, '"amount"', 2)}
    client.request("textDocument/hover", at)
    client.request("textDocument/references", dict(at, context={"includeDeclaration": True}))
    edited = {"short": SHORT_TEXT, "line": text + "\n\ndef edited(df):\n    return df\n"}.get(way)
    if edited is not None:
        client.send({"method": "textDocument/didChange",
                     "params": {"textDocument": {"uri": uri, "version": 2},
                                "contentChanges": [{"text": edited}]}})
        # A hover waits for the analysis of the edit: a list that did not change is not sent again.
        client.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 2, "character": 0}})
        client.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 2, "character": 0}})
    close(client, uri)
    after = settled_mb(client)
    client.close()
    return before, after, len(text)


def bench_shrink():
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
            ways = {"as-is": "closed as it was", "short": "replaced by a short text, then closed",
                    "line": "a function added, then closed"}
            for way, said in ways.items():
                figures = [shrink_run(root, module, way) for _ in range(ARGS.repeats)]
                print("shrink: a module of %.1f MB opened alone, %s" % (figures[0][2] / 1e6, said))
                print("  VmRSS before -> after close: %s"
                      % ", ".join("%.0f -> %.0f MB" % (before, after) for before, after, _ in figures))


def bench_hover():
    for count in ARGS.open:
        with tempfile.TemporaryDirectory() as scratch:
            root = os.path.join(scratch, "project")
            modules = generate(root, count + 1, 0.001)[1:]
            client = start(root)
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
    parser.add_argument("--binary", required=True)
    parser.add_argument("--only", choices=["shrink", "hover"])
    parser.add_argument("--document-mb", type=float, nargs="+", default=[8.0, 3.0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--open", type=int, nargs="+", default=[1, 500, 2000])
    parser.add_argument("--hovers", type=int, default=200)
    ARGS = parser.parse_args()
    ARGS.binary = os.path.abspath(ARGS.binary)
    kept_facts_bench.ARGS = ARGS
    print("nproc %d, load average %.2f %.2f %.2f" % ((os.cpu_count() or 0,) + os.getloadavg()))
    parts = {"shrink": bench_shrink, "hover": bench_hover}
    for name, run in parts.items():
        if ARGS.only in (None, name):
            run()
    return 0


ARGS = None

if __name__ == "__main__":
    sys.exit(main())
