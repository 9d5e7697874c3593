#include "platform/lsp/message.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::lsp {
namespace {

// "request {wire}", "notification {wire}", "response {wire}", "dropped" or "error {text}".
std::string classify(std::string_view text) {
  auto result = message_from_json(Json::parse(text));
  if (std::holds_alternative<DroppedMessage>(result)) return "dropped";
  if (const auto* error = std::get_if<MessageError>(&result)) return "error " + error->text;
  const auto& message = std::get<Message>(result);
  const char* kind = std::holds_alternative<Request>(message)        ? "request "
                     : std::holds_alternative<Notification>(message) ? "notification "
                                                                     : "response ";
  return kind + render_message(message);
}

TEST(Message, ClassificationTable) {
  struct Case {
    const char* name;
    const char* json;
    std::string want;
  };
  const Case cases[] = {
      {"request with a number id", R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"a":1}})",
       R"(request {"id":1,"jsonrpc":"2.0","method":"textDocument/hover","params":{"a":1}})"},
      {"request with a string id and no params", R"({"id":"x","method":"shutdown"})",
       R"(request {"id":"x","jsonrpc":"2.0","method":"shutdown"})"},
      {"negative id", R"({"id":-5,"method":"m"})", R"(request {"id":-5,"jsonrpc":"2.0","method":"m"})"},
      {"notification", R"({"method":"initialized","params":{}})",
       R"(notification {"jsonrpc":"2.0","method":"initialized","params":{}})"},
      {"notification with a null id", R"({"id":null,"method":"exit"})",
       R"(notification {"jsonrpc":"2.0","method":"exit"})"},
      {"response with a result", R"({"id":"marvolt-c2e-1","result":[1]})",
       R"(response {"id":"marvolt-c2e-1","jsonrpc":"2.0","result":[1]})"},
      {"response with a null result", R"({"id":3,"result":null})", R"(response {"id":3,"jsonrpc":"2.0","result":null})"},
      {"response with an error and data", R"({"id":3,"error":{"code":-32601,"message":"no","data":[2]}})",
       R"(response {"error":{"code":-32601,"data":[2],"message":"no"},"id":3,"jsonrpc":"2.0"})"},
      {"response without result or error", R"({"id":3})", R"(response {"id":3,"jsonrpc":"2.0","result":null})"},
      {"response with a null id is dropped", R"({"id":null,"error":{"code":-32700,"message":"parse error"}})",
       "dropped"},
      {"not an object", "[1]", "error message is not a JSON object: [1]"},
      {"method not a string", R"({"id":1,"method":5})", R"(error message has a method that is not a string: {"id":1,"method":5})"},
      {"neither method nor id", R"({"result":1})", R"(error message has neither a method nor an id: {"result":1})"},
      {"fractional id", R"({"id":1.5,"method":"m"})",
       R"(error request id is neither a 32-bit integer nor a string: {"id":1.5,"method":"m"})"},
      {"response with a fractional id is dropped", R"({"id":1.5,"result":1})", "dropped"},
      {"id beyond 32 bits", R"({"id":2147483648,"result":1})",
       R"(error response id is neither a 32-bit integer nor a string: {"id":2147483648,"result":1})"},
      {"boolean id", R"({"id":true,"result":1})",
       R"(error response id is neither a 32-bit integer nor a string: {"id":true,"result":1})"},
      {"error without a message", R"({"id":1,"error":{"code":1}})",
       R"(error response error is not an object with a code and a message: {"error":{"code":1},"id":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify(c.json), c.want);
  }
}

TEST(Message, IdsAtThe32BitLimitsAreKept) {
  auto low = message_from_json(Json::parse(R"({"id":-2147483648,"method":"m"})"));
  auto high = message_from_json(Json::parse(R"({"id":2147483647,"method":"m"})"));
  ASSERT_TRUE(std::holds_alternative<Message>(low));
  ASSERT_TRUE(std::holds_alternative<Message>(high));
  EXPECT_EQ(std::get<Request>(std::get<Message>(low)).id, RequestId{INT32_MIN});
  EXPECT_EQ(std::get<Request>(std::get<Message>(high)).id, RequestId{INT32_MAX});
}

TEST(Message, WrittenFormsOfTheServersAnswers) {
  EXPECT_EQ(render_message(result_response(RequestId{7}, nullptr)), R"({"id":7,"jsonrpc":"2.0","result":null})");
  EXPECT_EQ(render_message(error_response(RequestId{std::string("a")}, METHOD_NOT_FOUND, "nope")),
            R"({"error":{"code":-32601,"message":"nope"},"id":"a","jsonrpc":"2.0"})");
  EXPECT_EQ(render_message(Notification{"window/logMessage", Json{{"type", 2}}}),
            R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":2}})");
}

TEST(Message, ReadingTheWrittenFormGivesTheMessageBack) {
  const Message messages[] = {
      Request{RequestId{std::string("marvolt-register-watch-mrv")}, "client/registerCapability", Json{{"a", 1}}},
      Notification{"exit", nullptr},
      Response{RequestId{4}, Json::array(), std::nullopt},
      Response{RequestId{5}, std::nullopt, ResponseError{-32002, "x", Json{1}}},
  };
  for (const auto& message : messages) {
    SCOPED_TRACE(render_message(message));
    auto back = message_from_json(message_to_json(message));
    ASSERT_TRUE(std::holds_alternative<Message>(back));
    EXPECT_EQ(std::get<Message>(back), message);
  }
}

}  // namespace
}  // namespace marvolt::lsp
