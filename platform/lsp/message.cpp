/*
 * Converts between JSON values and protocol messages. message_from_json sorts an object into a
 * request, notification or response by its method and id, drops some responses, and reports
 * malformed ones with their compact text. message_to_json builds the outgoing object. wire_pieces
 * splits a notification whose params carry ready JSON text into pieces, so that text is sent as it
 * is. Request ids are held as a 32-bit integer or a string.
 */
#include "platform/lsp/message.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace marvolt::lsp {
namespace {

// Accepts a string or an integer in int32 range. nlohmann types an integer without "-" as
// unsigned, so that case is tested first against the upper bound only. 2147483648 gives nothing,
// -5 gives -5, and a float, bool or null gives nothing.
std::optional<RequestId> read_id(const Json& id) {
  if (id.is_string()) return RequestId{id.get<std::string>()};
  if (id.is_number_unsigned()) {
    const auto value = id.get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    return RequestId{static_cast<int32_t>(value)};
  }
  if (id.is_number_integer()) {
    const auto value = id.get<int64_t>();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
    return RequestId{static_cast<int32_t>(value)};
  }
  return std::nullopt;
}

// Needs an object with a string "message" and a "code" that read_id reads as an integer, so a
// string code is refused. "data" is kept whatever its type.
std::optional<ResponseError> read_error(const Json& error) {
  if (!error.is_object()) return std::nullopt;
  const auto code = error.find("code");
  const auto message = error.find("message");
  if (code == error.end() || message == error.end() || !message->is_string()) return std::nullopt;
  const auto code_id = read_id(*code);
  if (!code_id || !std::holds_alternative<int32_t>(*code_id)) return std::nullopt;
  ResponseError out{std::get<int32_t>(*code_id), message->get<std::string>(), std::nullopt};
  if (const auto data = error.find("data"); data != error.end()) out.data = *data;
  return out;
}

MessageError malformed(std::string_view what, const Json& value) {
  return MessageError{std::string(what) + ": " + dump_json(value)};
}

// A missing member reads as null, the same as a params that is present but null.
Json take_member(Json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return nullptr;
  return std::move(*found);
}

}  // namespace

std::variant<Message, DroppedMessage, MessageError> message_from_json(Json value) {
  if (!value.is_object()) return malformed("message is not a JSON object", value);
  const auto method = value.find("method");
  const auto id = value.find("id");
  // An id of null counts as none: with a method the message becomes a notification, and without
  // one it is a dropped response.
  const bool has_id = id != value.end() && !id->is_null();
  if (method != value.end()) {
    if (!method->is_string()) return malformed("message has a method that is not a string", value);
    std::string name = method->get<std::string>();
    if (!has_id) return Message{Notification{std::move(name), take_member(value, "params")}};
    auto request_id = read_id(*id);
    if (!request_id) return malformed("request id is neither a 32-bit integer nor a string", value);
    return Message{Request{std::move(*request_id), std::move(name), take_member(value, "params")}};
  }
  if (id == value.end()) return malformed("message has neither a method nor an id", value);
  if (!has_id) return DroppedMessage{};
  // Responses to numeric ids are dropped by the reader of the message; a fractional one is
  // such a number too, not a malformed message.
  if (id->is_number_float()) return DroppedMessage{};
  auto response_id = read_id(*id);
  if (!response_id) return malformed("response id is neither a 32-bit integer nor a string", value);
  Response response{std::move(*response_id), std::nullopt, std::nullopt};
  // A response may carry both a result and an error; each is kept as found.
  if (const auto result = value.find("result"); result != value.end()) response.result = std::move(*result);
  if (const auto error = value.find("error"); error != value.end()) {
    response.error = read_error(*error);
    if (!response.error) return malformed("response error is not an object with a code and a message", value);
  }
  return Message{std::move(response)};
}

Json request_id_to_json(const RequestId& id) {
  if (const auto* number = std::get_if<int32_t>(&id)) return *number;
  return std::get<std::string>(id);
}

Json message_to_json(Message message) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  if (auto* request = std::get_if<Request>(&message)) {
    out["id"] = request_id_to_json(request->id);
    out["method"] = std::move(request->method);
    if (!request->params.is_null()) out["params"] = std::move(request->params);
    return out;
  }
  if (auto* notification = std::get_if<Notification>(&message)) {
    out["method"] = std::move(notification->method);
    Json params = std::move(notification->params);
    // When text members are present, params that is not an object is replaced by an empty object
    // before they are added.
    if (!notification->text_params.empty() && !params.is_object()) params = Json::object();
    for (const auto& member : notification->text_params) {
      // Each text member is parsed back into a value; one that does not parse becomes null.
      auto value = parse_json(*member.json);
      params[member.key] = std::holds_alternative<Json>(value) ? std::move(std::get<Json>(value)) : Json(nullptr);
    }
    if (!params.is_null()) out["params"] = std::move(params);
    return out;
  }
  auto& response = std::get<Response>(message);
  out["id"] = request_id_to_json(response.id);
  if (response.error) {
    Json error = {{"code", response.error->code}, {"message", std::move(response.error->message)}};
    if (response.error->data) error["data"] = std::move(*response.error->data);
    out["error"] = std::move(error);
  }
  if (response.result) {
    out["result"] = std::move(*response.result);
  } else if (!response.error) {
    out["result"] = nullptr;
  }
  return out;
}

std::string render_message(const Message& message) { return dump_json(message_to_json(message)); }

// The pieces, joined in order, form the wire text. Each text member's JSON is a piece of its own,
// so this function neither parses nor re-renders it.
std::vector<WirePiece> wire_pieces(Message message) {
  std::vector<WirePiece> pieces;
  auto* notification = std::get_if<Notification>(&message);
  if (notification == nullptr || notification->text_params.empty()) {
    // Moved in: an initializer list would copy a text that may be the size of the answer.
    pieces.emplace_back(dump_json(message_to_json(std::move(message))));
    return pieces;
  }
  // The wire form's members in key order, as nlohmann writes an object: "jsonrpc", "method",
  // "params", and within the params the members of both kinds merged by key.
  std::vector<TextMember> texts = std::move(notification->text_params);
  // Sorted by key so they can be merged with the params' members, which nlohmann visits in key
  // order; the stable sort keeps texts of the same key in their given order.
  std::stable_sort(texts.begin(), texts.end(), [](const TextMember& a, const TextMember& b) { return a.key < b.key; });
  const Json params = notification->params.is_object() ? std::move(notification->params) : Json::object();
  std::string text = R"({"jsonrpc":"2.0","method":)" + dump_json(notification->method) + R"(,"params":{)";
  auto member = params.begin();
  size_t next_text = 0;
  while (member != params.end() || next_text < texts.size()) {
    if (member != params.begin() || next_text > 0) text += ',';
    // Merge step: the text member goes first when its key sorts at or before the next value
    // member's key. Text keys "b" and "d" against value keys "a", "b" and "c" give a, b from the
    // text, c, d.
    if (member == params.end() || (next_text < texts.size() && texts[next_text].key <= member.key())) {
      // A text member replaces a value member of the same key.
      if (member != params.end() && texts[next_text].key == member.key()) ++member;
      text += dump_json(texts[next_text].key) + ':';
      // The text so far ends with the key and colon and becomes a piece; the next piece is the
      // member's JSON text itself.
      pieces.emplace_back(std::move(text));
      pieces.emplace_back(texts[next_text].json);
      text.clear();
      ++next_text;
      continue;
    }
    text += dump_json(member.key()) + ':' + dump_json(member.value());
    ++member;
  }
  // Closes the params and the message; this last piece holds any value members that came after the
  // last text member.
  text += "}}";
  pieces.emplace_back(std::move(text));
  return pieces;
}

Response result_response(RequestId id, Json result) {
  return Response{std::move(id), std::move(result), std::nullopt};
}

Response error_response(RequestId id, int32_t code, std::string message) {
  return Response{std::move(id), std::nullopt, ResponseError{code, std::move(message), std::nullopt}};
}

}  // namespace marvolt::lsp
