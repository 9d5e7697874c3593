/*
 * Builds the messages sent or delivered in place of refused ones. A refused request or response
 * becomes an INVALID_REQUEST error_response under its own id. A refused request or notification
 * becomes a window/logMessage warning. quoted_method, peer_name and method_of supply the method
 * and sender that these texts name.
 */
#include "platform/lsp/refusal.h"

#include <cassert>
#include <string>

#include "platform/unicode/utf8.h"

namespace marvolt::lsp {
namespace {

constexpr int MESSAGE_TYPE_WARNING = 2;

// A method as a text quotes it: a peer may send a name of any length.
std::string quoted_method(std::string_view method) {
  const std::string_view kept = unicode::utf8_prefix(method, REFUSED_METHOD_QUOTE_BYTES);
  // A kept prefix shorter than the name means the name was cut, which the closing "...'" marks;
  // otherwise the name is quoted whole.
  return "'" + std::string(kept) + (kept.size() < method.size() ? "...'" : "'");
}

std::string_view peer_name(Peer peer) {
  switch (peer) {
    case Peer::Editor:
      return "the editor";
    case Peer::Child:
      return "the Python language server";
  }
  // Reached only for a value outside the enum's two members; the editor is then the name used.
  return "the editor";
}

// The method of a request or a notification; empty for a response.
std::string_view method_of(const Message& message) {
  if (const auto* request = std::get_if<Request>(&message)) return request->method;
  if (const auto* notification = std::get_if<Notification>(&message)) return notification->method;
  return {};
}

}  // namespace

Response refused_request_answer(const Request& request, std::string_view what) {
  return error_response(request.id, INVALID_REQUEST,
                        "marvolt-lsp refused " + quoted_method(request.method) + ": " + std::string(what));
}

Response refused_response_stand_in(const Response& response, std::string_view what) {
  // Only the response's id is used; its own result and error do not appear in what is delivered.
  return error_response(response.id, INVALID_REQUEST, "marvolt-lsp refused the answer: " + std::string(what));
}

Notification refused_message_log(const Message& message, Peer from, std::string_view what) {
  // A response has neither a method nor a kind word for this line, so method_of's empty result
  // never reaches the text in a checked build.
  assert(!std::holds_alternative<Response>(message));
  const std::string_view kind = std::holds_alternative<Request>(message) ? "request " : "notification ";
  std::string text = "marvolt: dropped the " + std::string(kind) + quoted_method(method_of(message)) + " of " +
                     std::string(peer_name(from)) + ": " + std::string(what);
  // The log line is an ordinary notification with its type and message in params and no text
  // members.
  return Notification{"window/logMessage", Json{{"type", MESSAGE_TYPE_WARNING}, {"message", std::move(text)}}};
}

}  // namespace marvolt::lsp
