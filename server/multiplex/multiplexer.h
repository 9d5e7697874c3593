// The one object through which the server deals with the child language server: the link,
// what the child announced about itself, the tables that tie the child's traffic to the
// editor's, and their id counters. Owned by the event loop and used
// only on the main thread; built by start_child_server (handshake.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/lsp/json.h"
#include "platform/os/clock.h"
#include "server/multiplex/child_diagnostics.h"
#include "server/multiplex/child_link.h"
#include "server/multiplex/forwarding.h"
#include "server/protocol/features.h"

namespace marvolt::multiplex {

struct Multiplexer {
  // None when no command was found or the start or the handshake failed; afterwards set until
  // the event loop learns that the child is lost (its lane closes: the child's process or its
  // output ended, or its writer failed) or stops it; once none, it stays none. Dropping the
  // Multiplexer with a child closes the link (the child's input and its messages) and ends the
  // process (os::Process), waiting for it.
  std::optional<ChildServer> child;
  // The child being ended (end_child_politely) once it is let go. There is at most one: a child
  // is never started again. Dropping the Multiplexer waits for its end.
  std::optional<os::ProcessEnding> child_ending;
  lsp::Json child_capabilities;  // "/result/capabilities" of the child's initialize answer, or null
  std::map<std::string, PendingRequest, IdOrder> pending;           // by "marvolt-req-{n}"
  std::map<std::string, ChildRequest, IdOrder> child_requests;      // by "marvolt-c2e-{n}"
  DiagnosticsTable diagnostics;  // the own and the child's diagnostics of each document, by URI
  // The documents the child was sent as shadow text and the editor has closed since (not opened
  // again), by normalised URI (os::normalize_uri): see closed_at_child.
  std::set<std::string, std::less<>> closed_documents;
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

// Lets the child go: end_child_politely, kept in `child_ending`, so the caller goes on at once.
// Nothing without a child; none afterwards.
void let_child_go(Multiplexer& mux);

// Hands a message to the child's writer without waiting (queue_for_child); `expires` marks a
// forwarded request that is answered without the child after that time. False, and nothing is
// sent, without a child or once its writer has failed; the child stays in place for the loop,
// which hears of the failure through the child's lane.
bool send_to_child(Multiplexer& mux, lsp::Json message, std::optional<os::SteadyTime> expires = std::nullopt);

}  // namespace marvolt::multiplex
