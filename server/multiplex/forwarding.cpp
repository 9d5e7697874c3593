/*
 * Keeps the Multiplexer's two request tables: mux.pending holds editor requests forwarded to the
 * child under "marvolt-req-{n}", and mux.child_requests holds child requests relayed to the editor
 * under "marvolt-c2e-{n}". forward_request records an entry only after send_to_child accepted the
 * request. The entry leaves the table through take_pending when the child answers,
 * take_expired_pending once its deadline passes, or drain_pending. While it waits,
 * partial_result_params finds it by the stored partial-result token. The counters are only
 * incremented here, so each new id differs from the earlier ones.
 */
#include "server/multiplex/forwarding.h"

#include <algorithm>
#include <utility>

#include "server/multiplex/multiplexer.h"
#include "server/protocol/methods.h"

namespace marvolt::multiplex {

namespace {

// Moves the value out before erasing, because erasing first would invalidate `found`. An unknown
// id gives none and leaves the table unchanged.
template <typename Table>
auto take(Table& table, std::string_view id) -> std::optional<typename Table::mapped_type> {
  const auto found = table.find(id);
  if (found == table.end()) return std::nullopt;
  auto value = std::move(found->second);
  table.erase(found);
  return value;
}

// Whether the parts of a partial result are moved back as the answer is: only where each element
// is mapped on its own (locations, highlights), so that a part reads as a piece of the answer.
bool maps_partial_results(std::string_view method) {
  // A method missing from the method table maps nothing. The return after the switch covers a
  // Merge value outside the listed cases.
  const auto* row = protocol::find_method(method);
  if (!row) return false;
  switch (row->merge) {
    case protocol::Merge::Locations:
    case protocol::Merge::Highlights:
      return true;
    case protocol::Merge::OwnOnly:
    case protocol::Merge::Hover:
    case protocol::Merge::Completion:
    case protocol::Merge::Rename:
    case protocol::Merge::PrepareRename:
    case protocol::Merge::Signatures:
    case protocol::Merge::SemanticTokens:
      return false;
  }
  return false;
}

}  // namespace

std::string forwarded_request_id(uint64_t n) { return "marvolt-req-" + std::to_string(n); }

std::string relayed_request_id(uint64_t n) { return "marvolt-c2e-" + std::to_string(n); }

ForwardOutcome forward_request(Multiplexer& mux, lsp::RequestId editor_id, std::string method, lsp::Json params,
                               lsp::Json own_result, std::optional<ShadowLayout> layout) {
  // Without a child the counter stays unchanged and the own result answers the editor at once.
  if (!mux.child) return Answer{std::move(own_result)};
  std::string id = forwarded_request_id(++mux.request_counter);
  // The token is copied before params are moved into the request. It is null when absent, and
  // partial_result_params never matches a null token.
  const auto* token = lsp::find_pointer(params, "/partialResultToken");
  lsp::Json partial_result_token = token != nullptr ? *token : lsp::Json(nullptr);
  // The deadline is fixed before the write and also passed to send_to_child, so one instant bounds
  // both the write and the wait for the answer.
  const auto deadline = os::steady_now() + CHILD_REQUEST_TIMEOUT;
  lsp::Json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!send_to_child(mux, std::move(request), deadline)) return Answer{std::move(own_result)};
  // The entry is recorded only after a successful hand-off, and each new counter value gives a
  // fresh key. The child id is stored in the entry as well, so a holder of the PendingRequest
  // alone can still cancel it at the child.
  mux.pending.insert_or_assign(id, PendingRequest{std::move(method), std::move(editor_id), std::move(layout), deadline,
                                                  std::move(own_result), std::move(partial_result_token), id});
  return Deferred{};
}

std::optional<lsp::Json> partial_result_params(const Multiplexer& mux, const lsp::Json& message,
                                               const IsRewrittenDocument& is_rewritten) {
  if (!message.is_object() || message.value("method", "") != "$/progress") return std::nullopt;
  const auto* token = lsp::find_pointer(message, "/params/token");
  if (token == nullptr || token->is_null()) return std::nullopt;
  // This is a linear search for the first waiting request whose token equals the message's. If two
  // requests share a token, the one earlier in table order wins.
  const auto waiting = std::find_if(mux.pending.begin(), mux.pending.end(), [&](const auto& entry) {
    return entry.second.partial_result_token == *token;
  });
  if (waiting == mux.pending.end()) return std::nullopt;
  lsp::Json params = *message.find("params");
  const auto& method = waiting->second.method;
  const auto value = params.find("value");
  // Only "value" is rewritten. Because own is null, the merge keeps just the child's mapped part:
  // a Locations part whose entries all fail to map merges to null, and is then turned into [].
  if (value != params.end() && maps_partial_results(method)) {
    *value = merge_child_response(method, nullptr, std::move(*value), is_rewritten);
    // Each part adds to the answer: one with nothing left in it is an empty list, not null.
    if (value->is_null()) *value = lsp::Json::array();
  }
  return params;
}

std::optional<PendingRequest> take_pending(Multiplexer& mux, std::string_view id) { return take(mux.pending, id); }

std::vector<PendingRequest> drain_pending(Multiplexer& mux) {
  std::vector<PendingRequest> drained;
  drained.reserve(mux.pending.size());
  // Entries are moved out one by one and the table is cleared afterwards, so no moved-from entry
  // is left behind.
  for (auto& entry : mux.pending) drained.push_back(std::move(entry.second));
  mux.pending.clear();
  return drained;
}

std::vector<PendingRequest> take_expired_pending(Multiplexer& mux, os::SteadyTime now) {
  std::vector<PendingRequest> expired;
  for (auto entry = mux.pending.begin(); entry != mux.pending.end();) {
    // Only a deadline strictly later than now keeps the entry. A deadline equal to now counts as
    // expired.
    if (entry->second.deadline > now) {
      ++entry;
      continue;
    }
    expired.push_back(std::move(entry->second));
    // erase returns the next iterator, which keeps the loop valid while entries are removed.
    entry = mux.pending.erase(entry);
  }
  return expired;
}

std::optional<os::SteadyTime> earliest_pending_deadline(const Multiplexer& mux) {
  if (mux.pending.empty()) return std::nullopt;
  // This is a linear scan over every entry. When deadlines tie, the first entry in table order is
  // kept.
  const auto earliest = std::min_element(mux.pending.begin(), mux.pending.end(), [](const auto& a, const auto& b) {
    return a.second.deadline < b.second.deadline;
  });
  return earliest->second.deadline;
}

std::optional<std::string> pending_id_of_editor_request(const Multiplexer& mux, const lsp::Json& editor_id) {
  for (const auto& [id, pending] : mux.pending) {
    // The ids are compared as JSON, so the number 7 and the text "7" do not match.
    if (lsp::request_id_to_json(pending.editor_id) == editor_id) return id;
  }
  return std::nullopt;
}

void cancel_at_child(Multiplexer& mux, std::string_view child_id) {
  // child_id is the "marvolt-req-{n}" id the child was given, not the editor's id.
  send_to_child(mux, {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", child_id}}}});
}

std::string register_child_request(Multiplexer& mux, lsp::Json child_id, std::vector<std::string> sections) {
  std::string id = relayed_request_id(++mux.child_request_counter);
  mux.child_requests.insert_or_assign(id, ChildRequest{std::move(child_id), std::move(sections)});
  return id;
}

std::optional<ChildRequest> take_child_request(Multiplexer& mux, std::string_view id) {
  return take(mux.child_requests, id);
}

void reply_to_child(Multiplexer& mux, lsp::Json child_id, std::optional<lsp::Json> result,
                    std::optional<lsp::Json> error) {
  // The child's id is echoed as given, number or text, so that the child can match the answer.
  lsp::Json response = {{"jsonrpc", "2.0"}, {"id", std::move(child_id)}};
  if (error) {
    response["error"] = std::move(*error);
  } else {
    // Sends an explicit null result when none is given, because a response must carry either
    // result or error.
    response["result"] = result ? std::move(*result) : lsp::Json(nullptr);
  }
  send_to_child(mux, std::move(response));
}

}  // namespace marvolt::multiplex
