// Messages that the reader refused for holding too many values (OversizedBody in framing.h):
// what the server sends or delivers in their place, so that a refused request still gets its
// answer, a request waiting for a refused response is still answered, and a dropped
// notification is told in one log line instead of lost in silence.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/lsp/message.h"

namespace marvolt::lsp {

// JSON-RPC's "Invalid Request": the error of a message refused for its size.
constexpr int32_t INVALID_REQUEST = -32600;
// A method is quoted in the texts below up to this many bytes.
constexpr size_t REFUSED_METHOD_QUOTE_BYTES = 200;

// Who sent a refused message, as its log line names them.
enum class Peer { Editor, Child };

// The answer to a refused request: its id with INVALID_REQUEST and
// "marvolt-lsp refused '{method}': {what}" (`what` is OversizedBody::what).
Response refused_request_answer(const Request& request, std::string_view what);

// What is delivered in place of a refused response: its id with INVALID_REQUEST and
// "marvolt-lsp refused the answer: {what}", and no result.
Response refused_response_stand_in(const Response& response, std::string_view what);

// The "window/logMessage" (type 2, a warning) that tells the editor that a request or
// notification was dropped: "marvolt: dropped the notification '{method}' of the editor: {what}"
// ("request" for a request, "the Python language server" for the child).
// Requires: `message` is a request or a notification.
Notification refused_message_log(const Message& message, Peer from, std::string_view what);

}  // namespace marvolt::lsp
