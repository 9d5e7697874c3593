#!/usr/bin/env python3
"""End-to-end sessions on the child's life against the server's: a child that is lost while the
server runs (it closes its input and stays alive, or it exits at its first request) is ended and
reaped at once, never left running or a zombie, while the server goes on answering; whichever
way the server goes (shutdown and exit, the end of its input, SIGTERM, SIGINT, a fatal error; and
SIGQUIT and SIGKILL, which it does not handle, and SIGTERM where a process limit left out the watch
of stop signals, after which the system ends the child), no child of it remains once it has
exited; at `shutdown` the requests still waiting for a slow
child are answered before it; and a child that exits while a process it started keeps its output
open is lost when it exits, leaving nothing of the server to that process. Spoken to over the
built binary's stdio, with the sessions of lsp_session.py:
  python3 child_lifetime_sessions.py --binary build/marvolt-lsp --scenario NAME --fake-child PATH
"""

import json
import os
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lsp_session  # noqa: E402
from lsp_session import (ORDERS_TEXT, Failure, Session, check, env_without_children, make_project,  # noqa: E402
                         misbehaving_child_options, server_children)

# Only a guard against a hung session; nothing waits this long when all is well.
GONE_WAIT = 20.0

# The fake child's misbehaviour, and whether the server loses it while it runs.
CHILDREN = [
    # It stops taking its input at once but keeps running, deaf to SIGTERM: only a kill ends it.
    ("closes its input and stays alive",
     ["ignore-term", "when:initialized:close-input", "when:initialized:sleep:600000"], True),
    ("exits at its first request", ["when:textDocument/hover:exit:1"], True),
    # Healthy to the end, but deaf to the end of its input and to SIGTERM.
    ("ignores every polite end", ["ignore-term", "when:initialized:sleep:600000"], False),
]


def process_state(pid):
    """The state letter of /proc/PID/stat ('Z' for a zombie), or None once nothing is left."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            text = stat.read()
    except OSError:
        return None
    return text[text.rindex(")") + 2]


def wait_gone(pid, what):
    deadline = time.monotonic() + GONE_WAIT
    while process_state(pid) is not None:
        if time.monotonic() > deadline:
            raise Failure("%s: the child %d is still there, state %s" % (what, pid, process_state(pid)))
        time.sleep(0.01)


def wait_input_closed(pid, what):
    """Until the child's standard input is /dev/null: its close-input step has run."""
    deadline = time.monotonic() + GONE_WAIT
    while True:
        try:
            if os.readlink("/proc/%d/fd/0" % pid) == "/dev/null":
                return
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise Failure("%s: the child %d did not close its input" % (what, pid))
        time.sleep(0.01)


def no_zombies(session):
    zombies = [pid for pid in server_children(session) or [] if process_state(int(pid)) == "Z"]
    check(not zombies, "no zombie under the running server: %s" % zombies)


def wait_not_running(pid, what):
    """Until the process no longer runs. A child that outlived the server is another's now, and a
    zombie there is that process's to reap."""
    deadline = time.monotonic() + GONE_WAIT
    while process_state(pid) not in (None, "Z"):
        if time.monotonic() > deadline:
            raise Failure("%s: the child %d still runs after the server exited, state %s"
                          % (what, pid, process_state(pid)))
        time.sleep(0.01)


def leave(session, way):
    """Takes the server out `way`; its exit status."""
    if way == "shutdown":
        return session.shutdown_and_exit()
    if way == "eof":
        session.proc.stdin.close()
        return session.wait_exit()
    if way in SIGNALS:
        # The editor's input stays open: the signal alone ends the server.
        session.proc.send_signal(SIGNALS[way])
        return session.wait_exit()
    # Params that do not read are fatal.
    session.notify("textDocument/didOpen", {})
    return session.wait_exit()


def expected_status(way):
    if way == "fatal":
        return 1
    if way in UNHANDLED_SIGNALS:
        return -SIGNALS[way]
    return 0


def run_way_out(binary, way):
    # A signal whose default action dumps core leaves no core file of the server behind.
    prefix = ["sh", "-c", 'ulimit -c 0; exec "$@"', "sh"] if way in UNHANDLED_SIGNALS else []
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        for name, reactions, lost in CHILDREN:
            what = "%s, out by %s" % (name, way)
            with Session(binary, env=env_without_children(), prefix=prefix) as session:
                session.initialize(misbehaving_child_options(*reactions))
                children = server_children(session)
                if children is None:
                    sys.exit(77)  # the system does not list children
                check(len(children) == 1, "%s: one child: %s" % (what, children))
                pid = int(children[0])
                if name.startswith("closes its input"):
                    # So that the server's next writes find it gone, rather than filling the pipe.
                    wait_input_closed(pid, what)
                uri = session.open(orders, ORDERS_TEXT)
                hover = session.request("textDocument/hover",
                                        {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 0}})
                check("result" in session.response(hover), "%s: the hover is answered" % what)
                if lost:
                    session.wait_for(lambda m: m.get("method") == "window/showMessage", what + ": the lost child")
                    wait_gone(pid, what + ", while the server runs")
                no_zombies(session)
                status = leave(session, way)
                check(status == expected_status(way), "%s: exit status %s" % (what, status))
                if way in UNHANDLED_SIGNALS:
                    # Nothing of the server ran to end it: the system did, as the server died.
                    wait_not_running(pid, what)
                    continue
                check(process_state(pid) is None,
                      "%s: the child %d remains after the server exited, state %s" % (what, pid, process_state(pid)))


def hover(session, uri):
    return session.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 3, "character": 8}})


# How many requests the lost child's end and the shutdown scenario send.
REQUESTS = 6


def run_lost_child_ended_apart(binary):
    """A lost child deaf to its end of input and to SIGTERM takes a second to end; the requests sent
    meanwhile are answered as usual. Counted, not timed: each answer is checked to come while the
    child is still there."""
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        with Session(binary, env=env_without_children()) as session:
            # It stops writing at the first hover and lives on.
            session.initialize(misbehaving_child_options("ignore-term", "when:textDocument/hover:close-output",
                                                         "when:textDocument/hover:sleep:600000"))
            children = server_children(session)
            if children is None:
                sys.exit(77)  # the system does not list children
            check(len(children) == 1, "one child: %s" % children)
            pid = int(children[0])
            uri = session.open(orders, ORDERS_TEXT)
            # Answered at the loss, without the child: the server knows it is lost.
            check("result" in session.response(hover(session, uri)), "the first hover is answered")
            sent = [hover(session, uri) for _ in range(REQUESTS)]
            while_there = 0
            for request_id in sent:
                check("result" in session.response(request_id), "hover %d is answered" % request_id)
                state = process_state(pid)
                if state is not None and state != "Z":
                    while_there += 1
            check(while_there == REQUESTS,
                  "%d of %d answers came while the lost child was being ended" % (while_there, REQUESTS))
            session.wait_for(lambda m: m.get("method") == "window/showMessage", "the lost child")
            wait_gone(pid, "the lost child, while the server runs")
            no_zombies(session)
            check(session.shutdown_and_exit() == 0, "exit status 0")


def run_shutdown_answers_waiting(binary):
    """Hovers that wait for a child busy with the first of them when `shutdown` comes are each
    answered, with the server's own hover, before the answer to `shutdown`."""
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        with Session(binary, env=env_without_children()) as session:
            session.initialize(misbehaving_child_options("when:textDocument/hover:sleep:600000"))
            uri = session.open(orders, ORDERS_TEXT)
            sent = [hover(session, uri) for _ in range(REQUESTS)]
            shutdown = session.request("shutdown")
            order = []
            while shutdown not in order:
                message = session.wait_for(lambda m: "id" in m and "method" not in m, "the answers")
                order.append(message["id"])
                if message["id"] in sent:
                    result = message.get("result")
                    check(isinstance(result, dict) and "Orders" in json.dumps(result),
                          "hover %d has the server's own answer: %s" % (message["id"], message))
            check(order == sent + [shutdown], "every hover is answered before shutdown: %s" % order)
            session.notify("exit")
            check(session.wait_exit() == 0, "exit status 0")


# The threads that serve the child, as the kernel names them (cut to 15 bytes): its reader and
# writer, and the watch of its process.
CHILD_THREADS = ("marvolt-child-l", "marvolt-reaper")
# How long the process the child leaves behind keeps its output; the session kills it sooner.
HOLD_MS = 120000


def thread_names(pid):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                names.append(comm.read().strip())
        except OSError:
            pass  # the thread ended meanwhile
    return names


def descriptor_targets(pid):
    targets = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            targets.add(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass  # closed meanwhile
    return targets


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as listing:
            return [int(child) for child in listing.read().split()]
    except OSError:
        return []


def run_lost_with_output_held(binary):
    """A child that starts a process of its own that keeps its output (and input) open, and then
    exits at the first hover: the server handles it as lost when it exits (the hover is answered,
    the child's diagnostics are withdrawn, the editor is told, later requests are answered by the
    server alone), and nothing of the server (a thread, a descriptor) stays behind for that
    process, which lives on."""
    holder = None
    try:
        with tempfile.TemporaryDirectory() as root:
            orders, _other = make_project(root)
            options = lsp_session.fake_child_options(hover="die")
            options["pythonServer"]["args"].insert(0, "hold-output:%d" % HOLD_MS)
            with Session(binary, env=env_without_children()) as session:
                session.initialize(options)
                children = server_children(session)
                if children is None:
                    sys.exit(77)  # the system does not list children
                check(len(children) == 1, "one child: %s" % children)
                pid = int(children[0])
                holders = children_of(pid)
                check(len(holders) == 1, "the child's own process: %s" % holders)
                holder = holders[0]
                held = {os.readlink("/proc/%d/fd/%d" % (holder, fd)) for fd in (0, 1)}
                check(held <= descriptor_targets(session.proc.pid), "the server holds the child's pipes: %s" % held)
                check(all(name in thread_names(session.proc.pid) for name in CHILD_THREADS),
                      "the child's threads run: %s" % thread_names(session.proc.pid))
                hover = lsp_session.lose_child_at_hover(session, session.open(orders, ORDERS_TEXT))
                wait_gone(pid, "the lost child")
                deadline = time.monotonic() + GONE_WAIT
                while True:
                    threads = [name for name in thread_names(session.proc.pid) if name in CHILD_THREADS]
                    kept = held & descriptor_targets(session.proc.pid)
                    if not threads and not kept:
                        break
                    if time.monotonic() > deadline:
                        raise Failure("the server keeps threads %s and descriptors %s for the child's process"
                                      % (threads, sorted(kept)))
                    time.sleep(0.01)
                state = process_state(holder)
                check(state is not None and state != "Z", "the child's process lives on: %s" % state)
                second = session.response(session.request("textDocument/hover", hover))
                check("result" in second and "child saw" not in json.dumps(second),
                      "a later hover is answered by the server alone: %s" % second)
                check(session.shutdown_and_exit() == 0, "exit status 0")
                check(not any(m.get("method") == "window/showMessage" for m in session.backlog),
                      "told only once: %s" % session.backlog)
    finally:
        if holder is not None:
            try:
                os.kill(holder, signal.SIGKILL)
            except OSError:
                pass


# The room made for the child once the server runs: its process, the threads that serve it in
# the server and its own.
ROOM_FOR_CHILD = 20


def run_sigterm_without_watch(binary):
    """A process limit that leaves no room for the watch of stop signals at the start, and room
    for the child and its threads later: SIGTERM ends the server by its default action, and the
    child, deaf to SIGTERM, goes with it."""
    thread_limit = lsp_session.ThreadLimit([binary, lsp_session.FAKE_CHILD])
    holders = thread_limit.occupy(ROOM_FOR_CHILD)
    try:
        # Room for the main thread and the editor's reader and writer alone, until the holders go.
        prefix, _limit = thread_limit.prefix(3)
        with Session(binary, env=env_without_children(), cwd="/", prefix=prefix) as session:
            # Answered on the main thread once the threads it can do without were tried (and refused).
            early = session.request("textDocument/hover", {"textDocument": {"uri": "file:///a.mrv"},
                                                           "position": {"line": 0, "character": 0}})
            check("error" in session.response(early), "the request before initialize is answered")
            lsp_session.release_room(holders)
            session.initialize(misbehaving_child_options("ignore-term", "when:initialized:sleep:600000"))
            children = server_children(session)
            if children is None:
                sys.exit(77)  # the system does not list children
            check(len(children) == 1, "one child: %s" % children)
            session.proc.send_signal(signal.SIGTERM)
            status = session.wait_exit()
            check(status == -signal.SIGTERM, "the server ended by SIGTERM itself, without the watch: %s" % status)
            wait_not_running(int(children[0]), "SIGTERM without the watch")
    finally:
        lsp_session.release_room(holders)

SIGNALS = {"sigterm": signal.SIGTERM, "sigint": signal.SIGINT, "sigquit": signal.SIGQUIT, "sigkill": signal.SIGKILL}
# Signals the server does not handle: each ends it by its default action.
UNHANDLED_SIGNALS = ("sigquit", "sigkill")
WAYS_OUT = ("shutdown", "eof", "sigterm", "sigint", "fatal") + UNHANDLED_SIGNALS
SCENARIOS = {way: (lambda binary, _peers, way=way: run_way_out(binary, way)) for way in WAYS_OUT}
SCENARIOS["lost_child_ended_apart"] = lambda binary, _peers: run_lost_child_ended_apart(binary)
SCENARIOS["shutdown_answers_waiting"] = lambda binary, _peers: run_shutdown_answers_waiting(binary)
SCENARIOS["lost_with_output_held"] = lambda binary, _peers: run_lost_with_output_held(binary)
SCENARIOS["sigterm_without_watch"] = lambda binary, _peers: run_sigterm_without_watch(binary)


if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
