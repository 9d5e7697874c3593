// The fake child's serving steps, which the end-to-end sessions rely on: reactions by method, a
// null answer for a request without one, and answers filled in from the message read.
#include <gtest/gtest.h>

#include <utility>

#include "server/multiplex/child_link.h"
#include "tests/support/fake_child.h"

namespace marvolt::multiplex {
namespace {

using namespace testing;
using lsp::Json;

TEST(FakeChild, ServesByReaction) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(
      fake_child({R"js(when:textDocument/hover:answer:{"value":"line $(/params/position/line)","id":"$(/id)"})js",
                  R"js(when:ping:send:{"method":"pong","params":"$(/params)"})js",
                  R"js(when:response:send:{"method":"seen"})js", "serve"}),
      inbox);
  ASSERT_TRUE(child);
  const Json hover = {{"jsonrpc", "2.0"}, {"id", 4}, {"method", "textDocument/hover"},
                      {"params", {{"position", {{"line", 7}}}}}};
  ASSERT_TRUE(queue_for_child(*child, hover));
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"jsonrpc":"2.0","id":4,"result":{"value":"line 7","id":4}})"));
  ASSERT_TRUE(queue_for_child(*child, {{"jsonrpc", "2.0"}, {"method", "ping"}, {"params", {1, "a"}}}));
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"method":"pong","params":[1,"a"]})"));
  ASSERT_TRUE(queue_for_child(*child, {{"jsonrpc", "2.0"}, {"id", 9}, {"method", "shutdown"}}));
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"jsonrpc":"2.0","id":9,"result":null})"));
  ASSERT_TRUE(queue_for_child(*child, {{"id", 1}, {"result", 2}}));
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"method":"seen"})"));
  end_child_politely(std::move(*child));
}

}  // namespace
}  // namespace marvolt::multiplex
