#!/usr/bin/env python3
"""End-to-end sessions in which what the server last published is older than what the editor
holds: a code action asked right behind an edit, before the analysis the edit owes, one whose
context still holds the list of the text before the last key, and the child's lists for documents
the editor has closed. Spoken to over the built binary's stdio, with
the sessions of lsp_session.py:
  python3 stale_state_sessions.py --binary build/marvolt-lsp --scenario NAME --fake-child PATH
"""

import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lsp_session  # noqa: E402
from lsp_session import Failure, Session, check, env_without_children, file_url, frame  # noqa: E402

SCHEMA_TEXT = """class Orders(Schema):
    id: int
    amount: double
"""

# The same schema once it has gained the column the job selects.
GAINED_SCHEMA_TEXT = SCHEMA_TEXT + "    amout: double\n"


def job_text(column):
    """A job selecting `column` of the imported schema; the literal starts on line 4, character 25."""
    return ("from schema import Orders\n\n\ndef pick(orders: SparkFrame[Orders]):\n"
            "    return orders.select(\"%s\")\n" % column)


# Inside the job's literal.
CURSOR = {"line": 4, "character": 27}

# Enough plain lines to keep the server's analysis busy while the edit and the request arrive.
BUSY_TEXT = "".join("v%d = %d\n" % (n, n) for n in range(40000))


def write_project(root, schema_text, job):
    with open(os.path.join(root, "pyproject.toml"), "w") as out:
        out.write("[project]\nname = 'demo'\n")
    paths = {}
    for name, text in (("schema.mrv", schema_text), ("job.mrv", job), ("busy.mrv", "")):
        paths[name] = os.path.join(root, name)
        with open(paths[name], "w") as out:
            out.write(text)
    return paths


def open_message(uri, text):
    return {"jsonrpc": "2.0", "method": "textDocument/didOpen",
            "params": {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}}}


def change_message(uri, version, text):
    return {"jsonrpc": "2.0", "method": "textDocument/didChange",
            "params": {"textDocument": {"uri": uri, "version": version}, "contentChanges": [{"text": text}]}}


def code_action_message(request_id, uri):
    # No context diagnostics, as some editors send.
    return {"jsonrpc": "2.0", "id": request_id, "method": "textDocument/codeAction",
            "params": {"textDocument": {"uri": uri}, "range": {"start": CURSOR, "end": CURSOR},
                       "context": {"diagnostics": []}}}


def fresh_code_action(binary, root, schema_text, job):
    """What a freshly started server with `schema_text` and `job` open, in the project at `root`,
    answers to the code action, once it has published the job's list."""
    paths = write_project(root, schema_text, job)
    with Session(binary, env=env_without_children()) as session:
        session.initialize()
        session.open(paths["schema.mrv"], schema_text)
        uri = session.open(paths["job.mrv"], job)
        session.diagnostics_for(uri)
        session.next_id += 1
        session.send(code_action_message(session.next_id, uri))
        answer = session.response(session.next_id)["result"]
        check(session.shutdown_and_exit() == 0, "exit status 0")
        return answer


def scenario_code_action_behind_edit(binary, _):
    cases = [
        # (what, the job before, which file the edit changes, its new text, fixes a fresh server offers)
        ("a column name mistyped", job_text("amount"), "job.mrv", job_text("amout"), 1),
        ("a column the schema gains", job_text("amout"), "schema.mrv", GAINED_SCHEMA_TEXT, 0),
    ]
    for what, job_before, edited, edited_text, fixes in cases:
        for change_behind in (False, True):
            label = what + (", a change waiting behind it" if change_behind else "")
            texts = {"schema.mrv": SCHEMA_TEXT, "job.mrv": job_before}
            texts[edited] = edited_text
            with tempfile.TemporaryDirectory() as root:
                paths = write_project(root, SCHEMA_TEXT, job_before)
                uris = {name: file_url(path) for name, path in paths.items()}
                with Session(binary, env=env_without_children()) as session:
                    session.initialize()
                    session.open(paths["schema.mrv"], SCHEMA_TEXT)
                    session.open(paths["job.mrv"], job_before)
                    # The list of the text before the edit is out.
                    session.diagnostics_for(uris["job.mrv"], lambda d, n=1 - fixes: len(d) == n)
                    # In one go behind a long analysis: the edit and the request wait together.
                    burst = [open_message(uris["busy.mrv"], BUSY_TEXT), change_message(uris[edited], 2, edited_text),
                             code_action_message(100, uris["job.mrv"])]
                    if change_behind:
                        burst.append(change_message(uris["job.mrv"], 3, "\n" + texts["job.mrv"]))
                    session.write_raw(b"".join(frame(message) for message in burst))
                    got = session.response(100)["result"]
                    check(session.shutdown_and_exit() == 0, "exit status 0")
                want = fresh_code_action(binary, root, texts["schema.mrv"], texts["job.mrv"])
            check(len(want) == fixes, "%s: a fresh server offers %d fixes: %s" % (label, fixes, json.dumps(want)))
            if fixes:
                check(want[0]["title"] == "Replace with 'amount'", "%s: the fix: %s" % (label, json.dumps(want)))
            check(got == want, "%s: answered as a fresh server on the edited texts: %s, not %s"
                  % (label, json.dumps(got), json.dumps(want)))


def subscript_job(tail):
    """A job reading a column of the imported schema by subscript: `orders["` and then `tail`,
    from line 4, character 18 (the quote)."""
    return ("from schema import Orders\n\n\ndef pick(orders: SparkFrame[Orders]):\n"
            "    return orders[\"%s\n" % tail)


def scenario_code_action_after_closing_quote(binary, _):
    # The user types the closing quote and at once asks for code actions: the editor still shows,
    # and sends as the context, the list of the text before that key.
    unterminated = subscript_job("amout")
    closed = subscript_job("amout\"]")
    with tempfile.TemporaryDirectory() as root:
        paths = write_project(root, SCHEMA_TEXT, unterminated)
        with Session(binary, env=env_without_children()) as session:
            session.initialize()
            session.open(paths["schema.mrv"], SCHEMA_TEXT)
            uri = session.open(paths["job.mrv"], unterminated)
            shown = session.diagnostics_for(uri, lambda d: len(d) == 1)
            check(shown[0]["message"] == "Unterminated string literal", "the open text's list: %s" % json.dumps(shown))
            cursor = {"line": 4, "character": 21}
            request = {"jsonrpc": "2.0", "id": 100, "method": "textDocument/codeAction",
                       "params": {"textDocument": {"uri": uri}, "range": {"start": cursor, "end": cursor},
                                  "context": {"diagnostics": shown}}}
            session.write_raw(frame(change_message(uri, 2, closed)) + frame(request))
            got = session.response(100)["result"]
            check(session.shutdown_and_exit() == 0, "exit status 0")
    titles = [action["title"] for action in got]
    check(titles == ["Replace with 'amount'"], "the fix of the closed literal: %s" % json.dumps(got))
    edit = got[0]["edit"]["changes"][uri][0]
    check(edit["newText"] == '"amount"' and edit["range"]["start"] == {"line": 4, "character": 18},
          "the edit replaces the literal: %s" % json.dumps(edit))


def child_list(uri, message, line):
    at = {"line": line, "character": 0}
    return {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
            "params": {"uri": uri, "diagnostics": [{"range": {"start": at, "end": at}, "message": message}]}}


def step(verb, payload):
    return verb + ":" + json.dumps(payload, separators=(",", ":"))


def scenario_late_child_list_after_close(binary, _):
    # The child publishes on every open, and once more, late, on every close; and a list for a
    # file it reads from disk itself.
    disk_uri = "file:///elsewhere/read_from_disk.py"
    options = lsp_session.misbehaving_child_options(
        step("when:textDocument/didOpen:send", child_list("$(/params/textDocument/uri)", "child finding", 22)),
        step("when:textDocument/didClose:send", child_list("$(/params/textDocument/uri)", "late finding", 40)),
        step("when:textDocument/didClose:send", child_list(disk_uri, "from disk", 3)))
    with tempfile.TemporaryDirectory() as root:
        paths = write_project(root, SCHEMA_TEXT, job_text("amout"))
        names = ("schema.mrv", "job.mrv")
        with Session(binary, env=env_without_children()) as session:
            session.initialize(options)
            uris = [session.open(paths[name], SCHEMA_TEXT if name == "schema.mrv" else job_text("amout"))
                    for name in names]
            for uri in uris:
                session.diagnostics_for(uri, lambda d: any(x["message"] == "child finding" for x in d))
            # Closed one after the other, then all that is left at once, as a session's close-all.
            session.notify("textDocument/didClose", {"textDocument": {"uri": uris[0]}})
            session.write_raw(frame({"jsonrpc": "2.0", "method": "textDocument/didClose",
                                     "params": {"textDocument": {"uri": uris[1]}}}))
            # The child answers this behind its late lists: they have been handled when it comes.
            hover = session.request("textDocument/hover", {"textDocument": {"uri": uris[0]},
                                                           "position": {"line": 0, "character": 0}})
            session.response(hover)
            check(session.shutdown_and_exit() == 0, "exit status 0")
        published = [m["params"] for m in session.backlog if m.get("method") == "textDocument/publishDiagnostics"]
        for uri in uris:
            lists = [p["diagnostics"] for p in published if p["uri"] == uri]
            check(lists and lists[-1] == [], "%s ends with the cleared list: %s" % (uri, json.dumps(lists)))
            check(all("late finding" not in json.dumps(d) for d in lists), "%s shows no late list: %s"
                  % (uri, json.dumps(lists)))
        disk = [p["diagnostics"] for p in published if p["uri"] == disk_uri]
        check(disk and disk[0][0]["message"] == "from disk" and disk[0][0]["range"]["start"]["line"] == 3,
              "the file the child reads from disk keeps its list: %s" % json.dumps(disk))


SCENARIOS = {
    "code_action_behind_edit": scenario_code_action_behind_edit,
    "code_action_after_closing_quote": scenario_code_action_after_closing_quote,
    "late_child_list_after_close": scenario_late_child_list_after_close,
}


if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
