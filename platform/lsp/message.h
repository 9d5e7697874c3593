// JSON-RPC 2.0 messages of the editor connection: requests, notifications and responses, read
// from and written to their JSON form. The child's messages stay plain JSON values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// A member of a notification's params given as JSON text rather than as a value.
struct TextMember {
  std::string key;
  std::shared_ptr<const std::string> json;  // the compact JSON text of one value; never null
  bool operator==(const TextMember& other) const { return key == other.key && *json == *other.json; }
};

struct Notification {
  std::string method;
  Json params;  // null when the message has none
  // Further members of the params, for values too large to build as JSON first (a long list of
  // diagnostics): their text is shared with the sender, never copied, and written as it is. With
  // some, `params` is an object (null reads as {}) that holds none of their keys. Messages read
  // from a peer have none.
  std::vector<TextMember> text_params = {};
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

// The wire form, with "jsonrpc": "2.0"; null params are left out. Text members are read back
// into values (a text that does not read becomes null).
Json message_to_json(Message message);

// The compact JSON text of the wire form, for error texts that name a message.
std::string render_message(const Message& message);

// The wire text in pieces to be written one after another: joined, they equal
// render_message(message), but the text members of a notification are shared, not copied.
using WirePiece = std::variant<std::string, std::shared_ptr<const std::string>>;
std::vector<WirePiece> wire_pieces(Message message);

// The id as JSON: a number or a string.
Json request_id_to_json(const RequestId& id);

// Convenience constructors for the transport's and the server's answers.
Response result_response(RequestId id, Json result);
Response error_response(RequestId id, int32_t code, std::string message);

}  // namespace marvolt::lsp
