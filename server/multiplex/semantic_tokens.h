// Semantic tokens of the child moved onto the document. The child colours its rewritten copy:
// the merged future-import header on line 0, the typing stub on lines 1 to 20, then the
// document. Stub tokens disappear, header tokens go to the document's first future-import line,
// and all others move up SHADOW_PREFIX_LINES lines, re-encoded in document order.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace marvolt::multiplex {

// The child's "textDocument/semanticTokens/full" result for the editor: the child's object with
// its "data" replaced, or null when the result is not an object with a "data" array. Only whole
// groups of five numbers count; a number that is not an integer in the signed 64-bit range
// counts as 0, and sums that would leave that range saturate. `future_import_line` is the
// document's first future-import line, none when it has none. Other members pass through.
nlohmann::json shift_semantic_tokens(nlohmann::json result, std::optional<uint32_t> future_import_line);

}  // namespace marvolt::multiplex
