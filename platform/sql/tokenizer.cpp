/*
 * Turns SQL text into a flat vector of tokens that always ends with an End token, or into the
 * first lexical error found. A Lexer walks one byte position forward through the text. run
 * alternates between skipping blanks and comments and reading one token. next_token picks the
 * reader from the first byte: punctuation, quoted text, number or word. Some constructs are
 * refused here as errors rather than tokens: "->", "::", "=>", "?" and "$" or "@" before a name or
 * digit. Ranges are byte offsets into the text.
 */
#include "platform/sql/tokenizer.h"

#include <cassert>
#include <optional>

#include "platform/text/ascii.h"
#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace marvolt::sql {
namespace {

using text::is_ascii_alnum;
using text::is_ascii_alpha;
using text::is_ascii_digit;

// Digits cannot start a word, so "1abc" lexes as Number "1" followed by Word "abc".
bool is_word_start(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(c) || c == '_';
  return unicode::is_alphabetic(c) || unicode::is_xid_start(c);
}

bool is_word_part(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c) || c == '_';
  return unicode::is_alphabetic(c) || unicode::is_numeric(c) || unicode::is_xid_continue(c);
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text), size_(static_cast<uint32_t>(text.size())) {}

  // Each iteration must consume input; next_token either returns an error or advances pos_ by at
  // least one byte, and the assert checks this. The End token has an empty range at size_, which
  // is where an UnexpectedEnd error points.
  std::variant<std::vector<Token>, LexError> run() {
    std::vector<Token> tokens;
    while (true) {
      const uint32_t before = pos_;
      if (auto error = skip_blanks_and_comments()) return *error;
      if (pos_ >= size_) break;
      auto token = next_token();
      if (auto* error = std::get_if<LexError>(&token)) return *error;
      tokens.push_back(std::move(std::get<Token>(token)));
      assert(pos_ > before);
      (void)before;
    }
    tokens.push_back(Token{TokenKind::End, {size_, size_}, {}});
    return tokens;
  }

 private:
  // Returns '\0' past the end, so lookahead of one or two bytes needs no separate bounds check.
  char at(uint32_t i) const { return i < size_ ? text_[i] : '\0'; }

  // Returns an error for a comment that never ends.
  std::optional<LexError> skip_blanks_and_comments() {
    while (pos_ < size_) {
      const char c = text_[pos_];
      // The newline is left in place and skipped as a blank on the next pass; a line comment at
      // the very end of the text needs no newline.
      if (c == '-' && at(pos_ + 1) == '-') {
        while (pos_ < size_ && text_[pos_] != '\n') ++pos_;
        continue;
      }
      if (c == '/' && at(pos_ + 1) == '*') {
        const auto close = text_.find("*/", pos_ + 2);
        if (close == std::string_view::npos) return LexError{LexErrorKind::UnterminatedComment, {pos_, size_}};
        pos_ = static_cast<uint32_t>(close) + 2;
        continue;
      }
      // Non-ASCII bytes are decoded so that Unicode spaces such as U+00A0 count as blanks. Invalid
      // UTF-8 stops the skipping, and next_token then reports it as UnknownCharacter.
      if (static_cast<unsigned char>(c) < 0x80) {
        if (!unicode::is_white_space(static_cast<unsigned char>(c))) return std::nullopt;
        ++pos_;
        continue;
      }
      const auto d = unicode::decode_utf8(text_, pos_);
      if (!d.valid || !unicode::is_white_space(d.value)) return std::nullopt;
      pos_ += d.length;
    }
    return std::nullopt;
  }

  Token make(TokenKind kind, uint32_t length) {
    Token t{kind, {pos_, pos_ + length}, {}};
    pos_ += length;
    return t;
  }

  // Does not advance pos_, because lexing stops at the first error.
  std::variant<Token, LexError> error(LexErrorKind kind, uint32_t length) {
    return LexError{kind, {pos_, pos_ + length}};
  }

  // Requires pos_ < size_ with blanks already skipped. Two-byte operators are matched before their
  // one-byte prefixes.
  std::variant<Token, LexError> next_token() {
    const char c = text_[pos_];
    const char n = at(pos_ + 1);
    switch (c) {
      case '\'': return quoted('\'', TokenKind::String, LexErrorKind::UnterminatedString);
      case '"': return quoted('"', TokenKind::QuotedIdentifier, LexErrorKind::UnterminatedQuotedIdentifier);
      case '`': return quoted('`', TokenKind::BacktickIdentifier, LexErrorKind::UnterminatedQuotedIdentifier);
      case '(': return make(TokenKind::LParen, 1);
      case ')': return make(TokenKind::RParen, 1);
      case '[': return make(TokenKind::LBracket, 1);
      case ']': return make(TokenKind::RBracket, 1);
      case ',': return make(TokenKind::Comma, 1);
      case ';': return make(TokenKind::Semicolon, 1);
      case '*': return make(TokenKind::Star, 1);
      case '+': return make(TokenKind::Plus, 1);
      case '/': return make(TokenKind::Slash, 1);
      case '%': return make(TokenKind::Percent, 1);
      case '^': return make(TokenKind::Caret, 1);
      case '&': return make(TokenKind::Ampersand, 1);
      case '~': return make(TokenKind::Tilde, 1);
      case '-':
        if (n == '>') return error(LexErrorKind::Lambda, 2);
        return make(TokenKind::Minus, 1);
      case ':':
        if (n == ':') return error(LexErrorKind::DoubleColonCast, 2);
        return make(TokenKind::Colon, 1);
      case '=':
        if (n == '=') return make(TokenKind::DoubleEq, 2);
        if (n == '>') return error(LexErrorKind::NamedArgument, 2);
        return make(TokenKind::Eq, 1);
      case '<':
        // "<=>" is tested before "<=", so "a<=>b" gives one Spaceship token of length 3.
        if (n == '=' && at(pos_ + 2) == '>') return make(TokenKind::Spaceship, 3);
        if (n == '=') return make(TokenKind::LtEq, 2);
        if (n == '>') return make(TokenKind::NotEq, 2);
        return make(TokenKind::Lt, 1);
      case '>':
        if (n == '=') return make(TokenKind::GtEq, 2);
        return make(TokenKind::Gt, 1);
      case '!':
        if (n == '=') return make(TokenKind::NotEq, 2);
        return error(LexErrorKind::UnknownCharacter, 1);
      case '|':
        if (n == '|') return make(TokenKind::Concat, 2);
        return make(TokenKind::Pipe, 1);
      case '?': return error(LexErrorKind::Placeholder, 1);
      case '$':
      case '@':
        // "$1" or "@x" is reported as a placeholder, while a lone "$" or "@" is an unknown
        // character.
        if (starts_word_or_digit(pos_ + 1)) return error(LexErrorKind::Placeholder, 1);
        return error(LexErrorKind::UnknownCharacter, 1);
      case '.':
        // ".5" is a number, but "a.b" yields a Period between two words.
        if (is_ascii_digit(n)) return number();
        return make(TokenKind::Period, 1);
      default: break;
    }
    if (is_ascii_digit(c)) return number();
    const auto d = unicode::decode_utf8(text_, pos_);
    if (d.valid && is_word_start(d.value)) return word();
    return error(LexErrorKind::UnknownCharacter, d.length);
  }

  bool starts_word_or_digit(uint32_t i) const {
    if (i >= size_) return false;
    if (is_ascii_digit(text_[i])) return true;
    const auto d = unicode::decode_utf8(text_, i);
    return d.valid && is_word_start(d.value);
  }

  // The quote character doubled stands for itself; nothing else escapes.
  std::variant<Token, LexError> quoted(char quote, TokenKind kind, LexErrorKind unterminated) {
    // The range end is filled in only once the closing quote is found. t.text holds the content
    // without the surrounding quotes.
    Token t{kind, {pos_, 0}, {}};
    uint32_t i = pos_ + 1;
    while (true) {
      const auto close = text_.find(quote, i);
      if (close == std::string_view::npos) return LexError{unterminated, {pos_, size_}};
      t.text.append(text_.substr(i, close - i));
      // For 'it''s' the text gathers "it", then a quote for the doubled pair, then "s", giving
      // "it's".
      if (at(static_cast<uint32_t>(close) + 1) == quote) {
        t.text.push_back(quote);
        i = static_cast<uint32_t>(close) + 2;
        continue;
      }
      pos_ = static_cast<uint32_t>(close) + 1;
      t.range.end = pos_;
      return t;
    }
  }

  // digits [. digits] [e [+-] digits], or . digits [e [+-] digits].
  Token number() {
    uint32_t i = pos_;
    while (is_ascii_digit(at(i))) ++i;
    if (at(i) == '.') {
      ++i;
      while (is_ascii_digit(at(i))) ++i;
    }
    // The exponent is taken only if digits follow. "1e5" is one number, but "1e" lexes as Number
    // "1" then Word "e". "1." is a complete number.
    if (at(i) == 'e' || at(i) == 'E') {
      uint32_t j = i + 1;
      if (at(j) == '+' || at(j) == '-') ++j;
      if (is_ascii_digit(at(j))) {
        while (is_ascii_digit(at(j))) ++j;
        i = j;
      }
    }
    Token t = make(TokenKind::Number, i - pos_);
    // Number text is the raw source, not a converted value.
    t.text = std::string(text_.substr(t.range.start, t.range.end - t.range.start));
    return t;
  }

  Token word() {
    uint32_t i = pos_;
    while (i < size_) {
      if (static_cast<unsigned char>(text_[i]) < 0x80) {
        if (!is_word_part(static_cast<unsigned char>(text_[i]))) break;
        ++i;
        continue;
      }
      const auto d = unicode::decode_utf8(text_, i);
      // The word ends at the first code point that cannot continue a word, or at invalid UTF-8.
      // Word text keeps its original case.
      if (!d.valid || !is_word_part(d.value)) break;
      i += d.length;
    }
    Token t = make(TokenKind::Word, i - pos_);
    t.text = std::string(text_.substr(t.range.start, t.range.end - t.range.start));
    return t;
  }

  // A view: the text must outlive the Lexer. pos_ only moves forward.
  std::string_view text_;
  uint32_t size_;
  uint32_t pos_ = 0;
};

}  // namespace

std::variant<std::vector<Token>, LexError> tokenize(std::string_view text) {
  // Offsets are 32-bit, so callers must pass less than 4 GiB of text.
  assert(text.size() < (uint64_t{1} << 32));
  return Lexer(text).run();
}

}  // namespace marvolt::sql
