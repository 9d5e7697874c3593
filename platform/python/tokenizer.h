// Tokenizer of Python source: turns a module's text into the token stream that the parser reads,
// with INDENT/DEDENT, implicit line joining, f-string and t-string pieces (PEP 701) and the
// first lexical error. Kept apart from the parser so the two can be tested on their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/byte_range.h"

namespace marvolt::python {

enum class TokenKind : uint8_t {
  EndMarker,
  Newline,  // end of a logical line; its range is the line break (empty at the end of the text)
  Indent,
  Dedent,
  Name,           // identifier, soft keywords (`match`, `case`, `type`, `_`) included
  Number,
  String,         // a whole str or bytes literal: prefix, quotes and body
  FStringStart,   // prefix and opening quote of an f-string or t-string
  FStringMiddle,  // literal text of an f-string or of a format spec, as written
  FStringEnd,     // closing quote of an f-string or t-string
  // Hard keywords.
  KwFalse, KwNone, KwTrue, KwAnd, KwAs, KwAssert, KwAsync, KwAwait, KwBreak, KwClass, KwContinue, KwDef,
  KwDel, KwElif, KwElse, KwExcept, KwFinally, KwFor, KwFrom, KwGlobal, KwIf, KwImport, KwIn, KwIs,
  KwLambda, KwNonlocal, KwNot, KwOr, KwPass, KwRaise, KwReturn, KwTry, KwWhile, KwWith, KwYield,
  // Operators and delimiters.
  LPar, RPar, LSqb, RSqb, LBrace, RBrace, Colon, Comma, Semi, Plus, Minus, Star, Slash, VBar, Amper,
  Less, Greater, Equal, Dot, Percent, EqEqual, NotEqual, LessEqual, GreaterEqual, Tilde, Circumflex,
  LeftShift, RightShift, DoubleStar, PlusEqual, MinusEqual, StarEqual, SlashEqual, PercentEqual,
  AmperEqual, VBarEqual, CircumflexEqual, LeftShiftEqual, RightShiftEqual, DoubleStarEqual,
  DoubleSlash, DoubleSlashEqual, At, AtEqual, RArrow, Ellipsis, ColonEqual, Exclamation,
  Error,  // a lexical error; the stream ends here (see Tokens::error_message)
};

struct Token {
  TokenKind kind = TokenKind::EndMarker;
  uint32_t start = 0;
  uint32_t end = 0;
  text::ByteRange range() const { return {start, end}; }
};

struct Tokens {
  std::vector<Token> tokens;   // always ends with EndMarker or Error
  std::string error_message;   // set when the last token is Error; the token's range is the
                               // offending text (empty at the end of the text for an unexpected end)
};

// Bracket nesting deeper than this is a lexical error (as in CPython's tokenizer).
inline constexpr uint32_t MAX_BRACKET_DEPTH = 200;
// Indentation deeper than this is a lexical error (as in CPython's tokenizer).
inline constexpr uint32_t MAX_INDENT_DEPTH = 100;

namespace detail {
class Lexer;
}  // namespace detail

// The tokens of a module read a batch at a time, so that a parser holds only the tokens it has
// not consumed yet rather than the whole stream (twelve bytes a token, about one token for every
// two bytes of dense code). Same tokens, errors and requirements as tokenize.
class TokenStream {
 public:
  explicit TokenStream(std::string_view text);
  // The tokens of the stretch `part` of `text` read as a module of its own (no BOM is skipped
  // unless it starts at 0; its end is the end of the text), with offsets into the whole of
  // `text`. Requires: part.start <= part.end <= text.size().
  TokenStream(std::string_view text, text::ByteRange part);
  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;
  ~TokenStream();

  // Appends the next `count` tokens to `out`, fewer when the stream ends with them. Returns false,
  // appending nothing, once the EndMarker or Error token has been read.
  bool read(std::vector<Token>& out, size_t count);
  // Set once the Error token has been read.
  const std::string& error_message() const;

 private:
  std::unique_ptr<detail::Lexer> lexer_;
};

// Tokenizes a whole module. Requires: text.size() < 4 GiB. A leading UTF-8 BOM is skipped
// (offsets still count it). Errors (invalid UTF-8, NUL, bad indentation, unterminated strings,
// invalid numbers or characters) end the stream with an Error token: tokens before it are valid.
Tokens tokenize(std::string_view text);

// The keyword's or operator's text ("def", "**="); empty for the other kinds.
std::string_view token_kind_text(TokenKind kind);

}  // namespace marvolt::python
