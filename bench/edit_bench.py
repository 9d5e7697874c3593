#!/usr/bin/env python3
"""Times edit -> diagnostics of the built server over its stdio on a generated project.

A project from gen_project.py (or an existing one), one job file opened, then EDITS full-text
changes one after another, each waiting for the job file's next publication: the time from
didOpen to the first diagnostics, the median and p90 of the edit times, and the server's peak
memory (VmHWM). Each edit appends a typed function reading a column its schema lacks, so every
edit changes the published list. Then HOVERS hover requests on the schema name of the job file's
first frame annotation, each waiting for its answer: their median and maximum. No child runs. With --pyright (pyright-langserver's script from
.cache/peers) the same project, its files renamed to .py, is timed side by side.

usage: edit_bench.py --binary build/release/marvolt-lsp [--files 1000] [--size-mb 10]
                     [--project DIR] [--edits 20] [--hovers 20] [--pyright .cache/peers/pyright]
Prints one line per server, with the machine's core count and load.
"""

import argparse
import json
import os
import re
import shutil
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
from loop_bench import env_without_children, frame  # noqa: E402


class Client:
    """The editor's end of one server: answers the server's requests, records publications."""

    def __init__(self, command, env):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.cond = threading.Condition()
        self.published = {}  # uri -> number of publications
        self.answered = {}
        self.next_id = 0
        self.write_lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            body = read_frame(self.proc.stdout)
            if body is None:
                return
            message = json.loads(body)
            method = message.get("method")
            if method == "textDocument/publishDiagnostics":
                with self.cond:
                    uri = message["params"]["uri"]
                    self.published[uri] = self.published.get(uri, 0) + 1
                    self.cond.notify_all()
            elif method is not None and "id" in message:
                items = (message.get("params") or {}).get("items")
                self.send({"id": message["id"], "result": [None] * len(items) if items is not None else None})
            elif "id" in message:
                with self.cond:
                    self.answered[message["id"]] = message
                    self.cond.notify_all()

    def send(self, message):
        with self.write_lock:
            self.proc.stdin.write(frame(message))
            self.proc.stdin.flush()

    def request(self, method, params, timeout=600.0):
        self.next_id += 1
        request_id = self.next_id
        self.send({"id": request_id, "method": method, "params": params})
        with self.cond:
            self.cond.wait_for(lambda: request_id in self.answered, timeout)
            return self.answered.get(request_id)

    def count(self, uri):
        with self.cond:
            return self.published.get(uri, 0)

    def wait_publication(self, uri, seen, timeout=600.0):
        with self.cond:
            if not self.cond.wait_for(lambda: self.published.get(uri, 0) > seen, timeout):
                raise RuntimeError("no diagnostics for %s within %.0f s" % (uri, timeout))
        return time.monotonic()

    def peak_memory_mb(self):
        with open("/proc/%d/status" % self.proc.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def close(self):
        self.request("shutdown", None, timeout=60)
        self.send({"method": "exit"})
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def edited_text(text, schema, n):
    return text + ("\ndef bench_edit_%d(df: SparkFrame[%s]) -> SparkFrame[%s]:\n    return df[\"no_such_%d\"]\n"
                   % (n, schema, schema, n))


def run(name, command, env, root, job, edits, language, hover_count=20):
    with open(job) as source:
        text = source.read()
    schema = re.search(r"^class (\w+)\(Schema\)", text, re.M).group(1)
    uri = "file://" + urllib.parse.quote(job)
    client = Client(command, env)
    client.request("initialize", {"processId": None, "rootUri": "file://" + urllib.parse.quote(root),
                                  "workspaceFolders": [{"uri": "file://" + urllib.parse.quote(root), "name": "p"}],
                                  "capabilities": {}})
    client.send({"method": "initialized", "params": {}})
    started = time.monotonic()
    client.send({"method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": language, "version": 1, "text": text}}})
    first = client.wait_publication(uri, 0) - started
    times = []
    for n in range(edits):
        seen = client.count(uri)
        sent = time.monotonic()
        client.send({"method": "textDocument/didChange",
                     "params": {"textDocument": {"uri": uri, "version": n + 2},
                                "contentChanges": [{"text": edited_text(text, schema, n)}]}})
        times.append(client.wait_publication(uri, seen) - sent)
        time.sleep(0.05)  # the editor's pause between keystrokes: let a late second publication land
    hovers = hover_times(client, uri, edited_text(text, schema, edits - 1), schema, hover_count)
    peak = client.peak_memory_mb()
    cpu = cpu_seconds(client.proc.pid)
    client.close()
    times.sort()
    p90 = times[min(len(times) - 1, int(round(0.9 * (len(times) - 1))))]
    print("%-10s first diagnostics %7.1f ms | edit median %7.1f ms, p90 %7.1f ms | VmHWM %6.0f MB | CPU %.1f s"
          % (name, first * 1000, statistics.median(times) * 1000, p90 * 1000, peak, cpu))
    if hovers:
        print("%-10s hover median %7.1f ms, max %7.1f ms over %d requests"
              % (name, statistics.median(hovers) * 1000, max(hovers) * 1000, len(hovers)))


def hover_times(client, uri, text, schema, count):
    """Times `count` hovers on the schema name of the document's first frame annotation."""
    needle = "SparkFrame[" + schema
    offset = text.find(needle)
    if offset < 0 or count <= 0:
        return []
    line = text.count("\n", 0, offset)
    character = offset - (text.rfind("\n", 0, offset) + 1) + len("SparkFrame[") + 1
    times = []
    for _ in range(count):
        sent = time.monotonic()
        answer = client.request("textDocument/hover",
                                {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}})
        times.append(time.monotonic() - sent)
        if not (answer or {}).get("result"):
            raise RuntimeError("the hover at %d:%d had no answer" % (line, character))
    return times


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def python_copy(project, out):
    for directory, _, names in os.walk(project):
        target = os.path.join(out, os.path.relpath(directory, project))
        os.makedirs(target, exist_ok=True)
        for name in names:
            stem, extension = os.path.splitext(name)
            shutil.copyfile(os.path.join(directory, name),
                            os.path.join(target, stem + ".py" if extension == ".mrv" else name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--size-mb", type=float, default=10.0)
    parser.add_argument("--project")
    parser.add_argument("--edits", type=int, default=20)
    parser.add_argument("--pyright")
    parser.add_argument("--hovers", type=int, default=20)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        project = args.project
        if project is None:
            project = os.path.join(scratch, "project")
            subprocess.run([sys.executable, os.path.join(HERE, "gen_project.py"), project, "--files", str(args.files),
                            "--size-mb", str(args.size_mb)], check=True, stdout=subprocess.DEVNULL)
        project = os.path.abspath(project)
        # A module from the middle of the project: it imports schemas from several others.
        job = sorted(os.path.join(d, n) for d, _, ns in os.walk(project) for n in ns if n.endswith(".mrv"))
        job = job[len(job) // 2]
        print("%s; %d cores, load %s" % (project, os.cpu_count(), " ".join("%.1f" % v for v in os.getloadavg())))
        run("marvolt", [os.path.abspath(args.binary)], env_without_children(), project, job, args.edits, "python",
            args.hovers)
        if args.pyright:
            copy = os.path.join(scratch, "python")
            python_copy(project, copy)
            script = os.path.join(os.path.abspath(args.pyright), "node_modules", "pyright", "langserver.index.js")
            run("pyright", ["node", script, "--stdio"], dict(os.environ), copy,
                os.path.join(copy, os.path.splitext(os.path.relpath(job, project))[0] + ".py"), args.edits, "python",
                args.hovers)


if __name__ == "__main__":
    main()
