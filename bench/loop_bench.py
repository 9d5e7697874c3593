#!/usr/bin/env python3
"""Times the event loop of the built server under pressure, over its stdio.

  typing  a generated project (gen_project.py), one job file open, full-text changes at RATE per
          second for SECONDS seconds with a hover every second, no child: the lag from the last
          change (which adds a finding) to its diagnostics, the hover latencies, and the number of
          publications.
  flood   a fake child that floods diagnostics of the open document without end: hover latencies
          (each is answered by the child or at its 2 s deadline) and the server's resident memory
          over the run (VmRSS samples, VmHWM at the end); then 5 s in which the editor reads
          nothing, with the memory over them.
  stuck   a fake child that stops reading: a 1 MB change, then the time until a hover is answered
          and until the server has shut down.
  importers
          a schema module and IMPORTERS modules that import it, all open, no child; the schema is
          edited at RATE changes per second for SECONDS seconds with a hover after each change
          (as an editor sends one between keystrokes), the last change removing the column every
          importer reads: the lag from that change to its diagnostics in every importer, the
          hover latencies, and the time of one analysis (an edit with nothing else waiting).
  restore a generated project of FILES modules opened all at once (an editor restoring a
          session), no child: the time until every one of them has its list published.
  logflood
          a fake child that sends window/logMessage without end: hover latencies, the server's
          memory over the run, and the log lines that say how many were dropped; then 5 s in
          which the editor reads nothing.

usage: loop_bench.py --binary build/release/marvolt-lsp --fake-child build/release/marvolt_fake_child
                     [--files 1000] [--size-mb 10] [--rate 50] [--seconds 10] [--importers 90]
                     [--only typing|flood|stuck|importers|restore|logflood]
Prints one block of figures per part, with the machine's core count and load.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from lsp_session import read_frame  # noqa: E402  (the same framing as the end-to-end sessions)


def frame(message):
    body = json.dumps(dict(message, jsonrpc="2.0")).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Server:
    """The editor's end of one server process; keeps arrival times, not the messages."""

    def __init__(self, binary, env):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.lock = threading.Lock()
        self.answered = {}  # request id -> (arrival time, response)
        self.publications = 0
        self.published_at = []
        self.published_count = {}  # uri -> publications (with track_uris)
        self.published_last = {}  # uri -> arrival of its last publication (with track_uris)
        self.track_uris = False  # parse each publication for its URI (the restore part)
        self.logs = 0
        self.drop_reports = []
        self.next_id = 0
        self.reading = threading.Event()  # cleared: the editor stops reading the server's output
        self.reading.set()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            self.reading.wait()
            body = read_frame(self.proc.stdout)
            if body is None:
                return
            now = time.monotonic()
            if b'"textDocument/publishDiagnostics"' in body[:200]:
                uri = json.loads(body)["params"]["uri"] if self.track_uris else None
                with self.lock:
                    self.publications += 1
                    self.published_at.append(now)
                    self.published_count[uri] = self.published_count.get(uri, 0) + 1
                    self.published_last[uri] = now
                continue
            if b'"window/logMessage"' in body[:200]:
                message = json.loads(body)["params"]["message"]
                with self.lock:
                    if message.startswith("marvolt: dropped "):
                        self.drop_reports.append(message)
                    else:
                        self.logs += 1
                continue
            message = json.loads(body)
            if "id" in message and "method" not in message:
                with self.lock:
                    self.answered[message["id"]] = (now, message)

    def send(self, message):
        self.proc.stdin.write(frame(message))
        self.proc.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"id": self.next_id, "method": method, "params": params})
        return self.next_id

    def wait(self, request_id, timeout=120.0):
        give_up = time.monotonic() + timeout
        while time.monotonic() < give_up:
            with self.lock:
                if request_id in self.answered:
                    return self.answered[request_id]
            time.sleep(0.001)
        raise RuntimeError("request %s not answered within %.0f s" % (request_id, timeout))

    def initialize(self, options=None):
        params = {"processId": None, "rootUri": None, "capabilities": {}}
        if options:
            params["initializationOptions"] = options
        self.wait(self.request("initialize", params))
        self.send({"method": "initialized", "params": {}})

    def memory(self):
        """VmRSS and VmHWM of the server in MB."""
        figures = {}
        with open("/proc/%d/status" % self.proc.pid) as status:
            for line in status:
                if line.startswith(("VmRSS:", "VmHWM:")):
                    figures[line.split(":")[0]] = int(line.split()[1]) / 1024
        return figures

    def shutdown(self):
        self.wait(self.request("shutdown", None))
        self.send({"method": "exit"})
        return self.proc.wait(60)


def env_without_children():
    env = dict(os.environ)
    env["PATH"] = ":".join(d for d in env.get("PATH", "/usr/bin:/bin").split(":")
                           if d and not any(os.path.exists(os.path.join(d, name))
                                            for name in ("pyright-langserver", "basedpyright-langserver")))
    return env


def hover_params(uri, line):
    return {"textDocument": {"uri": uri}, "position": {"line": line, "character": 4}}


def open_document(server, path, text):
    uri = "file://" + urllib.parse.quote(path)
    server.send({"method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}}})
    return uri


def change(server, uri, version, text):
    server.send({"method": "textDocument/didChange",
                 "params": {"textDocument": {"uri": uri, "version": version}, "contentChanges": [{"text": text}]}})


def milliseconds(values):
    values = sorted(values)
    if not values:
        return "none"
    return "median %.1f ms, max %.1f ms (%d)" % (statistics.median(values) * 1000, values[-1] * 1000, len(values))


def wait_for_list(server, uri, seen, timeout=120.0):
    """The arrival of the document's next list, once it has had `seen` (track_uris)."""
    give_up = time.monotonic() + timeout
    while time.monotonic() < give_up:
        with server.lock:
            if server.published_count.get(uri, 0) > seen:
                return server.published_last[uri]
        time.sleep(0.001)
    raise RuntimeError("no diagnostics for %s within %.0f s" % (uri, timeout))


def bench_typing(args, root):
    project = os.path.join(root, "project")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_project.py"), project, "--files", str(args.files),
                    "--size-mb", str(args.size_mb)], check=True, stdout=subprocess.DEVNULL)
    job = os.path.join(project, "pkg_0", "mod_0000.mrv")
    with open(job) as source:
        text = source.read()
    server = Server(args.binary, env_without_children())
    server.initialize()
    started = time.monotonic()
    server.track_uris = True
    uri = open_document(server, job, text)
    first_answer = wait_for_list(server, uri, 0) - started
    hovers = []
    total = int(args.rate * args.seconds)
    began = time.monotonic()
    pending_hovers = []
    for n in range(total):
        due = began + n / args.rate
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        change(server, uri, n + 2, text + "\n# edit %d\n" % n)
        if n % int(args.rate) == 0:
            pending_hovers.append((time.monotonic(), server.request("textDocument/hover", hover_params(uri, 3))))
    with server.lock:
        seen = server.published_count.get(uri, 0)
    last_change = time.monotonic()
    change(server, uri, total + 2, text + "\n\ndef typed_last(df: SparkFrame[Entity0_0]):\n"
           "    return df.select(\"no_such_column\")\n")
    caught_up = wait_for_list(server, uri, seen)
    for sent, request_id in pending_hovers:
        hovers.append(server.wait(request_id)[0] - sent)
    memory = server.memory()
    publications = server.publications
    cycles = [b - a for a, b in zip(server.published_at, server.published_at[1:])]
    status = server.shutdown()
    print("typing: %d files, %.1f MB, %d changes at %g/s over %g s" % (args.files, args.size_mb, total, args.rate,
                                                                      args.seconds))
    print("  first diagnostics after didOpen: %.3f s" % first_answer)
    print("  lag from the last change to its diagnostics: %.3f s" % (caught_up - last_change))
    print("  hovers during the burst: %s" % milliseconds(hovers))
    print("  publications: %d for %d changes; time between them (one analysis each): %s"
          % (publications, total, milliseconds(cycles)))
    print("  memory: VmHWM %.0f MB; exit status %d" % (memory["VmHWM"], status))


def fake_child(args, *reactions):
    steps = ["when:initialize:answer:" + json.dumps({"capabilities": {"hoverProvider": True}})]
    return {"pythonServer": {"command": args.fake_child, "args": steps + list(reactions) + ["serve"]}}


def run_flood(args, root, name, flood_of, pause):
    """A fake child that sends flood_of(uri) without end: hovers every `pause` seconds for
    SECONDS seconds, then 5 s in which the editor reads nothing. Returns the figures and the
    server, which still runs."""
    path = os.path.join(root, name, "job.mrv")
    os.makedirs(os.path.dirname(path))
    with open(os.path.join(root, name, "pyproject.toml"), "w") as out:
        out.write("[project]\nname = '%s'\n" % name)
    text = "from marvolt import Schema\n\n\nclass Orders(Schema):\n    id: int\n"
    uri = "file://" + urllib.parse.quote(path)
    server = Server(args.binary, env_without_children())
    server.initialize(fake_child(args, "when:initialized:flood:" + json.dumps(flood_of(uri)),
                                 "when:textDocument/hover:answer:" + json.dumps({"contents": "child"})))
    open_document(server, path, text)
    figures = {"hovers": [], "rss": [], "from_child": 0, "quiet": []}
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        sent = time.monotonic()
        arrived, answer = server.wait(server.request("textDocument/hover", hover_params(uri, 3)))
        figures["hovers"].append(arrived - sent)
        figures["from_child"] += "child" in json.dumps(answer.get("result"))
        figures["rss"].append(server.memory()["VmRSS"])
        time.sleep(pause)
    # The same flood to an editor that reads nothing for a while: the server's output waits.
    server.reading.clear()
    for _ in range(10):
        time.sleep(0.5)
        figures["quiet"].append(server.memory()["VmRSS"])
    server.reading.set()
    return server, figures


def print_flood_figures(figures, memory, status):
    rss = figures["rss"]
    quiet = figures["quiet"]
    print("  hovers: %s; %d of them with the child's answer" % (milliseconds(figures["hovers"]), figures["from_child"]))
    print("  VmRSS first/last/max: %.0f / %.0f / %.0f MB; VmHWM %.0f MB; exit status %d"
          % (rss[0], rss[-1], max(rss), memory["VmHWM"], status))
    print("  then 5 s with an editor that reads nothing: VmRSS first/last/max %.0f / %.0f / %.0f MB"
          % (quiet[0], quiet[-1], max(quiet)))


def bench_flood(args, root):
    def flood_of(uri):
        diagnostic = {"range": {"start": {"line": 22, "character": 0}, "end": {"line": 22, "character": 3}},
                      "severity": 2, "source": "flood", "message": "again"}
        return {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
                "params": {"uri": uri, "diagnostics": [diagnostic] * 20}}

    server, figures = run_flood(args, root, "flood", flood_of, 0.25)
    memory = server.memory()
    publications = server.publications
    status = server.shutdown()
    print("flood: a child sending diagnostics without end, %g s" % args.seconds)
    print("  publications relayed: %d" % publications)
    print_flood_figures(figures, memory, status)


def bench_logflood(args, root):
    def flood_of(_uri):
        return {"jsonrpc": "2.0", "method": "window/logMessage",
                "params": {"type": 4, "message": "indexing " + "." * 200}}

    server, figures = run_flood(args, root, "logflood", flood_of, 0.1)
    time.sleep(1.5)  # the last count of dropped messages is told within a second
    with server.lock:
        relayed = server.logs
        reports = list(server.drop_reports)
    memory = server.memory()
    status = server.shutdown()
    dropped = sum(int(report.split()[2]) for report in reports)
    print("logflood: a child sending window/logMessage without end, %g s" % args.seconds)
    print("  log messages relayed: %d; dropped: %d, told in %d log lines" % (relayed, dropped, len(reports)))
    print_flood_figures(figures, memory, status)


def bench_stuck(args, root):
    path = os.path.join(root, "stuck", "job.mrv")
    os.makedirs(os.path.dirname(path))
    with open(os.path.join(root, "stuck", "pyproject.toml"), "w") as out:
        out.write("[project]\nname = 'stuck'\n")
    server = Server(args.binary, env_without_children())
    server.initialize(fake_child(args, "when:initialized:sleep:600000"))
    uri = open_document(server, path, "x = 1\n")
    sent = time.monotonic()
    change(server, uri, 2, "x = 1\n# " + "a" * (1 << 20) + "\n")
    server.wait(server.request("textDocument/hover", hover_params(uri, 0)))
    answered = time.monotonic() - sent
    began = time.monotonic()
    status = server.shutdown()
    print("stuck: a child that stops reading, then a 1 MB change")
    print("  hover answered %.3f s after the change; shutdown took %.3f s; exit status %d"
          % (answered, time.monotonic() - began, status))


def write_importers(root, importers):
    """A schema module and `importers` modules that import it; returns (schema path, importer paths)."""
    project = os.path.join(root, "importers")
    os.makedirs(project)
    with open(os.path.join(project, "pyproject.toml"), "w") as out:
        out.write("[project]\nname = 'importers'\n")
    columns = ["id: long", "customer_id: long", "amount: double", "quantity: int", "region: string",
               "placed: date"] + ["field_%d: string" % n for n in range(24)]
    schema = os.path.join(project, "schema.mrv")
    with open(schema, "w") as out:
        out.write("from marvolt import Schema\n\n\nclass Orders(Schema):\n")
        out.write("".join("    %s\n" % column for column in columns))
    paths = []
    for n in range(importers):
        lines = ["from pyspark.sql import functions as F", "from schema import Orders", "", "",
                 "def placed_%d(orders: SparkFrame[Orders]):" % n, '    return orders.select("placed")', ""]
        for k in range(12):
            lines += ["",
                      "def step_%d_%d(orders: SparkFrame[Orders]) -> SparkFrame[Orders]:" % (n, k),
                      '    kept = orders.filter(F.col("amount") > %d).select("id", "customer_id", "amount")' % k,
                      '    kept = kept.withColumn("total", F.col("amount") * 2).drop("total")',
                      '    grouped = orders.groupBy("region").agg(F.sum("amount").alias("amount"))',
                      '    return orders.withColumn("field_%d", F.lit("x"))' % (k % 24),
                      ""]
        path = os.path.join(project, "job_%03d.mrv" % n)
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")
        paths.append(path)
    return schema, paths


PLACED = "    placed: date\n"  # the column that each importer reads once


def schema_edit(text, n):
    """The schema with one more column: every edit changes what its importers see."""
    return text + "    extra_%d: int\n" % n


def edit_to_importers(server, uri, version, text, importer_uris):
    """Sends a change of the schema; the time until every importer has been sent a new list."""
    with server.lock:
        seen = {importer: server.published_count.get(importer, 0) for importer in importer_uris}
    sent = time.monotonic()
    change(server, uri, version, text)
    give_up = sent + 120
    while time.monotonic() < give_up:
        with server.lock:
            if all(server.published_count.get(importer, 0) > seen[importer] for importer in importer_uris):
                return max(server.published_last[importer] for importer in importer_uris) - sent
        time.sleep(0.001)
    raise RuntimeError("the schema's change did not reach every importer's diagnostics")


def bench_importers(args, root):
    schema, importers = write_importers(root, args.importers)
    with open(schema) as source:
        text = source.read()
    server = Server(args.binary, env_without_children())
    server.track_uris = True
    server.initialize()
    started = time.monotonic()
    importer_uris = []
    for path in importers:
        with open(path) as source:
            importer_uris.append(open_document(server, path, source.read()))
    uri = open_document(server, schema, text)
    give_up = started + 120
    while time.monotonic() < give_up:
        with server.lock:
            if len(server.published_count) > len(importer_uris):
                opened = max(server.published_last.values()) - started
                break
        time.sleep(0.001)
    else:
        raise RuntimeError("not every document was sent its list")
    # One analysis: an edit with nothing else waiting that removes or restores the column every
    # importer reads, timed to its diagnostics in every importer.
    singles = []
    for n in range(6):
        edited = schema_edit(text, n)
        singles.append(edit_to_importers(server, uri, n + 2, edited.replace(PLACED, "") if n % 2 == 0
                                         else edited, importer_uris))
        time.sleep(0.1)
    hover_line = 5  # the column "customer_id"
    alone = []
    for _ in range(10):
        sent = time.monotonic()
        server.wait(server.request("textDocument/hover", hover_params(uri, hover_line)))
        alone.append(time.monotonic() - sent)
    hovers = []
    total = int(args.rate * args.seconds)
    began = time.monotonic()
    for n in range(total):
        due = began + n / args.rate
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        change(server, uri, n + 10, schema_edit(text, n + 10))
        hovers.append((time.monotonic(), server.request("textDocument/hover", hover_params(uri, hover_line))))
    # The burst ends with an edit that removes the column every importer reads.
    lag = edit_to_importers(server, uri, total + 10,
                            schema_edit(text, total + 10).replace(PLACED, ""), importer_uris)
    latencies = [server.wait(request_id)[0] - sent for sent, request_id in hovers]
    memory = server.memory()
    status = server.shutdown()
    print("importers: a schema and %d modules importing it, all open; %d schema edits at %g/s over %g s, "
          "a hover after each" % (args.importers, total, args.rate, args.seconds))
    print("  all opened at once, to the last list sent: %.3f s" % opened)
    print("  one analysis (an edit with nothing waiting, to its diagnostics in every importer): %s"
          % milliseconds(singles))
    print("  one hover with nothing waiting: %s" % milliseconds(alone))
    print("  lag from the last change to its diagnostics in every importer: %.3f s" % lag)
    print("  hovers during the burst: %s" % milliseconds(latencies))
    print("  memory: VmHWM %.0f MB; exit status %d" % (memory["VmHWM"], status))


def bench_restore(args, root):
    project = os.path.join(root, "restore")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_project.py"), project, "--files", str(args.files),
                    "--size-mb", str(args.size_mb)], check=True, stdout=subprocess.DEVNULL)
    paths = sorted(os.path.join(d, n) for d, _, names in os.walk(project) for n in names if n.endswith(".mrv"))
    texts = []
    for path in paths:
        with open(path) as source:
            texts.append(source.read())
    server = Server(args.binary, env_without_children())
    server.track_uris = True
    server.initialize()
    uris = set()
    started = time.monotonic()
    for path, text in zip(paths, texts):
        uris.add(open_document(server, path, text))
    sent = time.monotonic() - started
    behind = server.request("textDocument/documentSymbol", {"textDocument": {"uri": next(iter(uris))}})
    answered = server.wait(behind, timeout=600)[0] - started
    give_up = time.monotonic() + 600
    while time.monotonic() < give_up:
        with server.lock:
            if len(server.published_count) >= len(uris):
                break
        time.sleep(0.01)
    with server.lock:
        published = len(server.published_count)
        all_published = server.published_at[-1] - started if server.published_at else float("nan")
    memory = server.memory()
    status = server.shutdown()
    print("restore: %d modules (%.1f MB) opened at once, no child" % (len(paths), args.size_mb))
    print("  didOpens written in %.3f s; a request behind them answered after %.3f s" % (sent, answered))
    print("  %d of %d documents published; the last list %.3f s after the first didOpen; %d publications"
          % (published, len(uris), all_published, len(server.published_at)))
    print("  memory: VmHWM %.0f MB; exit status %d" % (memory["VmHWM"], status))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fake-child", required=True)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--size-mb", type=float, default=10.0)
    parser.add_argument("--rate", type=float, default=50.0)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--importers", type=int, default=90)
    parser.add_argument("--only", choices=["typing", "flood", "stuck", "importers", "restore", "logflood"])
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.fake_child = os.path.abspath(args.fake_child)
    print("nproc %d, load average %.2f %.2f %.2f" % ((os.cpu_count() or 0,) + os.getloadavg()))
    parts = {"typing": bench_typing, "flood": bench_flood, "stuck": bench_stuck, "importers": bench_importers,
             "restore": bench_restore, "logflood": bench_logflood}
    with tempfile.TemporaryDirectory() as root:
        for name, run in parts.items():
            if args.only in (None, name):
                run(args, root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
