#!/usr/bin/env python3
"""End-to-end sessions on how the server stops when its editor has stopped reading: whichever
way it is asked to go (SIGTERM, SIGINT, SIGHUP, the end of its input) while many diagnostics
lists wait to be written, it goes within a few seconds, and its child, deaf to the end of its
input and to SIGTERM, goes with it; a second stop signal ends it at once; and an editor that
reads slowly, but fast enough to take each message within the bound, is never left one shorter than
its Content-Length, not even after a fatal error (past the bound the output is closed, even inside
a message); a stop signal it was started with ignored (`nohup`) does not stop it. Spoken to over
the built binary's stdio, with an editor whose reading the test paces:
  python3 stop_sessions.py --binary build/marvolt-lsp --scenario NAME --fake-child PATH
"""

import contextlib
import fcntl
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lsp_session  # noqa: E402
from child_lifetime_sessions import process_state  # noqa: E402
from lsp_session import Failure, check, env_without_children, file_url, frame, misbehaving_child_options  # noqa: E402

# What the server gives unwritten output when it stops (PENDING_OUTPUT_BOUND), and what a stop may
# take beyond it: the child's polite end (two half-second graces), the analysis under way, a
# sanitizer build's pace.
OUTPUT_BOUND = 2.0
STOP_SLACK = 5.0
# A second signal ends the server without waiting on anything; this is only how long the test
# gives the system to show it.
AT_ONCE = 1.5
# Only guards against a hung session; nothing waits this long when all is well.
WAIT = 30.0

# A child that answers initialize and then reads nothing more, deaf to SIGTERM: only a kill ends it.
DEAF_CHILD = ("ignore-term", "when:initialized:sleep:600000")

# Enough documents with findings that their lists are far more than a pipe holds.
DOCUMENTS = 30
FUNCTIONS = 100

DOCUMENT_HEAD = """from marvolt import Schema, SparkFrame


class Orders(Schema):
    id: int
    amount: double
"""


def document_text():
    functions = ["\n\ndef total_%d(orders: SparkFrame[Orders]) -> SparkFrame[Orders]:\n"
                 "    return orders.select(\"amout\")\n" % n for n in range(FUNCTIONS)]
    return DOCUMENT_HEAD + "".join(functions)


def split_frames(data):
    """The framed messages in `data`, and the bytes after the last whole one."""
    messages = []
    while True:
        end = data.find(b"\r\n\r\n")
        if end < 0:
            return messages, data
        length = None
        for line in data[:end].split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        check(length is not None, "a header without Content-Length: %r" % data[:end])
        body_start = end + 4
        if len(data) < body_start + length:
            return messages, data
        messages.append(json.loads(data[body_start:body_start + length]))
        data = data[body_start + length:]


class Editor:
    """The editor's end of one server process; it reads the server's output only while `reading`
    is set, `pace` seconds between reads."""

    READ_SIZE = 4096

    def __init__(self, binary, stderr=subprocess.DEVNULL):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=stderr, env=env_without_children())
        self.output = bytearray()
        self.ended = False
        self.lock = threading.Lock()
        self.reading = threading.Event()
        self.reading.set()
        self.pace = 0.0
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            self.reading.wait()
            data = os.read(fd, self.READ_SIZE)
            with self.lock:
                if not data:
                    self.ended = True
                    return
                self.output += data
            if self.pace:
                time.sleep(self.pace)

    def send(self, message):
        self.proc.stdin.write(frame(dict(message, jsonrpc="2.0")))
        self.proc.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"id": self.next_id, "method": method, "params": params})
        return self.next_id

    def messages(self):
        with self.lock:
            return split_frames(bytes(self.output))[0]

    def wait_for(self, predicate, what):
        deadline = time.monotonic() + WAIT
        while not any(predicate(m) for m in self.messages()):
            if time.monotonic() > deadline:
                raise Failure("waited in vain for " + what)
            time.sleep(0.01)

    def waiting_in_pipe(self):
        """The bytes the server wrote that the editor has not read."""
        count = fcntl.ioctl(self.proc.stdout.fileno(), termios.FIONREAD, struct.pack("i", 0))
        return struct.unpack("i", count)[0]

    def initialize(self):
        request_id = self.request("initialize", {"processId": None, "rootUri": None, "capabilities": {},
                                                 "initializationOptions": misbehaving_child_options(*DEAF_CHILD)})
        self.wait_for(lambda m: m.get("id") == request_id, "the answer to initialize")
        self.send({"method": "initialized", "params": {}})

    def open_documents(self, root):
        text = document_text()
        for n in range(DOCUMENTS):
            uri = file_url(os.path.join(root, "job_%d.mrv" % n))
            self.send({"method": "textDocument/didOpen",
                       "params": {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}}})

    def child(self):
        path = "/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)
        try:
            with open(path) as listing:
                children = listing.read().split()
        except OSError:
            sys.exit(77)  # the system does not list children
        check(len(children) == 1, "one child: %s" % children)
        return int(children[0])

    def wait_exit(self, what):
        """The exit status, and the seconds it took from now."""
        start = time.monotonic()
        try:
            status = self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure("%s: the server was still running %.0f s later" % (what, WAIT))
        return status, time.monotonic() - start

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def child_running(pid):
    """Whether the process runs (a zombie, dead but not reaped, does not)."""
    return process_state(pid) not in (None, "Z")


def check_child_gone(pid, what):
    deadline = time.monotonic() + 2.0
    while child_running(pid):
        if time.monotonic() > deadline:
            raise Failure("%s: the child %d is still running" % (what, pid))
        time.sleep(0.01)


@contextlib.contextmanager
def editor_that_stopped_reading(binary, root):
    """A server and its child's pid, once the editor has stopped reading while the documents were
    opened and the server's writer is held up by a full pipe with lists waiting behind it."""
    editor = Editor(binary)
    try:
        editor.initialize()
        child = editor.child()
        editor.reading.clear()
        editor.open_documents(root)
        deadline = time.monotonic() + WAIT
        while editor.waiting_in_pipe() < 48 * 1024:
            if time.monotonic() > deadline:
                raise Failure("the server's output never filled the pipe")
            time.sleep(0.01)
        yield editor, child
    finally:
        editor.close()


SIGNALS = {"SIGTERM": signal.SIGTERM, "SIGINT": signal.SIGINT, "SIGHUP": signal.SIGHUP}


def ask_to_go(editor, way):
    if way == "end of input":
        editor.proc.stdin.close()
    else:
        editor.proc.send_signal(SIGNALS[way])


def run_way_out(binary, way):
    """The server asked to go while its editor reads nothing goes within the bound, its child
    with it, and with the exit status of any other stop."""
    with tempfile.TemporaryDirectory() as root, editor_that_stopped_reading(binary, root) as (editor, child):
        ask_to_go(editor, way)
        status, took = editor.wait_exit(way)
        check(status == 0, "%s: exit status %s" % (way, status))
        check(took <= OUTPUT_BOUND + STOP_SLACK, "%s: the server took %.1f s to go" % (way, took))
        check_child_gone(child, way)


def run_second_signal(binary):
    """A second stop signal ends the server at once, by that signal, with its child."""
    cases = [("SIGTERM", "SIGTERM"), ("SIGHUP", "SIGINT")]
    for first, second in cases:
        what = "%s, then %s" % (first, second)
        with tempfile.TemporaryDirectory() as root, editor_that_stopped_reading(binary, root) as (editor, child):
            ask_to_go(editor, first)
            time.sleep(0.3)
            ask_to_go(editor, second)
            status, took = editor.wait_exit(what)
            check(status == -SIGNALS[second], "%s: the server ended by %s: status %s" % (what, second, status))
            check(took <= AT_ONCE, "%s: the server took %.1f s to go" % (what, took))
            check_child_gone(child, what)


def run_fatal_slow_reader(binary):
    """After a fatal error, an editor that reads slowly gets whole messages only, up to the end of
    the output: the lists are small enough to be read within the bound, each once begun."""
    with tempfile.TemporaryDirectory() as root:
        editor = Editor(binary)
        try:
            editor.initialize()
            # About 200 KB a second: the lists take longer than the bound to read.
            editor.pace = 0.02
            editor.open_documents(root)
            editor.wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics", "the first list")
            # Params that do not read are fatal.
            editor.send({"method": "textDocument/didOpen", "params": {}})
            status, _took = editor.wait_exit("fatal error")
            check(status == 1, "exit status %s" % status)
            deadline = time.monotonic() + WAIT
            while not editor.ended:
                if time.monotonic() > deadline:
                    raise Failure("the server's output did not end")
                time.sleep(0.01)
            messages, rest = split_frames(bytes(editor.output))
            check(len(messages) > 1, "lists were written: %d messages" % len(messages))
            check(rest == b"", "the output ends in %d bytes of a message cut short: %r..." % (len(rest), rest[:80]))
        finally:
            editor.close()


def run_ignored_signals(binary):
    """A stop signal that the server was started with ignored stays ignored: the server goes on
    serving after it, and ends as usual."""
    cases = [
        ("nohup, SIGHUP", ["nohup"], signal.SIGHUP),
        # A shell without job control starts a background job with SIGINT ignored; `trap ''` does
        # the same without the job's standard input taken away.
        ("a shell's background job, SIGINT", ["sh", "-c", "trap '' INT; exec \"$@\"", "sh"], signal.SIGINT),
    ]
    for name, prefix, ignored in cases:
        with lsp_session.Session(binary, env=env_without_children(), prefix=prefix) as session:
            try:
                session.initialize()
                uri = lsp_session.open_untitled(session, "a.mrv", lsp_session.ORDERS_TEXT)
                session.diagnostics_for(uri)
                session.proc.send_signal(ignored)
                hover = session.request("textDocument/hover",
                                        {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 0}})
                check("result" in session.response(hover), "the hover after the signal is answered")
                check(session.shutdown_and_exit() == 0, "exit status 0")
            except Failure as failure:
                raise Failure("%s: %s" % (name, failure))


WAYS_OUT = {"sigterm": "SIGTERM", "sigint": "SIGINT", "sighup": "SIGHUP", "eof": "end of input"}
SCENARIOS = {name: (lambda binary, _peers, way=way: run_way_out(binary, way)) for name, way in WAYS_OUT.items()}
SCENARIOS["second_signal"] = lambda binary, _peers: run_second_signal(binary)
SCENARIOS["fatal_slow_reader"] = lambda binary, _peers: run_fatal_slow_reader(binary)
SCENARIOS["ignored_signals"] = lambda binary, _peers: run_ignored_signals(binary)


if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
