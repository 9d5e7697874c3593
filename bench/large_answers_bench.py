#!/usr/bin/env python3
"""Times large answers of the built server over its stdio: long lines, many items, huge names.

  outline     documentSymbol on one schema of COLUMNS columns (one per line).
  references  references and rename of a column named OCCURRENCES times in one `select` on one
              long line that also holds an "é" (in a comment after the names).
  rename      rename to a new name of NAME_MB megabytes, with RENAMES occurrences: the answer's
              time and the server's peak memory (VmHWM).
  findings    FINDINGS unknown columns, one per line: the time to the first publication and the
              server's peak memory, with the bytes it holds per finding beyond the baseline of
              the same text without findings.
  positions   POSITION_FINDINGS unknown columns on one line of LINE_MB megabytes (padded with
              spaces between the arguments) that holds one "é": the time to the publication.
  values      for each size of VALUES_MB (megabytes), a notification and then a request whose
              params are that many bytes of empty objects (`[{},{},...]`), each on a fresh server:
              the time to the next answer after the notification, the time to the request's
              answer, and the server's peak memory (VmHWM) over both.

Each document is opened alone under an untitled URI (no project), without a child.
usage: large_answers_bench.py --binary build/release/marvolt-lsp [--only PART] [--columns 100000]
           [--occurrences 30000] [--name-mb 1] [--renames 100] [--findings 200000]
           [--position-findings 16000] [--line-mb 8] [--values-mb 16.8,64]
Prints one block of figures per part, with the machine's core count and load.
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from loop_bench import Server, env_without_children  # noqa: E402

HEADER = "from marvolt import Schema, SparkFrame\n\n\nclass Orders(Schema):\n    a: int\n    b: int\n\n\n"
SIGNATURE = "def f(df: SparkFrame[Orders]) -> SparkFrame[Orders]:\n"


def start():
    server = Server(ARGS.binary, env_without_children())
    server.initialize()
    return server


def open_untitled(server, name, text):
    uri = "untitled:" + name
    server.send({"method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}}})
    return uri


def timed(server, method, params):
    began = time.monotonic()
    arrived, answer = server.wait(server.request(method, params), timeout=600.0)
    return arrived - began, answer.get("result")


def wait_for_publication(server, count, began):
    give_up = time.monotonic() + 600.0
    while time.monotonic() < give_up:
        with server.lock:
            if server.publications >= count:
                return server.published_at[count - 1] - began
        time.sleep(0.005)
    raise RuntimeError("no publication within 600 s")


def bench_outline():
    columns = "".join("    c%d: int\n" % n for n in range(ARGS.columns))
    text = "from marvolt import Schema\n\n\nclass Big(Schema):\n" + columns
    server = start()
    uri = open_untitled(server, "outline.mrv", text)
    seconds, result = timed(server, "textDocument/documentSymbol", {"textDocument": {"uri": uri}})
    children = len(result[0].get("children", [])) if result else 0
    memory = server.memory()
    server.shutdown()
    print("outline: one schema of %d columns (%.1f MB)" % (ARGS.columns, len(text) / 1e6))
    print("  documentSymbol: %.3f s, %d columns outlined; VmHWM %.0f MB" % (seconds, children, memory["VmHWM"]))


def occurrence_text(count):
    """The column `a` declared once and named `count` times on one line, which ends in an é."""
    return HEADER + SIGNATURE + "    return df.select(%s)  # é\n" % ", ".join(['"a"'] * count)


def bench_references():
    text = occurrence_text(ARGS.occurrences)
    server = start()
    uri = open_untitled(server, "references.mrv", text)
    at = {"textDocument": {"uri": uri}, "position": {"line": 4, "character": 4}}
    seconds, result = timed(server, "textDocument/references", dict(at, context={"includeDeclaration": True}))
    found = len(result or [])
    rename_seconds, edit = timed(server, "textDocument/rename", dict(at, newName="renamed"))
    edits = len(edit["changes"][uri]) if edit else 0
    last = result[-1]["range"]["end"]["character"] if result else None
    server.shutdown()
    print("references: %d occurrences of a column on one line holding an é" % ARGS.occurrences)
    print("  references: %.3f s, %d locations (the last ends at character %s)" % (seconds, found, last))
    print("  rename: %.3f s, %d edits" % (rename_seconds, edits))


def bench_rename():
    text = occurrence_text(ARGS.renames - 1)
    server = start()
    uri = open_untitled(server, "rename.mrv", text)
    timed(server, "textDocument/documentSymbol", {"textDocument": {"uri": uri}})
    before = server.memory()["VmHWM"]
    new_name = "n" * int(ARGS.name_mb * (1 << 20))
    at = {"textDocument": {"uri": uri}, "position": {"line": 4, "character": 4}, "newName": new_name}
    seconds, edit = timed(server, "textDocument/rename", at)
    edits = len(edit["changes"][uri]) if edit else 0
    memory = server.memory()
    server.shutdown()
    print("rename: a new name of %g MB, %d occurrences" % (ARGS.name_mb, ARGS.renames))
    print("  rename: %.3f s, %d edits; VmHWM %.0f MB (%.0f MB before the request)"
          % (seconds, edits, memory["VmHWM"], before))


def findings_run(lines):
    server = start()
    began = time.monotonic()
    open_untitled(server, "findings.mrv", HEADER + SIGNATURE + "".join(lines) + "    return df\n")
    seconds = wait_for_publication(server, 1, began)
    memory = server.memory()
    server.shutdown()
    return seconds, memory["VmHWM"]


def bench_findings():
    count = ARGS.findings
    seconds, peak = findings_run(['    df.select("x%d")\n' % n for n in range(count)])
    base_seconds, base_peak = findings_run(['    df.select("a")\n' for _ in range(count)])
    message = len("Column 'x%d' does not exist on SparkFrame[Orders]. Available: a, b" % (count // 2))
    print("findings: %d unknown columns, one per line (about %d bytes of message each)" % (count, message))
    print("  first publication: %.3f s; VmHWM %.0f MB" % (seconds, peak))
    print("  the same lines without findings: %.3f s; VmHWM %.0f MB" % (base_seconds, base_peak))
    print("  %.0f bytes per finding beyond that baseline" % ((peak - base_peak) * (1 << 20) / count))


def bench_positions():
    count = ARGS.position_findings
    padding = " " * max(0, int(ARGS.line_mb * 1e6 / count) - 8)
    arguments = (",%s" % padding).join('"x%d"' % n for n in range(count))
    line = '    df.select("é", %s)\n' % arguments
    server = start()
    began = time.monotonic()
    open_untitled(server, "positions.mrv", HEADER + SIGNATURE + line + "    return df\n")
    seconds = wait_for_publication(server, 1, began)
    server.shutdown()
    print("positions: %d findings on one line of %.1f MB holding one é" % (count, len(line) / 1e6))
    print("  first publication: %.3f s" % seconds)


def values_frame(megabytes, request_id=None):
    """A message whose params are `megabytes` of empty objects; a request when given an id."""
    head = b'{"jsonrpc":"2.0",' + (b'"id":%d,' % request_id if request_id is not None else b"") + \
        b'"method":"workspace/didChangeWatchedFiles","params":['
    body = head + b"{}," * int(megabytes * 1e6 / 3) + b"{}]}"
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def bench_values():
    for megabytes in (float(size) for size in ARGS.values_mb.split(",")):
        notification, request = values_frame(megabytes), values_frame(megabytes, 1000)
        server = start()
        began = time.monotonic()
        server.proc.stdin.write(notification)
        server.proc.stdin.flush()
        next_answer, _ = timed(server, "textDocument/hover",
                               {"textDocument": {"uri": "untitled:none.mrv"}, "position": {"line": 0, "character": 0}})
        after_notification = time.monotonic() - began
        began = time.monotonic()
        server.proc.stdin.write(request)
        server.proc.stdin.flush()
        arrived, answer = server.wait(1000, timeout=600.0)
        memory = server.memory()
        server.shutdown()
        print("values: %.1f MB of empty objects (%.1f million values)" % (len(request) / 1e6, megabytes / 3))
        print("  notification: next answer after %.3f s; request: %s after %.3f s; VmHWM %.0f MB"
              % (after_notification, "error %d" % answer["error"]["code"] if "error" in answer else "result",
                 arrived - began, memory["VmHWM"]))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--only", choices=["outline", "references", "rename", "findings", "positions", "values"])
    parser.add_argument("--columns", type=int, default=100000)
    parser.add_argument("--occurrences", type=int, default=30000)
    parser.add_argument("--name-mb", type=float, default=1.0)
    parser.add_argument("--renames", type=int, default=100)
    parser.add_argument("--findings", type=int, default=200000)
    parser.add_argument("--position-findings", type=int, default=16000)
    parser.add_argument("--line-mb", type=float, default=8.0)
    parser.add_argument("--values-mb", default="16.8,64")
    ARGS = parser.parse_args()
    ARGS.binary = os.path.abspath(ARGS.binary)
    print("nproc %d, load average %.2f %.2f %.2f" % ((os.cpu_count() or 0,) + os.getloadavg()))
    parts = {"outline": bench_outline, "references": bench_references, "rename": bench_rename,
             "findings": bench_findings, "positions": bench_positions, "values": bench_values}
    for name, run in parts.items():
        if ARGS.only in (None, name):
            run()
    return 0


ARGS = None

if __name__ == "__main__":
    sys.exit(main())
