// Parser of SQL select lists in a generic dialect: a text is a sequence of statements
// `SELECT [DISTINCT|ALL] item, ...` separated by ";". The analyser reads expression strings by
// wrapping them as "SELECT <expr>", so the select list is all this parser needs; FROM and every
// clause after it, subqueries, lambdas, named arguments and placeholders are refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/sql/tree.h"
#include "platform/text/byte_range.h"

namespace marvolt::sql {

// How many expressions one expression may be nested in (parentheses, brackets, function
// arguments, CASE, CAST and its type, unary operators, IN lists, windows). Deeper text is
// refused, so neither the parser nor a recursive reader of the tree can exhaust the stack.
inline constexpr uint32_t kMaxNestingDepth = 50;

enum class ParseErrorKind {
  UnexpectedToken,
  UnexpectedEnd,
  UnterminatedString,
  UnterminatedQuotedIdentifier,
  UnterminatedComment,
  UnknownCharacter,
  UnsupportedClause,  // FROM, WHERE, GROUP BY ... after the select list
  Subquery,
  Lambda,
  NamedArgument,
  Placeholder,
  DoubleColonCast,
  TooDeep,
  TooLarge,
};

// `range`: the offending bytes (empty at the end of the text for UnexpectedEnd). `token`: the offending token's source text for UnexpectedToken and
// UnsupportedClause, else empty.
struct ParseError {
  ParseErrorKind kind = ParseErrorKind::UnexpectedToken;
  text::ByteRange range;
  std::string token;
  bool operator==(const ParseError&) const = default;
};

// A short English description of the error.
std::string error_message(const ParseError& error);

using ParseResult = std::variant<SqlTree, ParseError>;

// Parses the whole text: statements separated by ";", with an optional ";" after the last
// one; an empty text (or one of blanks and comments) has no statement. Keywords ignore ASCII
// case. Never crashes on any input; a text of 4 GiB or more is TooLarge.
[[nodiscard]] ParseResult parse_sql(std::string_view text);

}  // namespace marvolt::sql
