// Which of the child's notifications the editor can do without. They reach the editor behind
// its answers, and those that only inform (log lines, messages to show, progress reports,
// telemetry) are held within a small budget: a child that floods them must not hold up answers
// or grow memory, so past the budget they are dropped and the editor is told how many in one
// log line.
#pragma once

#include <cstddef>
#include <string>

#include "platform/lsp/json.h"

namespace marvolt::multiplex {

// True for a child notification (a "method", no "id") of method "window/logMessage",
// "window/showMessage" or "telemetry/event", or "$/progress" whose "/params/value/kind" is
// "report". A progress's "begin" and "end" are kept: without its end the editor would show the
// progress for good. A "window/showMessageRequest" is a request, answered by the user: kept.
bool is_droppable_notification(const lsp::Json& message);

// The "window/logMessage" params (type 2, warning) that tell the editor how many of the
// child's notifications were dropped. Requires: count > 0.
lsp::Json dropped_notifications_params(size_t count);

}  // namespace marvolt::multiplex
