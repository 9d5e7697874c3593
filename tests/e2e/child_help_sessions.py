#!/usr/bin/env python3
"""The child's help never gets in the way of the server's own answers.

  python3 child_help_sessions.py --binary build/marvolt-lsp --scenario NAME [--fake-child PATH] [--peers DIR]

With the scripted fake child: completion, hover and signature help that name the typing stub's
private helpers are left out of the merged answers; completion inside a frame's string literal is
answered at once from the server's own columns, without asking a child that answers late; a
request that expires, or that the editor cancels, is cancelled at the child under the child's id.
With the real basedpyright: attribute assignment and deletion on a pandas frame draw no child
diagnostic, while a planted Python error still arrives.
"""

import argparse
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lsp_session  # noqa: E402
from lsp_session import (REAL_CHILD_WAIT, WAIT, Failure, Session, check, child_reached_line,  # noqa: E402
                         env_without_children, start_real_child, utf16_position)

FRAME_TEXT = """class Trips(Schema):
    duration: double
    distance: double


def minutes(df: PandasFrame[Trips]) -> PandasFrame[Trips]:
    x = df["distance"]
    return df
"""
COLUMN_LINE = 6


def step(verb, payload):
    return verb + ":" + json.dumps(payload, separators=(",", ":"))


def fake_session(binary, root, steps):
    """A session whose fake child runs `steps` (then serves) and logs what it reads; returns the
    session and the log's path."""
    if lsp_session.FAKE_CHILD is None:
        raise Failure("this scenario needs --fake-child")
    log = os.path.join(root, "child.log")
    env = env_without_children()
    env["FAKE_CHILD_LOG"] = log
    session = Session(binary, env=env, cwd=root)
    options = {"pythonServer": {"command": lsp_session.FAKE_CHILD,
                                "args": [step("when:initialize:answer", {"capabilities": {
                                    "hoverProvider": True, "completionProvider": {},
                                    "signatureHelpProvider": {"triggerCharacters": ["("]}}})] + steps + ["serve"]}}
    session.initialize(options)
    return session, log


def child_log(log):
    if not os.path.exists(log):
        return []
    with open(log) as lines:
        return [json.loads(line) for line in lines if line.strip()]


def wait_in_log(log, predicate, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = [m for m in child_log(log) if predicate(m)]
        if found:
            return found
        time.sleep(0.05)
    raise Failure("the child never read " + what)


def open_frame_file(session, root):
    path = os.path.join(root, "trips.mrv")
    with open(path, "w") as out:
        out.write(FRAME_TEXT)
    uri = session.open(path, FRAME_TEXT)
    session.diagnostics_for(uri)
    return uri


def at(uri, position):
    return {"textDocument": {"uri": uri}, "position": position}


def scenario_stub_names(binary, _):
    private = [{"label": "_MarvoltAny"}, {"label": "m", "insertText": "_MarvoltMethod"},
               {"label": "f", "filterText": "_MarvoltMethod"}, {"label": "d", "detail": "(x: _MarvoltAny)"},
               {"label": "print", "kind": 3}]
    steps = [step("when:textDocument/completion:answer", {"isIncomplete": False, "items": private}),
             step("when:textDocument/hover:answer", {"contents": {"kind": "markdown",
                                                                  "value": "(method) def _MarvoltMethod(*_args)"}}),
             step("when:textDocument/signatureHelp:answer", {"signatures": [
                 {"label": "_MarvoltMethod(*_args: _MarvoltAny)"}], "activeSignature": 0})]
    with tempfile.TemporaryDirectory() as root:
        session, _log = fake_session(binary, root, steps)
        with session:
            uri = open_frame_file(session, root)
            # On the name `x`, outside any string: the request goes to the child.
            where = at(uri, {"line": COLUMN_LINE, "character": 5})
            items = session.response(session.request("textDocument/completion", where))["result"]
            labels = [item["label"] for item in (items["items"] if isinstance(items, dict) else items)]
            check("print" in labels, "the child's other items arrive: %s" % labels)
            check("_Marvolt" not in json.dumps(items), "no private name of the stub: %s" % items)
            hover = session.response(session.request("textDocument/hover", where))["result"]
            check("_Marvolt" not in json.dumps(hover), "no private name in the hover: %s" % hover)
            signature = session.response(session.request("textDocument/signatureHelp", where))["result"]
            check(signature is None, "no signature of the stub's helper: %s" % signature)
            check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_column_completion_at_once(binary, _):
    late = [step("when:textDocument/completion:sleep", 3000),
            step("when:textDocument/completion:answer", [{"label": "late_child_item"}]),
            step("when:textDocument/hover:answer", {"contents": "child hover"})]
    with tempfile.TemporaryDirectory() as root:
        session, log = fake_session(binary, root, late)
        with session:
            uri = open_frame_file(session, root)
            inside = utf16_position(FRAME_TEXT, COLUMN_LINE, '"distance"', 3)
            asked = time.monotonic()
            items = session.response(session.request("textDocument/completion", at(uri, inside)))["result"]
            took = time.monotonic() - asked
            check([item["label"] for item in items] == ["duration", "distance"],
                  "the frame's columns, the server's own: %s" % items)
            check(took < 1.5, "answered well before the child's deadline: %.2f s" % took)
            # The child reads in order: once it has answered this hover it has read all before it.
            probe = session.request("textDocument/hover", at(uri, inside))
            session.response(probe)
            wait_in_log(log, lambda m: m.get("method") == "textDocument/hover", "the hover")
            asked_child = [m for m in child_log(log) if m.get("method") == "textDocument/completion"]
            check(asked_child == [], "the child was never asked for the columns: %s" % asked_child)
            # Outside a string the child is asked as before.
            outside = session.request("textDocument/completion", at(uri, {"line": COLUMN_LINE, "character": 5}))
            session.response(outside)
            wait_in_log(log, lambda m: m.get("method") == "textDocument/completion", "completion outside a string")
            check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_cancellation(binary, _):
    silent = ["when:textDocument/hover:sleep:0"]
    with tempfile.TemporaryDirectory() as root:
        session, log = fake_session(binary, root, silent)
        with session:
            uri = open_frame_file(session, root)
            where = at(uri, {"line": COLUMN_LINE, "character": 5})

            def child_id_of_hover(count):
                hovers = wait_in_log(log, lambda m: m.get("method") == "textDocument/hover", "a hover")
                while len(hovers) < count:
                    time.sleep(0.05)
                    hovers = [m for m in child_log(log) if m.get("method") == "textDocument/hover"]
                return hovers[count - 1]["id"]

            def cancelled(child_id):
                return lambda m: m.get("method") == "$/cancelRequest" and m.get("params", {}).get("id") == child_id

            expiring = session.request("textDocument/hover", where)
            session.response(expiring)
            first = child_id_of_hover(1)
            wait_in_log(log, cancelled(first), "the cancel of the expired request %s" % first)

            cancelled_by_editor = session.request("textDocument/hover", where)
            second = child_id_of_hover(2)
            session.notify("$/cancelRequest", {"id": cancelled_by_editor})
            wait_in_log(log, cancelled(second), "the editor's cancel under the child's id %s" % second)
            session.response(cancelled_by_editor)
            probe = session.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
            session.response(probe)
            answers = [m for m in session.backlog if m.get("id") == cancelled_by_editor and "method" not in m]
            check(answers == [], "the cancelled request is answered once: %s" % answers)
            check(session.shutdown_and_exit() == 0, "exit status 0")


ATTRIBUTE_TEXT = """class Trips(Schema):
    duration: double
    note: string


def minutes(df: PandasFrame[Trips]) -> PandasFrame[Trips]:
    df.duration = df.duration.dt.total_seconds() / 60
    df.extra = 1
    del df.extra
    del df.note
    return df


count: int = "many"
"""
ATTRIBUTE_LINES = {6, 7, 8, 9}
PLANTED_LINE = 13


def scenario_real_attribute_assignment(binary, peers):
    with tempfile.TemporaryDirectory() as root:
        with start_real_child(binary, peers, "basedpyright", "basedpyright-langserver", root) as session:
            path = os.path.join(root, "trips.mrv")
            with open(path, "w") as out:
                out.write(ATTRIBUTE_TEXT)
            uri = session.open(path, ATTRIBUTE_TEXT)
            diagnostics = session.diagnostics_for(uri, child_reached_line(PLANTED_LINE), timeout=REAL_CHILD_WAIT)
            child = [d for d in diagnostics if d.get("source") != "marvolt"]
            on_frames = [d for d in child if d["range"]["start"]["line"] in ATTRIBUTE_LINES]
            check(on_frames == [], "nothing from the child on attribute assignment and deletion: %s" % on_frames)
            check(session.shutdown_and_exit() == 0, "exit status 0")


SCENARIOS = {
    "stub_names": scenario_stub_names,
    "column_completion_at_once": scenario_column_completion_at_once,
    "cancellation": scenario_cancellation,
    "real_attribute_assignment": scenario_real_attribute_assignment,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    parser.add_argument("--fake-child")
    parser.add_argument("--peers")
    args = parser.parse_args()
    if args.fake_child:
        lsp_session.FAKE_CHILD = os.path.abspath(args.fake_child)
    peers = os.path.abspath(args.peers) if args.peers else None
    try:
        SCENARIOS[args.scenario](os.path.abspath(args.binary), peers)
    except Failure as failure:
        print("FAIL %s: %s" % (args.scenario, failure), file=sys.stderr)
        return 1
    print("ok %s" % args.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
