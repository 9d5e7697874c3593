/*
 * Checks cursor_offset, which turns a 1-based line and character into a byte offset through a line
 * index from python::build_line_index, and range_holds, which tests an offset against a range.
 */
#include "analyser/navigation/cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marvolt::navigation {
namespace {

std::optional<uint32_t> offset_of(std::string_view text, uint64_t line, uint64_t character) {
  const auto index = python::build_line_index(text);
  return cursor_offset(index, text, line, character);
}

TEST(CursorOffset, Table) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t line;
    uint64_t character;
    std::optional<uint32_t> want;
  };
  const std::vector<Case> cases = {
      {"empty text, first cursor", "", 1, 1, 0},
      {"empty text, line after the last is the end", "", 2, 1, 0},
      {"empty text, two lines past", "", 3, 1, std::nullopt},
      {"line zero", "abc", 0, 1, std::nullopt},
      {"character zero", "abc", 1, 0, std::nullopt},
      {"second line after CRLF", "a\r\nb", 2, 1, 3},
      {"second line after lone CR", "a\rb", 2, 1, 2},
      {"character counts bytes, not code points", "\xC3\xA9x", 1, 2, 1},
      {"byte-order mark is not skipped", "\xEF\xBB\xBFx", 1, 1, 0},
      {"beyond the line is not clamped", "ab\ncd", 1, 5, 4},
      {"past the end of the text", "ab", 1, 10, 9},
      {"line after last with a character", "ab\n", 3, 2, 4},
      {"largest offset that fits", "", 1, uint64_t{1} << 32, UINT32_MAX},
      {"offset beyond 32 bits", "", 1, (uint64_t{1} << 32) + 1, std::nullopt},
      {"absurd character never wraps", "ab\ncd", 2, UINT64_MAX, std::nullopt},
      {"absurd line", "ab", UINT64_MAX, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(offset_of(c.text, c.line, c.character), c.want);
  }
}

// A range {3, 6} holds both 3 and 6; 2 and 7 fall outside.
TEST(RangeHolds, InclusiveAtBothEnds) {
  EXPECT_TRUE(range_holds({3, 6}, 3));
  EXPECT_TRUE(range_holds({3, 6}, 6));
  EXPECT_FALSE(range_holds({3, 6}, 2));
  EXPECT_FALSE(range_holds({3, 6}, 7));
}

}  // namespace
}  // namespace marvolt::navigation
