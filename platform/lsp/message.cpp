#include "platform/lsp/message.h"

#include <limits>

namespace marvolt::lsp {
namespace {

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

Json message_to_json(const Message& message) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  if (const auto* request = std::get_if<Request>(&message)) {
    out["id"] = request_id_to_json(request->id);
    out["method"] = request->method;
    if (!request->params.is_null()) out["params"] = request->params;
    return out;
  }
  if (const auto* notification = std::get_if<Notification>(&message)) {
    out["method"] = notification->method;
    if (!notification->params.is_null()) out["params"] = notification->params;
    return out;
  }
  const auto& response = std::get<Response>(message);
  out["id"] = request_id_to_json(response.id);
  if (response.error) {
    Json error = {{"code", response.error->code}, {"message", response.error->message}};
    if (response.error->data) error["data"] = *response.error->data;
    out["error"] = std::move(error);
  }
  if (response.result || !response.error) out["result"] = response.result.value_or(nullptr);
  return out;
}

std::string render_message(const Message& message) { return dump_json(message_to_json(message)); }

Response result_response(RequestId id, Json result) {
  return Response{std::move(id), std::move(result), std::nullopt};
}

Response error_response(RequestId id, int32_t code, std::string message) {
  return Response{std::move(id), std::nullopt, ResponseError{code, std::move(message), std::nullopt}};
}

}  // namespace marvolt::lsp
