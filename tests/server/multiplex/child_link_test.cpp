#include "server/multiplex/child_link.h"

#include <gtest/gtest.h>

#include <variant>

#include "platform/lsp/framing.h"
#include "tests/support/fake_child.h"

namespace marvolt::multiplex {
namespace {

using namespace testing;
using lsp::Json;

bool succeeded(const os::OsStatus& status) { return std::holds_alternative<std::monostate>(status); }

TEST(ChildLink, WritesCompactFramesInKeyOrderAndDeliversTheChildsMessages) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(fake_child({"read", "echo-raw", "read", "echo"}), inbox);
  ASSERT_TRUE(child);
  const Json message = {{"params", {{"b", 1}, {"a", Json::array({1, "x"})}}}, {"method", "m"}, {"jsonrpc", "2.0"}};
  ASSERT_TRUE(succeeded(write_child_message(*child, message)));
  EXPECT_EQ(received_by_child(*inbox), Json::array({R"({"jsonrpc":"2.0","method":"m","params":{"a":[1,"x"],"b":1}})"}));
  ASSERT_TRUE(succeeded(write_child_message(*child, {{"id", 3}})));
  EXPECT_EQ(received_by_child(*inbox), Json::array({message, {{"id", 3}}}));
  close_child_server(std::move(*child));
}

TEST(ChildLink, FrameOfASevenByteBody) {
  const std::string frame = lsp::encode_frame(Json::parse(R"({"a":1})"));
  EXPECT_EQ(frame, "Content-Length: 7\r\n\r\n{\"a\":1}");
  EXPECT_EQ(frame.size(), 28u);
}

TEST(ChildLink, ReaderAcceptsTheChildsHeaderForms) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(
      fake_child({"raw:Content-Length: 7\\n\\n{\"a\":1}",
                  "raw:Content-Type: x\\r\\nContent-Length:\\t+8 \\r\\n\\r\\n{\"b\":2}\\n",
                  "raw:Content-Length: 7\\r\\n\\r\\n{\"c\":3}Content-Length: 7\\r\\n\\r\\n{\"d\":4}"}),
      inbox);
  ASSERT_TRUE(child);
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"a":1})"));
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"b":2})"));
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"c":3})"));
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"d":4})"));
  close_child_server(std::move(*child));
}

TEST(ChildLink, ReaderStopsAtALengthInAnotherLetterCase) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(
      fake_child({"raw:content-length: 2\\r\\n\\r\\n{}", "raw:Content-Length: 2\\r\\n\\r\\n{}"}), inbox);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child_lane_closes(*inbox));
  close_child_server(std::move(*child));
}

TEST(ChildLink, ChildExitingAfterAMessageClosesTheLane) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(fake_child({"send:{\"method\":\"bye\"}", "exit:0"}), inbox);
  ASSERT_TRUE(child);
  EXPECT_EQ(next_child_message(*inbox), Json::parse(R"({"method":"bye"})"));
  EXPECT_TRUE(child_lane_closes(*inbox));
  EXPECT_EQ(os::wait_process(child->process), os::OsResult<int>(0));
  close_child_server(std::move(*child));
}

TEST(ChildLink, ProgramThatCannotStartGivesNoChild) {
  EXPECT_FALSE(spawn_child_server({"/nonexistent/marvolt-no-such-server", {"--stdio"}}, new_inbox()));
  EXPECT_FALSE(spawn_child_server({"marvolt-no-such-server-on-path", {}}, new_inbox()));
}

TEST(ChildLink, WriteToAChildThatHasGoneFails) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(fake_child({"exit:0"}), inbox);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child_lane_closes(*inbox));
  ASSERT_EQ(os::wait_process(child->process), os::OsResult<int>(0));
  EXPECT_FALSE(succeeded(write_child_message(*child, {{"id", 1}})));
  close_child_server(std::move(*child));
}

TEST(ChildLink, ClosingEndsTheChildsInputWithoutKillingIt) {
  auto inbox = new_inbox();
  auto child = spawn_child_server(fake_child({}), inbox);
  ASSERT_TRUE(child);
  os::Process process = child->process;
  close_child_server(std::move(*child));
  // The fake child exits by itself, with status 0, once its input has ended.
  EXPECT_EQ(os::wait_process(process), os::OsResult<int>(0));
}

TEST(ChildLink, StoppingKillsAndReapsTheChild) {
  auto inbox = new_inbox();
  std::optional<ChildServer> child = spawn_child_server(fake_child({}), inbox);
  ASSERT_TRUE(child);
  stop_child_server(child);
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->process.reaped);
  EXPECT_TRUE(child_lane_closes(*inbox));

  std::optional<ChildServer> none;
  stop_child_server(none);
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace marvolt::multiplex
