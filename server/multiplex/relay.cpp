/*
 * Picks out the child's notifications that only inform, which may be dropped past a budget, and
 * builds the one warning log line that tells the editor how many were dropped.
 */
#include "server/multiplex/relay.h"

#include <cassert>
#include <string_view>

namespace marvolt::multiplex {

namespace {

// The protocol's message type for a warning.
constexpr int MESSAGE_TYPE_WARNING = 2;

bool is_progress_report(const lsp::Json& message) {
  const auto* kind = lsp::find_pointer(message, "/params/value/kind");
  return kind != nullptr && kind->is_string() && kind->get_ref<const std::string&>() == "report";
}

}  // namespace

bool is_droppable_notification(const lsp::Json& message) {
  // A message with an "id" is a request or an answer and is never droppable.
  if (!message.is_object() || message.contains("id")) return false;
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return false;
  const std::string_view name = method->get_ref<const std::string&>();
  if (name == "window/logMessage" || name == "window/showMessage" || name == "telemetry/event") return true;
  // Only reports of a progress go; its begin and end always pass.
  return name == "$/progress" && is_progress_report(message);
}

lsp::Json dropped_notifications_params(size_t count) {
  assert(count > 0);
  // For count 3 the text begins "marvolt: dropped 3 log, message, progress and telemetry
  // notifications".
  std::string text = "marvolt: dropped " + std::to_string(count) +
                     " log, message, progress and telemetry notifications of the Python language server: they came "
                     "faster than they could be passed on";
  return {{"type", MESSAGE_TYPE_WARNING}, {"message", std::move(text)}};
}

}  // namespace marvolt::multiplex
