/*
 * Checks how semantic tokens from the child are moved onto the document the editor holds. The data
 * is LSP's flat run of five-integer groups, with line and start given as deltas from the previous
 * token. Tokens in the 21-line stub vanish, except that those on the stub's first line, its merged
 * from __future__ header, go to the document's own future-import lines when its text is known.
 * Surviving tokens are re-sorted by position and re-encoded as deltas, and with a layout each must
 * fit within its line, counted in UTF-16 units.
 */
#include "server/multiplex/semantic_tokens.h"

#include <gtest/gtest.h>

namespace marvolt::multiplex {
namespace semantic_tokens_test {
namespace {

using nlohmann::json;

// Unlike the merge tests' helper, this parse throws on bad text, which gtest reports as a failure
// of the whole test.
json parse(const char* text) { return json::parse(text); }

// The layout of a document the server held, or none (nullptr) for one it did not.
std::optional<ShadowLayout> layout_of(const char* text) {
  // No layout means no known lines or future imports, so header tokens have nowhere to go and are
  // dropped.
  if (text == nullptr) return std::nullopt;
  return shadow_layout(text);
}

TEST(ShiftSemanticTokens, MovesTokensOntoTheDocument) {
  struct Case {
    const char* name;
    const char* result;
    const char* text;  // the document as the child had it; null when the server did not hold it
    const char* want;
  };
  const char* future_at_3 = "abcd\n\n\nfrom __future__ import annotations\n\nxyz\n";
  const char* future_at_9 = "\n\n\n\n\n\n\n\n\nfrom __future__ import annotations\n";
  const Case cases[] = {
      {"null", "null", nullptr, "null"},
      {"no data", R"({"resultId": "1"})", nullptr, "null"},
      {"data not an array", R"({"data": {}})", nullptr, "null"},
      {"stub tokens vanish", R"({"data": [1, 0, 4, 1, 0, 5, 2, 3, 1, 0]})", nullptr, R"({"data": []})"},
      {"first document line", R"({"data": [21, 4, 3, 1, 0]})", nullptr, R"({"data": [0, 4, 3, 1, 0]})"},
      {"two tokens on one line", R"({"data": [30, 2, 3, 1, 0, 0, 6, 2, 5, 1]})", nullptr,
       R"({"data": [9, 2, 3, 1, 0, 0, 6, 2, 5, 1]})"},
      {"header token to future line 0", R"({"data": [0, 23, 11, 1, 0]})", "from __future__ import annotations\n",
       R"({"data": [0, 23, 11, 1, 0]})"},
      {"header token without the document dropped", R"({"data": [0, 23, 11, 1, 0]})", nullptr, R"({"data": []})"},
      {"header token without future import dropped", R"({"data": [0, 23, 11, 1, 0]})", "x = 1\n", R"({"data": []})"},
      {"header token sorted among document tokens", R"({"data": [0, 23, 11, 1, 0, 21, 0, 4, 2, 0, 5, 1, 2, 3, 0]})",
       future_at_3, R"({"data": [0, 0, 4, 2, 0, 3, 23, 11, 1, 0, 2, 1, 2, 3, 0]})"},
      {"a partial group is ignored", R"({"data": [21, 0, 1, 0, 0, 1, 0, 1, 0, 0, 9]})", nullptr,
       R"({"data": [0, 0, 1, 0, 0, 1, 0, 1, 0, 0]})"},
      {"other members pass through", R"({"resultId": "7", "data": [22, 1, 1, 0, 0]})", nullptr,
       R"({"resultId": "7", "data": [1, 1, 1, 0, 0]})"},
      {"non-integers count as zero", R"({"data": [21, "x", 1.5, null, 18446744073709551615]})", nullptr,
       R"({"data": [0, 0, 0, 0, 0]})"},
      {"negative delta goes before the prefix and is dropped", R"({"data": [22, 0, 1, 0, 0, -30, 0, 1, 0, 0]})",
       nullptr, R"({"data": [1, 0, 1, 0, 0]})"},
      {"same position keeps the child's order", R"({"data": [25, 3, 1, 7, 0, 0, 0, 2, 8, 0]})", nullptr,
       R"({"data": [4, 3, 1, 7, 0, 0, 0, 2, 8, 0]})"},
      {"header token after a document token on its line", R"({"data": [0, 23, 1, 0, 0, 30, 2, 1, 1, 0]})",
       future_at_9, R"({"data": [9, 2, 1, 1, 0, 0, 21, 1, 0, 0]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json got = shift_semantic_tokens(parse(c.result), layout_of(c.text));
    EXPECT_EQ(got, parse(c.want)) << got.dump();
  }
}

// The merged header names what several lines import; each name's token belongs on the line
// that imports it, and no token may reach past the end of its line.
TEST(ShiftSemanticTokens, HeaderTokensGoToTheirOwnFutureImportLines) {
  struct Case {
    const char* name;
    const char* text;
    const char* result;
    const char* want;
  };
  const char* two_lines = "from __future__ import annotations\nfrom __future__ import division\n";
  // With annotations at 23-34 and division at 36-44, a token 38-41 inside division lands at 1:25,
  // while 33-37 crosses the separator and 40-48 runs past 44, so both are dropped.
  const Case cases[] = {
      // Header "from __future__ import annotations, division": division at 36, past line 0's 34.
      {"each name on its own line", two_lines,
       R"({"data": [0, 5, 10, 0, 0, 0, 18, 11, 1, 0, 0, 13, 8, 1, 0]})",
       R"({"data": [0, 5, 10, 0, 0, 0, 18, 11, 1, 0, 1, 23, 8, 1, 0]})"},
      {"the module name goes to the first line, after its indentation",
       "if x:\n    from __future__ import (annotations)\n", R"({"data": [0, 5, 10, 0, 0, 0, 18, 11, 1, 0]})",
       R"({"data": [1, 9, 10, 0, 0, 0, 19, 11, 1, 0]})"},
      {"a name imported twice goes to its first line",
       "from __future__ import annotations\nfrom __future__ import division, annotations\n",
       R"({"data": [0, 23, 11, 1, 0, 0, 13, 8, 1, 0]})", R"({"data": [0, 23, 11, 1, 0, 1, 23, 8, 1, 0]})"},
      {"characters count UTF-16 units",
       "from __future__ import annotations\nfrom __future__ import braces  # \xF0\x9F\x98\x80, division\n",
       R"({"data": [0, 50, 8, 1, 0]})", R"({"data": [1, 37, 8, 1, 0]})"},
      {"part of a name stays within the name", two_lines, R"({"data": [0, 38, 3, 1, 0]})",
       R"({"data": [1, 25, 3, 1, 0]})"},
      {"a token over a separator is dropped", two_lines, R"({"data": [0, 33, 4, 1, 0]})", R"({"data": []})"},
      {"a token past the header's end is dropped", two_lines, R"({"data": [0, 40, 8, 1, 0]})", R"({"data": []})"},
      {"a header without names holds nothing", "from __future__ import\n", R"({"data": [0, 5, 10, 0, 0]})",
       R"({"data": []})"},
      {"a document token past its line's end is dropped", "ab\ncd\n",
       R"({"data": [21, 0, 2, 1, 0, 0, 1, 2, 1, 0, 1, 2, 0, 1, 0]})", R"({"data": [0, 0, 2, 1, 0, 1, 2, 0, 1, 0]})"},
      {"a token on a line past the last is dropped", "ab\n", R"({"data": [21, 0, 1, 1, 0, 1, 0, 1, 1, 0]})",
       R"({"data": [0, 0, 1, 1, 0]})"},
      {"a negative start or length is dropped", "abc\n", R"({"data": [21, -1, 1, 1, 0, 0, 2, -1, 1, 0]})",
       R"({"data": []})"},
      {"line lengths count UTF-16 units", "\xC3\xA9\xF0\x9F\x98\x80\n",
       R"({"data": [21, 0, 3, 1, 0, 0, 1, 3, 1, 0]})", R"({"data": [0, 0, 3, 1, 0]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With "    from __future__ import (annotations)" the indent adds 4 and the parenthesis 1, so
    // the module goes to 1:9 and annotations to 1:28, delta 19. The line "é😀" is 1 + 2 = 3 UTF-16
    // units though 6 UTF-8 bytes, so a token 0-3 fits and 1-4 is dropped; the emoji before
    // division likewise counts twice, putting it at 37.
    const json got = shift_semantic_tokens(parse(c.result), shadow_layout(c.text));
    EXPECT_EQ(got, parse(c.want)) << got.dump();
  }
}

// Two deltas of INT64_MAX would overflow a signed sum; the position saturates instead, and with no
// layout to bound lines both tokens stay.
TEST(ShiftSemanticTokens, HugeDeltasSaturateInsteadOfOverflowing) {
  const json result = parse(R"({"data": [9223372036854775807, 0, 1, 0, 0, 9223372036854775807, 0, 1, 0, 0]})");
  const json got = shift_semantic_tokens(result, std::nullopt);
  EXPECT_EQ(got["data"].size(), 10u);
}

}  // namespace
}  // namespace semantic_tokens_test
}  // namespace marvolt::multiplex
