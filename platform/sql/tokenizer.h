// Tokens of the generic SQL dialect: words, identifiers in double quotes or backticks, strings in
// single quotes, numbers and operators, with `--` and `/* */` comments skipped. Forms the dialect
// refuses outright (lambda arrows, named-argument arrows, `::` casts, placeholders) are refused
// here, where they are seen first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/text/byte_range.h"

namespace marvolt::sql {

enum class TokenKind {
  Word,                // unquoted identifier or keyword
  QuotedIdentifier,    // "name"
  BacktickIdentifier,  // `name`
  String,              // 'text'
  Number,
  LParen,
  RParen,
  LBracket,
  RBracket,
  Comma,
  Semicolon,
  Period,
  Colon,
  Star,
  Plus,
  Minus,
  Slash,
  Percent,
  Eq,         // =
  DoubleEq,   // ==
  NotEq,      // != or <>
  Lt,
  LtEq,
  Gt,
  GtEq,
  Spaceship,  // <=>
  Pipe,       // |
  Caret,      // ^
  Ampersand,  // &
  Concat,     // ||
  Tilde,      // ~
  End,        // after the last token; an empty range at the text size
};

// `text`: for strings and quoted identifiers the value between the quotes with doubled quote
// characters undone; for words and numbers the source slice; empty otherwise.
// `range`: the token's bytes in the text, quotes included.
struct Token {
  TokenKind kind = TokenKind::End;
  text::ByteRange range;
  std::string text;
  bool operator==(const Token&) const = default;
};

enum class LexErrorKind {
  UnterminatedString,
  UnterminatedQuotedIdentifier,
  UnterminatedComment,
  UnknownCharacter,
  Lambda,             // ->
  NamedArgument,      // =>
  DoubleColonCast,    // ::
  Placeholder,        // ?, $1, @name
};

// `range`: the offending bytes (for unterminated forms, from the opening quote or comment
// marker to the end of the text).
struct LexError {
  LexErrorKind kind = LexErrorKind::UnknownCharacter;
  text::ByteRange range;
  bool operator==(const LexError&) const = default;
};

// The tokens of the text, ending with one End token, or the first error.
// Requires: text.size() < 4 GiB.
[[nodiscard]] std::variant<std::vector<Token>, LexError> tokenize(std::string_view text);

}  // namespace marvolt::sql
