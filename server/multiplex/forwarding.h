// Requests that cross the multiplexer and wait for an answer from the other side: editor
// requests forwarded to the child under "marvolt-req-{n}" with a deadline, and the child's own
// requests relayed to the editor under "marvolt-c2e-{n}". The tables live in the Multiplexer;
// only the main thread touches them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/lsp/json.h"
#include "platform/lsp/message.h"
#include "platform/os/clock.h"
#include "server/multiplex/merge.h"
#include "server/multiplex/shadow_text.h"

namespace marvolt::multiplex {

struct Multiplexer;

// How long a forwarded request waits for the child, on the monotonic clock, from its write.
inline constexpr std::chrono::seconds CHILD_REQUEST_TIMEOUT{2};

// An editor request waiting for the child's answer.
struct PendingRequest {
  std::string method;                         // selects how the answers are merged
  lsp::RequestId editor_id;                   // the final answer goes out under it
  std::optional<ShadowLayout> layout;         // of the document, for mapping semantic tokens
  os::SteadyTime deadline;                    // forwarding time plus CHILD_REQUEST_TIMEOUT
  lsp::Json own_result;                       // the server's own result, null when none
  lsp::Json partial_result_token;             // the editor's "partialResultToken", null when none
  std::string child_id = {};                  // "marvolt-req-{n}", under which the child has it
  bool operator==(const PendingRequest&) const = default;
};

// A request of the child relayed to the editor.
struct ChildRequest {
  lsp::Json child_id;                 // exactly as the child gave it: number or text
  std::vector<std::string> sections;  // of a workspace/configuration request; else empty
  bool operator==(const ChildRequest&) const = default;
};

// Orders ids by length, then bytes: for ids that differ only in their decimal counter this is
// the order in which they were made, so draining the tables is deterministic.
struct IdOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};

// The outcome of forward_request: answer the editor now with `result`, or later.
struct Answer {
  lsp::Json result;
  bool operator==(const Answer&) const = default;
};
struct Deferred {
  bool operator==(const Deferred&) const = default;
};
using ForwardOutcome = std::variant<Answer, Deferred>;

// "marvolt-req-{n}" and "marvolt-c2e-{n}", n in decimal.
std::string forwarded_request_id(uint64_t n);
std::string relayed_request_id(uint64_t n);

// Hands {"id": "marvolt-req-{n}", "jsonrpc": "2.0", "method", "params"} to the child's writer,
// with n the incremented request counter, and records the PendingRequest under that id with the
// deadline CHILD_REQUEST_TIMEOUT from now (the writer leaves the request out when it is still
// waiting then: it has been answered without the child) and the params' "partialResultToken".
// Without a child, or when its writer has failed, nothing is recorded, the counter is unchanged
// without a child, and the answer is the own result. `params` are sent as given: the caller has
// already shifted the position.
ForwardOutcome forward_request(Multiplexer& mux, lsp::RequestId editor_id, std::string method, lsp::Json params,
                               lsp::Json own_result, std::optional<ShadowLayout> layout);

// The params for the editor of a child's "$/progress" notification that carries partial
// results of a forwarded request still waiting (its "/params/token" equals the request's
// partialResultToken): they must reach the editor before the request's answer. Locations of
// definition and references and the ranges of document highlights are moved back into the
// documents the child holds rewritten, as in the answer (merge_child_response); other values go
// as they are. None for any other message.
std::optional<lsp::Json> partial_result_params(const Multiplexer& mux, const lsp::Json& message,
                                               const IsRewrittenDocument& is_rewritten);

// Removes and returns the request recorded under `id`; none for an unknown or expired id.
std::optional<PendingRequest> take_pending(Multiplexer& mux, std::string_view id);

// Removes and returns every recorded request, in the order they were forwarded.
std::vector<PendingRequest> drain_pending(Multiplexer& mux);

// Removes and returns the requests whose deadline is at or before `now`, in the order they
// were forwarded.
std::vector<PendingRequest> take_expired_pending(Multiplexer& mux, os::SteadyTime now);

// The earliest deadline among the recorded requests; none when there are none.
std::optional<os::SteadyTime> earliest_pending_deadline(const Multiplexer& mux);

// The id under which the editor's request `editor_id` (a number or a text, as the editor wrote
// it) waits for the child; none when no forwarded request of the editor's waits under it.
std::optional<std::string> pending_id_of_editor_request(const Multiplexer& mux, const lsp::Json& editor_id);

// Sends the child "$/cancelRequest" for the forwarded request `child_id`, so that it stops
// working on an answer nobody will read (the request expired) or that the editor no longer wants.
// The child may still answer it, often with the error RequestCancelled. Nothing is sent without a
// child or once its writer has failed.
void cancel_at_child(Multiplexer& mux, std::string_view child_id);

// Records a relayed child request under "marvolt-c2e-{n}", n the incremented counter, and
// returns that id.
std::string register_child_request(Multiplexer& mux, lsp::Json child_id, std::vector<std::string> sections);

// Removes and returns the relayed request recorded under `id`; none for an unknown id.
std::optional<ChildRequest> take_child_request(Multiplexer& mux, std::string_view id);

// Answers a request of the child under its own id: "error" when an error is given (a result
// beside it is dropped), else "result" (null when none is given). Nothing is sent without a
// child or once its writer has failed.
void reply_to_child(Multiplexer& mux, lsp::Json child_id, std::optional<lsp::Json> result,
                    std::optional<lsp::Json> error);

}  // namespace marvolt::multiplex
