// Semantic tokens of the child moved onto the document. The child colours its rewritten copy:
// the merged future-import header on line 0, the typing stub on lines 1 to 20, then the
// document. Stub tokens disappear, header tokens go to the places in the document the header's
// words and names came from, and all others move up SHADOW_PREFIX_LINES lines, re-encoded in
// document order. No token is left pointing past the end of its line.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "server/multiplex/shadow_text.h"

namespace marvolt::multiplex {

// The child's "textDocument/semanticTokens/full" result for the editor: the child's object with
// its "data" replaced, or null when the result is not an object with a "data" array. Only whole
// groups of five numbers count; a number that is not an integer in the signed 64-bit range
// counts as 0, and sums that would leave that range saturate. `layout` is shadow_layout of the
// document's text as the child had it, none when the server did not hold the document:
// - a header token that lies within one piece of `layout.header` moves to that piece's line and
//   character (a name's token to the name's own future-import line); any other header token,
//   and every header token without a layout, is dropped;
// - with a layout, a token that does not lie within its document line (a negative start or
//   length, an end past the line's length, a line past the last) is dropped.
// Other members of the result pass through.
nlohmann::json shift_semantic_tokens(nlohmann::json result, const std::optional<ShadowLayout>& layout);

}  // namespace marvolt::multiplex
