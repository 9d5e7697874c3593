#!/usr/bin/env python3
"""End-to-end sessions in which the editor's messages overlap the server's work: requests sent
between edits that are still waiting, and documents the server stops checking while they stay
open. Spoken to over the built binary's stdio, with the sessions of lsp_session.py:
  python3 overlapping_sessions.py --binary build/marvolt-lsp --scenario NAME --fake-child PATH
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
    age: int
"""

# At line 10, character 23 the first text has the column "name" of its own schema; with a line
# more above it, the place holds the imported column "age" instead.
JOB_TEXT = """from schema import Orders


class People(Schema):
    name: string
    city: string


def pick(orders: SparkFrame[Orders], people: SparkFrame[People]):
    a = orders.select("age")
    n = people.select("name")
    return a
"""

AT = {"line": 10, "character": 23}


def cursor_requests(uri):
    """(method, params) of the requests that read what lies at AT."""
    at = {"textDocument": {"uri": uri}, "position": AT}
    return [("textDocument/hover", at), ("textDocument/definition", at), ("textDocument/completion", at),
            ("textDocument/references", dict(at, context={"includeDeclaration": True})),
            ("textDocument/rename", dict(at, newName="renamed")), ("textDocument/prepareRename", at)]


def write_project(root):
    with open(os.path.join(root, "pyproject.toml"), "w") as out:
        out.write("[project]\nname = 'demo'\n")
    with open(os.path.join(root, "schema.mrv"), "w") as out:
        out.write(SCHEMA_TEXT)
    path = os.path.join(root, "job.mrv")
    with open(path, "w") as out:
        out.write(JOB_TEXT)
    return path


def open_params(uri, text):
    return {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}}


def answers_alone(binary, env, path, text, options):
    """What a fresh server with only `text` open at `path` answers to the cursor requests."""
    with Session(binary, env=env) as session:
        session.initialize(options)
        uri = session.open(path, text)
        ids = [session.request(method, params) for method, params in cursor_requests(uri)]
        answers = [session.response(request_id)["result"] for request_id in ids]
        check(session.shutdown_and_exit() == 0, "exit status 0")
        return answers


def scenario_requests_between_edits(binary, _):
    with tempfile.TemporaryDirectory() as root:
        path = write_project(root)
        log_path = os.path.join(root, "child.log")
        env = env_without_children()
        env["FAKE_CHILD_LOG"] = log_path
        options = lsp_session.fake_child_options()
        # A line goes in above everything, and out again.
        texts = [JOB_TEXT, "\n" + JOB_TEXT, JOB_TEXT]
        with Session(binary, env=env) as session:
            session.initialize(options)
            uri = file_url(path)
            # Sent in one go, so that later edits wait behind earlier requests.
            burst = [frame({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": open_params(uri, texts[0])})]
            ids = []
            for version, text in enumerate(texts):
                if version > 0:
                    burst.append(frame({"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {
                        "textDocument": {"uri": uri, "version": version + 1}, "contentChanges": [{"text": text}]}}))
                for method, params in cursor_requests(uri):
                    session.next_id += 1
                    ids.append(session.next_id)
                    burst.append(frame({"jsonrpc": "2.0", "id": session.next_id, "method": method, "params": params}))
            session.write_raw(b"".join(burst))
            got = [session.response(request_id)["result"] for request_id in ids]
            check(session.shutdown_and_exit() == 0, "exit status 0")
        per_text = len(cursor_requests(uri))
        for version, text in enumerate(texts):
            want = answers_alone(binary, env_without_children(), path, text, options)
            for (method, _params), answer, wanted in zip(cursor_requests(uri), got[version * per_text:], want):
                check(answer == wanted, "%s on text %d is answered on that text: %s, not %s"
                      % (method, version, json.dumps(answer), json.dumps(wanted)))
        first = answers_alone(binary, env_without_children(), path, texts[0], options)
        second = answers_alone(binary, env_without_children(), path, texts[1], options)
        check(all(a != b for a, b in zip(first, second)), "each request reads another column in the second text")
        # The child got every request right behind the changes before it, as the editor sent them;
        # completion inside the column string is the server's alone and never reaches it.
        with open(log_path) as log:
            received = [json.loads(line) for line in log]
        seen = [m["method"] + (" %d" % m["params"]["textDocument"]["version"] if m["method"] == "textDocument/didChange"
                               else "") for m in received if m.get("method", "").startswith("textDocument/")]
        want = []
        for version in range(len(texts)):
            want.append("textDocument/didOpen" if version == 0 else "textDocument/didChange %d" % (version + 1))
            want += [method for method, _ in cursor_requests(uri) if method != "textDocument/completion"]
        check(seen == want, "the child's order: %s" % seen)


UNKNOWN_COLUMN_TEXT = """class Orders(Schema):
    id: int


def pick(orders: SparkFrame[Orders]):
    return orders.select("idd")
"""


def has_own_finding(diagnostics):
    return any(d.get("code") == "unknownColumn" for d in diagnostics)


def scenario_documents_no_longer_checked(binary, _):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "pyproject.toml"), "w") as out:
            out.write("[project]\nname = 'demo'\n")
        plus = os.path.join(root, "a+b.mrv")
        excluded = os.path.join(root, "generated.mrv")
        for path in (plus, excluded):
            with open(path, "w") as out:
                out.write(UNKNOWN_COLUMN_TEXT)
        with Session(binary, env=env_without_children()) as session:
            session.initialize()
            # An unsaved buffer is checked alone while no file is open ...
            buffer = "untitled:Untitled-1"
            session.notify("textDocument/didOpen", open_params(buffer, UNKNOWN_COLUMN_TEXT))
            session.diagnostics_for(buffer, has_own_finding)
            # ... and no longer once a file of a project is: its list empties at once.
            spelled = file_url(plus)  # "%2B", which sorts before the plain "+"
            check("%2B" in spelled, "the first spelling encodes the plus: %s" % spelled)
            session.notify("textDocument/didOpen", open_params(spelled, UNKNOWN_COLUMN_TEXT))
            session.diagnostics_for(spelled, has_own_finding)
            check(session.diagnostics_for(buffer) == [], "the buffer's list is emptied")
            # The same file under a second spelling: one of the two is checked, the other emptied.
            plain = "file://" + root + "/a+b.mrv"
            session.notify("textDocument/didOpen", open_params(plain, UNKNOWN_COLUMN_TEXT))
            session.diagnostics_for(plain, has_own_finding)
            check(session.diagnostics_for(spelled) == [], "the losing spelling's list is emptied")
            # Closed again: the first spelling is checked again and shows its list.
            session.notify("textDocument/didClose", {"textDocument": {"uri": plain}})
            session.diagnostics_for(spelled, has_own_finding)
            # A configuration that excludes an open file, reported by the editor: its list empties
            # without waiting for an edit.
            generated = session.open(excluded, UNKNOWN_COLUMN_TEXT)
            session.diagnostics_for(generated, has_own_finding)
            with open(os.path.join(root, "marvolt.json"), "w") as out:
                out.write('{"exclude": ["generated"]}')
            session.notify("workspace/didChangeWatchedFiles",
                           {"changes": [{"uri": file_url(os.path.join(root, "marvolt.json")), "type": 1}]})
            check(session.diagnostics_for(generated) == [], "the excluded file's list is emptied")
            check(session.shutdown_and_exit() == 0, "exit status 0")


SCENARIOS = {
    "requests_between_edits": scenario_requests_between_edits,
    "documents_no_longer_checked": scenario_documents_no_longer_checked,
}


if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
