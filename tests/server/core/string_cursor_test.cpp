/*
 * Checks cursor_in_string_literal against a table of short Python-like texts and zero-based
 * line/character positions. Each case states whether that position must count as inside a plain
 * string literal.
 */
#include "server/core/string_cursor.h"

#include <gtest/gtest.h>

namespace marvolt::core {
namespace {

TEST(CursorInStringLiteral, Cases) {
  struct Case {
    const char* name;
    const char* text;
    uint32_t line;
    uint32_t character;
    bool want;
  };
  // In "df[\"ab\"]" the quotes sit at characters 3 and 6, so 4 through 6 count as inside and 3 and
  // 7 do not. Character counts are in UTF-16 units, so the two-byte letter in the non-ASCII case
  // counts as one and character 5 falls after the opening quote.
  const Case cases[] = {
      {"right after the opening quote", "df[\"ab\"]", 0, 4, true},
      {"right before the closing quote", "df[\"ab\"]", 0, 6, true},
      {"before the opening quote", "df[\"ab\"]", 0, 3, false},
      {"after the closing quote", "df[\"ab\"]", 0, 7, false},
      {"an empty literal", "df[\"\"]", 0, 4, true},
      {"between prefix and quote", "df[r'ab']", 0, 4, false},
      {"inside a raw literal", "df[r'ab']", 0, 5, true},
      {"the second literal of a line", "x = \"a\" + \"b\"", 0, 11, true},
      {"an f-string is no plain literal", "x = f\"a{b}\"", 0, 6, false},
      {"a comment", "x = 1  # \"a\"", 0, 10, false},
      {"an unterminated literal", "df[\"ab", 0, 5, false},
      {"a later line, indented", "def f(df):\n    return df[\"ab\"]\n", 1, 15, true},
      {"a line inside brackets opened before", "df[[\n    \"a\",\n]]\n", 1, 5, true},
      {"a triple-quoted text opened on an earlier line", "x = \"\"\"a\nb c\n\"\"\"\n", 1, 1, false},
      {"a line past its end clamps to its end", "x = \"a\"", 0, 100, false},
      {"a line past the text", "x = \"a\"", 9, 0, false},
      {"UTF-16 characters after a non-ASCII letter", "\xC3\xA9 = \"ab\"", 0, 5, true},
      {"lines ending in CRLF", "x = 1\r\ny = \"ab\"\r\n", 1, 5, true},
  };
  for (const auto& c : cases) {
    // Failure messages name the case, since all cases share one test.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cursor_in_string_literal(c.text, protocol::Position{c.line, c.character}), c.want);
  }
}

}  // namespace
}  // namespace marvolt::core
