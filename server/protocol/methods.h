// The editor requests the server serves, one row each: the method's name, the server's own part,
// whether the request goes on to the child, how the child's answer is merged, and the
// capabilities the row declares. The dispatcher, the merge, the capabilities sent at start-up and
// the tests read these rows; nothing else names a request. It sits here, under both the loop
// (core/) and the child's side (multiplex/), so that each may read it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace marvolt::protocol {

// The server's own request: resets the project state so the next analysis rescans.
inline constexpr std::string_view REFRESH_SNAPSHOT_METHOD = "marvolt/refreshSnapshot";

// The server's own part of a request, computed by the dispatcher before anything is forwarded;
// one handler each.
enum class OwnPart : uint8_t {
  None,  // the own result is null
  Hover,
  Completion,
  Definition,
  References,
  Rename,
  PrepareRename,
  DocumentSymbol,
  CodeAction,
  RefreshSnapshot,
};

// What becomes of a request.
enum class Road : uint8_t {
  OwnThenChild,  // own answer computed now, merged with the child's later
  ChildOnly,     // forwarded with a null own answer
  AtOnce,        // answered now without the child
};

// How the child's answer to a forwarded request and the own result become the editor's answer.
enum class Merge : uint8_t {
  OwnOnly,         // never forwarded: the own result as it is
  Hover,           // both texts, the own first
  Completion,      // the own items first, then the child's moved back
  Locations,       // the own locations, then the child's moved back, without duplicates
  Rename,          // the own edit when there is one, else the child's moved back
  PrepareRename,   // the own range when there is one, else the child's moved back
  Signatures,      // the child's signatures, less those naming the typing stub's own helpers
  Highlights,      // the child's ranges moved back
  SemanticTokens,  // the child's tokens mapped by the document's layout taken at forwarding
};

// What the row takes over of the child's capabilities at start-up, under its capability key,
// when the own capabilities lack that key.
enum class ChildCapability : uint8_t {
  None,          // nothing
  Verbatim,      // the child's value when present and not null
  TokensLegend,  // {"legend": the child's legend, "full": true} when the child declares a legend
};

struct MethodRow {
  std::string_view method;          // exact, case-sensitive
  OwnPart own;
  Road road;
  Merge merge;
  std::string_view capability;      // its key in the capabilities; empty for none
  std::string_view own_capability;  // its value in the own capabilities as JSON text; empty for none
  ChildCapability child_capability;
};

// Every row, in the table's order.
std::span<const MethodRow> method_table();

// The row of a method by exact, case-sensitive equality of the whole method text; null for a
// method the table does not know (the editor is answered with METHOD_NOT_FOUND).
const MethodRow* find_method(std::string_view method);

}  // namespace marvolt::protocol
