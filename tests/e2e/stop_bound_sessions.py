#!/usr/bin/env python3
"""End-to-end sessions on the bound of a stop, whatever the server is doing when it comes: with
more than its output budget (64 MB) waiting for an editor that reads nothing, SIGTERM, the end of
the input and a fatal error of the input each end it within seconds, its child with it and with
the stop's own status; the end of the input during the check of a large file ends it as soon; and
an editor that quits, closing both ends, leaves it with the status 0 and nothing on standard
error. The times are checked by their order of magnitude only (bench/stop_bench.py measures them).
Spoken to over the built binary's stdio:
  python3 stop_bound_sessions.py --binary build/marvolt-lsp --scenario NAME --fake-child PATH
"""

import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lsp_session  # noqa: E402
from lsp_session import Failure, check, env_without_children, file_url, frame  # noqa: E402
from stop_sessions import WAIT, Editor, check_child_gone  # noqa: E402

# What a stop may take here: its bound (2 s) and the child's end, far less than what the loop's
# own waits took (for ever over the budget, the whole check of a large file).
STOP_TAKES_AT_MOST = 10.0

# One outline of this text is a few MB: the editor asks for it until what waits for it is far
# past the output budget, and the server's loop waits for room in `send`.
OUTLINE_FUNCTIONS = 12000
OUTLINE_REQUESTS = 60

# A check of this text (53 MB) takes far longer than the bound: 20 s and more on eight busy cores.
LARGE_CHECK_FUNCTIONS = 240000
# A check of this one runs for a second or more: an editor quits during it.
QUIT_CHECK_FUNCTIONS = 12000

HEAD = """from marvolt import Schema, SparkFrame
from pyspark.sql import functions as F


class Orders(Schema):
    id: long
    customer_id: long
    amount: double
    quantity: int
    note: string


class Totals(Schema):
    id: long
    total: double
"""


def outline_text(functions):
    return HEAD + "".join("\n\ndef helper_%d(x):\n    return x\n" % n for n in range(functions))


def checked_text(functions):
    """Typed functions whose frames the check follows, each with a finding."""
    return HEAD + "".join(
        "\n\ndef total_%d(orders: SparkFrame[Orders]) -> SparkFrame[Totals]:\n"
        "    kept = orders.filter(F.col(\"amount\") > %d).withColumn(\"total\", F.col(\"amount\") * F.col(\"quantity\"))\n"
        "    return kept.select(\"id\", \"total\", \"amout\")\n" % (n, n) for n in range(functions))


def open_text(editor, root, text):
    uri = file_url(os.path.join(root, "big.mrv"))
    editor.send({"method": "textDocument/didOpen",
                 "params": {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}}})
    return uri


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_until_idle(pid):
    """Waits until the process has used no CPU for a second: its loop waits (here, for room)."""
    deadline = time.monotonic() + 4 * WAIT
    last = cpu_ticks(pid)
    while True:
        time.sleep(1.0)
        now = cpu_ticks(pid)
        if now == last:
            return
        if time.monotonic() > deadline:
            raise Failure("the server never came to rest")
        last = now


def ask_to_stop(editor, way):
    """Asks the server to stop `way` (SIGTERM, the end of input, a fatal error); the status that
    the stop ends with."""
    if way == "SIGTERM":
        editor.proc.terminate()
    elif way == "end of input":
        editor.proc.stdin.close()
    else:
        # A frame without its length: the input cannot be read on.
        editor.proc.stdin.write(b"Content-Type: x\r\n\r\n{}")
        editor.proc.stdin.flush()
        return 1
    return 0


def wait_for_the_check(pid):
    """Waits until the check is under way: its analysis workers run. A machine of one core runs
    none; the wait then gives up after a few seconds, the check under way by then."""
    deadline = time.monotonic() + 5.0
    while time.monotonic() < deadline:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
            names = []
            for task in tasks:
                with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                    names.append(comm.read().strip())
        except OSError:
            names = []
        if "marvolt-worker" in names:
            return
        time.sleep(0.05)


def stop_over_the_budget(binary, way):
    """The editor asks for outline after outline and reads nothing: the answers pass the output
    budget and the loop waits for room. A stop still ends the server within its bound."""
    with tempfile.TemporaryDirectory() as root:
        editor = Editor(binary, stderr=subprocess.PIPE)
        try:
            editor.initialize()
            child = editor.child()
            editor.reading.clear()
            uri = open_text(editor, root, outline_text(OUTLINE_FUNCTIONS))
            for _ in range(OUTLINE_REQUESTS):
                editor.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
            wait_until_idle(editor.proc.pid)
            want = ask_to_stop(editor, way)
            status, took = editor.wait_exit(way)
            errors = editor.proc.stderr.read().decode()
            check(status == want, "%s: exit status %s, stderr %r" % (way, status, errors))
            check(took <= STOP_TAKES_AT_MOST, "%s: the server took %.1f s to go" % (way, took))
            if want == 1:
                check(errors == "marvolt-lsp error: message had no Content-Length header\n",
                      "%s: stderr %r" % (way, errors))
            check_child_gone(child, way)
        finally:
            editor.close()


def end_of_input_during_a_check(binary):
    """The input ends while the server checks a large file: it ends within its bound, the check
    abandoned, and with the status 0."""
    with tempfile.TemporaryDirectory() as root:
        editor = Editor(binary, stderr=subprocess.PIPE)
        try:
            editor.initialize()
            child = editor.child()
            open_text(editor, root, checked_text(LARGE_CHECK_FUNCTIONS))
            wait_for_the_check(editor.proc.pid)
            editor.proc.stdin.close()
            status, took = editor.wait_exit("end of input")
            errors = editor.proc.stderr.read().decode()
            check(status == 0, "exit status %s, stderr %r" % (status, errors))
            check(took <= STOP_TAKES_AT_MOST, "the server took %.1f s to go" % took)
            check_child_gone(child, "end of input")
        finally:
            editor.close()


def editor_quits(binary):
    """An editor that quits closes both ends of the connection, whatever the server is doing; the
    server goes quietly: the status 0 and nothing on standard error."""
    cases = [("during a check", QUIT_CHECK_FUNCTIONS), ("with a list to publish", 1)]
    for name, functions in cases:
        with tempfile.TemporaryDirectory() as root:
            proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    env=env_without_children())
            try:
                proc.stdin.write(frame({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                                        "params": {"processId": None, "rootUri": None, "capabilities": {}}}))
                proc.stdin.write(frame({"jsonrpc": "2.0", "method": "initialized", "params": {}}))
                proc.stdin.flush()
                if functions == 1:
                    # The editor has gone before the list is written.
                    time.sleep(0.5)
                    proc.stdout.close()
                uri = file_url(os.path.join(root, "job.mrv"))
                proc.stdin.write(frame({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
                    "uri": uri, "languageId": "python", "version": 1, "text": checked_text(functions)}}}))
                proc.stdin.flush()
                time.sleep(0.5)
                proc.stdin.close()
                if not proc.stdout.closed:
                    proc.stdout.close()
                try:
                    status = proc.wait(WAIT)
                except subprocess.TimeoutExpired:
                    raise Failure("%s: the server was still running %.0f s later" % (name, WAIT))
                errors = proc.stderr.read().decode()
                check(status == 0 and errors == "", "%s: exit status %s, stderr %r" % (name, status, errors))
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()


SCENARIOS = {
    "budget_sigterm": lambda binary, _peers: stop_over_the_budget(binary, "SIGTERM"),
    "budget_eof": lambda binary, _peers: stop_over_the_budget(binary, "end of input"),
    "budget_fatal": lambda binary, _peers: stop_over_the_budget(binary, "fatal error"),
    "eof_during_check": lambda binary, _peers: end_of_input_during_a_check(binary),
    "editor_quits": lambda binary, _peers: editor_quits(binary),
}


if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
