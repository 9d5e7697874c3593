// The server's single event loop: it waits on the editor's and the child's messages at once,
// with a deadline at the earliest request forwarded to the child, handles one event, then
// answers every forwarded request whose deadline has passed. Document notifications that wait
// in the inbox are applied together, wherever they stand among requests, and analysed once:
// neither fast typing with requests between keystrokes nor a session restore that opens
// hundreds of documents builds a backlog of analyses. It owns the open documents and the
// project state for the whole run.
#pragma once

#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "platform/lsp/connection.h"
#include "platform/lsp/json.h"
#include "server/multiplex/multiplexer.h"

namespace marvolt::core {

// Runs until `shutdown` and `exit` (the child is then stopped) or the end of the editor's input
// (the child is killed and reaped); both are success. When a request or a document
// notification is taken, every didOpen, didChange, didClose and didChangeWatchedFiles queued
// behind it (up to a `shutdown`) is applied at once, in order; the requests and other editor
// messages that were waiting then are handled on the newest texts, and then the open documents
// are analysed once. Child notifications reach the editor behind its answers (partial results
// of a request that waits for the child go out in order with the answers); log messages,
// telemetry and progress reports that pile up are dropped, with at most one "window/logMessage"
// a second saying how many. A child that is lost (its output ended, or its writer failed or
// gave up on a child that stopped reading, which is then stopped) leaves every waiting request
// its own answer; its diagnostics are withdrawn from every list at once and the editor is told
// with one "window/showMessage". Errors, all fatal and returned at once: params of a document
// notification or of a request the server reads that do not read, a message that cannot be
// handed to the connection, and the errors of the shutdown handshake.
// Requires: the connection has completed the initialize handshake; a child's messages go to
// the connection's inbox.
[[nodiscard]] lsp::TransportStatus main_loop(lsp::Connection& editor, multiplex::Multiplexer mux,
                                             analyser::TypeCheckingMode editor_mode);

// The sections of a child's "workspace/configuration" request, one per element of its
// "/params/items" array: the element's "section" when it is an object with a string there,
// else the empty text. Not an array: no sections.
std::vector<std::string> config_request_sections(const lsp::Json& items);

}  // namespace marvolt::core
