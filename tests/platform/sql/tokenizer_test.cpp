/*
 * Tests the SQL tokenizer by printing each result as one compact string and comparing it to an
 * expected string. render turns either a LexError or the token list into "kind@start..end[:text]"
 * pieces. k turns enum values into the same numbers, so expected strings are built from the enums
 * rather than hard-coded digits. One table of cases pins token kinds, byte ranges, unescaped text
 * and error kinds. A second test feeds every three-byte text over a small alphabet and checks only
 * that successful results are well formed.
 */
#include "platform/sql/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::sql {
namespace {

// "kind-number@start..end:text" per token, End included.
std::string render(std::string_view text) {
  // tokenize yields a variant. An error renders alone as its kind number and byte range, and no
  // tokens are shown for that text.
  const auto result = tokenize(text);
  if (const auto* error = std::get_if<LexError>(&result)) {
    return "error " + std::to_string(static_cast<int>(error->kind)) + "@" + std::to_string(error->range.start) + ".." +
           std::to_string(error->range.end);
  }
  std::string out;
  // The error alternative was handled above, so std::get here expects the token vector.
  for (const auto& t : std::get<std::vector<Token>>(result)) {
    if (!out.empty()) out += " ";
    out += std::to_string(static_cast<int>(t.kind)) + "@" + std::to_string(t.range.start) + ".." + std::to_string(t.range.end);
    // Tokens without text, such as operators and End, get no ":" suffix; End in "ab 12.5e-3"
    // renders as its number followed by "@10..10".
    if (!t.text.empty()) out += ":" + t.text;
  }
  return out;
}

// Overloads for both enums, so a case can build "error N@a..b" and token strings the same way.
std::string k(TokenKind kind) { return std::to_string(static_cast<int>(kind)); }
std::string k(LexErrorKind kind) { return std::to_string(static_cast<int>(kind)); }

TEST(SqlTokenizer, TokensAndRanges) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // Ranges are half-open byte offsets into the input. In "ab 12.5e-3" the number spans the seven
  // bytes 3..10 and End sits empty at 10..10. In "1e" the exponent has no digits, so the number
  // stops at 1 and "e" becomes a word. In "'a''b'" the range 0..6 covers the quotes while the text
  // has the doubling undone. "<=>" is taken as one token, not "<=" then ">". The nul case is built
  // with an explicit length of 2, because a plain literal would end at the nul.
  const Case cases[] = {
      {"empty", "", k(TokenKind::End) + "@0..0"},
      {"word and number", "ab 12.5e-3",
       k(TokenKind::Word) + "@0..2:ab " + k(TokenKind::Number) + "@3..10:12.5e-3 " + k(TokenKind::End) + "@10..10"},
      {"exponent needs digits", "1e",
       k(TokenKind::Number) + "@0..1:1 " + k(TokenKind::Word) + "@1..2:e " + k(TokenKind::End) + "@2..2"},
      {"leading period number", ".5", k(TokenKind::Number) + "@0..2:.5 " + k(TokenKind::End) + "@2..2"},
      {"period between names", "t.a",
       k(TokenKind::Word) + "@0..1:t " + k(TokenKind::Period) + "@1..2 " + k(TokenKind::Word) + "@2..3:a " +
           k(TokenKind::End) + "@3..3"},
      {"quoted forms undo doubling", "'a''b' \"c\"\"d\" `e``f`",
       k(TokenKind::String) + "@0..6:a'b " + k(TokenKind::QuotedIdentifier) + "@7..13:c\"d " +
           k(TokenKind::BacktickIdentifier) + "@14..20:e`f " + k(TokenKind::End) + "@20..20"},
      {"longest operators", "<=> <= <> < >= > != == = || |",
       k(TokenKind::Spaceship) + "@0..3 " + k(TokenKind::LtEq) + "@4..6 " + k(TokenKind::NotEq) + "@7..9 " +
           k(TokenKind::Lt) + "@10..11 " + k(TokenKind::GtEq) + "@12..14 " + k(TokenKind::Gt) + "@15..16 " +
           k(TokenKind::NotEq) + "@17..19 " + k(TokenKind::DoubleEq) + "@20..22 " + k(TokenKind::Eq) + "@23..24 " +
           k(TokenKind::Concat) + "@25..27 " + k(TokenKind::Pipe) + "@28..29 " + k(TokenKind::End) + "@29..29"},
      {"comments skipped", "a/* x */-- y\nb",
       k(TokenKind::Word) + "@0..1:a " + k(TokenKind::Word) + "@13..14:b " + k(TokenKind::End) + "@14..14"},
      {"multi-byte word", "\xC3\xA9t\xC3\xA9_1", k(TokenKind::Word) + "@0..7:\xC3\xA9t\xC3\xA9_1 " + k(TokenKind::End) + "@7..7"},
      {"colon", "a:b",
       k(TokenKind::Word) + "@0..1:a " + k(TokenKind::Colon) + "@1..2 " + k(TokenKind::Word) + "@2..3:b " +
           k(TokenKind::End) + "@3..3"},
      {"lambda arrow", "x -> 1", "error " + k(LexErrorKind::Lambda) + "@2..4"},
      {"named argument arrow", "x => 1", "error " + k(LexErrorKind::NamedArgument) + "@2..4"},
      {"double colon", "x::int", "error " + k(LexErrorKind::DoubleColonCast) + "@1..3"},
      {"question mark", "?", "error " + k(LexErrorKind::Placeholder) + "@0..1"},
      {"lone dollar", "$ ", "error " + k(LexErrorKind::UnknownCharacter) + "@0..1"},
      {"unterminated string", "a 'b", "error " + k(LexErrorKind::UnterminatedString) + "@2..4"},
      {"unterminated comment", "/* a", "error " + k(LexErrorKind::UnterminatedComment) + "@0..4"},
      {"truncated utf-8", "\xC3", "error " + k(LexErrorKind::UnknownCharacter) + "@0..1"},
      {"nul byte", std::string("a\0", 2), "error " + k(LexErrorKind::UnknownCharacter) + "@1..2"},
  };
  for (const auto& c : cases) {
    // Tags any failure below with the case name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.text), c.want);
  }
}

// The alphabet has 20 bytes, so 8000 three-byte texts are tried, including quotes, comment starts,
// operator prefixes and stray UTF-8 bytes. Errors are accepted; only token results are checked.
TEST(SqlTokenizer, EveryByteSequenceEndsOrFails) {
  // Any short text of these bytes tokenizes without hanging or reading out of bounds.
  const std::string alphabet = "a1'\"`-/*.:<=>!|\xC3\xA9\xFF \n";
  for (char a : alphabet) {
    for (char b : alphabet) {
      for (char c : alphabet) {
        const std::string text{a, b, c};
        const auto result = tokenize(text);
        if (const auto* tokens = std::get_if<std::vector<Token>>(&result)) {
          // A successful result always ends with an End token, so it is never empty.
          ASSERT_FALSE(tokens->empty());
          EXPECT_EQ(tokens->back().kind, TokenKind::End);
          // No range may run past the text; End itself ends exactly at text.size().
          for (const auto& t : *tokens) EXPECT_LE(t.range.end, text.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace marvolt::sql
