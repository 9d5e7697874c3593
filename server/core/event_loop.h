// The server's single event loop: it waits on the editor's and the child's messages at once,
// with a deadline at the earliest request forwarded to the child, handles one event, then
// answers every forwarded request whose deadline has passed. The editor's messages that wait
// behind a document notification are handled with it, in their order, and analysed once:
// neither fast typing with requests between keystrokes nor a session restore that opens
// hundreds of documents builds a backlog of analyses, and each request is still answered on
// the texts as they stood when it came. It owns the open documents and the project state for
// the whole run.
#pragma once

#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "platform/lsp/connection.h"
#include "platform/lsp/json.h"
#include "server/multiplex/multiplexer.h"

namespace marvolt::core {

// Runs until `shutdown` and `exit`, the end of the editor's input or a stop signal (the inbox's
// Interrupted, which goes ahead of the messages and the analysis that wait), all success, or a
// fatal error; on each of these ways out the child is ended (multiplex::end_child_politely, or the
// Multiplexer dropped) and waited for before the call returns. Before `shutdown` is answered,
// every request that waits for the child is answered as if the child had answered nothing (the
// own part merged with nothing, null without one). When a didOpen, didChange, didClose or
// didChangeWatchedFiles is taken, every editor message queued behind it (up to and with a
// `shutdown`) is taken too and handled in order, and then the open documents are analysed once;
// files reported changed on disk (didChangeWatchedFiles, "marvolt/refreshSnapshot") are
// analysed at once too. The child gets each change and each request in the editor's order. A
// request is answered on the texts as they stood when it came: when changes that came after it
// wait among those messages, the server's own answer reads those texts for that request alone
// (analyser::OpenTexts::Superseded) and keeps and publishes nothing of them. A code action reads the
// findings of the texts it is asked on: on current texts the analysis they owe runs before it,
// on superseded ones the document's findings are made for it alone. The child's diagnostics of a
// document the editor closed since the child got its copy are dropped. A forwarded request whose
// deadline passes, or that the editor cancels ("$/cancelRequest"), is cancelled at the child under
// the child's id; the editor's request is still answered once. Child notifications reach
// the editor behind its answers (partial results of a request that waits for the child go out
// in order with the answers); log messages, telemetry and progress reports that pile up are
// dropped, with at most one "window/logMessage" a second saying how many. A child that is lost
// (its process or its output ended, or its writer failed or gave up on a child that stopped
// reading) is ended at once but off the loop, which goes on answering meanwhile (a child deaf to
// its end of input and to SIGTERM takes a second), and leaves every waiting request its own
// answer; its diagnostics are withdrawn from every list at once and the editor is told with one
// "window/showMessage". Errors, all fatal and returned at once: params of a document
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
