/*
 * Checks the four word classes from the SQL keyword module on a single table, then checks
 * is_keyword directly. The table shows that the classes overlap. Clause words are also reserved,
 * and keyword functions are reserved too. Interval units, DATE, TIMESTAMP and INTERVAL are not
 * reserved at all. Matching ignores letter case.
 */
#include "platform/sql/keywords.h"

#include <gtest/gtest.h>

namespace marvolt::sql {
namespace {

TEST(SqlKeywords, Classification) {
  struct Case {
    const char* word;
    bool reserved;
    bool clause;
    bool keyword_function;
    bool interval_unit;
  };
  // A near-miss spelling and the empty string must match no class. "left" and "by" are
  // deliberately unreserved.
  const Case cases[] = {
      {"select", true, false, false, false},   {"FROM", true, true, false, false},
      {"Where", true, true, false, false},     {"group", true, true, false, false},
      {"and", true, false, false, false},      {"RLIKE", true, false, false, false},
      {"div", true, false, false, false},      {"try_cast", true, false, false, false},
      {"current_date", true, false, true, false}, {"LocalTimestamp", true, false, true, false},
      {"date", false, false, false, false},    {"timestamp", false, false, false, false},
      {"interval", false, false, false, false}, {"day", false, false, false, true},
      {"Hours", false, false, false, true},    {"amount", false, false, false, false},
      {"left", false, false, false, false},    {"by", false, false, false, false},
      {"selec", false, false, false, false},   {"", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(is_reserved_word(c.word), c.reserved);
    EXPECT_EQ(is_clause_word(c.word), c.clause);
    EXPECT_EQ(is_keyword_function(c.word), c.keyword_function);
    EXPECT_EQ(is_interval_unit(c.word), c.interval_unit);
  }
  // Comparison folds ASCII case, so any mix of upper and lower letters matches.
  EXPECT_TRUE(is_keyword("sElEcT", "SELECT"));
  // A multi-byte sequence in place of a letter must never fold onto the keyword's ASCII letters.
  EXPECT_FALSE(is_keyword("s\xC3\xA9lect", "SELECT"));
}

}  // namespace
}  // namespace marvolt::sql
