#!/usr/bin/env python3
"""End-to-end sessions against the built marvolt-lsp binary, spoken to over its stdio.

Each scenario starts the binary, plays the editor's part and checks what comes back:
  python3 lsp_session.py --binary build/marvolt-lsp --scenario NAME [--fake-child PATH] [--peers DIR]
The scenarios with a child use the scripted fake child of the tests (tests/support/fake_child.cpp,
built as marvolt_fake_child), or the real pyright and basedpyright servers installed under the
peers directory.
"""

import argparse
import json
import os
import pwd
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

# The built fake child, from --fake-child.
FAKE_CHILD = None

# Generous limits: a sanitizer build and a real pyright take a while to start.
WAIT = 30.0
REAL_CHILD_WAIT = 90.0
# How long a session that is left with its server still running waits for it to shut down and
# exit before it kills the process.
CLOSING_WAIT = 5.0

# Switch for the server's own part of the answers: EXPECT_OWN_D0030 needs the project check's
# unknown columns (D0030, published as "unknownColumn").
EXPECT_OWN_D0030 = True


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def file_url(path):
    return "file://" + urllib.parse.quote(path)


def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def read_frame(stream):
    """The body of the next framed message on `stream`, or None at the end of the stream."""
    length = None
    while True:
        line = stream.readline()
        if not line:
            return None
        line = line.rstrip(b"\r\n")
        if not line:
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1].strip())
    return stream.read(length)


class Session:
    """The editor's end of one server process (started behind `prefix`, a command and its
    arguments that run it, when given)."""

    def __init__(self, binary, env=None, cwd=None, prefix=()):
        self.proc = subprocess.Popen(list(prefix) + [binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, cwd=cwd)
        self.messages = queue.Queue()
        self.stderr_lines = []
        self.next_id = 0
        self.backlog = []
        threading.Thread(target=self._read_stdout, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()

    def _read_stdout(self):
        while True:
            body = read_frame(self.proc.stdout)
            if body is None:
                self.messages.put(None)
                return
            self.messages.put(json.loads(body))

    def _read_stderr(self):
        for line in self.proc.stderr:
            self.stderr_lines.append(line.decode("utf-8", "replace"))

    def write_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, message):
        message = dict(message, jsonrpc="2.0")
        self.write_raw(frame(message))

    def request(self, method, params=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return self.next_id

    def notify(self, method, params=None):
        message = {"method": method}
        if params is not None:
            message["params"] = params
        self.send(message)

    def receive(self, timeout=WAIT):
        try:
            message = self.messages.get(timeout=timeout)
        except queue.Empty:
            raise Failure("no message within %.0f s" % timeout)
        if message is None:
            self.messages.put(None)  # keep reporting the end
            raise Failure("the server's output ended")
        return message

    def wait_for(self, predicate, what, timeout=WAIT):
        """The first message (kept back ones first) that satisfies `predicate`."""
        for index, message in enumerate(self.backlog):
            if predicate(message):
                return self.backlog.pop(index)
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Failure("waited in vain for " + what)
            try:
                message = self.receive(remaining)
            except Failure as failure:
                raise Failure("waited in vain for %s: %s" % (what, failure))
            if predicate(message):
                return message
            self.backlog.append(message)

    def response(self, request_id, timeout=WAIT):
        return self.wait_for(lambda m: m.get("id") == request_id and "method" not in m,
                             "the response to request %s" % request_id, timeout)

    def diagnostics_for(self, uri, predicate=lambda diagnostics: True, timeout=WAIT):
        message = self.wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics"
                                and m["params"]["uri"] == uri and predicate(m["params"]["diagnostics"]),
                                "diagnostics of " + uri, timeout)
        return message["params"]["diagnostics"]

    def initialize(self, options=None, capabilities=None, timeout=WAIT):
        params = {"processId": None, "rootUri": None, "capabilities": capabilities or {}}
        if options is not None:
            params["initializationOptions"] = options
        request_id = self.request("initialize", params)
        result = self.response(request_id, timeout)["result"]
        self.notify("initialized", {})
        return result

    def open(self, path, text, language="python"):
        uri = file_url(path)
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": language, "version": 1, "text": text}})
        return uri

    def shutdown_and_exit(self, timeout=WAIT):
        request_id = self.request("shutdown")
        check(self.response(request_id)["result"] is None, "shutdown answers null")
        self.notify("exit")
        return self.wait_exit(timeout)

    def wait_exit(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("the server did not exit")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_failure):
        """A server still running is asked to shut down and exit, and killed when it has not
        within CLOSING_WAIT; what went wrong in the block, if anything, is raised unchanged."""
        if self.proc.poll() is None:
            # On a thread of its own: the write to a server that reads nothing could block for good.
            asking = threading.Thread(target=self._ask_to_exit, args=(time.monotonic() + CLOSING_WAIT,), daemon=True)
            asking.start()
            asking.join(CLOSING_WAIT)
        self.close()
        return False

    def _ask_to_exit(self, deadline):
        try:
            self.response(self.request("shutdown"), max(deadline - time.monotonic(), 0.1))
            self.notify("exit")
            self.proc.wait(max(deadline - time.monotonic(), 0.1))
        except (Failure, OSError, ValueError, subprocess.TimeoutExpired):
            pass  # the process is killed when the time is up


def env_without_children():
    """An environment whose search path holds no pyright or basedpyright server."""
    env = dict(os.environ)
    directories = [d for d in env.get("PATH", "/usr/bin:/bin").split(":")
                   if d and not any(os.path.exists(os.path.join(d, name))
                                    for name in ("pyright-langserver", "basedpyright-langserver"))]
    env["PATH"] = ":".join(directories)
    return env


# The fake child answers initialize with a few capabilities, publishes one diagnostic on every
# opened or changed document (on the shadow line 22, which is document line 1, and one inside the
# 21-line prefix that the server must drop), answers hover as `hover` says ("echo": at once, with
# the position it received; "late": the same after three seconds, past the server's two-second
# deadline; "die": it exits without answering), and answers any other request with null. With
# `config_request` it asks for its configuration after `initialized` and reports the answer it
# gets back in a "fake/configAnswer" notification.
CONFIG_REQUEST_ID = 7


def fake_child_steps(hover="echo", config_request=False):
    def step(verb, payload):
        return verb + ":" + json.dumps(payload, separators=(",", ":"))

    def diagnostic(line, message):
        return {"range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 3}},
                "severity": 1, "source": "fakepy", "message": message}

    publish = {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
               "params": {"uri": "$(/params/textDocument/uri)",
                          "diagnostics": [diagnostic(22, "child says hi"), diagnostic(5, "inside the stub")]}}
    steps = [
        step("when:initialize:answer", {"capabilities": {"hoverProvider": True,
                                                         "signatureHelpProvider": {"triggerCharacters": ["("]}}}),
        step("when:textDocument/didOpen:send", publish),
        step("when:textDocument/didChange:send", publish),
    ]
    if hover == "die":
        steps.append("when:textDocument/hover:exit:0")
    else:
        if hover == "late":
            steps.append("when:textDocument/hover:sleep:3000")
        steps.append(step("when:textDocument/hover:answer", {"contents": {
            "kind": "markdown", "value": "child saw line $(/params/position/line) character $(/params/position/character)"}}))
    if config_request:
        steps.append(step("when:initialized:send", {
            "jsonrpc": "2.0", "id": CONFIG_REQUEST_ID, "method": "workspace/configuration",
            "params": {"items": [{"section": "python"}, {"section": "other"}]}}))
        steps.append(step("when:response:send", {"jsonrpc": "2.0", "method": "fake/configAnswer", "params": "$()"}))
    return steps + ["serve"]


def fake_child_options(hover="echo", config_request=False, mode=None):
    if FAKE_CHILD is None:
        raise Failure("this scenario needs --fake-child")
    options = {"pythonServer": {"command": FAKE_CHILD, "args": fake_child_steps(hover, config_request)}}
    if mode is not None:
        options["typeCheckingMode"] = mode
    return options


def write_files(root, files):
    """Writes each of `files` (a path relative to `root` -> its text) under `root`, with the
    directories it needs; returns the absolute paths in the same order."""
    paths = []
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text)
        paths.append(path)
    return paths


def make_project(root):
    """A project with pyproject.toml and two files; returns their paths."""
    with open(os.path.join(root, "pyproject.toml"), "w") as out:
        out.write("[project]\nname = 'demo'\n")
    os.makedirs(os.path.join(root, "pkg"))
    first = os.path.join(root, "pkg", "orders.mrv")
    second = os.path.join(root, "pkg", "other.mrv")
    with open(first, "w") as out:
        out.write(ORDERS_TEXT)
    with open(second, "w") as out:
        out.write("x = 1\n")
    return first, second


ORDERS_TEXT = """from marvolt import Schema, SparkFrame


class Orders(Schema):
    id: int
    amount: double


def total(orders: SparkFrame[Orders]) -> SparkFrame[Orders]:
    return orders.select("amout")
"""

OWN_CAPABILITIES = {
    "textDocumentSync": 1,
    "hoverProvider": True,
    "completionProvider": {"triggerCharacters": ["\"", ".", "["]},
    "definitionProvider": True,
    "referencesProvider": True,
    "documentSymbolProvider": True,
    "codeActionProvider": True,
    "renameProvider": {"prepareProvider": True},
}


# ---- Scenarios with the fake child ----------------------------------------------------------

def scenario_initialize(binary, _):
    with Session(binary, env=env_without_children()) as session:
        result = session.initialize(fake_child_options(),
                                    {"workspace": {"didChangeWatchedFiles": {"dynamicRegistration": True}}})
        check(result["serverInfo"] == {"name": "marvolt-lsp", "version": "1.16.0"}, "server info")
        expected = dict(OWN_CAPABILITIES, signatureHelpProvider={"triggerCharacters": ["("]})
        check(result["capabilities"] == expected, "merged capabilities: %s" % result["capabilities"])
        registration = session.wait_for(lambda m: m.get("method") == "client/registerCapability", "registration")
        check(registration["id"] == "marvolt-register-watch-mrv", "registration id")
        check(registration["params"] == {"registrations": [{
            "id": "marvolt-watch-mrv", "method": "workspace/didChangeWatchedFiles",
            "registerOptions": {"watchers": [{"globPattern": "**/*.mrv"}]}}]}, "registration params")
        session.send({"id": "marvolt-register-watch-mrv", "result": None})
        check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_did_open_publishes(binary, _):
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        log_path = os.path.join(root, "child.log")
        env = env_without_children()
        env["FAKE_CHILD_LOG"] = log_path
        with Session(binary, env=env) as session:
            session.initialize(fake_child_options())
            uri = session.open(orders, ORDERS_TEXT)
            # First the server's own analysis, then again joined with the child's findings.
            session.diagnostics_for(uri)
            joined = session.diagnostics_for(uri, lambda ds: any(d["message"] == "child says hi" for d in ds))
            child = [d for d in joined if d["source"] == "fakepy"]
            check(len(child) == 1, "the diagnostic inside the typing stub is dropped: %s" % joined)
            check(child[0]["range"]["start"]["line"] == 1, "the child's line moves back by 21")
            own = [d for d in joined if d.get("source") == "marvolt"]
            check(joined[:len(own)] == own, "own diagnostics come first")
            if EXPECT_OWN_D0030:
                check(any(d["code"] == "unknownColumn" for d in own), "the server's D0030: %s" % joined)
            check(session.shutdown_and_exit() == 0, "exit status 0")
            with open(log_path) as log:
                received = [json.loads(line) for line in log]
            opened = [m for m in received if m.get("method") == "textDocument/didOpen"]
            check(len(opened) == 1, "the child got the document")
            shadow = opened[0]["params"]["textDocument"]["text"].rstrip("\n").split("\n")
            check(shadow[21:] == ORDERS_TEXT.rstrip("\n").split("\n"), "the child got the shadow text")


def scenario_hover_merged(binary, _):
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        with Session(binary, env=env_without_children()) as session:
            session.initialize(fake_child_options())
            uri = session.open(orders, ORDERS_TEXT)
            session.diagnostics_for(uri)
            # On the name of the typed function `total`: its signature, then the child's part.
            request_id = session.request("textDocument/hover",
                                         {"textDocument": {"uri": uri}, "position": {"line": 8, "character": 5}})
            result = session.response(request_id)["result"]
            check(result is not None and "child saw line 29 character 5" in result["contents"]["value"],
                  "the child's part of the hover, with the cursor shifted: %s" % result)
            value = result["contents"]["value"]
            own = ("**fn `total`**\n\nTyped signature:\n\n```\n"
                   "total(orders: SparkFrame[Orders]) -> SparkFrame[Orders]\n```\n")
            check(value.startswith(own + "\n\n---\n\n") and "child saw" in value[len(own):],
                  "the own hover first, the rule, then the child's: %s" % value)
            check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_child_late(binary, _):
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        with Session(binary, env=env_without_children()) as session:
            session.initialize(fake_child_options(hover="late"))
            uri = session.open(orders, ORDERS_TEXT)
            session.diagnostics_for(uri)
            request_id = session.request("textDocument/hover",
                                         {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 0}})
            result = session.response(request_id)["result"]
            check(result is None or "child saw" not in json.dumps(result),
                  "the deadline answers without the child: %s" % result)
            # The late answer arrives after the deadline and finds nothing to answer.
            probe = session.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
            time.sleep(1.5)
            session.response(probe)
            check(not any(m.get("id") == request_id for m in session.backlog), "no second answer")
            check(session.shutdown_and_exit() == 0, "exit status 0")


def lose_child_at_hover(session, uri):
    """With the fake child of fake_child_options(hover="die") and the document `uri` open: the
    child's diagnostics are shown, a hover makes it exit and is answered alone, its diagnostics
    leave the list and the editor is told. The hover's params, for later requests."""
    from_child = lambda diagnostics: any(d["message"] == "child says hi" for d in diagnostics)
    session.diagnostics_for(uri, from_child)
    hover = {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 0}}
    first = session.request("textDocument/hover", hover)
    check("result" in session.response(first), "the pending hover is answered alone")
    # Nothing of the lost child stays shown, and the editor is told.
    session.diagnostics_for(uri, lambda diagnostics: diagnostics and not from_child(diagnostics))
    told = session.wait_for(lambda m: m.get("method") == "window/showMessage", "the word about the lost child")
    check("Python language server" in told["params"]["message"], "the message: %s" % told)
    return hover


def scenario_child_dies(binary, _):
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        with Session(binary, env=env_without_children()) as session:
            session.initialize(fake_child_options(hover="die"))
            uri = session.open(orders, ORDERS_TEXT)
            hover = lose_child_at_hover(session, uri)
            second = session.request("textDocument/hover", hover)
            check("result" in session.response(second), "later requests are answered without the child")
            session.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                                      "contentChanges": [{"text": ORDERS_TEXT + "\n"}]})
            session.diagnostics_for(uri)
            check(session.shutdown_and_exit() == 0, "exit status 0")
            check(not any(m.get("method") == "window/showMessage" for m in session.backlog),
                  "told only once: %s" % session.backlog)


def scenario_config_relayed(binary, _):
    with Session(binary, env=env_without_children()) as session:
        session.initialize(fake_child_options(config_request=True, mode="strict"), {"workspace": {"configuration": True}})
        relayed = session.wait_for(lambda m: m.get("method") == "workspace/configuration", "the relayed request")
        check(relayed["id"] == "marvolt-c2e-1", "the relayed id: %s" % relayed["id"])
        check(relayed["params"] == {"items": [{"section": "python"}, {"section": "other"}]}, "params unchanged")
        session.send({"id": relayed["id"], "result": [{"analysis": {"x": 1}}, {"y": 2}]})
        answer = session.wait_for(lambda m: m.get("method") == "fake/configAnswer", "the child's report")
        check(answer["params"]["id"] == CONFIG_REQUEST_ID, "the child's own id comes back")
        check(answer["params"]["result"] == [{"analysis": {"x": 1, "typeCheckingMode": "strict"}}, {"y": 2}],
              "the mode is written into the python section only: %s" % answer["params"])
        check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_config_answered(binary, _):
    # The editor declares no configuration support: it would never answer, so the server does.
    with Session(binary, env=env_without_children()) as session:
        session.initialize(fake_child_options(config_request=True, mode="strict"))
        answer = session.wait_for(lambda m: m.get("method") == "fake/configAnswer", "the child's report")
        check(answer["params"]["id"] == CONFIG_REQUEST_ID, "the child's own id comes back")
        check(answer["params"]["result"] == [{"analysis": {"typeCheckingMode": "strict"}}, None],
              "the mode for the python section, null for the other: %s" % answer["params"])
        check(not any(m.get("method") == "workspace/configuration" for m in session.backlog),
              "nothing is relayed to the editor: %s" % session.backlog)
        check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_request_before_initialize(binary, _):
    with Session(binary, env=env_without_children()) as session:
        early = session.request("textDocument/hover",
                                {"textDocument": {"uri": "file:///a.mrv"}, "position": {"line": 0, "character": 0}})
        error = session.response(early).get("error")
        check(error is not None and error["code"] == -32002, "-32002 before initialize: %s" % error)
        session.initialize()
        check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_unknown_method(binary, _):
    with Session(binary, env=env_without_children()) as session:
        session.initialize()
        request_id = session.request("textDocument/Hover", {})
        error = session.response(request_id).get("error")
        check(error == {"code": -32601, "message": "marvolt-lsp doesn't yet handle 'textDocument/Hover'"},
              "-32601 with the method: %s" % error)
        again = session.request("initialize", {"capabilities": {}})
        check(session.response(again)["error"]["code"] == -32601, "a second initialize is unknown")
        check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_malformed_framing(binary, _):
    with Session(binary, env=env_without_children()) as session:
        session.initialize()
        session.write_raw(b"Content-Length: 7\r\n\r\n{oops!}")
        status = session.wait_exit()
        time.sleep(0.2)
        check(status == 1, "exit status 1, got %s" % status)
        check(len(session.stderr_lines) == 1 and session.stderr_lines[0].startswith("marvolt-lsp error: "),
              "one error line on stderr: %s" % session.stderr_lines)


def scenario_bad_params(binary, _):
    with Session(binary, env=env_without_children()) as session:
        session.initialize()
        session.request("textDocument/hover", {"textDocument": {"uri": "file:///a.mrv"}})
        status = session.wait_exit()
        time.sleep(0.2)
        check(status == 1, "exit status 1, got %s" % status)
        check(len(session.stderr_lines) == 1 and "position" in session.stderr_lines[0],
              "one error line naming the field: %s" % session.stderr_lines)


# An editor such as Vim's ALE: it shows hover texts as plain text, sends no diagnostics with a
# code-action request and asks for references without the declaration.
PLAIN_EDITOR_TEXT = """from marvolt import Schema, SparkFrame


class Orders(Schema):
    id: int
    amount: double


def total(orders: SparkFrame[Orders]) -> SparkFrame[Orders]:
    kept = orders.select("amount")
    return orders.select("amout")
"""


def scenario_plain_editor(binary, _):
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        with open(orders, "w") as out:
            out.write(PLAIN_EDITOR_TEXT)
        log_path = os.path.join(root, "child.log")
        env = env_without_children()
        env["FAKE_CHILD_LOG"] = log_path
        with Session(binary, env=env) as session:
            session.initialize(fake_child_options(), {"textDocument": {"hover": {"contentFormat": ["plaintext"]}}})
            uri = session.open(orders, PLAIN_EDITOR_TEXT)
            session.diagnostics_for(uri, lambda ds: any(d.get("code") == "unknownColumn" for d in ds))

            # A quick fix from the cursor alone, inside the misspelt column.
            cursor = utf16_position(PLAIN_EDITOR_TEXT, 10, '"amout"', 3)
            fixes = session.response(session.request("textDocument/codeAction", {
                "textDocument": {"uri": uri}, "range": {"start": cursor, "end": cursor},
                "context": {"diagnostics": []}}))["result"]
            literal_start = utf16_position(PLAIN_EDITOR_TEXT, 10, '"amout"', 0)
            literal = {"start": literal_start, "end": dict(literal_start, character=literal_start["character"] + 7)}
            check(len(fixes) == 1 and fixes[0]["title"] == "Replace with 'amount'"
                  and fixes[0]["edit"]["changes"][uri] == [{"range": literal, "newText": '"amount"'}]
                  and fixes[0]["diagnostics"][0]["code"] == "unknownColumn",
                  "the quick fix of the server's own finding under the cursor: %s" % fixes)
            elsewhere = {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 4}}
            none = session.response(session.request("textDocument/codeAction", {
                "textDocument": {"uri": uri}, "range": elsewhere, "context": {"diagnostics": []}}))["result"]
            check(none == [], "no finding under the range, no fix: %s" % none)

            # The own hover as plain text, joined with the child's under the divider.
            hover = session.response(session.request("textDocument/hover", {
                "textDocument": {"uri": uri}, "position": {"line": 8, "character": 5}}))["result"]
            own = "fn total\n\nTyped signature:\n\ntotal(orders: SparkFrame[Orders]) -> SparkFrame[Orders]\n"
            check(hover is not None and hover["contents"]["kind"] == "plaintext"
                  and hover["contents"]["value"] == own + "\n\n---\n\nchild saw line 29 character 5",
                  "a plain-text hover: %s" % hover)
            column = session.response(session.request("textDocument/hover", {
                "textDocument": {"uri": uri}, "position": utf16_position(PLAIN_EDITOR_TEXT, 10, '"amout"', 3)}))
            value = column["result"]["contents"]["value"]
            check(value.startswith("column amout\n\non schema 'Orders'\n\nColumn amout does not exist")
                  and not any(mark in value for mark in ("**", "`", "_Column")),
                  "no markdown in the column's hover: %r" % value)

            # References without the declaration, from the declaration itself; the child is asked the same.
            at = {"textDocument": {"uri": uri}, "position": {"line": 5, "character": 6}}
            use = utf16_position(PLAIN_EDITOR_TEXT, 9, '"amount"', 0)
            use_range = {"start": use, "end": dict(use, character=use["character"] + 8)}
            declaration = {"start": {"line": 5, "character": 4}, "end": {"line": 5, "character": 10}}
            without = session.response(session.request("textDocument/references", dict(
                at, context={"includeDeclaration": False})))["result"]
            check([r["range"] for r in without] == [use_range], "references without the declaration: %s" % without)
            with_it = session.response(session.request("textDocument/references", dict(
                at, context={"includeDeclaration": True})))["result"]
            check([r["range"] for r in with_it] == [declaration, use_range],
                  "references with the declaration: %s" % with_it)
            check(session.shutdown_and_exit() == 0, "exit status 0")
            with open(log_path) as log:
                received = [json.loads(line) for line in log]
            asked = [m["params"]["context"] for m in received if m.get("method") == "textDocument/references"]
            check(asked == [{"includeDeclaration": False}, {"includeDeclaration": True}],
                  "the child gets the editor's context: %s" % asked)
            initialize = [m for m in received if m.get("method") == "initialize"]
            check(initialize[0]["params"]["capabilities"]["textDocument"]["hover"] == {"contentFormat": ["plaintext"]},
                  "the child learns the editor's hover format")


# The server's bound on the values of a message that take memory of their own (strings, arrays,
# objects): platform/lsp/json.h.
MAX_JSON_ALLOCATED_VALUES = 1 << 21


def oversized_frame(head, tail):
    """A frame whose body is `head`, more empty objects than a message may hold, then `tail`."""
    body = head.encode() + b"{}," * MAX_JSON_ALLOCATED_VALUES + b"{}" + tail.encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def open_untitled(session, name, text):
    """Opens a document that belongs to no project."""
    uri = "untitled:" + name
    session.notify("textDocument/didOpen",
                   {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}})
    return uri


def scenario_too_many_values(binary, _):
    with Session(binary, env=env_without_children()) as session:
        session.initialize()
        # A request of too many values gets an error answer with its id; a notification is
        # dropped with one log line; the server goes on answering.
        session.write_raw(oversized_frame('{"jsonrpc":"2.0","id":"big","method":"textDocument/hover","params":[', "]}"))
        error = session.response("big").get("error")
        check(error is not None and error["code"] == -32600 and "more than" in error["message"],
              "an error answer to the refused request: %s" % error)
        session.write_raw(oversized_frame('{"jsonrpc":"2.0","method":"workspace/didChangeWatchedFiles","params":[', "]}"))
        log = session.wait_for(lambda m: m.get("method") == "window/logMessage", "the log line of the dropped notification")
        check(log["params"]["message"].startswith("marvolt: dropped the notification 'workspace/didChangeWatchedFiles'"),
              "the log line names the notification: %s" % log)
        uri = open_untitled(session, "a.mrv", ORDERS_TEXT)
        hover = session.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 0}})
        check("result" in session.response(hover), "the server goes on answering")
        # A fatal error quotes at most 1 KB of the message that caused it.
        session.send({"id": 5, "method": ["not", "a", "name"] + ["x" * 1000] * 20000})
        status = session.wait_exit()
        time.sleep(0.2)
        check(status == 1, "exit status 1, got %s" % status)
        check(len(session.stderr_lines) == 1 and len(session.stderr_lines[0]) < 1200,
              "one short error line on stderr: %d lines, the first of %d bytes"
              % (len(session.stderr_lines), len(session.stderr_lines[0]) if session.stderr_lines else 0))


def unused_user_id():
    """A user id that no account has and no process runs under, so that a process limit counts
    the threads of one session's server alone, whatever runs meanwhile under other ids (another
    run of these tests included)."""
    first = 61000 + os.getpid() % 3000
    for uid in range(first, first + 1000):
        try:
            pwd.getpwuid(uid)
            continue
        except KeyError:
            pass
        if not threads_of_user(uid):
            return uid
    return None


def threads_of_user(uid):
    return subprocess.run(["ps", "-L", "-u", str(uid), "-o", "lwp="], capture_output=True, text=True).stdout.split()


def jemalloc_linked(binary):
    """Whether the binary allocates with jemalloc (the Release build; the sanitizer builds do not)."""
    return "libjemalloc" in subprocess.run(["ldd", binary], capture_output=True, text=True).stdout


class ThreadLimit:
    """A process limit for one server: run under a user id of its own with `prlimit --nproc`,
    which root's processes ignore. Exits the scenario as skipped (77) where that cannot be
    arranged, or where that user may not run one of `programs`."""

    def __init__(self, programs):
        self.setpriv, self.prlimit = shutil.which("setpriv"), shutil.which("prlimit")
        self.uid = unused_user_id()
        if os.geteuid() != 0 or self.setpriv is None or self.prlimit is None or self.uid is None:
            sys.exit(77)
        self.as_user = [self.setpriv, "--reuid=%d" % self.uid, "--regid=%d" % self.uid, "--clear-groups", "--"]
        if any(subprocess.run(self.as_user + ["test", "-x", program]).returncode != 0 for program in programs):
            sys.exit(77)

    def prefix(self, room):
        """The prefix that starts a server with room for `room` threads beside those the user
        runs already, and the limit that makes."""
        limit = len(threads_of_user(self.uid)) + room
        return self.as_user + [self.prlimit, "--nproc=%d" % limit, "--"], limit

    def occupy(self, count):
        """`count` processes of that user that take up room until released (release_room), so
        that room comes later to a server started meanwhile, as when other work of a user ends.
        (Its limit cannot be raised from outside without CAP_SYS_RESOURCE.)"""
        holders = [subprocess.Popen(self.as_user + ["sleep", "600"]) for _ in range(count)]
        deadline = time.monotonic() + WAIT
        while len(threads_of_user(self.uid)) < count:
            if time.monotonic() > deadline:
                raise Failure("the processes that take up room did not start")
            time.sleep(0.01)
        return holders


def release_room(holders):
    for holder in holders:
        holder.kill()
        holder.wait()


def scenario_thread_limit(binary, _):
    """A system that refuses threads (a process limit) never ends the server while it has room
    for the threads the server cannot do without: its loop, the editor's reader and writer. The
    threads it can do without (the watch of stop signals, the allocator's background thread, the
    analysis workers) start after those, each when there is room."""
    thread_limit = ThreadLimit([binary])
    jemalloc = jemalloc_linked(binary)
    env = env_without_children()
    # jemalloc prints its settings and their values at exit: whether its background thread ran.
    env["MALLOC_CONF"] = "stats_print:true"
    header = "from marvolt import Schema, SparkFrame\n\n\nclass A(Schema):\n    a: int\n\n\n"
    functions = "".join('def f%d(df: SparkFrame[A]) -> SparkFrame[A]:\n    return df.select("a", "x%d")\n\n\n'
                        % (k, k) for k in range(100))
    # Threads the limit leaves room for beside those the user runs already, and how the session
    # ends: SIGTERM is a polite end only where the watch of stop signals could start.
    cases = [
        ("room for the loop, the reader and the writer alone", 3, "exit"),
        ("room for the watch of stop signals too", 4, "SIGTERM"),
    ]
    for name, room, ending in cases:
        prefix, limit = thread_limit.prefix(room)
        with Session(binary, env=env, cwd="/", prefix=prefix) as session:
            try:
                session.initialize()
                uri = open_untitled(session, "a.mrv", header + functions)
                published = session.diagnostics_for(uri, lambda diagnostics: len(diagnostics) > 0)
                unknown = [d for d in published if d.get("code") == "unknownColumn"]
                check(len(unknown) == 100, "every function's finding: %d of 100" % len(unknown))
                hover = session.request("textDocument/hover", {"textDocument": {"uri": uri},
                                                               "position": {"line": 3, "character": 7}})
                check(session.response(hover).get("result") is not None, "the hover of the schema answered")
                if ending == "SIGTERM":
                    session.proc.terminate()
                    status = session.wait_exit()
                else:
                    status = session.shutdown_and_exit()
                check(status == 0, "exit status 0 after %s, got %s" % (ending, status))
                if jemalloc:
                    stats_end = time.monotonic() + WAIT
                    while (not any("End jemalloc statistics" in line for line in session.stderr_lines)
                           and time.monotonic() < stats_end):
                        time.sleep(0.05)
                    check(any("opt.background_thread: false (background_thread: false)" in line
                              for line in session.stderr_lines),
                          "the allocator's background thread is off, so that its arenas purge as they "
                          "allocate: %s" % [line for line in session.stderr_lines if "background_thread" in line])
                else:
                    time.sleep(0.2)
                check(not any(line.startswith("<jemalloc>") for line in session.stderr_lines),
                      "no complaint of the allocator: %s" % session.stderr_lines[:5])
            except Failure as failure:
                said = [line.strip() for line in session.stderr_lines if line.startswith(("marvolt", "<jemalloc>"))]
                raise Failure("%s (limit %d): %s; stderr: %s" % (name, limit, failure, said))


def resident_mb(pid):
    """The process's resident memory (VmRSS) in MB; 0 once it has none (it has ended)."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def settled_resident_mb(pid, quiet=1.0, limit=WAIT):
    """The resident memory once it has not moved by more than 1 MB for `quiet` seconds (what it is
    after `limit` seconds when it never holds still that long)."""
    give_up = time.monotonic() + limit
    last, since = resident_mb(pid), time.monotonic()
    while time.monotonic() < give_up:
        time.sleep(0.1)
        now = resident_mb(pid)
        if abs(now - last) > 1.0:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return now
    return resident_mb(pid)


def scenario_close_without_allocator_thread(binary, _):
    """Where a process limit left no room for the allocator's background thread, what closing a
    large document frees goes back to the system at the close, as the thread would hand it back:
    the idle server holds about what it held before the open. Where jemalloc is the allocator."""
    if not jemalloc_linked(binary):
        sys.exit(77)
    # Room for the main thread, the reader, the writer and the watch of stop signals alone.
    prefix, _limit = ThreadLimit([binary]).prefix(4)
    header = "from marvolt import Schema, SparkFrame\n\n\nclass A(Schema):\n    a: int\n\n\n"
    functions = "".join('def f%d(df: SparkFrame[A]) -> SparkFrame[A]:\n    return df.select("a")\n\n\n' % k
                        for k in range(25000))
    with Session(binary, env=env_without_children(), cwd="/", prefix=prefix) as session:
        session.initialize()
        pid = session.proc.pid
        before = settled_resident_mb(pid)
        uri = open_untitled(session, "large.mrv", header + functions)
        session.diagnostics_for(uri)
        opened = settled_resident_mb(pid)
        session.notify("textDocument/didClose", {"textDocument": {"uri": uri}})
        check(session.diagnostics_for(uri) == [], "the closed document's list is cleared")
        # Sent once the list is cleared, it is answered after the analysis that the close owes.
        symbols = session.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
        session.response(symbols)
        closed = settled_resident_mb(pid)
        check(closed - before < (opened - before) / 4,
              "resident MB before the open %.0f, opened %.0f, closed %.0f" % (before, opened, closed))
        check(session.shutdown_and_exit() == 0, "exit status 0")


# ---- Without any child ------------------------------------------------------------------------

def scenario_no_child(binary, _):
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        with Session(binary, env=env_without_children()) as session:
            result = session.initialize()
            check(result["capabilities"] == OWN_CAPABILITIES, "own capabilities alone: %s" % result["capabilities"])
            uri = session.open(orders, ORDERS_TEXT)
            published = session.diagnostics_for(uri)
            if EXPECT_OWN_D0030:
                unknown = [d for d in published if d.get("code") == "unknownColumn"]
                check(len(unknown) == 1 and unknown[0]["range"]["start"]["line"] == 9
                      and unknown[0]["data"] == {"suggestion": "amount"}, "the own D0030: %s" % published)
                # The suggestion is in the text as well as in the data: both come from one value.
                check(unknown[0]["message"] == "Column 'amout' does not exist on schema 'Orders'. "
                      "Did you mean 'amount'?", "the D0030 message: %r" % unknown[0]["message"])
                fixes = session.response(session.request("textDocument/codeAction", {
                    "textDocument": {"uri": uri}, "range": unknown[0]["range"],
                    "context": {"diagnostics": unknown}}))["result"]
                check(len(fixes) == 1 and fixes[0]["title"] == "Replace with 'amount'"
                      and fixes[0]["edit"]["changes"][uri][0]["newText"] == '"amount"',
                      "the quick fix for the unknown column: %s" % fixes)
                # The fix knows the unknown name from what the server published, not from the wording.
                reworded = [dict(unknown[0], message="reworded by the editor")]
                fixes = session.response(session.request("textDocument/codeAction", {
                    "textDocument": {"uri": uri}, "range": unknown[0]["range"],
                    "context": {"diagnostics": reworded}}))["result"]
                check(len(fixes) == 1 and fixes[0]["edit"]["changes"][uri][0]["newText"] == '"amount"',
                      "the quick fix whatever the message says: %s" % fixes)
            at = {"textDocument": {"uri": uri}, "position": {"line": 4, "character": 6}}
            check("result" in session.response(session.request("textDocument/hover", at)), "hover answered")
            completion = session.response(session.request("textDocument/completion", at))["result"]
            check(isinstance(completion, list), "completion answered alone: %s" % completion)
            signature = session.response(session.request("textDocument/signatureHelp", at))
            check(signature["result"] is None, "child-only requests answer null")
            symbols = session.response(session.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}}))
            check(isinstance(symbols["result"], list), "document symbols answered")
            actions = session.response(session.request("textDocument/codeAction", {
                "textDocument": {"uri": uri},
                "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}},
                "context": {"diagnostics": []}}))
            check(actions["result"] == [], "no code actions is an empty array")
            refresh = session.response(session.request("marvolt/refreshSnapshot"))
            check(refresh["result"] is None, "refresh answers null")
            session.notify("textDocument/didClose", {"textDocument": {"uri": uri}})
            check(session.diagnostics_for(uri) == [], "closing clears the document's diagnostics")
            check(session.shutdown_and_exit() == 0, "exit status 0")


NAVIGATION_SCHEMAS = """class Orders(Schema):
    id: int
    amount: double
"""

NAVIGATION_TEXT = """from pkg.schemas import Orders


class Local(Schema):
    amount: int


def total(orders: SparkFrame[Orders], local: SparkFrame[Local]) -> SparkFrame[Local]:
    note = "naïve 😀"; picked = local.select("amount")
    return orders.select("amount")
"""


def utf16_position(text, line, needle, offset_in_needle):
    """The protocol position of `needle` (plus a few characters) on a 0-based line, in UTF-16."""
    row = text.split("\n")[line]
    prefix = row[:row.index(needle) + offset_in_needle]
    return {"line": line, "character": len(prefix.encode("utf-16-le")) // 2}


def scenario_navigation(binary, _):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "pyproject.toml"), "w") as out:
            out.write("[project]\nname = 'demo'\n")
        os.makedirs(os.path.join(root, "pkg"))
        with open(os.path.join(root, "pkg", "schemas.mrv"), "w") as out:
            out.write(NAVIGATION_SCHEMAS)
        path = os.path.join(root, "pkg", "use.mrv")
        with open(path, "w", encoding="utf-8") as out:
            out.write(NAVIGATION_TEXT)
        with Session(binary, env=env_without_children()) as session:
            session.initialize()
            uri = session.open(path, NAVIGATION_TEXT)
            session.diagnostics_for(uri)

            def complete(position):
                items = session.response(session.request("textDocument/completion", {
                    "textDocument": {"uri": uri}, "position": position}))["result"]
                return [(item["label"], item.get("detail"), item["kind"]) for item in items]

            # The imported schema's columns, through the project snapshot.
            imported = complete(utf16_position(NAVIGATION_TEXT, 9, '"amount"', 3))
            check(imported == [("id", "Int", 5), ("amount", "Double", 5)], "imported columns: %s" % imported)
            # After an accented letter and an emoji (two UTF-16 units) on the same line.
            local = complete(utf16_position(NAVIGATION_TEXT, 8, '"amount"', 3))
            check(local == [("amount", "Int", 5)], "local columns after non-ASCII text: %s" % local)
            off = complete(utf16_position(NAVIGATION_TEXT, 8, 'note', 1))
            check(off == [], "no completion on a plain local name: %s" % off)

            at = {"textDocument": {"uri": uri}, "position": utf16_position(NAVIGATION_TEXT, 8, '"amount"', 3)}
            start = utf16_position(NAVIGATION_TEXT, 8, '"amount"', 1)
            inner = {"start": start, "end": {"line": 8, "character": start["character"] + 6}}
            declaration = {"start": {"line": 4, "character": 4}, "end": {"line": 4, "character": 10}}
            prepared = session.response(session.request("textDocument/prepareRename", at))["result"]
            check(prepared == inner, "prepare-rename gives the text between the quotes: %s" % prepared)
            edit = session.response(session.request("textDocument/rename", dict(at, newName="total_amount")))
            changes = edit["result"]["changes"][uri]
            check(changes == [{"range": declaration, "newText": "total_amount"},
                              {"range": inner, "newText": "total_amount"}],
                  "rename edits the declaration and the string of this document: %s" % changes)
            references = session.response(session.request("textDocument/references", dict(
                at, context={"includeDeclaration": True})))["result"]
            whole = {"start": {"line": 8, "character": start["character"] - 1},
                     "end": {"line": 8, "character": start["character"] + 7}}
            check([r["range"] for r in references] == [declaration, whole],
                  "references keep the quotes: %s" % references)
            symbols = session.response(session.request("textDocument/documentSymbol",
                                                       {"textDocument": {"uri": uri}}))["result"]
            check([(s["name"], s.get("detail"), s["kind"]) for s in symbols] ==
                  [("Local", "Schema", 5),
                   ("total", "total(orders: SparkFrame[Orders], local: SparkFrame[Local]) -> SparkFrame[Local]", 12)],
                  "the outline: %s" % symbols)
            check([c["name"] for c in symbols[0]["children"]] == ["amount"], "the schema's columns")
            check(session.shutdown_and_exit() == 0, "exit status 0")


# ---- With the real child servers ------------------------------------------------------------

def start_real_child(binary, peers, package, program, root, capabilities=None):
    """A session in `root` whose search path finds the installed child server first."""
    bin_dir = os.path.join(peers, package, "node_modules", ".bin")
    if not os.path.exists(os.path.join(bin_dir, program)):
        raise Failure("%s is not installed under %s (run scripts/setup)" % (program, bin_dir))
    with open(os.path.join(root, "pyproject.toml"), "w") as out:
        out.write("[project]\nname = 'demo'\n")
    env = env_without_children()
    env["PATH"] = bin_dir + ":" + env["PATH"]
    session = Session(binary, env=env, cwd=root)
    try:
        session.initialize(None, capabilities or {"textDocument": {"publishDiagnostics": {}}}, timeout=REAL_CHILD_WAIT)
    except Failure:
        session.close()
        raise
    return session


def child_reached_line(line):
    """Whether a published list holds a child diagnostic on `line`: the child has checked."""
    return lambda diagnostics: any(d.get("source") != "marvolt" and d["range"]["start"]["line"] == line
                                   for d in diagnostics)


# The frame and column names come from the typing stub that the server puts in front of the
# child's copy, so the document imports nothing.
REAL_TEXT = """class Orders(Schema):
    id: int
    amount: double


def total(orders: SparkFrame[Orders]) -> SparkFrame[Orders]:
    return orders.select("amout")


count: int = "many"
"""
UNKNOWN_COLUMN_LINE = 6  # the select with the misspelt column (0-based)
TYPE_ERROR_LINE = 9  # the str assigned to an int


def scenario_real_child(binary, peers, package, program):
    with tempfile.TemporaryDirectory() as root:
        with start_real_child(binary, peers, package, program, root) as session:
            path = os.path.join(root, "orders.mrv")
            with open(path, "w") as out:
                out.write(REAL_TEXT)
            uri = session.open(path, REAL_TEXT)
            diagnostics = session.diagnostics_for(uri, child_reached_line(TYPE_ERROR_LINE), timeout=REAL_CHILD_WAIT)
            child = [d for d in diagnostics if d.get("source") != "marvolt"]
            type_error = [d for d in child if d["range"]["start"]["line"] == TYPE_ERROR_LINE]
            check('"int"' in type_error[0]["message"] and type_error[0]["range"]["start"]["character"] == 13,
                  "the child's type error where it lies in the document: %s" % type_error)
            check(not any("base class" in d["message"] for d in child),
                  "the typing stub declares Schema for the child: %s" % child)
            if EXPECT_OWN_D0030:
                own = [d for d in diagnostics if d.get("source") == "marvolt"]
                check(any(d["code"] == "unknownColumn" and d["range"]["start"]["line"] == UNKNOWN_COLUMN_LINE
                          for d in own), "the server's D0030 beside the child's error: %s" % diagnostics)
            check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_real_child_plain_text(binary, peers):
    """An editor that shows plain text: pyright reads the same capabilities and answers in plain
    text, and the merged hover holds no Markdown."""
    capabilities = {"textDocument": {"publishDiagnostics": {}, "hover": {"contentFormat": ["plaintext"]}}}
    with tempfile.TemporaryDirectory() as root:
        with start_real_child(binary, peers, "pyright", "pyright-langserver", root, capabilities) as session:
            path = os.path.join(root, "orders.mrv")
            with open(path, "w") as out:
                out.write(REAL_TEXT)
            uri = session.open(path, REAL_TEXT)
            session.diagnostics_for(uri, child_reached_line(TYPE_ERROR_LINE), timeout=REAL_CHILD_WAIT)
            hover = session.response(session.request("textDocument/hover", {
                "textDocument": {"uri": uri}, "position": {"line": 5, "character": 5}}), REAL_CHILD_WAIT)["result"]
            value = hover["contents"]["value"]
            own = "fn total\n\nTyped signature:\n\ntotal(orders: SparkFrame[Orders]) -> SparkFrame[Orders]\n"
            check(hover["contents"]["kind"] == "plaintext" and value.startswith(own + "\n\n---\n\n")
                  and "def total(" in value[len(own):] and "```" not in value and "**" not in value,
                  "the own plain text, the divider, then pyright's plain text: %s" % hover)
            check(session.shutdown_and_exit() == 0, "exit status 0")


# The document imports `date` itself, as real jobs do; the stub declares a `date` of its own.
OWN_DATE_TEXT = """from datetime import date


class Orders(Schema):
    id: int
    day: date


def today() -> date:
    return date.today()


count: int = "many"
"""
OWN_DATE_TYPE_ERROR_LINE = 12


def scenario_real_child_own_names(binary, peers):
    with tempfile.TemporaryDirectory() as root:
        with start_real_child(binary, peers, "pyright", "pyright-langserver", root) as session:
            path = os.path.join(root, "job.mrv")
            with open(path, "w") as out:
                out.write(OWN_DATE_TEXT)
            uri = session.open(path, OWN_DATE_TEXT)
            diagnostics = session.diagnostics_for(uri, child_reached_line(OWN_DATE_TYPE_ERROR_LINE),
                                                  timeout=REAL_CHILD_WAIT)
            child = [d for d in diagnostics if d.get("source") != "marvolt"]
            check(len(child) == 1 and child[0]["range"]["start"]["line"] == OWN_DATE_TYPE_ERROR_LINE,
                  "only the real type error, nothing about the document's own date: %s" % child)
            check(session.shutdown_and_exit() == 0, "exit status 0")


# A two-file project as users write it: a schemas module that the child cannot see (it reads
# Python files, never "mrv" modules) and a job that imports from it.
PROJECT_SCHEMAS_TEXT = """class Orders(Schema):
    id: int
    amount: double
    status: string


count: int = "many"
"""
SCHEMAS_TYPE_ERROR_LINE = 6
PROJECT_JOB_TEXT = """from schemas import Orders
from nowhere_to_be_found import Thing


def total(orders: SparkFrame[Orders]) -> SparkFrame[Orders]:
    return orders


count: int = "many"
"""
JOB_UNRESOLVED_LINE = 1  # a module neither the server nor the child finds
JOB_TYPE_ERROR_LINE = 8


def write_two_file_project(root):
    """The schemas and job files under `root`; returns their paths."""
    schemas = os.path.join(root, "schemas.mrv")
    job = os.path.join(root, "job.mrv")
    with open(schemas, "w") as out:
        out.write(PROJECT_SCHEMAS_TEXT)
    with open(job, "w") as out:
        out.write(PROJECT_JOB_TEXT)
    return schemas, job


def is_unresolved_import(diagnostic):
    return diagnostic.get("code") in ("reportMissingImports", "reportMissingModuleSource")


def scenario_basedpyright_project_imports(binary, peers):
    with tempfile.TemporaryDirectory() as root:
        with start_real_child(binary, peers, "basedpyright", "basedpyright-langserver", root) as session:
            _schemas, job = write_two_file_project(root)
            uri = session.open(job, PROJECT_JOB_TEXT)
            diagnostics = session.diagnostics_for(uri, child_reached_line(JOB_TYPE_ERROR_LINE),
                                                  timeout=REAL_CHILD_WAIT)
            child = [d for d in diagnostics if d.get("source") != "marvolt"]
            check(not any(d["range"]["start"]["line"] == 0 for d in child),
                  "nothing on the import of the project's schemas module: %s" % child)
            check(any(is_unresolved_import(d) and d["range"]["start"]["line"] == JOB_UNRESOLVED_LINE for d in child),
                  "the child's complaint about a module nobody resolves stays: %s" % child)
            check(session.shutdown_and_exit() == 0, "exit status 0")


# basedpyright's own default mode ("recommended") reports every column of a schema class as an
# instance variable that is not initialized (reportUninitializedInstanceVariable); "standard",
# the server's default, does not.
UNINITIALIZED = "reportUninitializedInstanceVariable"


def uninitialized_columns(binary, peers, capabilities, answer_configuration):
    """The child's uninitialized-variable diagnostics on the schemas file, once it has checked."""
    with tempfile.TemporaryDirectory() as root:
        with start_real_child(binary, peers, "basedpyright", "basedpyright-langserver", root, capabilities) as session:
            schemas, _job = write_two_file_project(root)
            uri = session.open(schemas, PROJECT_SCHEMAS_TEXT)
            deadline = time.monotonic() + REAL_CHILD_WAIT
            while True:
                message = session.wait_for(
                    lambda m: m.get("method") == "workspace/configuration" or (
                        m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri
                        and child_reached_line(SCHEMAS_TYPE_ERROR_LINE)(m["params"]["diagnostics"])),
                    "the child's diagnostics of the schemas file", max(deadline - time.monotonic(), 0.1))
                if message.get("method") == "textDocument/publishDiagnostics":
                    break
                answer_configuration(session, message)
            found = [d for d in message["params"]["diagnostics"] if d.get("code") == UNINITIALIZED]
            check(session.shutdown_and_exit() == 0, "exit status 0")
            return found


def scenario_basedpyright_configured_mode(binary, peers):
    # An editor that declares no configuration support (Neovim 0.7): the server answers the
    # child itself, in the configured mode.
    def never_asked(_session, request):
        raise Failure("the server relayed a configuration request to an editor that cannot answer: %s" % request)

    found = uninitialized_columns(binary, peers, {"textDocument": {"publishDiagnostics": {}}}, never_asked)
    check(found == [], "the child checks in the standard mode: %s" % found)

    # The same child left to its default, by an editor that declares the support and then fails
    # the request: the columns are reported, so the check above can tell the modes apart.
    def refuse(session, request):
        session.send({"id": request["id"], "error": {"code": -32603, "message": "no settings here"}})

    found = uninitialized_columns(binary, peers, {"textDocument": {"publishDiagnostics": {}},
                                                  "workspace": {"configuration": True}}, refuse)
    check(len(found) == 3, "basedpyright's default reports each of the three columns: %s" % found)


def misbehaving_child_options(*reactions):
    """A fake child that answers initialize and then misbehaves as `reactions` say."""
    if FAKE_CHILD is None:
        raise Failure("this scenario needs --fake-child")
    steps = ["when:initialize:answer:" + json.dumps({"capabilities": {"hoverProvider": True}}, separators=(",", ":"))]
    return {"pythonServer": {"command": FAKE_CHILD, "args": steps + list(reactions) + ["serve"]}}


def server_children(session):
    """The server's child processes, or None where the system does not list them."""
    path = "/proc/%d/task/%d/children" % (session.proc.pid, session.proc.pid)
    try:
        with open(path) as listing:
            return listing.read().split()
    except OSError:
        return None


def scenario_child_stops_reading(binary, _):
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        with Session(binary, env=env_without_children()) as session:
            session.initialize(misbehaving_child_options("when:initialized:sleep:600000"))
            # Far more than a pipe holds: the child does not take it for as long as the session lasts.
            uri = session.open(orders, ORDERS_TEXT + "# " + "a" * (1 << 20) + "\n")
            session.diagnostics_for(uri)
            hover = session.request("textDocument/hover",
                                    {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 0}})
            check("result" in session.response(hover), "the hover is answered without the child")
            # A child that is busy is not stopped; only one that reads nothing while what waits for
            # it stays over its budget for tens of seconds would be.
            children = server_children(session)
            check(children is None or len(children) == 1, "the child is kept: %s" % children)
            check(not any(m.get("method") == "window/showMessage" for m in session.backlog),
                  "no word of a lost child: %s" % session.backlog)
            check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_child_floods(binary, _):
    with tempfile.TemporaryDirectory() as root:
        orders, _other = make_project(root)
        uri = file_url(orders)
        flood = {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
                 "params": {"uri": uri, "diagnostics": []}}
        with Session(binary, env=env_without_children()) as session:
            session.initialize(misbehaving_child_options(
                "when:initialized:flood:" + json.dumps(flood, separators=(",", ":")),
                "when:textDocument/hover:answer:" + json.dumps({"contents": "child"})))
            session.open(orders, ORDERS_TEXT)
            for line in range(5):
                hover = session.request("textDocument/hover",
                                        {"textDocument": {"uri": uri}, "position": {"line": line, "character": 0}})
                check("result" in session.response(hover), "hover %d is answered during the flood" % line)
                session.backlog.clear()
                time.sleep(0.2)
            check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_real_child_plus_folder(binary, peers):
    with tempfile.TemporaryDirectory() as base:
        # The editor spells "+" raw; the child writes it back as "%2B".
        root = os.path.join(base, "jobs+etl")
        os.makedirs(root)
        with start_real_child(binary, peers, "pyright", "pyright-langserver", root) as session:
            path = os.path.join(root, "orders.mrv")
            with open(path, "w") as out:
                out.write(REAL_TEXT)
            uri = "file://" + urllib.parse.quote(path, safe="/+")
            check("+" in uri, "the editor's spelling keeps the plus: %s" % uri)
            session.notify("textDocument/didOpen",
                           {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": REAL_TEXT}})
            diagnostics = session.diagnostics_for(uri, child_reached_line(TYPE_ERROR_LINE), timeout=REAL_CHILD_WAIT)
            if EXPECT_OWN_D0030:
                check(any(d.get("source") == "marvolt" for d in diagnostics),
                      "the own findings in the same list as the child's: %s" % diagnostics)
            check(session.shutdown_and_exit() == 0, "exit status 0")
            others = [m["params"]["uri"] for m in session.backlog
                      if m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] != uri]
            check(others == [], "every list went to the editor's spelling: %s" % others)


SCENARIOS = {
    "initialize": scenario_initialize,
    "did_open_publishes": scenario_did_open_publishes,
    "hover_merged": scenario_hover_merged,
    "child_late": scenario_child_late,
    "child_dies": scenario_child_dies,
    "child_stops_reading": scenario_child_stops_reading,
    "child_floods": scenario_child_floods,
    "config_relayed": scenario_config_relayed,
    "config_answered": scenario_config_answered,
    "request_before_initialize": scenario_request_before_initialize,
    "unknown_method": scenario_unknown_method,
    "malformed_framing": scenario_malformed_framing,
    "bad_params": scenario_bad_params,
    "too_many_values": scenario_too_many_values,
    "thread_limit": scenario_thread_limit,
    "close_without_allocator_thread": scenario_close_without_allocator_thread,
    "no_child": scenario_no_child,
    "plain_editor": scenario_plain_editor,
    "pyright": lambda binary, peers: scenario_real_child(binary, peers, "pyright", "pyright-langserver"),
    "basedpyright": lambda binary, peers: scenario_real_child(binary, peers, "basedpyright",
                                                              "basedpyright-langserver"),
    "pyright_own_names": scenario_real_child_own_names,
    "pyright_plain_text": scenario_real_child_plain_text,
    "navigation": scenario_navigation,
    "pyright_plus_folder": scenario_real_child_plus_folder,
    "basedpyright_project_imports": scenario_basedpyright_project_imports,
    "basedpyright_configured_mode": scenario_basedpyright_configured_mode,
}


def run_scenarios(scenarios, with_peers=True):
    """Runs the scenario the command line names; the exit status of the script. Without
    `with_peers` the scenario gets None for the installed child servers."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--scenario", required=True, choices=sorted(scenarios))
    if with_peers:
        parser.add_argument("--peers", default="")
    parser.add_argument("--fake-child", default="")
    args = parser.parse_args()
    global FAKE_CHILD
    FAKE_CHILD = os.path.abspath(args.fake_child) if args.fake_child else None
    peers = (os.path.abspath(args.peers) if args.peers else "") if with_peers else None
    try:
        scenarios[args.scenario](os.path.abspath(args.binary), peers)
    except Failure as failure:
        print("FAIL %s: %s" % (args.scenario, failure), file=sys.stderr)
        return 1
    print("ok %s" % args.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(run_scenarios(SCENARIOS))
