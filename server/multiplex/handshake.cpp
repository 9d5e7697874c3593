/*
 * Runs the child's start-up. start_child_server resolves and spawns the child, sends initialize
 * with params adapted by child_initialize_params, blocks on the inbox's Child lane in
 * wait_for_initialize_answer, and then sends initialized. Any failure before the answer goes
 * through drop_child, which lets the child go and clears its capabilities, so the returned
 * Multiplexer holds either a child that answered initialize or none. answers_configuration is set
 * from the editor's params before any child step, so it holds even without a child.
 */
#include "server/multiplex/handshake.h"

#include <cassert>
#include <utility>
#include <variant>

#include "platform/os/clock.h"

namespace marvolt::multiplex {

namespace {

// Does nothing when the pointer finds nothing or finds a value that is not an object.
void remove_member_of_object(lsp::Json& params, std::string_view pointer, const char* member) {
  lsp::Json* object = lsp::find_pointer(params, pointer);
  if (object && object->is_object()) object->erase(member);
}

bool is_initialize_answer(const lsp::Json& message) {
  if (!message.is_object()) return false;
  const auto id = message.find("id");
  // Only a text id equal to CHILD_INITIALIZE_ID matches. A numeric id, or any other text, is not
  // the answer.
  return id != message.end() && id->is_string() && id->get_ref<const std::string&>() == CHILD_INITIALIZE_ID;
}

// Waits for the answer to initialize, dropping everything else the child says meanwhile. False
// when the child's lane ends, the deadline passes or the server is asked to stop first.
bool wait_for_initialize_answer(Multiplexer& mux, os::SteadyTime deadline) {
  lsp::Inbox& inbox = *mux.child->messages.inbox();
  while (true) {
    auto event = inbox.receive_from(lsp::Lane::Child, deadline);
    auto* message = std::get_if<lsp::FromChild>(&event);
    // Any event that is not a child message ends the wait as a failure: the lane ending, the
    // deadline passing, or an interruption.
    if (message == nullptr) return false;
    // The child's other messages that arrive before the answer are discarded, not kept for later.
    if (!is_initialize_answer(message->value)) continue;
    const lsp::Json* capabilities = lsp::find_pointer(message->value, "/result/capabilities");
    // An error answer has no "/result/capabilities", so the capabilities become null while the
    // child is kept.
    mux.child_capabilities = capabilities ? *capabilities : lsp::Json(nullptr);
    return true;
  }
}

void drop_child(Multiplexer& mux) {
  let_child_go(mux);
  mux.child_capabilities = nullptr;
}

}  // namespace

lsp::Json child_initialize_params(const lsp::Json& editor_params) {
  lsp::Json params = editor_params;
  // The removals run first and act only where the parent value is an object.
  remove_member_of_object(params, "/capabilities/textDocument", "diagnostic");
  remove_member_of_object(params, "/capabilities/workspace", "diagnostics");
  if (!params.is_object()) return params;
  lsp::Json& capabilities = params["capabilities"];
  // For example, "capabilities": true is replaced by {} and then receives workspace.configuration.
  if (!capabilities.is_object()) capabilities = lsp::Json::object();
  lsp::Json& workspace = capabilities["workspace"];
  if (!workspace.is_object()) workspace = lsp::Json::object();
  workspace["configuration"] = true;
  return params;
}

bool editor_declares_configuration(const lsp::Json& editor_params) {
  const lsp::Json* declared = lsp::find_pointer(editor_params, "/capabilities/workspace/configuration");
  // Only a JSON boolean true counts. A text "true" or the number 1 gives false.
  return declared && declared->is_boolean() && declared->get<bool>();
}

Multiplexer start_child_server(std::optional<ChildCommand> configured, const lsp::Json& editor_params,
                               std::shared_ptr<lsp::Inbox> inbox, std::chrono::milliseconds initialize_timeout) {
  return start_child_server(std::move(configured), search_path_lookup(), editor_params, std::move(inbox),
                            initialize_timeout);
}

Multiplexer start_child_server(std::optional<ChildCommand> configured, const ExecutableLookup& is_on_search_path,
                               const lsp::Json& editor_params, std::shared_ptr<lsp::Inbox> inbox,
                               std::chrono::milliseconds initialize_timeout) {
  assert(inbox);
  Multiplexer mux;
  // When the editor does not answer configuration requests itself, the server takes them on,
  // because the child is always told that configuration is supported.
  mux.answers_configuration = !editor_declares_configuration(editor_params);

  const auto command = resolve_child_command(std::move(configured), is_on_search_path);
  if (!command) return mux;
  mux.child = spawn_child_server(*command, std::move(inbox));
  if (!mux.child) return mux;

  lsp::Json initialize = {{"jsonrpc", "2.0"},
                                {"id", CHILD_INITIALIZE_ID},
                                {"method", "initialize"},
                                {"params", child_initialize_params(editor_params)}};
  if (!send_to_child(mux, std::move(initialize))) {
    drop_child(mux);
    return mux;
  }

  // The deadline is counted from after the initialize write, not from the spawn.
  if (!wait_for_initialize_answer(mux, os::steady_now() + initialize_timeout)) {
    // A child that ran out of time may be stuck rather than slow; nothing will talk to it again.
    drop_child(mux);
    return mux;
  }

  lsp::Json initialized = {{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", lsp::Json::object()}};
  // A failed initialized write keeps the child but clears its capabilities.
  if (!send_to_child(mux, std::move(initialized))) mux.child_capabilities = nullptr;
  return mux;
}

}  // namespace marvolt::multiplex
