// Starting the child language server: resolve its command, start it and take it through the
// protocol's initialize handshake while the editor waits for its own initialize answer. Every
// failure on the way is silent and leaves a Multiplexer without a child.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/lsp/inbox.h"
#include "platform/lsp/json.h"
#include "server/multiplex/command.h"
#include "server/multiplex/multiplexer.h"

namespace marvolt::multiplex {

// The id of the child's initialize request.
inline constexpr const char* CHILD_INITIALIZE_ID = "marvolt-child-init";

// How long the child may take to answer initialize. A child that never answers would hold up
// the editor's handshake for good; past this it is killed and the server goes on alone. A
// real checker answers within a second or two; ten leaves room for a loaded machine.
inline constexpr std::chrono::seconds CHILD_INITIALIZE_TIMEOUT{10};

// The editor's initialize params for the child: a copy without the pull-diagnostics
// capabilities, "diagnostic" of "/capabilities/textDocument" and "diagnostics" of
// "/capabilities/workspace" (each only where that value is an object), and with
// "/capabilities/workspace/configuration" set to true: without it the child never asks for its
// settings and checks in its own default mode. A "capabilities" or "workspace" that is missing
// or not an object becomes an object; params that are not an object are copied unchanged.
lsp::Json child_initialize_params(const lsp::Json& editor_params);

// True when the editor's initialize params declare "/capabilities/workspace/configuration" as
// true: the editor answers configuration requests itself.
bool editor_declares_configuration(const lsp::Json& editor_params);

// Resolves the command (resolve_child_command), starts the child with its messages going to
// `inbox`'s Child lane, sends {"id": "marvolt-child-init", "jsonrpc": "2.0", "method":
// "initialize", "params": child_initialize_params(editor_params)}, drops every other child
// message until the answer (an object whose "id" is that string), keeps its
// "/result/capabilities" (null when absent, also for an error answer, which keeps the child),
// and sends {"jsonrpc": "2.0", "method": "initialized", "params": {}}. Returns the Multiplexer
// with both counters at 0, empty tables and `answers_configuration` set unless
// editor_declares_configuration(editor_params); without a child, and with
// null capabilities, when any step fails (no command, no start, a failed write, the child's
// output ending, no answer within `initialize_timeout`, a stop signal (lsp::Interrupted) while
// it waits); a child started and let go is being ended (Multiplexer::child_ending). Editor
// messages that arrive meanwhile stay in the inbox. Requires: `inbox` is not null.
Multiplexer start_child_server(std::optional<ChildCommand> configured, const lsp::Json& editor_params,
                               std::shared_ptr<lsp::Inbox> inbox,
                               std::chrono::milliseconds initialize_timeout = CHILD_INITIALIZE_TIMEOUT);

// The same with the command resolution supplied, so that the search path can be stood in for.
Multiplexer start_child_server(std::optional<ChildCommand> configured, const ExecutableLookup& is_on_search_path,
                               const lsp::Json& editor_params, std::shared_ptr<lsp::Inbox> inbox,
                               std::chrono::milliseconds initialize_timeout = CHILD_INITIALIZE_TIMEOUT);

}  // namespace marvolt::multiplex
