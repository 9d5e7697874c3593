#!/usr/bin/env python3
"""Times and weighs what the built server keeps of its open documents between requests, over its
stdio, on projects from gen_project.py. No child runs.

  memory      DOCUMENTS documents of DOCUMENT_MB megabytes each (modules that import schemas
              from one another) opened at once, each asked for a hover and for references (so
              that both readings of each are kept), then all closed: the server's resident memory
              (VmRSS) before they opened, while open, and once it settles after they closed. With
              --anchor one more module of the project (of the same size) stays open throughout,
              so the project stays loaded; without it nothing else is open.
  references  references, rename and prepare-rename on a column of a module of REFERENCE_MB
              megabytes that imports schemas: the first answer of each (which may walk the file),
              then the median and maximum of REPEATS more on the same text.
  harmless    a module of HARMLESS_MB megabytes and the module it imports from, both open; the
              imported module gets a function appended (its own list changes, what the first one
              imports does not): the time of hovers on the first module afterwards.

usage: kept_facts_bench.py --binary build/release/marvolt-lsp [--only PART] [--documents 3]
           [--document-mb 3] [--anchor] [--reference-mb 1] [--harmless-mb 0.7] [--repeats 10]
Prints one block of figures per part, with the machine's core count and load.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from edit_bench import Client  # noqa: E402  (the editor's end of one server)
import lsp_session  # noqa: E402  (on the path that edit_bench sets)
from loop_bench import env_without_children  # noqa: E402


def generate(out, files, size_mb):
    subprocess.run([sys.executable, os.path.join(HERE, "gen_project.py"), out, "--files", str(files),
                    "--size-mb", str(size_mb)], check=True, stdout=subprocess.DEVNULL)
    return sorted(os.path.join(d, n) for d, _, ns in os.walk(out) for n in ns if n.endswith(".mrv"))


def uri_of(path):
    return "file://" + urllib.parse.quote(path)


def start(root):
    client = Client([ARGS.binary], env_without_children())
    client.request("initialize", {"processId": None, "rootUri": uri_of(root), "capabilities": {}})
    client.send({"method": "initialized", "params": {}})
    return client


def resident_mb(client):
    return lsp_session.resident_mb(client.proc.pid)


def settled_mb(client, quiet=1.0, limit=30.0):
    """The resident memory once it has not moved by more than 1 MB for `quiet` seconds."""
    return lsp_session.settled_resident_mb(client.proc.pid, quiet, limit)


def open_all(client, paths):
    uris = []
    for path in paths:
        with open(path) as source:
            text = source.read()
        uri = uri_of(path)
        uris.append((uri, text))
        client.send({"method": "textDocument/didOpen",
                     "params": {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}}})
    for uri, _ in uris:
        client.wait_publication(uri, 0)
    return uris


def position_of(text, needle, skip):
    offset = text.rfind(needle)
    line = text.count("\n", 0, offset)
    return {"line": line, "character": offset - (text.rfind("\n", 0, offset) + 1) + skip}


def timed(client, method, params):
    sent = time.monotonic()
    answer = client.request(method, params)
    return time.monotonic() - sent, (answer or {}).get("result")


def bench_memory():
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "project")
        count = ARGS.documents + 1
        modules = generate(root, count, ARGS.document_mb * count)
        # The first module imports nothing: the anchor.
        anchor, documents = modules[0], modules[1:]
        client = start(root)
        if ARGS.anchor:
            open_all(client, [anchor])
        before = settled_mb(client)
        opened = open_all(client, documents)
        for uri, text in opened:
            at = {"textDocument": {"uri": uri}, "position": position_of(text, '"amount"', 2)}
            client.request("textDocument/hover", at)
            client.request("textDocument/references", dict(at, context={"includeDeclaration": True}))
        while_open = resident_mb(client)
        for uri, _ in opened:
            seen = client.count(uri)
            client.send({"method": "textDocument/didClose", "params": {"textDocument": {"uri": uri}}})
            client.wait_publication(uri, seen)
        after = settled_mb(client)
        client.close()
    sizes = ", ".join("%.1f" % (len(text) / 1e6) for _, text in opened)
    print("memory: %d documents of %s MB opened, hovered and asked for references, then closed (%s)"
          % (len(opened), sizes, "one more module open throughout" if ARGS.anchor else "nothing else open"))
    print("  VmRSS before %.0f MB, while open %.0f MB, after closing %.0f MB (%+.0f MB)"
          % (before, while_open, after, after - before))


def bench_references():
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "project")
        module = generate(root, 2, ARGS.reference_mb * 2)[1]
        client = start(root)
        uri, text = open_all(client, [module])[0]
        at = {"textDocument": {"uri": uri}, "position": position_of(text, '"amount"', 2)}
        runs = [("references", "textDocument/references", dict(at, context={"includeDeclaration": True})),
                ("rename", "textDocument/rename", dict(at, newName="renamed")),
                ("prepareRename", "textDocument/prepareRename", at)]
        print("references: a module of %.2f MB that imports schemas" % (len(text) / 1e6))
        for name, method, params in runs:
            first, result = timed(client, method, params)
            times = [timed(client, method, params)[0] for _ in range(ARGS.repeats)]
            found = len(result["changes"][uri]) if method.endswith("rename") and result and "changes" in result \
                else len(result) if isinstance(result, list) else (1 if result else 0)
            print("  %-13s first %7.1f ms, then median %6.1f ms, max %6.1f ms over %d (%d found)"
                  % (name, first * 1000, statistics.median(times) * 1000, max(times) * 1000, len(times), found))
        client.close()


def bench_harmless():
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "project")
        imported, module = generate(root, 2, ARGS.harmless_mb * 2)[:2]
        client = start(root)
        (imported_uri, imported_text), (uri, text) = open_all(client, [imported, module])
        at = {"textDocument": {"uri": uri}, "position": position_of(text, '"amount"', 2)}
        client.request("textDocument/hover", at)
        schema = re.search(r"^class (\w+)\(Schema\)", imported_text, re.M).group(1)
        times = []
        for n in range(ARGS.repeats):
            imported_text += ("\ndef appended_%d(df: SparkFrame[%s]):\n    return df[\"missing_%d\"]\n"
                              % (n, schema, n))
            seen = client.count(imported_uri)
            client.send({"method": "textDocument/didChange",
                         "params": {"textDocument": {"uri": imported_uri, "version": n + 2},
                                    "contentChanges": [{"text": imported_text}]}})
            client.wait_publication(imported_uri, seen)
            times.append(timed(client, "textDocument/hover", at)[0])
        client.close()
    print("harmless: a function appended to the imported module, then a hover on a module of %.2f MB"
          % (len(text) / 1e6))
    print("  hover median %6.1f ms, max %6.1f ms over %d edits"
          % (statistics.median(times) * 1000, max(times) * 1000, len(times)))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--only", choices=["memory", "references", "harmless"])
    parser.add_argument("--documents", type=int, default=3)
    parser.add_argument("--document-mb", type=float, default=3.0)
    parser.add_argument("--anchor", action="store_true")
    parser.add_argument("--reference-mb", type=float, default=1.0)
    parser.add_argument("--harmless-mb", type=float, default=0.7)
    parser.add_argument("--repeats", type=int, default=10)
    ARGS = parser.parse_args()
    ARGS.binary = os.path.abspath(ARGS.binary)
    print("nproc %d, load average %.2f %.2f %.2f" % ((os.cpu_count() or 0,) + os.getloadavg()))
    parts = {"memory": bench_memory, "references": bench_references, "harmless": bench_harmless}
    for name, run in parts.items():
        if ARGS.only in (None, name):
            run()
    return 0


ARGS = None

if __name__ == "__main__":
    sys.exit(main())
