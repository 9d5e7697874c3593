/*
 * Exercises the messages that stand in for a peer's refused message. A refused request gets an
 * error answer with code -32600 under its own id, naming its method. A refused response is
 * replaced by an error with the same id. Other refusals become a window/logMessage notification of
 * type 2 that names the kind of message, its method and the peer. Each text ends with the reason
 * after ": ", and a method longer than REFUSED_METHOD_QUOTE_BYTES is quoted only up to that
 * length, followed by "...".
 */
#include "platform/lsp/refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::lsp {
namespace {

// The reason passed to every builder; it appears unchanged at the end of each expected text.
constexpr const char* WHAT = "JSON of more than 16777216 values";

TEST(Refusal, WhatStandsInForARefusedMessage) {
  // Long enough that the quoted method is cut, so the expected text takes the first
  // REFUSED_METHOD_QUOTE_BYTES bytes.
  const std::string long_method = "x/" + std::string(300, 'm');
  struct Case {
    const char* name;
    Message stand_in;
    std::string want;
  };
  const Case cases[] = {
      {"request answered with its id",
       refused_request_answer(Request{RequestId{7}, "textDocument/hover", nullptr}, WHAT),
       R"({"error":{"code":-32600,"message":"marvolt-lsp refused 'textDocument/hover': JSON of more than 16777216 values"},"id":7,"jsonrpc":"2.0"})"},
      {"response in its place",
       refused_response_stand_in(Response{RequestId{std::string("c-1")}, Json::array(), std::nullopt}, WHAT),
       R"({"error":{"code":-32600,"message":"marvolt-lsp refused the answer: JSON of more than 16777216 values"},"id":"c-1","jsonrpc":"2.0"})"},
      {"the editor's notification",
       refused_message_log(Notification{"textDocument/didChange", nullptr}, Peer::Editor, WHAT),
       R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"marvolt: dropped the notification 'textDocument/didChange' of the editor: JSON of more than 16777216 values","type":2}})"},
      {"the child's request",
       refused_message_log(Request{RequestId{3}, "workspace/configuration", nullptr}, Peer::Child, WHAT),
       R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"marvolt: dropped the request 'workspace/configuration' of the Python language server: JSON of more than 16777216 values","type":2}})"},
      // A peer may name a method of any length; the texts quote its start.
      {"a long method is cut", refused_request_answer(Request{RequestId{1}, long_method, nullptr}, WHAT),
       R"({"error":{"code":-32600,"message":"marvolt-lsp refused ')" + long_method.substr(0, REFUSED_METHOD_QUOTE_BYTES) +
           R"(...': JSON of more than 16777216 values"},"id":1,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_message(c.stand_in), c.want);
  }
}

}  // namespace
}  // namespace marvolt::lsp
