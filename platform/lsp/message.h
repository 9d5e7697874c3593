// JSON-RPC 2.0 messages of the editor connection: requests, notifications and responses, read
// from and written to their JSON form. The child's messages stay plain JSON values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/lsp/json.h"

namespace marvolt::lsp {

// The protocol's id: an integer (32-bit, as the protocol's `integer`) or a text.
using RequestId = std::variant<int32_t, std::string>;

struct Request {
  RequestId id;
  std::string method;
  Json params;  // null when the message has none
  bool operator==(const Request&) const = default;
};

struct Notification {
  std::string method;
  Json params;  // null when the message has none
  bool operator==(const Notification&) const = default;
};

struct ResponseError {
  int32_t code = 0;
  std::string message;
  std::optional<Json> data;  // absent: no "data" member
  bool operator==(const ResponseError&) const = default;
};

// A response as read: either member may be missing. As written: "error" when present, and
// "result" when present or when there is no error (then as null).
struct Response {
  RequestId id;
  std::optional<Json> result;
  std::optional<ResponseError> error;
  bool operator==(const Response&) const = default;
};

using Message = std::variant<Request, Notification, Response>;

// Error codes that the transport itself sends.
constexpr int32_t SERVER_NOT_INITIALIZED = -32002;
constexpr int32_t METHOD_NOT_FOUND = -32601;

// A response with a null id (a peer's answer to a message it could not read) or a fractional
// numeric id (no request of ours has one): not an error, nothing to deliver.
struct DroppedMessage {
  bool operator==(const DroppedMessage&) const = default;
};

struct MessageError {
  std::string text;  // what is wrong, followed by the offending JSON text
  bool operator==(const MessageError&) const = default;
};

// Classifies a JSON value. An object with a string "method" is a request when it has a
// non-null "id", else a notification; an object with an "id" and no "method" is a response
// ("error" must then be an object with an integer "code" and a string "message"). Ids are
// 32-bit integers or strings. "jsonrpc" is not checked. Anything else is a MessageError.
[[nodiscard]] std::variant<Message, DroppedMessage, MessageError> message_from_json(Json value);

// The wire form, with "jsonrpc": "2.0"; null params are left out.
Json message_to_json(const Message& message);

// The compact JSON text of the wire form, for error texts that name a message.
std::string render_message(const Message& message);

// The id as JSON: a number or a string.
Json request_id_to_json(const RequestId& id);

// Convenience constructors for the transport's and the server's answers.
Response result_response(RequestId id, Json result);
Response error_response(RequestId id, int32_t code, std::string message);

}  // namespace marvolt::lsp
