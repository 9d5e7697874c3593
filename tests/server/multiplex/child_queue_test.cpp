/*
 * Checks ChildQueue, the messages waiting to be written to the child. A full-text didOpen or
 * didChange folds into an earlier one for the same document not yet sent, but a live request, a
 * response, a close or another notification between them keeps them apart. Requests whose deadline
 * has passed are dropped, both when queueing and when taking. Each entry carries its weight, and
 * queue.bytes must equal their sum; full_since records when the bytes first went over budget.
 * Steps are queued with a deadline and a current time, and describe() renders the result for
 * comparison.
 */
#include "server/multiplex/child_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/multiplex/documents.h"

namespace marvolt::multiplex {
namespace child_queue_test {
namespace {

using lsp::Json;
using namespace std::chrono_literals;

// A base well past the clock's epoch, so NOW - 1ms remains a valid earlier time.
const os::SteadyTime NOW = os::SteadyTime(1h);

// One step of a case: a message queued now, or a request that nobody waits for any more.
struct Step {
  Json message;
  // An expired step is queued with a deadline already behind NOW.
  bool expired = false;
};

// Each text is "v" plus its version, so describe() can tell whether a fold kept the newest text.
Step open(const char* uri, int version) { return {did_open_message(uri, "python", version, "v" + std::to_string(version))}; }
Step change(const char* uri, int version) { return {did_change_message(uri, version, "v" + std::to_string(version))}; }
Step close(const char* uri) { return {did_close_message(uri)}; }
// The id repeats the method, making requests in one queue tell apart.
Step request(const char* method, bool expired = false) {
  return {Json{{"jsonrpc", "2.0"}, {"id", method}, {"method", method}, {"params", Json::object()}}, expired};
}
// A response has no method, which describe() renders as "response".
Step response() { return {Json{{"jsonrpc", "2.0"}, {"id", 7}, {"result", nullptr}}}; }
Step notification(const char* method) { return {Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", Json::object()}}}; }

// "open a v3" (with its text's version checked against the shadow text), "change a v2",
// "close a", or the method or "response".
std::string describe(const Json& message) {
  const std::string method = message.value("method", "");
  const auto uri = [&] { return message["params"]["textDocument"]["uri"].get<std::string>(); };
  const auto text_names = [](const Json& text, const Json& version) {
    // For version 3 the text must end in "v3"; otherwise the message carries another version's
    // text and the description says so.
    return text.get<std::string>().ends_with("v" + version.dump()) ? "" : " (text of another version)";
  };
  if (method == "textDocument/didOpen") {
    const auto& document = message["params"]["textDocument"];
    return "open " + uri() + " v" + document["version"].dump() + text_names(document["text"], document["version"]);
  }
  if (method == "textDocument/didChange") {
    const auto& version = message["params"]["textDocument"]["version"];
    // Only the first content change is checked, since the helpers send a single full text.
    return "change " + uri() + " v" + version.dump() + text_names(message["params"]["contentChanges"][0]["text"], version);
  }
  if (method == "textDocument/didClose") return "close " + uri();
  return method.empty() ? "response" : method;
}

std::vector<std::string> queued_after(const std::vector<Step>& steps) {
  ChildQueue queue;
  // A 1 MiB budget keeps fullness out of these cases.
  queue.budget = 1 << 20;
  // Live steps get a deadline 2 s after NOW and expired ones 1 ms before it; non-request steps
  // ignore the deadline.
  for (const auto& step : steps) queue_child_message(queue, step.message, step.expired ? NOW - 1ms : NOW + 2s, NOW);
  std::vector<std::string> out;
  size_t bytes = 0;
  for (const auto& queued : queue.messages) {
    out.push_back(describe(queued.message));
    // Every entry's stored weight must match a fresh message_weight, and the total must match
    // queue.bytes, even after folds and drops.
    EXPECT_EQ(queued.weight, lsp::message_weight(queued.message));
    bytes += queued.weight;
  }
  EXPECT_EQ(queue.bytes, bytes);
  return out;
}

TEST(ChildQueue, ANewerFullTextFoldsIntoTheOneNotYetSent) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> want;
  };
  // A reopen after a close takes the following change (v5 becomes v6), but nothing folds across
  // the close or into a second open of the same document.
  const Case cases[] = {
      {"typing after an open", {open("a", 1), change("a", 2), change("a", 3)}, {"open a v3"}},
      {"typing after a change", {change("a", 2), change("a", 3), change("a", 4)}, {"change a v4"}},
      {"a burst of opens", {open("a", 1), open("b", 1), change("a", 2), open("c", 1), change("b", 5)},
       {"open a v2", "open b v5", "open c v1"}},
      {"a request keeps the text it was asked on", {change("a", 2), request("textDocument/hover"), change("a", 3)},
       {"change a v2", "textDocument/hover", "change a v3"}},
      {"a request already answered is left out", {change("a", 2), request("textDocument/hover", true), change("a", 3)},
       {"change a v3"}},
      {"a response keeps both", {change("a", 2), response(), change("a", 3)}, {"change a v2", "response", "change a v3"}},
      {"another notification keeps both", {change("a", 2), notification("$/cancelRequest"), change("a", 3)},
       {"change a v2", "$/cancelRequest", "change a v3"}},
      {"a close ends the document", {open("a", 1), close("a"), open("a", 5), change("a", 6)},
       {"open a v1", "close a", "open a v6"}},
      {"a change after a close is not folded", {change("a", 2), close("a"), change("a", 3)},
       {"change a v2", "close a", "change a v3"}},
      {"an open again is not folded", {open("a", 1), open("a", 2)}, {"open a v1", "open a v2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(queued_after(c.steps), c.want);
  }
}

// Typing with a request after each key while the child reads nothing: once the requests have
// been answered without the child, the texts between them fold into one.
TEST(ChildQueue, TextsHeldApartByRequestsAnsweredMeanwhileFoldTogether) {
  ChildQueue queue;
  queue.budget = 1 << 20;
  for (int version = 2; version <= 5; ++version) {
    // Rounds at 120, 180, 240 and 300 ms give request deadlines at 2120, 2180, 2240 and 2300 ms;
    // each round queues three messages, hence 12.
    const auto at = NOW + std::chrono::milliseconds(60 * version);
    queue_child_message(queue, change("a", version).message, std::nullopt, at);
    queue_child_message(queue, change("b", version).message, std::nullopt, at);
    queue_child_message(queue, request("textDocument/completion").message, at + 2s, at);
  }
  EXPECT_EQ(queue.messages.size(), 12u);
  // The first three requests have been answered; the fourth still waits.
  queue_child_message(queue, change("a", 6).message, std::nullopt, NOW + 2250ms);
  std::vector<std::string> got;
  for (const auto& queued : queue.messages) got.push_back(describe(queued.message));
  EXPECT_EQ(got, (std::vector<std::string>{"change a v5", "change b v5", "textDocument/completion", "change a v6"}));
  size_t bytes = 0;
  for (const auto& queued : queue.messages) bytes += queued.weight;
  EXPECT_EQ(queue.bytes, bytes);
}

TEST(ChildQueue, AChangeOfPartOfTheTextIsNeverFolded) {
  Json partial = change("a", 3).message;
  // A ranged change edits part of the text, so a later full text cannot replace it, nor fold
  // across it.
  partial["params"]["contentChanges"][0]["range"] = Json::parse(R"({"start":{"line":0,"character":0},"end":{"line":0,"character":1}})");
  ChildQueue queue;
  queue.budget = 1 << 20;
  queue_child_message(queue, change("a", 2).message, std::nullopt, NOW);
  queue_child_message(queue, partial, std::nullopt, NOW);
  queue_child_message(queue, change("a", 4).message, std::nullopt, NOW);
  ASSERT_EQ(queue.messages.size(), 3u);
  EXPECT_EQ(queue.messages[1].message, partial);
}

TEST(ChildQueue, TakingSkipsRequestsAnsweredMeanwhile) {
  ChildQueue queue;
  queue.budget = 1 << 20;
  queue_child_message(queue, request("first").message, NOW + 2s, NOW);
  queue_child_message(queue, request("second").message, NOW + 3s, NOW);
  queue_child_message(queue, response().message, std::nullopt, NOW);
  const auto later = NOW + 2s;
  // A deadline equal to now already counts as passed: "first" is skipped at NOW + 2s, and its
  // bytes are released along with the rest.
  EXPECT_EQ(describe(*take_child_message(queue, later)), "second");
  EXPECT_EQ(describe(*take_child_message(queue, later)), "response");
  EXPECT_FALSE(take_child_message(queue, later));
  EXPECT_EQ(queue.bytes, 0u);
}

TEST(ChildQueue, FullOnlyWhileOverItsBudgetAndSinceWhen) {
  ChildQueue queue;
  const Json message = notification("m").message;
  // Two messages exactly fill the budget; only a third makes the queue full.
  queue.budget = lsp::message_weight(message) * 2;
  queue_child_message(queue, message, std::nullopt, NOW);
  queue_child_message(queue, message, std::nullopt, NOW + 1s);
  EXPECT_FALSE(queue.full_since);
  queue_child_message(queue, message, std::nullopt, NOW + 2s);
  // full_since keeps the moment of the first crossing, not the latest message.
  EXPECT_EQ(queue.full_since, NOW + 2s);
  queue_child_message(queue, message, std::nullopt, NOW + 3s);
  EXPECT_EQ(queue.full_since, NOW + 2s);
  // 29 s over budget is short of 30 s, and 30 s already counts as stayed full.
  EXPECT_FALSE(stayed_full(queue, NOW + 31s, 30s));
  EXPECT_TRUE(stayed_full(queue, NOW + 32s, 30s));
  // The child takes one: still full. It takes another: no longer, and the count starts again.
  ASSERT_TRUE(take_child_message(queue, NOW + 4s));
  // Taking one leaves three weights, still over budget, so the original full_since stands.
  EXPECT_TRUE(stayed_full(queue, NOW + 32s, 30s));
  ASSERT_TRUE(take_child_message(queue, NOW + 5s));
  // Back at the budget the mark is cleared, and a later crossing starts a new count at 6 s.
  EXPECT_FALSE(queue.full_since);
  EXPECT_FALSE(stayed_full(queue, NOW + 60s, 30s));
  queue_child_message(queue, message, std::nullopt, NOW + 6s);
  EXPECT_EQ(queue.full_since, NOW + 6s);
  // Clearing empties the queue, zeroes its bytes and forgets full_since.
  clear_child_queue(queue);
  EXPECT_FALSE(queue.full_since);
  EXPECT_EQ(queue.bytes, 0u);
}

}  // namespace
}  // namespace child_queue_test
}  // namespace marvolt::multiplex
