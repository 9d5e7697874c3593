/*
 * Checks forwarding between the editor and the child. forward_request either answers at once with
 * the server's own result (when there is no child or its writer failed), or defers. When it
 * defers, it writes the request under a fresh "marvolt-req-N" id and records a PendingRequest
 * under that id, with the editor's id, the layout, the own result and a deadline. A pending
 * request leaves the map once: by take_pending when the child answers, by take_expired_pending at
 * its deadline, or by drain_pending. The file also covers partial results, requests from the child
 * relayed under "marvolt-c2e-N" ids, and replies back to the child.
 */
#include "server/multiplex/forwarding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>

#include "server/multiplex/multiplexer.h"
#include "tests/support/fake_child.h"

namespace marvolt::multiplex {

// Lets gtest show a PendingRequest by its method and own result.
void PrintTo(const PendingRequest& request, std::ostream* os) {
  *os << "PendingRequest{" << request.method << ", own " << request.own_result.dump() << "}";
}

namespace forwarding_test {
namespace {

using namespace testing;
using lsp::Json;
using namespace std::chrono_literals;

Json hover_params(int line) { return {{"textDocument", {{"uri", "file:///a.mrv"}}}, {"position", {{"line", line}, {"character", 2}}}}; }

// A layout the pending request must carry unchanged.
ShadowLayout some_layout() { return shadow_layout("x = 1\n\n\nfrom __future__ import annotations\n"); }

// Forwards a hover with the fixed layout. The own result defaults to null.
ForwardOutcome forward_hover(Multiplexer& mux, lsp::RequestId id, Json own = nullptr) {
  return forward_request(mux, std::move(id), "textDocument/hover", hover_params(25), std::move(own), some_layout());
}

// Ids are plain decimal with no padding, up to the full 64-bit range.
TEST(Forwarding, IdsCountInDecimal) {
  EXPECT_EQ(forwarded_request_id(1), "marvolt-req-1");
  EXPECT_EQ(forwarded_request_id(10), "marvolt-req-10");
  EXPECT_EQ(relayed_request_id(1), "marvolt-c2e-1");
  EXPECT_EQ(relayed_request_id(UINT64_MAX), "marvolt-c2e-18446744073709551615");
}

// Without a child, the own result is the answer even when it is null. No id is used and nothing
// waits.
TEST(Forwarding, WithoutAChildTheOwnResultIsTheAnswer) {
  Multiplexer mux;
  const Json own = {{"contents", "own"}};
  EXPECT_EQ(forward_hover(mux, 4, own), ForwardOutcome(Answer{own}));
  EXPECT_EQ(forward_hover(mux, "x", nullptr), ForwardOutcome(Answer{nullptr}));
  EXPECT_EQ(mux.request_counter, 0u);
  EXPECT_TRUE(mux.pending.empty());
}

TEST(Forwarding, RequestIsWrittenWithItsOwnIdAndRecorded) {
  auto inbox = new_inbox();
  auto mux = with_fake_child({"read", "echo-raw"}, inbox);
  // The two clock readings around the forward bound the deadline: it is the forward time plus
  // CHILD_REQUEST_TIMEOUT.
  const auto before = os::steady_now();
  EXPECT_EQ(forward_hover(mux, 7, {{"contents", "own"}}), ForwardOutcome(Deferred{}));
  const auto after = os::steady_now();

  EXPECT_EQ(received_by_child(*inbox),
            Json::array({R"({"id":"marvolt-req-1","jsonrpc":"2.0","method":"textDocument/hover",)"
                         R"("params":{"position":{"character":2,"line":25},"textDocument":{"uri":"file:///a.mrv"}}})"}));
  EXPECT_EQ(mux.request_counter, 1u);
  ASSERT_EQ(mux.pending.size(), 1u);
  const PendingRequest& pending = mux.pending.at("marvolt-req-1");
  EXPECT_EQ(pending.method, "textDocument/hover");
  EXPECT_EQ(pending.editor_id, lsp::RequestId(7));
  EXPECT_EQ(pending.layout, some_layout());
  EXPECT_EQ(pending.own_result, Json({{"contents", "own"}}));
  EXPECT_GE(pending.deadline, before + CHILD_REQUEST_TIMEOUT);
  EXPECT_LE(pending.deadline, after + CHILD_REQUEST_TIMEOUT);
}

TEST(Forwarding, ChildsAnswerFindsItsRequestOnce) {
  auto inbox = new_inbox();
  // The fake child answers each request it reads, echoing its id.
  auto mux = with_fake_child({"read", "answer:{\"contents\":\"child\"}", "read", "answer:null"}, inbox);
  ASSERT_EQ(forward_hover(mux, "e1"), ForwardOutcome(Deferred{}));
  ASSERT_EQ(forward_request(mux, 2, "textDocument/signatureHelp", Json::object(), nullptr, std::nullopt),
            ForwardOutcome(Deferred{}));

  const Json first = next_child_message(*inbox);
  EXPECT_EQ(first, Json({{"jsonrpc", "2.0"}, {"id", "marvolt-req-1"}, {"result", {{"contents", "child"}}}}));
  const auto taken = take_pending(mux, first["id"].get<std::string>());
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->editor_id, lsp::RequestId("e1"));
  // An answer is matched to its request once; a second take finds nothing.
  EXPECT_FALSE(take_pending(mux, "marvolt-req-1"));

  const Json second = next_child_message(*inbox);
  EXPECT_EQ(second["id"], "marvolt-req-2");
  const auto other = take_pending(mux, "marvolt-req-2");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->method, "textDocument/signatureHelp");
  EXPECT_EQ(other->layout, std::nullopt);
  EXPECT_TRUE(mux.pending.empty());
  EXPECT_FALSE(take_pending(mux, "marvolt-req-3"));
  // Editor ids are never keys: only the child-side id finds a pending request.
  EXPECT_FALSE(take_pending(mux, "7"));
}

TEST(Forwarding, ExpiryAtTheDeadlineAndNotANanosecondBefore) {
  auto inbox = new_inbox();
  auto mux = with_fake_child({}, inbox);
  ASSERT_EQ(forward_hover(mux, 1, "own"), ForwardOutcome(Deferred{}));
  const auto deadline = mux.pending.at("marvolt-req-1").deadline;
  EXPECT_EQ(earliest_pending_deadline(mux), deadline);

  // Expiry includes the deadline itself: one nanosecond before it nothing is taken, and at it the
  // request is.
  EXPECT_TRUE(take_expired_pending(mux, deadline - 1ns).empty());
  EXPECT_EQ(mux.pending.size(), 1u);
  const auto expired = take_expired_pending(mux, deadline);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].own_result, "own");
  EXPECT_FALSE(take_pending(mux, "marvolt-req-1"));
  EXPECT_EQ(earliest_pending_deadline(mux), std::nullopt);
}

TEST(Forwarding, CancelsReachTheChildUnderItsOwnId) {
  auto inbox = new_inbox();
  // Three reads take in both hovers and the cancel, then echo hands back everything read.
  auto mux = with_fake_child({"read", "read", "read", "echo"}, inbox);
  ASSERT_EQ(forward_hover(mux, 7), ForwardOutcome(Deferred{}));
  ASSERT_EQ(forward_hover(mux, "7"), ForwardOutcome(Deferred{}));
  // The editor's id as it writes it: a number and a text are two ids.
  EXPECT_EQ(pending_id_of_editor_request(mux, Json(7)), "marvolt-req-1");
  EXPECT_EQ(pending_id_of_editor_request(mux, Json("7")), "marvolt-req-2");
  EXPECT_EQ(pending_id_of_editor_request(mux, Json(8)), std::nullopt);
  EXPECT_EQ(pending_id_of_editor_request(mux, Json(nullptr)), std::nullopt);
  // Expiring at the later deadline also takes the first request, in forwarding order. Once
  // expired, its editor id no longer maps to anything.
  const auto expired = take_expired_pending(mux, mux.pending.at("marvolt-req-2").deadline);
  ASSERT_EQ(expired.size(), 2u);
  EXPECT_EQ(expired[0].child_id, "marvolt-req-1");
  EXPECT_EQ(pending_id_of_editor_request(mux, Json(7)), std::nullopt);
  // The editor-side cancel is sent as $/cancelRequest carrying the child-side id.
  cancel_at_child(mux, expired[1].child_id);
  const Json received = next_child_message(*inbox)["params"];
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2], Json::parse(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":"marvolt-req-2"}})"));
}

TEST(Forwarding, RequestsExpiredByOneCheckComeTogether) {
  auto inbox = new_inbox();
  auto mux = with_fake_child({}, inbox);
  // Eleven requests give ids whose text order differs from their count order: "marvolt-req-10"
  // sorts before "marvolt-req-2". Even so, expiry lists them as 1 to 11.
  for (int i = 1; i <= 11; ++i) ASSERT_EQ(forward_hover(mux, i), ForwardOutcome(Deferred{}));
  const auto last = mux.pending.at("marvolt-req-11").deadline;
  EXPECT_EQ(earliest_pending_deadline(mux), mux.pending.at("marvolt-req-1").deadline);
  const auto expired = take_expired_pending(mux, last + 1s);
  ASSERT_EQ(expired.size(), 11u);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(expired[i].editor_id, lsp::RequestId(i + 1));
  EXPECT_TRUE(mux.pending.empty());
  EXPECT_TRUE(take_expired_pending(mux, last + 1s).empty());
}

// Draining an empty multiplexer yields nothing. Otherwise, draining returns every request in
// forwarding order and leaves nothing to take a second time.
TEST(Forwarding, DrainTakesEverythingOnce) {
  Multiplexer empty;
  EXPECT_TRUE(drain_pending(empty).empty());

  auto inbox = new_inbox();
  auto mux = with_fake_child({}, inbox);
  ASSERT_EQ(forward_hover(mux, 1, "a"), ForwardOutcome(Deferred{}));
  ASSERT_EQ(forward_hover(mux, 2, "b"), ForwardOutcome(Deferred{}));
  const auto drained = drain_pending(mux);
  ASSERT_EQ(drained.size(), 2u);
  EXPECT_EQ(drained[0].own_result, "a");
  EXPECT_EQ(drained[1].own_result, "b");
  EXPECT_FALSE(take_pending(mux, "marvolt-req-1"));
  EXPECT_FALSE(take_pending(mux, "marvolt-req-2"));
  EXPECT_TRUE(drain_pending(mux).empty());
}

// The child exits after reading the request, but the request is not dropped; it waits for the
// drain.
TEST(Forwarding, ChildDyingMidRequestLeavesTheRequestForTheDrain) {
  auto inbox = new_inbox();
  auto mux = with_fake_child({"read", "exit:0"}, inbox);
  ASSERT_EQ(forward_hover(mux, 9, {{"contents", "own"}}), ForwardOutcome(Deferred{}));
  EXPECT_TRUE(child_lane_closes(*inbox));
  const auto drained = drain_pending(mux);
  ASSERT_EQ(drained.size(), 1u);
  EXPECT_EQ(drained[0].editor_id, lsp::RequestId(9));
  EXPECT_EQ(drained[0].own_result, Json({{"contents", "own"}}));
}

TEST(Forwarding, OnceTheWriterFailedTheOwnResultIsTheAnswer) {
  auto inbox = new_inbox();
  auto mux = with_fake_child({"exit:0"}, inbox);
  EXPECT_TRUE(child_lane_closes(*inbox));
  ASSERT_EQ(os::wait_process(mux.child->process), os::OsResult<int>(0));

  // Handed to the writer, whose write then fails: the request waits for the drain that follows
  // when the loop hears that the child is lost.
  EXPECT_EQ(forward_hover(mux, 1, "own"), ForwardOutcome(Deferred{}));
  ASSERT_EQ(writer_failure(*mux.child), InputFailure::WriteFailed);
  // The id counter still advances to 2, but this request is not recorded, because the recorded
  // failure makes it answer at once.
  EXPECT_EQ(forward_hover(mux, 2, "again"), ForwardOutcome(Answer{"again"}));
  EXPECT_EQ(mux.request_counter, 2u);
  ASSERT_EQ(mux.pending.size(), 1u);
  EXPECT_EQ(drain_pending(mux)[0].own_result, "own");
}

// The last PendingRequest field is the partial-result token. Hover's token is null, and the cases
// show that a null token never matches.
TEST(Forwarding, PartialResultsOfAWaitingRequestAreFoundByTheirToken) {
  Multiplexer mux;
  const auto waiting = [](const char* method, Json token) {
    return PendingRequest{method, 1, std::nullopt, os::steady_now(), nullptr, std::move(token)};
  };
  mux.pending.emplace("marvolt-req-1", waiting("textDocument/references", "refs"));
  mux.pending.emplace("marvolt-req-2", waiting("workspace/symbol", 5));
  mux.pending.emplace("marvolt-req-3", waiting("textDocument/hover", nullptr));
  // Only locations in documents this predicate accepts are shifted back by the 21 shadow lines.
  const auto is_rewritten = [](std::string_view uri) { return uri == "file:///a.mrv"; };
  const auto progress = [](Json token, Json value) {
    return Json{{"jsonrpc", "2.0"}, {"method", "$/progress"}, {"params", {{"token", std::move(token)}, {"value", std::move(value)}}}};
  };
  const auto location = [](const char* uri, int line) {
    return Json{{"uri", uri}, {"range", {{"start", {{"line", line}, {"character", 1}}}, {"end", {{"line", line}, {"character", 2}}}}}};
  };
  struct Case {
    const char* name;
    Json message;
    std::optional<Json> want;  // the params for the editor
  };
  const Case cases[] = {
      {"locations move back in rewritten documents only",
       progress("refs", Json::array({location("file:///a.mrv", 22), location("file:///lib.py", 22)})),
       Json{{"token", "refs"}, {"value", Json::array({location("file:///a.mrv", 1), location("file:///lib.py", 22)})}}},
      {"a part with nothing left is an empty list",
       progress("refs", Json::array({{{"uri", "file:///a.mrv"}, {"range", "nowhere"}}})),
       Json{{"token", "refs"}, {"value", Json::array()}}},
      {"other values go as they are", progress(5, Json::array({{{"name", "x"}}})),
       Json{{"token", 5}, {"value", Json::array({{{"name", "x"}}})}}},
      {"a token of no waiting request", progress("other", Json::array()), std::nullopt},
      {"a work-done report", progress("done", {{"kind", "report"}}), std::nullopt},
      {"a null token", progress(nullptr, Json::array()), std::nullopt},
      {"another method", Json{{"jsonrpc", "2.0"}, {"method", "window/logMessage"}, {"params", {{"token", "refs"}}}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(partial_result_params(mux, c.message, is_rewritten), c.want);
  }
}

// A relayed request keeps the child's id with its JSON type (integer 5 stays an integer) and its
// list of sections. Counter values are not reused after a take.
TEST(Forwarding, RelayedChildRequests) {
  Multiplexer mux;
  EXPECT_EQ(register_child_request(mux, 5, {"python", "python.analysis"}), "marvolt-c2e-1");
  EXPECT_EQ(register_child_request(mux, "abc", {}), "marvolt-c2e-2");
  EXPECT_EQ(mux.child_request_counter, 2u);

  const auto second = take_child_request(mux, "marvolt-c2e-2");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->child_id, "abc");
  EXPECT_TRUE(second->sections.empty());
  EXPECT_FALSE(take_child_request(mux, "marvolt-c2e-2"));

  const auto first = take_child_request(mux, "marvolt-c2e-1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->child_id, 5);
  EXPECT_TRUE(first->child_id.is_number_integer());
  EXPECT_EQ(first->sections, (std::vector<std::string>{"python", "python.analysis"}));
  EXPECT_FALSE(take_child_request(mux, "marvolt-c2e-3"));
  EXPECT_EQ(register_child_request(mux, 1, {}), "marvolt-c2e-3");
}

TEST(Forwarding, RepliesToTheChildUnderItsOwnId) {
  auto inbox = new_inbox();
  auto mux = with_fake_child({"read", "read", "read", "read", "echo-raw"}, inbox);
  // Four replies: a result; both a result and an error, where only the error is written; neither,
  // which writes a null result; and an explicit null.
  reply_to_child(mux, 5, Json::array({1}), std::nullopt);
  reply_to_child(mux, "5", Json(1), Json({{"code", -32601}, {"message", "no"}}));
  reply_to_child(mux, 6, std::nullopt, std::nullopt);
  reply_to_child(mux, 7, Json(nullptr), std::nullopt);
  EXPECT_EQ(received_by_child(*inbox), Json::array({
                                           R"({"id":5,"jsonrpc":"2.0","result":[1]})",
                                           R"({"error":{"code":-32601,"message":"no"},"id":"5","jsonrpc":"2.0"})",
                                           R"({"id":6,"jsonrpc":"2.0","result":null})",
                                           R"({"id":7,"jsonrpc":"2.0","result":null})",
                                       }));
  EXPECT_TRUE(mux.child);

  // Without a child, a reply is dropped and no child appears.
  Multiplexer alone;
  reply_to_child(alone, 1, Json(2), std::nullopt);
  EXPECT_FALSE(alone.child);
}

TEST(Forwarding, NoReplyAfterTheWriterFailed) {
  auto inbox = new_inbox();
  auto mux = with_fake_child({"exit:0"}, inbox);
  EXPECT_TRUE(child_lane_closes(*inbox));
  ASSERT_EQ(os::wait_process(mux.child->process), os::OsResult<int>(0));
  // This reply is the write that fails. The next reply is dropped, and queue_for_child refuses
  // afterwards.
  reply_to_child(mux, 1, Json(2), std::nullopt);
  ASSERT_EQ(writer_failure(*mux.child), InputFailure::WriteFailed);
  reply_to_child(mux, 2, Json(3), std::nullopt);
  EXPECT_FALSE(queue_for_child(*mux.child, {{"id", 3}}));
}

}  // namespace
}  // namespace forwarding_test
}  // namespace marvolt::multiplex
