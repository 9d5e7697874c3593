#!/usr/bin/env python3
"""A scripted stand-in for the child Python language server, started by marvolt-lsp.

It answers initialize with a few capabilities, publishes one diagnostic on every opened or
changed document (on the shadow line 22, which is document line 1, and one inside the
21-line prefix that the server must drop), and answers hover according to --hover:
  echo   at once, with the position it received
  late   the same after three seconds (past the server's two-second deadline)
  die    exits at once without answering
With --config-request it asks for its configuration after `initialized` and reports the
answer it gets back in a "fake/configAnswer" notification. Every message it receives is
appended as one JSON line to the file named by the FAKE_CHILD_LOG environment variable.
"""

import argparse
import json
import os
import sys
import time

CONFIG_REQUEST_ID = 7


def read_message(stream):
    length = None
    while True:
        line = stream.readline()
        if not line:
            return None
        line = line.rstrip(b"\r\n")
        if not line:
            break
        if line.startswith(b"Content-Length:"):
            length = int(line[len(b"Content-Length:"):].strip())
    if length is None:
        return None
    body = stream.read(length)
    if len(body) < length:
        return None
    return json.loads(body)


def send(message):
    body = json.dumps(message).encode()
    sys.stdout.buffer.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    sys.stdout.buffer.flush()


def log(message):
    path = os.environ.get("FAKE_CHILD_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as out:
            out.write(json.dumps(message) + "\n")


def diagnostics_for(uri):
    def diagnostic(line, message):
        return {
            "range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 3}},
            "severity": 1,
            "source": "fakepy",
            "message": message,
        }

    return {
        "jsonrpc": "2.0",
        "method": "textDocument/publishDiagnostics",
        "params": {"uri": uri, "diagnostics": [diagnostic(22, "child says hi"), diagnostic(5, "inside the stub")]},
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hover", default="echo", choices=["echo", "late", "die"])
    parser.add_argument("--config-request", action="store_true")
    args = parser.parse_args()

    stdin = sys.stdin.buffer
    while True:
        message = read_message(stdin)
        if message is None:
            return 0
        log(message)
        method = message.get("method")
        if method == "initialize":
            send({
                "jsonrpc": "2.0",
                "id": message["id"],
                "result": {"capabilities": {"hoverProvider": True,
                                            "signatureHelpProvider": {"triggerCharacters": ["("]}}},
            })
        elif method == "initialized" and args.config_request:
            send({
                "jsonrpc": "2.0",
                "id": CONFIG_REQUEST_ID,
                "method": "workspace/configuration",
                "params": {"items": [{"section": "python"}, {"section": "other"}]},
            })
        elif method in ("textDocument/didOpen", "textDocument/didChange"):
            send(diagnostics_for(message["params"]["textDocument"]["uri"]))
        elif method == "textDocument/hover":
            if args.hover == "die":
                return 0
            if args.hover == "late":
                time.sleep(3)
            position = message["params"]["position"]
            send({
                "jsonrpc": "2.0",
                "id": message["id"],
                "result": {"contents": {"kind": "markdown",
                                        "value": "child saw line %d character %d" % (position["line"],
                                                                                     position["character"])}},
            })
        elif "id" in message and method is None and message["id"] == CONFIG_REQUEST_ID:
            send({"jsonrpc": "2.0", "method": "fake/configAnswer", "params": message})
        elif "id" in message and method is not None:
            send({"jsonrpc": "2.0", "id": message["id"], "result": None})


if __name__ == "__main__":
    sys.exit(main())
