/*
 * Exercises the JSON-RPC message layer. message_from_json sorts a JSON value into a Request,
 * Notification or Response, or into a DroppedMessage or a MessageError that carries text.
 * render_message writes compact wire text and always adds "jsonrpc":"2.0". The tests check the
 * answers the server builds and that messages survive a round trip. They also check wire_pieces,
 * which writes a notification's text members as shared, already rendered JSON between owned pieces
 * of text.
 */
#include "platform/lsp/message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace marvolt::lsp {
namespace {

// "request {wire}", "notification {wire}", "response {wire}", "dropped" or "error {text}".
std::string classify(std::string_view text) {
  // Every input here is valid JSON, so only classification is tested, not parsing.
  auto result = message_from_json(Json::parse(text));
  if (std::holds_alternative<DroppedMessage>(result)) return "dropped";
  if (const auto* error = std::get_if<MessageError>(&result)) return "error " + error->text;
  const auto& message = std::get<Message>(result);
  // The kind prefix exposes which alternative came back, since two kinds could otherwise render
  // alike.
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
  // A null id with a method makes a notification, and the id is not written back. A response with
  // neither result nor error is written with "result":null. A null or fractional id drops a
  // response, but a fractional id makes a request an error. Ids must fit a signed 32-bit integer,
  // so 2147483648 (INT32_MAX + 1) is refused. Error texts end with the compact message, keys
  // sorted.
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

// Both ends of the signed 32-bit range, -2147483648 and 2147483647, survive as request ids with
// their exact values.
TEST(Message, IdsAtThe32BitLimitsAreKept) {
  auto low = message_from_json(Json::parse(R"({"id":-2147483648,"method":"m"})"));
  auto high = message_from_json(Json::parse(R"({"id":2147483647,"method":"m"})"));
  ASSERT_TRUE(std::holds_alternative<Message>(low));
  ASSERT_TRUE(std::holds_alternative<Message>(high));
  EXPECT_EQ(std::get<Request>(std::get<Message>(low)).id, RequestId{INT32_MIN});
  EXPECT_EQ(std::get<Request>(std::get<Message>(high)).id, RequestId{INT32_MAX});
}

TEST(Message, WrittenFormsOfTheServersAnswers) {
  // A null result is written out rather than left off. An error without data has no "data" member.
  EXPECT_EQ(render_message(result_response(RequestId{7}, nullptr)), R"({"id":7,"jsonrpc":"2.0","result":null})");
  EXPECT_EQ(render_message(error_response(RequestId{std::string("a")}, METHOD_NOT_FOUND, "nope")),
            R"({"error":{"code":-32601,"message":"nope"},"id":"a","jsonrpc":"2.0"})");
  EXPECT_EQ(render_message(Notification{"window/logMessage", Json{{"type", 2}}}),
            R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":2}})");
}

// The messages cover a string id, null params, an empty-array result, and an error carrying data.
// Each must come back equal after message_to_json and message_from_json.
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

// Concatenates the pieces in order. An owned piece is appended as is; a shared piece is appended
// through its pointer.
std::string joined(const std::vector<WirePiece>& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    if (const auto* owned = std::get_if<std::string>(&piece)) {
      out += *owned;
    } else {
      out += *std::get<std::shared_ptr<const std::string>>(piece);
    }
  }
  return out;
}

// Wraps JSON text in a shared const string, as a sender would pass it. The text is not checked
// here.
TextMember text_member(std::string key, std::string json) {
  return {std::move(key), std::make_shared<const std::string>(std::move(json))};
}

// Text members are written where the same members given as values would be: the pieces, joined,
// equal the compact text of the message with the values in place of the texts.
TEST(Message, TextMembersAreWrittenLikeValues) {
  struct Case {
    const char* name;
    Json params;
    std::vector<TextMember> texts;
  };
  const Case cases[] = {
      {"a list before the uri", Json{{"uri", "file:///a"}}, {text_member("diagnostics", R"([{"a":1},2])")}},
      {"after every value member", Json{{"a", 1}, {"b", Json::array()}}, {text_member("z", "null")}},
      {"between value members, several", Json{{"a", 1}, {"m", "\xC3\xA9"}, {"z", 3}},
       {text_member("n", R"("x")"), text_member("b", "[]"), text_member("\xC3\xA9", "{}")}},
      {"null params", nullptr, {text_member("only", "[1,2]")}},
      {"params that are no object read as {}", Json::array({1}), {text_member("k", "true")}},
      {"a text member replaces a value of its key", Json{{"a", 1}, {"k", 2}, {"z", 3}}, {text_member("k", R"("t")")}},
      {"keys that need escapes", Json{{"q\"", 1}}, {text_member("a\nb", "0")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the expected value form. Params that are not an object start as {}, and each text
    // member is parsed and stored under its key, replacing any value already there.
    Json values = c.params.is_object() ? c.params : Json::object();
    for (const auto& member : c.texts) values[member.key] = Json::parse(*member.json);
    const std::string want = render_message(Notification{"m/x", values});
    const Notification with_texts{"m/x", c.params, c.texts};
    // Joined pieces, the rendered text and the JSON form must all equal the value-only rendering.
    EXPECT_EQ(joined(wire_pieces(with_texts)), want);
    EXPECT_EQ(render_message(with_texts), want);
    EXPECT_EQ(message_to_json(with_texts), Json::parse(want));
  }
  // The text is shared with the sender, not copied.
  const auto list = std::make_shared<const std::string>("[1]");
  // With empty params and one text member there are three pieces: the text before the member, the
  // member's shared text, and the text after it.
  const auto pieces = wire_pieces(Notification{"m", Json::object(), {{"d", list}}});
  ASSERT_EQ(pieces.size(), 3u);
  // Compares the shared pointers themselves, so the piece must be the sender's own string object,
  // not an equal copy.
  EXPECT_EQ(std::get<std::shared_ptr<const std::string>>(pieces[1]), list);
}

TEST(Message, WirePiecesOfOtherMessagesAreTheirText) {
  const Message messages[] = {
      Request{RequestId{1}, "m", Json{{"a", "\xC3\xA9"}}},
      Notification{"exit", nullptr},
      Response{RequestId{std::string("x")}, Json::array({1, "two"}), std::nullopt},
      Response{RequestId{5}, std::nullopt, ResponseError{-32002, "x", Json{1}}},
  };
  for (const auto& message : messages) {
    SCOPED_TRACE(render_message(message));
    // Messages without text members come out as a single owned piece holding their full text.
    const auto pieces = wire_pieces(message);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(joined(pieces), render_message(message));
  }
}

}  // namespace
}  // namespace marvolt::lsp
