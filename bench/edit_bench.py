#!/usr/bin/env python3
"""Times edit -> diagnostics of the built server over its stdio on a generated project.

A project from gen_project.py (or an existing one), one job file opened, then EDITS full-text
changes one after another, each waiting for the job file's next publication: the time from
didOpen to the first diagnostics, the median and p90 of the edit times, and the server's peak
memory (VmHWM). Each edit appends a typed function reading a column its schema lacks, so every
edit changes the published list. Then HOVERS hover requests on the schema name of the job file's
first frame annotation, and as many on the missing column of the last edit (an answer read from
the analysis of the whole file), each waiting for its answer: their median and maximum. With
--open N, the N project files after the job file (the job file included, all of them with
--open 0) are opened at once first, and the time until each has its diagnostics is printed; the
edits then run with them all open. With --big-mb M the job file's text is padded with copies of
its typed functions to M megabytes. --pause S waits S seconds after each edit's publication before
the next edit (0.05 by default: fast typing). No child runs. With --pyright (pyright-langserver's
script from .cache/peers) the same project, its files renamed to .py, is timed side by side.

usage: edit_bench.py --binary build/release/marvolt-lsp [--files 1000] [--size-mb 10]
                     [--project DIR] [--edits 20] [--hovers 20] [--open N] [--big-mb M] [--pause S]
                     [--pyright .cache/peers/pyright]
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


def padded(text, megabytes):
    """The text with copies of its typed functions (renamed) appended up to `megabytes`."""
    functions = re.findall(r"^def transform_\w+\(.*?\n(?=\S|\Z)", text, re.M | re.S)
    if megabytes <= 0 or not functions:
        return text
    pieces = [text]
    size = len(text)
    copy = 0
    while size < megabytes * 1024 * 1024:
        for function in functions:
            piece = "\n" + function.replace("def transform_", "def padding_%d_" % copy, 1)
            pieces.append(piece)
            size += len(piece)
        copy += 1
    return "".join(pieces)


def open_documents(client, paths, language):
    """Opens the files at once and waits until each has its diagnostics: the seconds it took."""
    started = time.monotonic()
    uris = []
    for path in paths:
        with open(path) as source:
            text = source.read()
        uri = "file://" + urllib.parse.quote(path)
        uris.append(uri)
        client.send({"method": "textDocument/didOpen",
                     "params": {"textDocument": {"uri": uri, "languageId": language, "version": 1, "text": text}}})
    for uri in uris:
        client.wait_publication(uri, 0)
    return time.monotonic() - started


def run(name, command, env, root, job, edits, language, hover_count=20, others=(), big_mb=0.0, pause=0.05):
    with open(job) as source:
        text = padded(source.read(), big_mb)
    schema = re.search(r"^class (\w+)\(Schema\)", text, re.M).group(1)
    uri = "file://" + urllib.parse.quote(job)
    client = Client(command, env)
    client.request("initialize", {"processId": None, "rootUri": "file://" + urllib.parse.quote(root),
                                  "workspaceFolders": [{"uri": "file://" + urllib.parse.quote(root), "name": "p"}],
                                  "capabilities": {}})
    client.send({"method": "initialized", "params": {}})
    if others:
        opened = open_documents(client, others, language)
        print("%-10s %d documents opened at once: all lists published after %.2f s" % (name, len(others), opened))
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
        time.sleep(pause)  # the editor's pause between keystrokes: let a late second publication land
    last = edited_text(text, schema, edits - 1)
    hovers = hover_times(client, uri, last, "SparkFrame[" + schema, len("SparkFrame["), hover_count)
    # Only marvolt knows columns: another server may have nothing to say inside a string.
    column_hovers = hover_times(client, uri, last, "\"no_such_%d\"" % (edits - 1), 1, hover_count,
                                required=name == "marvolt")
    peak = client.peak_memory_mb()
    cpu = cpu_seconds(client.proc.pid)
    client.close()
    times.sort()
    p90 = times[min(len(times) - 1, int(round(0.9 * (len(times) - 1))))]
    print("%-10s first diagnostics %7.1f ms | edit median %7.1f ms, p90 %7.1f ms | VmHWM %6.0f MB | CPU %.1f s"
          % (name, first * 1000, statistics.median(times) * 1000, p90 * 1000, peak, cpu))
    for what, measured in (("hover on a schema", hovers), ("hover on a column", column_hovers)):
        if measured:
            print("%-10s %s median %7.1f ms, max %7.1f ms over %d requests (a %.1f MB file)"
                  % (name, what, statistics.median(measured) * 1000, max(measured) * 1000, len(measured),
                     len(last) / 1024 / 1024))


def hover_times(client, uri, text, needle, skip, count, required=True):
    """Times `count` hovers at `skip` characters into the last occurrence of `needle`. A hover with
    no answer is an error when `required`, else no times are given."""
    offset = text.rfind(needle)
    if offset < 0 or count <= 0:
        return []
    line = text.count("\n", 0, offset)
    character = offset - (text.rfind("\n", 0, offset) + 1) + skip + 1
    times = []
    for _ in range(count):
        sent = time.monotonic()
        answer = client.request("textDocument/hover",
                                {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}})
        times.append(time.monotonic() - sent)
        if not (answer or {}).get("result"):
            if not required:
                return []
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
    parser.add_argument("--open", type=int, default=None)
    parser.add_argument("--big-mb", type=float, default=0.0)
    parser.add_argument("--pause", type=float, default=0.05)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        project = args.project
        if project is None:
            project = os.path.join(scratch, "project")
            subprocess.run([sys.executable, os.path.join(HERE, "gen_project.py"), project, "--files", str(args.files),
                            "--size-mb", str(args.size_mb)], check=True, stdout=subprocess.DEVNULL)
        project = os.path.abspath(project)
        # A module from the middle of the project: it imports schemas from several others.
        modules = sorted(os.path.join(d, n) for d, _, ns in os.walk(project) for n in ns if n.endswith(".mrv"))
        middle = len(modules) // 2
        job = modules[middle]
        others = []
        if args.open is not None:
            others = modules if args.open == 0 else (modules[middle:] + modules[:middle])[:args.open]
            others = [path for path in others if path != job]
        print("%s; %d cores, load %s" % (project, os.cpu_count(), " ".join("%.1f" % v for v in os.getloadavg())))
        run("marvolt", [os.path.abspath(args.binary)], env_without_children(), project, job, args.edits, "python",
            args.hovers, others, args.big_mb, args.pause)
        if args.pyright:
            copy = os.path.join(scratch, "python")
            python_copy(project, copy)
            script = os.path.join(os.path.abspath(args.pyright), "node_modules", "pyright", "langserver.index.js")
            as_python = [os.path.join(copy, os.path.splitext(os.path.relpath(path, project))[0] + ".py")
                         for path in [job] + others]
            run("pyright", ["node", script, "--stdio"], dict(os.environ), copy, as_python[0], args.edits, "python",
                args.hovers, as_python[1:], args.big_mb, args.pause)


if __name__ == "__main__":
    main()
