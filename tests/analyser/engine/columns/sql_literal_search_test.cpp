/*
 * Tests index_quoted_literals and find_quoted_literal against scanned, a direct search of the
 * text. The comparison runs on fixed cases, on series of searches over one index, and on random
 * texts. An index is built once per text and then queried with a literal and a start offset. The
 * answer must not depend on earlier queries, including ones that started further on.
 */
#include "analyser/engine/columns/sql_literal_search.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/unicode/utf8.h"

namespace marvolt::engine {
namespace {

// The search as a scan of the text from `from` would make it.
std::optional<size_t> scanned(std::string_view text, std::string_view literal, size_t from) {
  // A start one past the last byte is allowed and simply finds nothing; anything further is
  // rejected outright.
  if (from > text.size()) return std::nullopt;
  // A start on a UTF-8 continuation byte falls inside a character. In "inside a character", é
  // fills bytes 0 and 1, so a start of 1 finds nothing.
  if (from < text.size() && unicode::is_continuation_byte(text[from])) return std::nullopt;
  // Single quotes are tried over the whole rest of the text before double quotes. So a later
  // single-quoted match beats an earlier double-quoted one: 15 rather than 4 in one of the cases
  // below.
  for (const char quote : {'\'', '"'}) {
    // No unescaping is done. 'it''s' does not match it's, and the empty literal matches the
    // doubled quote at offset 7.
    const std::string quoted = std::string(1, quote) + std::string(literal) + std::string(1, quote);
    const size_t found = text.find(quoted, from);
    if (found != std::string_view::npos) return found;
  }
  return std::nullopt;
}

TEST(FindQuotedLiteral, OneSearch) {
  struct Case {
    const char* name;
    std::string text;
    const char* literal;
    size_t from;
    std::optional<size_t> want;
  };
  // In "after a multi-byte literal", the quoted é fills bytes 4 to 7, so a start of 8 skips it and
  // finds the second one at 16.
  const Case cases[] = {
      {"first", "a = 'x' OR b = 'x'", "x", 0, 4},
      {"moved on past the first", "a = 'x' OR b = 'x'", "x", 7, 15},
      {"past both", "a = 'x' OR b = 'x'", "x", 16, std::nullopt},
      {"double quotes", "a = \"x\"", "x", 0, 4},
      {"single quotes before double quotes", "a = \"x\" OR b = 'x'", "x", 0, 15},
      {"not quoted", "a = x", "x", 0, std::nullopt},
      {"doubled quote inside", "a = 'it''s'", "it's", 0, std::nullopt},
      {"a quote inside, as written", "a = 'it's'", "it's", 0, 4},
      {"the tail of a doubled quote", "a = 'it''s'", "", 0, 7},
      {"empty literal", "a = '' OR b = 'y'", "", 0, 4},
      {"across two literals", "a = 'x' OR b = 'y'", "x' OR b = 'y", 0, 4},
      {"case-sensitive", "a = 'X'", "x", 0, std::nullopt},
      {"no word boundaries", "a = 'xx'", "x", 0, std::nullopt},
      {"at the end of the text", "a = 'x'", "x", 7, std::nullopt},
      {"beyond the end", "a = 'x'", "x", 8, std::nullopt},
      {"inside a character", "é = 'x'", "x", 1, std::nullopt},
      {"after a multi-byte literal", "a = 'é' OR b = 'é'", "é", 8, 16},
      {"no quotes at all", "a = b", "", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto index = index_quoted_literals(c.text);
    EXPECT_EQ(find_quoted_literal(index, c.literal, c.from), c.want);
    // The reference search is held to the same table, so the later tests compare two searches
    // already shown to agree here.
    EXPECT_EQ(scanned(c.text, c.literal, c.from), c.want);
  }
}

// A series of searches on one index, as the enum checks make them (each from past the last
// match), and searches that go back: every answer is the scan's.
TEST(FindQuotedLiteral, SeriesOfSearchesAnswerAsTheScan) {
  struct Search {
    const char* literal;
    size_t from;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Search> searches;
  };
  // Starts mimic moving past the last match: 'x' found at 4 is three bytes with its quotes, so the
  // next search begins at 7.
  const Case cases[] = {
      {"repeated literal", "s = 'x' OR s = 'y' OR s = 'x'", {{"x", 0}, {"y", 7}, {"x", 18}, {"x", 29}, {"x", 30}}},
      {"not found as written, repeated",
       "s = 'it''s' OR s = 'it''s' OR s = 'its'",
       {{"it's", 0}, {"it's", 0}, {"it's", 11}, {"its", 0}, {"its", 27}}},
      {"back to an earlier start", "s = 'x' OR s = 'x'", {{"x", 8}, {"x", 0}, {"x", 5}, {"x", 16}, {"x", 4}}},
      {"single then double quotes", "s = \"x\" OR s = 'x' OR s = \"x\"", {{"x", 0}, {"x", 16}, {"x", 27}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto index = index_quoted_literals(c.text);
    for (const auto& search : c.searches) {
      SCOPED_TRACE(std::string(search.literal) + " from " + std::to_string(search.from));
      EXPECT_EQ(find_quoted_literal(index, search.literal, search.from), scanned(c.text, search.literal, search.from));
    }
  }
}

// Random texts over a small alphabet rich in quotes, random literals (parts of the text and
// made-up ones), starts mostly increasing with some going back.
TEST(FindQuotedLiteral, RandomTextsAnswerAsTheScan) {
  // The fixed seed gives every run the same texts, so a failure reproduces.
  std::mt19937 random(33);
  // The single quote and the blank each appear twice, doubling their odds.
  const std::string alphabet = "ab''\"  ";
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Lengths run from 0 to 59, so empty texts are included.
    const size_t length = pick(60);
    for (size_t i = 0; i < length; ++i) text += alphabet[pick(alphabet.size())];
    auto index = index_quoted_literals(text);
    size_t from = 0;
    for (int k = 0; k < 40; ++k) {
      std::string literal;
      // About half the literals are substrings of up to five bytes, which makes matches likely.
      // The rest are zero to three random characters.
      if (pick(2) == 0 && !text.empty()) {
        const size_t start = pick(text.size());
        literal = text.substr(start, pick(6));
      } else {
        for (size_t i = pick(4); i > 0; --i) literal += alphabet[pick(alphabet.size())];
      }
      // One start in five jumps anywhere from 0 to the text size plus one, which covers going back
      // and starting past the end. Otherwise the start moves on by 0 to 3.
      from = pick(5) == 0 ? pick(text.size() + 2) : from + pick(4);
      SCOPED_TRACE("text <" + text + "> literal <" + literal + "> from " + std::to_string(from));
      // ASSERT ends the whole test at the first mismatch, so the trace names exactly the failing
      // text, literal and start.
      ASSERT_EQ(find_quoted_literal(index, literal, from), scanned(text, literal, from));
    }
  }
}

}  // namespace
}  // namespace marvolt::engine
