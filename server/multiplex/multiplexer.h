// The one object through which the server deals with the child language server: the link,
// what the child announced about itself, the tables that tie the child's traffic to the
// editor's, and their id counters. Owned by the event loop and used
// only on the main thread; built by start_child_server (handshake.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/lsp/json.h"
#include "server/multiplex/child_diagnostics.h"
#include "server/multiplex/child_link.h"
#include "server/multiplex/forwarding.h"
#include "server/protocol/features.h"

namespace marvolt::multiplex {

struct Multiplexer {
  // None when no command was found, the start or the handshake failed, a write failed or the
  // child's output ended; once none, it stays none. Dropping the Multiplexer closes the link
  // (the child's input and its messages) but does not terminate the process.
  std::optional<ChildServer> child;
  lsp::Json child_capabilities;  // "/result/capabilities" of the child's initialize answer, or null
  std::map<std::string, PendingRequest, IdOrder> pending;           // by "marvolt-req-{n}"
  std::map<std::string, ChildRequest, IdOrder> child_requests;      // by "marvolt-c2e-{n}"
  DiagnosticsTable diagnostics;  // the own and the child's diagnostics of each document, by URI
  // Set when the editor did not declare "workspace/configuration" support: the child was told it
  // may ask all the same, and the server answers its configuration requests itself instead of
  // relaying them to an editor that would not answer.
  bool answers_configuration = false;
  // The format the editor shows hover texts in (editor_hover_format of its initialize params):
  // the own hover is written in it, and the merge with the child's keeps it.
  protocol::MarkupKind hover_format = protocol::MarkupKind::Markdown;
  uint64_t request_counter = 0;        // incremented before use: the first id ends in 1
  uint64_t child_request_counter = 0;  // likewise
};

// Writes a message to the child. Without a child it sends nothing and returns false; when the
// write fails it closes the link, leaves the Multiplexer without a child and returns false. A
// child that did not take the message in time is killed and reaped first.
bool send_to_child(Multiplexer& mux, const lsp::Json& message);

}  // namespace marvolt::multiplex
