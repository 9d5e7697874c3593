/*
 * Turns Python source, or a byte range of it, into tokens on demand: TokenStream owns a Lexer that
 * appends up to a requested number of tokens per read call and keeps its position, bracket stack,
 * indentation stacks and f-string modes between calls. The first read checks the range for NUL
 * bytes and invalid UTF-8; after that each step scans literal f-string text when the bracket stack
 * sits at the innermost string's level, reads indentation at the start of a logical line, or reads
 * one ordinary token. A failure emits one Error token and stops the lexer, and the end of text
 * emits the closing NEWLINE, DEDENT and EndMarker tokens. tokenize drains a whole text at once.
 */
#include "platform/python/tokenizer.h"

#include <array>
#include <cassert>
#include <cstring>

#include "platform/text/ascii.h"
#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace marvolt::python {

namespace {

// A tab moves the column to the next multiple of 8: column 3 followed by a tab gives 8.
constexpr uint32_t TAB_SIZE = 8;

using text::is_ascii_alpha;
using text::is_ascii_digit;

bool is_ascii_ident_start(char c) { return is_ascii_alpha(c) || c == '_'; }
bool is_ascii_ident_continue(char c) { return is_ascii_ident_start(c) || is_ascii_digit(c); }
// True for every byte of a multibyte UTF-8 sequence, lead or continuation.
bool is_non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }
// The digit classes of number literals, in the shape `digits` takes.
bool is_decimal_digit(char c) { return is_ascii_digit(c); }

struct KeywordEntry {
  std::string_view text;
  TokenKind kind;
};

// The 35 keywords, searched linearly by keyword_or_name after its quick length and first-letter
// tests.
constexpr std::array<KeywordEntry, 35> KEYWORDS = {{
    {"False", TokenKind::KwFalse},     {"None", TokenKind::KwNone},       {"True", TokenKind::KwTrue},
    {"and", TokenKind::KwAnd},         {"as", TokenKind::KwAs},           {"assert", TokenKind::KwAssert},
    {"async", TokenKind::KwAsync},     {"await", TokenKind::KwAwait},     {"break", TokenKind::KwBreak},
    {"class", TokenKind::KwClass},     {"continue", TokenKind::KwContinue}, {"def", TokenKind::KwDef},
    {"del", TokenKind::KwDel},         {"elif", TokenKind::KwElif},       {"else", TokenKind::KwElse},
    {"except", TokenKind::KwExcept},   {"finally", TokenKind::KwFinally}, {"for", TokenKind::KwFor},
    {"from", TokenKind::KwFrom},       {"global", TokenKind::KwGlobal},   {"if", TokenKind::KwIf},
    {"import", TokenKind::KwImport},   {"in", TokenKind::KwIn},           {"is", TokenKind::KwIs},
    {"lambda", TokenKind::KwLambda},   {"nonlocal", TokenKind::KwNonlocal}, {"not", TokenKind::KwNot},
    {"or", TokenKind::KwOr},           {"pass", TokenKind::KwPass},       {"raise", TokenKind::KwRaise},
    {"return", TokenKind::KwReturn},   {"try", TokenKind::KwTry},         {"while", TokenKind::KwWhile},
    {"with", TokenKind::KwWith},       {"yield", TokenKind::KwYield},
}};

TokenKind keyword_or_name(std::string_view word) {
  // Every keyword is 2 to 8 ASCII bytes and starts with a letter among these.
  if (word.size() < 2 || word.size() > 8) return TokenKind::Name;
  const char first = word[0];
  // `F` (False) is the lowest and `y` (yield) the highest first letter of any keyword, so words
  // like `Abc` or `zip` skip the table.
  if (first < 'F' || first > 'y') return TokenKind::Name;
  for (const auto& entry : KEYWORDS) {
    if (entry.text.size() == word.size() && entry.text[0] == first && entry.text == word) return entry.kind;
  }
  return TokenKind::Name;
}

// A keyword that may follow a number without a space (`1if x else y`), which CPython still
// accepts with a warning.
bool is_keyword_after_number(std::string_view rest) {
  // A keyword matches only if it is not the start of a longer identifier: `1if` matches but
  // `1iffy` does not.
  for (std::string_view word : {"and", "else", "for", "if", "in", "is", "not", "or"}) {
    if (rest.substr(0, word.size()) == word &&
        (rest.size() == word.size() || !is_ascii_ident_continue(rest[word.size()]))) {
      return true;
    }
  }
  return false;
}

// Offset of the first byte that is not valid UTF-8 or is NUL, or the text's size.
size_t first_invalid_byte(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Eight ASCII, non-NUL bytes at a time.
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      // high is nonzero when any byte is 0x80 or above, and zero uses the has-zero-byte test,
      // nonzero when any byte is 0; a word that fails either test falls through to the
      // byte-by-byte path below.
      const uint64_t high = word & 0x8080808080808080ULL;
      const uint64_t zero = (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
      if (high == 0 && zero == 0) {
        i += 8;
        continue;
      }
    }
    const char c = text[i];
    if (c == '\0') return i;
    if (!is_non_ascii(c)) {
      ++i;
      continue;
    }
    // Validates one multibyte sequence, whose length lets the loop skip it whole.
    const auto decoded = unicode::decode_utf8(text, i);
    if (!decoded.valid) return i;
    i += decoded.length;
  }
  return n;
}

// Body is an f-string's own text; FormatSpec is the text after a replacement field's colon.
enum class LiteralKind : uint8_t { Body, FormatSpec };

// Literal text of an f-string (or of a format spec inside one) is scanned while the bracket
// stack is exactly at `bracket_level`; deeper, the tokens of a replacement field are read.
struct LiteralMode {
  LiteralKind kind = LiteralKind::Body;
  char quote = '"';
  // 1 or 3, matching how the string was opened.
  uint8_t quote_length = 1;
  bool raw = false;
  // Bracket stack depth at which this literal text is scanned; while the stack is deeper, the
  // tokens of a replacement field are read instead.
  uint32_t bracket_level = 0;
  uint32_t string_start = 0;  // where the f-string's prefix starts, for errors
};

// Marks the brace that opens a replacement field on the bracket stack.
constexpr char FIELD_BRACE = 'F';

}  // namespace

namespace detail {

// Every piece of scanning state lives in members, so each read call resumes exactly where the
// previous one stopped.
class Lexer {
 public:
  // Nothing past the part's end is kept, so every look-ahead stops there as at a file's end.
  Lexer(std::string_view text, text::ByteRange part)
      : text_(text.substr(0, part.end)), size_(part.end), begin_(part.start), pos_(part.start) {}

  // The part is checked for invalid bytes before the first token, so that such an error comes
  // first whatever else is wrong.
  bool read(std::vector<Token>& out, size_t count) {
    // After an error or after EndMarker read returns false, which ends tokenize's loop.
    if (failed_) return false;
    sink_ = &out;
    // count is how many tokens to add on top of those already in out.
    const size_t wanted = out.size() + count;
    if (!started_) {
      started_ = true;
      // A UTF-8 byte order mark is skipped only at the very start of the text, never at the start
      // of a later part.
      if (begin_ == 0 && text_.starts_with(unicode::BYTE_ORDER_MARK)) pos_ = 3;
      // bad is an absolute offset; for a clean part first_invalid_byte returns the part's length,
      // so bad equals text_.size().
      if (const size_t bad = begin_ + first_invalid_byte(text_.substr(begin_)); bad < text_.size()) {
        const auto at = static_cast<uint32_t>(bad);
        fail(text_[bad] == '\0' ? "Source contains a null byte" : "Invalid UTF-8", at, at + 1);
        // Returning true lets the caller receive the Error token; the next call returns false.
        return true;
      }
    }
    while (!failed_ && out.size() < wanted) {
      // Literal text is scanned whenever the bracket stack is back at the innermost string's
      // level, so in `f'a{x}b'` scanning of `b` resumes right after the `}` pops the field brace.
      if (!modes_.empty() && brackets_.size() == modes_.back().bracket_level) {
        scan_literal();
        continue;
      }
      if (at_line_start_) {
        // read_indentation returns false at the end of text or on an error.
        if (!read_indentation()) break;
        continue;
      }
      if (!next_token()) break;
    }
    return true;
  }

  const std::string& error_message() const { return error_message_; }

 private:
  // Positions past the end read as '\0', so look-ahead needs no bounds checks; a real NUL in the
  // part is rejected by the first read.
  char peek(uint32_t ahead = 0) const { return pos_ + ahead < size_ ? text_[pos_ + ahead] : '\0'; }

  // emitted_ records whether any token has gone out, which finish uses to decide on a closing
  // NEWLINE.
  void emit(TokenKind kind, uint32_t start, uint32_t end) {
    sink_->push_back({kind, start, end});
    emitted_ = true;
  }

  // Only the first failure counts: it records the message, emits the Error token and stops all
  // further reading.
  void fail(std::string message, uint32_t start, uint32_t end) {
    if (failed_) return;
    failed_ = true;
    error_message_ = std::move(message);
    emit(TokenKind::Error, start, end);
  }

  // Keeps the bracket stack within MAX_BRACKET_DEPTH, failing at the offending bracket.
  bool push_bracket(char bracket) {
    if (brackets_.size() >= MAX_BRACKET_DEPTH) {
      fail("Too many nested brackets", pos_, pos_ + 1);
      return false;
    }
    brackets_.push_back(bracket);
    return true;
  }

  // Reads the indentation of a new logical line, skipping blank and comment-only lines, and
  // emits INDENT/DEDENT. Returns false at the end of the text (after the final tokens).
  bool read_indentation() {
    uint32_t column = 0;
    uint32_t alt_column = 0;  // with tabs counted as one column, for the consistency check
    const uint32_t line_start = pos_;
    while (pos_ < size_) {
      const char c = text_[pos_];
      if (c == ' ') {
        ++column;
        ++alt_column;
      } else if (c == '\t') {
        column = (column / TAB_SIZE + 1) * TAB_SIZE;
        ++alt_column;
      } else if (c == '\f') {
        // A form feed resets both counts, so whitespace before it does not count toward
        // indentation.
        column = alt_column = 0;
      } else {
        break;
      }
      ++pos_;
    }
    // Whitespace running to the end of text ends the stream instead of starting a line.
    if (pos_ >= size_) {
      finish();
      return false;
    }
    const char c = text_[pos_];
    // Blank and comment-only lines emit nothing and leave at_line_start_ set, so the next line's
    // indentation is read afresh.
    if (c == '#' || c == '\n' || c == '\r') {
      skip_comment();
      skip_line_break();
      return true;
    }
    if (c == '\\' && is_line_break_at(pos_ + 1)) {
      // A continuation on an otherwise empty line joins it to the next one, which must exist.
      ++pos_;
      skip_line_break();
      if (pos_ >= size_) {
        fail("Unexpected end of text after line continuation", size_, size_);
        return false;
      }
      return true;
    }
    at_line_start_ = false;
    // Equal tab-expanded columns must also agree when a tab counts as one: eight spaces and one
    // tab both reach column 8, but their alt columns are 8 and 1, which is a tab error.
    if (column == indents_.back()) {
      if (alt_column != alt_indents_.back()) return tab_error();
      return true;
    }
    // A deeper line must also be deeper with tabs counted as one column, otherwise its nesting
    // would depend on the tab width.
    if (column > indents_.back()) {
      if (alt_column <= alt_indents_.back()) return tab_error();
      if (indents_.size() > MAX_INDENT_DEPTH) {
        fail("Too many levels of indentation", pos_, pos_);
        return false;
      }
      indents_.push_back(column);
      alt_indents_.push_back(alt_column);
      // The Indent token spans the line's leading whitespace.
      emit(TokenKind::Indent, line_start, pos_);
      return true;
    }
    // Each deeper level is popped with one Dedent, and the column must then equal an enclosing
    // level: with levels 0, 4 and 8, column 2 pops down to 0 and fails.
    while (column < indents_.back()) {
      indents_.pop_back();
      alt_indents_.pop_back();
      emit(TokenKind::Dedent, pos_, pos_);
    }
    if (column != indents_.back()) {
      fail("Unindent does not match any outer indentation level", line_start, pos_);
      return false;
    }
    if (alt_column != alt_indents_.back()) return tab_error();
    return true;
  }

  bool tab_error() {
    fail("Inconsistent use of tabs and spaces in indentation", pos_, pos_);
    return false;
  }

  bool is_line_break_at(uint32_t at) const { return at < size_ && (text_[at] == '\n' || text_[at] == '\r'); }

  void skip_comment() {
    if (peek() != '#') return;
    while (pos_ < size_ && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
  }

  // Returns the end of the break that starts at pos_ and moves past it.
  void skip_line_break() {
    // `\r\n` counts as one break, as does a lone `\r` or `\n`.
    if (peek() == '\r') {
      ++pos_;
      if (peek() == '\n') ++pos_;
    } else if (peek() == '\n') {
      ++pos_;
    }
  }

  // An open f-string at the end is an error. Inside open brackets no NEWLINE or DEDENT is added;
  // otherwise a NEWLINE is added when tokens were emitted and the last line lacked one, then one
  // Dedent per open level, and always the EndMarker.
  void finish() {
    if (!modes_.empty()) {
      fail("Unterminated f-string", modes_.back().string_start, size_);
      return;
    }
    if (brackets_.empty()) {
      if (emitted_ && !at_line_start_) emit(TokenKind::Newline, size_, size_);
      while (indents_.size() > 1) {
        indents_.pop_back();
        emit(TokenKind::Dedent, size_, size_);
      }
    }
    emit(TokenKind::EndMarker, size_, size_);
    failed_ = true;  // nothing more to read
  }

  // One token (or a skipped stretch of space) of ordinary code. Returns false once done.
  bool next_token() {
    // Spaces, comments and continuations.
    for (;;) {
      const char c = peek();
      if (pos_ >= size_) {
        finish();
        return false;
      }
      if (c == ' ' || c == '\t' || c == '\f') {
        ++pos_;
      } else if (c == '#') {
        skip_comment();
      } else if (c == '\\') {
        // A backslash must be followed directly by a line break: `\x` fails at the backslash, and
        // a backslash as the final byte fails as the end of text.
        if (!is_line_break_at(pos_ + 1)) {
          if (pos_ + 1 >= size_) {
            fail("Unexpected end of text after line continuation", size_, size_);
          } else {
            fail("Unexpected character after line continuation character", pos_, pos_ + 1);
          }
          return false;
        }
        ++pos_;
        skip_line_break();
        if (pos_ >= size_) {
          fail("Unexpected end of text after line continuation", size_, size_);
          return false;
        }
      } else {
        break;
      }
    }
    const uint32_t start = pos_;
    const char c = text_[pos_];
    // Inside brackets a line break is only whitespace: no NEWLINE is emitted and the next line's
    // indentation is not read.
    if (c == '\n' || c == '\r') {
      skip_line_break();
      if (brackets_.empty()) {
        emit(TokenKind::Newline, start, pos_);
        at_line_start_ = true;
      }
      return true;
    }
    // Letters may begin a string prefix, and non-ASCII bytes begin identifiers whose characters
    // identifier_or_string checks.
    if (is_ascii_ident_start(c) || is_non_ascii(c)) return identifier_or_string();
    // `.5` is a number, while `.` followed by anything else is left to operator_token.
    if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(peek(1)))) return number();
    // A quote with no prefix, so the token start and the quote are the same position.
    if (c == '"' || c == '\'') return string(start, start, false, false, false);
    return operator_token();
  }

  bool identifier_or_string() {
    const uint32_t start = pos_;
    // A string prefix is one or two letters directly followed by a quote.
    uint32_t letters = 0;
    while (letters < 3 && is_ascii_alpha(peek(letters))) ++letters;
    // Three letters before a quote, as in `abc'x'`, are not a prefix; they are read as a name and
    // the string follows as its own token.
    if (letters <= 2 && (peek(letters) == '"' || peek(letters) == '\'')) {
      bool raw = false, bytes = false, f = false, t = false, u = false, valid = true;
      for (uint32_t i = 0; i < letters; ++i) {
        switch (unicode::ascii_lower(text_[start + i])) {
          case 'r': valid = valid && !raw; raw = true; break;
          case 'b': valid = valid && !bytes; bytes = true; break;
          case 'f': valid = valid && !f; f = true; break;
          case 't': valid = valid && !t; t = true; break;
          case 'u': valid = valid && !u; u = true; break;
          default: valid = false; break;
        }
      }
      // At most one of b, f, t and u may appear, r combines with b, f or t but not with u, and a
      // repeated letter is invalid: `rb` and `Rf` pass, while `bf`, `ur` and `rr` are read as
      // names.
      const int kinds = int{bytes} + int{f} + int{t} + int{u};
      // t-strings are passed as formatted, so they tokenize exactly like f-strings.
      if (valid && kinds <= 1 && !(u && raw)) return string(start, start + letters, raw, bytes, f || t);
    }
    while (pos_ < size_) {
      const char c = text_[pos_];
      if (is_ascii_ident_continue(c)) {
        ++pos_;
        continue;
      }
      if (!is_non_ascii(c)) break;
      const auto decoded = unicode::decode_utf8(text_, pos_);
      // The first character needs XID_Start and later ones XID_Continue; an invalid character
      // after valid ones ends the name rather than failing here.
      const bool ok = pos_ == start ? unicode::is_xid_start(decoded.value) : unicode::is_xid_continue(decoded.value);
      if (!ok) {
        if (pos_ > start) break;
        return invalid_character(pos_, decoded.length);
      }
      pos_ += decoded.length;
    }
    if (pos_ == start) return invalid_character(pos_, 1);
    emit(keyword_or_name(text_.substr(start, pos_ - start)), start, pos_);
    return true;
  }

  // Names the character and its code point in at least four uppercase hex digits, or six above
  // U+FFFF: `$` is reported as (U+0024).
  bool invalid_character(uint32_t at, uint32_t length) {
    const auto decoded = unicode::decode_utf8(text_, at);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string code;
    for (int shift = decoded.value > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) code += hex[(decoded.value >> shift) & 0xF];
    fail("Invalid character '" + std::string(text_.substr(at, length)) + "' (U+" + code + ")", at, at + length);
    return false;
  }

  // `start` is where the prefix begins, `quote_at` the opening quote.
  bool string(uint32_t start, uint32_t quote_at, bool raw, bool bytes, bool formatted) {
    (void)bytes;
    pos_ = quote_at;
    const char quote = text_[pos_];
    // Three equal quotes open a triple-quoted string; `''` followed by anything else is an empty
    // single-quoted string.
    const uint8_t quote_length = (peek(1) == quote && peek(2) == quote) ? 3 : 1;
    pos_ += quote_length;
    // For f- and t-strings only the start is emitted here, and a literal mode is pushed at the
    // current bracket depth so the next read step scans their text.
    if (formatted) {
      emit(TokenKind::FStringStart, start, pos_);
      modes_.push_back({LiteralKind::Body, quote, quote_length, raw, static_cast<uint32_t>(brackets_.size()), start});
      return true;
    }
    for (;;) {
      if (pos_ >= size_) return unterminated(start, quote_length);
      const char c = text_[pos_];
      if (c == quote && (quote_length == 1 || (peek(1) == quote && peek(2) == quote))) {
        pos_ += quote_length;
        emit(TokenKind::String, start, pos_);
        return true;
      }
      // A backslash skips the next character, both bytes of `\r\n`, so an escaped quote or line
      // break never ends the string; raw strings skip the same way, so `r'\''` stays one token.
      if (c == '\\') {
        ++pos_;
        if (peek() == '\r' && peek(1) == '\n') ++pos_;
        if (pos_ < size_) ++pos_;
        continue;
      }
      if ((c == '\n' || c == '\r') && quote_length == 1) return unterminated(start, quote_length);
      ++pos_;
    }
  }

  // The error spans from the prefix to where scanning stopped.
  bool unterminated(uint32_t start, uint8_t quote_length) {
    fail(quote_length == 3 ? "Unterminated triple-quoted string literal" : "Unterminated string literal", start, pos_);
    return false;
  }

  // Literal text of the innermost f-string or format spec, up to a replacement field, the end
  // of the spec or the closing quote.
  void scan_literal() {
    // A copy, so popping modes_ below leaves the values in use intact.
    const LiteralMode mode = modes_.back();
    const uint32_t start = pos_;
    const bool spec = mode.kind == LiteralKind::FormatSpec;
    // Emits the text read since start as one FStringMiddle, skipping an empty run.
    auto flush = [&] {
      if (pos_ > start) emit(TokenKind::FStringMiddle, start, pos_);
    };
    for (;;) {
      if (pos_ >= size_) {
        fail(mode.quote_length == 3 ? "Unterminated triple-quoted f-string" : "Unterminated f-string",
             mode.string_start, size_);
        return;
      }
      const char c = text_[pos_];
      if (c == mode.quote && (mode.quote_length == 1 || (peek(1) == mode.quote && peek(2) == mode.quote))) {
        // A closing quote inside a format spec means the field's `}` is missing.
        if (spec) {
          fail("Expected '}' in f-string", pos_, pos_ + mode.quote_length);
          return;
        }
        flush();
        emit(TokenKind::FStringEnd, pos_, pos_ + mode.quote_length);
        pos_ += mode.quote_length;
        modes_.pop_back();
        return;
      }
      if (c == '\\') {
        const char next = peek(1);
        if (mode.raw) {
          // In raw mode a backslash skips only a following quote, so in `rf'\{x}'` the brace still
          // opens a field.
          pos_ += next == mode.quote ? 2 : 1;
        } else if (next == 'N' && peek(2) == '{') {
          pos_ += 3;
          while (pos_ < size_ && text_[pos_] != '}' && text_[pos_] != mode.quote && text_[pos_] != '\n') ++pos_;
          if (peek() == '}') ++pos_;
        } else if (next == '{' || next == '}') {
          ++pos_;  // the brace still opens or closes a field
        } else {
          pos_ += 2;
          if (next == '\r' && peek() == '\n') ++pos_;
        }
        continue;
      }
      if (c == '\n' || c == '\r') {
        if (mode.quote_length == 1) {
          if (spec) {
            fail("Newlines are not allowed in format specifiers of single-quoted f-strings", pos_, pos_);
          } else {
            fail("Unterminated f-string", mode.string_start, pos_);
          }
          return;
        }
        ++pos_;
        continue;
      }
      if (c == '{') {
        // Outside a spec `{{` is literal text; inside a spec every `{` opens a nested field.
        if (!spec && peek(1) == '{') {
          pos_ += 2;
          continue;
        }
        flush();
        // The field brace raises the bracket stack above bracket_level, so read switches to
        // ordinary tokens until the matching `}` pops it.
        if (!push_bracket(FIELD_BRACE)) return;
        emit(TokenKind::LBrace, pos_, pos_ + 1);
        ++pos_;
        return;
      }
      if (c == '}') {
        // In a spec a `}` closes both the spec and its field: the spec mode and the field brace
        // are popped and RBrace is emitted, which returns the stack to the enclosing string's
        // level.
        if (spec) {
          flush();
          modes_.pop_back();
          brackets_.pop_back();
          emit(TokenKind::RBrace, pos_, pos_ + 1);
          ++pos_;
          return;
        }
        if (peek(1) == '}') {
          pos_ += 2;
          continue;
        }
        fail("Single '}' is not allowed in f-string", pos_, pos_ + 1);
        return;
      }
      ++pos_;
    }
  }

  bool digits(bool (*is_valid)(char)) {
    // Digits with single underscores between them; returns false when none were read.
    if (!is_valid(peek())) return false;
    for (;;) {
      while (is_valid(peek())) ++pos_;
      // An underscore counts only between two digits: `1__0` stops after `1`, and `1_` stops
      // before the underscore, leaving the caller to reject it.
      if (peek() == '_' && is_valid(peek(1))) {
        ++pos_;
        continue;
      }
      return true;
    }
  }

  bool number() {
    const uint32_t start = pos_;
    const char c = text_[pos_];
    if (c == '0' && (peek(1) == 'x' || peek(1) == 'X' || peek(1) == 'o' || peek(1) == 'O' || peek(1) == 'b' ||
                     peek(1) == 'B')) {
      const char base = unicode::ascii_lower(peek(1));
      pos_ += 2;
      // One underscore may follow the base letter, as in `0x_ff`.
      if (peek() == '_') ++pos_;
      auto* valid = base == 'x'   ? +[](char d) { return text::is_ascii_hex_digit(d); }
                    : base == 'o' ? +[](char d) { return text::is_ascii_octal_digit(d); }
                                  : +[](char d) { return d == '0' || d == '1'; };
      const char* name = base == 'x' ? "hexadecimal" : base == 'o' ? "octal" : "binary";
      const bool has_digits = digits(valid);
      // The digits may be followed by neither an underscore nor an identifier or non-ASCII
      // character unless a keyword starts there: `0b12` fails, while `0b1if` is accepted.
      const bool clean_end = !(peek() == '_' || is_ascii_ident_continue(peek()) || is_non_ascii(peek())) ||
                             (is_ascii_alpha(peek()) && is_keyword_after_number(text_.substr(pos_)));
      if (!has_digits || !clean_end) {
        // The error range reaches one byte past the stop point to cover the offending character.
        fail(std::string("Invalid ") + name + " literal", start, pos_ + (pos_ < size_ ? 1 : 0));
        return false;
      }
      emit(TokenKind::Number, start, pos_);
      return true;
    }
    bool is_float = false;
    bool has_int_part = digits(is_decimal_digit);
    // An underscore left after the integer digits, as in `1__0` or `1_`, is invalid.
    if (has_int_part && peek() == '_') return bad_decimal(start);
    // `1.` and `1.5` are both floats; a leading `.5` arrives here with no integer part.
    if (peek() == '.') {
      ++pos_;
      is_float = true;
      if (is_ascii_digit(peek())) {
        digits(is_decimal_digit);
        if (peek() == '_') return bad_decimal(start);
      }
    }
    // An exponent is taken only when digits follow `e` or its sign; `1e` leaves the `e` to the
    // trailing check below, which rejects it, while `1else` is accepted there.
    if ((peek() == 'e' || peek() == 'E') &&
        (is_ascii_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_ascii_digit(peek(2))))) {
      pos_ += (peek(1) == '+' || peek(1) == '-') ? 2 : 1;
      digits(is_decimal_digit);
      if (peek() == '_') return bad_decimal(start);
      is_float = true;
    }
    bool imaginary = false;
    if (peek() == 'j' || peek() == 'J') {
      ++pos_;
      imaginary = true;
    }
    // Anything identifier-like, or a digit, directly after the number is invalid unless a keyword
    // starts there: `1if x else y` is allowed and `1abc` fails.
    if (is_ascii_ident_start(peek()) || is_non_ascii(peek()) || is_ascii_digit(peek())) {
      if (!is_ascii_ident_start(peek()) || !is_keyword_after_number(text_.substr(pos_))) return bad_decimal(start);
    }
    // A decimal integer starting with 0 may contain only zeros and underscores: `00` and `0_0`
    // pass, `012` fails.
    if (!is_float && !imaginary && c == '0') {
      for (uint32_t i = start; i < pos_; ++i) {
        if (text_[i] != '0' && text_[i] != '_') {
          fail("Leading zeros in decimal integer literals are not permitted", start, pos_);
          return false;
        }
      }
    }
    emit(TokenKind::Number, start, pos_);
    return true;
  }

  bool bad_decimal(uint32_t start) {
    fail("Invalid decimal literal", start, pos_ + (pos_ < size_ ? 1 : 0));
    return false;
  }

  // Takes the longest operator at pos_, looking at up to two following bytes: `**=` becomes one
  // token of length 3.
  bool operator_token() {
    const uint32_t start = pos_;
    const char c = text_[pos_];
    const char c1 = peek(1);
    const char c2 = peek(2);
    TokenKind kind;
    uint32_t length = 1;
    // Picks the assignment form when `=` follows, as `+` versus `+=`.
    auto with_equal = [&](TokenKind plain, TokenKind assign) {
      if (c1 == '=') {
        length = 2;
        return assign;
      }
      return plain;
    };
    switch (c) {
      case '(': case '[': case '{': {
        // Opening brackets are pushed so closers can be matched and line breaks inside them
        // ignored.
        if (!push_bracket(c)) return false;
        kind = c == '(' ? TokenKind::LPar : c == '[' ? TokenKind::LSqb : TokenKind::LBrace;
        break;
      }
      case ')': case ']': case '}': {
        const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
        if (brackets_.empty()) {
          fail(std::string("Unmatched '") + c + "'", start, start + 1);
          return false;
        }
        // A field brace pushed by scan_literal is closed by an ordinary `}`, whose pop returns
        // read to literal scanning.
        const char top = brackets_.back() == FIELD_BRACE ? '{' : brackets_.back();
        if (top != open) {
          fail(std::string("Closing bracket '") + c + "' does not match opening bracket '" + top + "'", start,
               start + 1);
          return false;
        }
        brackets_.pop_back();
        kind = c == ')' ? TokenKind::RPar : c == ']' ? TokenKind::RSqb : TokenKind::RBrace;
        break;
      }
      case ':': {
        // Only a colon directly inside a replacement field, one bracket above the string's level
        // with the field brace on top, starts a spec; in `f'{d[a:b]}'` or `f'{(x:=1)}'` the colon
        // stays ordinary.
        if (!modes_.empty() && brackets_.size() == modes_.back().bracket_level + 1 &&
            brackets_.back() == FIELD_BRACE) {
          // The colon that ends a replacement field's expression starts its format spec.
          const LiteralMode& owner = modes_.back();
          modes_.push_back({LiteralKind::FormatSpec, owner.quote, owner.quote_length, owner.raw,
                            static_cast<uint32_t>(brackets_.size()), owner.string_start});
          kind = TokenKind::Colon;
          break;
        }
        kind = with_equal(TokenKind::Colon, TokenKind::ColonEqual);
        break;
      }
      case ',': kind = TokenKind::Comma; break;
      case ';': kind = TokenKind::Semi; break;
      case '~': kind = TokenKind::Tilde; break;
      case '+': kind = with_equal(TokenKind::Plus, TokenKind::PlusEqual); break;
      case '-':
        if (c1 == '>') {
          kind = TokenKind::RArrow;
          length = 2;
        } else {
          kind = with_equal(TokenKind::Minus, TokenKind::MinusEqual);
        }
        break;
      case '*':
        if (c1 == '*') {
          kind = c2 == '=' ? TokenKind::DoubleStarEqual : TokenKind::DoubleStar;
          length = c2 == '=' ? 3 : 2;
        } else {
          kind = with_equal(TokenKind::Star, TokenKind::StarEqual);
        }
        break;
      case '/':
        if (c1 == '/') {
          kind = c2 == '=' ? TokenKind::DoubleSlashEqual : TokenKind::DoubleSlash;
          length = c2 == '=' ? 3 : 2;
        } else {
          kind = with_equal(TokenKind::Slash, TokenKind::SlashEqual);
        }
        break;
      case '%': kind = with_equal(TokenKind::Percent, TokenKind::PercentEqual); break;
      case '&': kind = with_equal(TokenKind::Amper, TokenKind::AmperEqual); break;
      case '|': kind = with_equal(TokenKind::VBar, TokenKind::VBarEqual); break;
      case '^': kind = with_equal(TokenKind::Circumflex, TokenKind::CircumflexEqual); break;
      case '@': kind = with_equal(TokenKind::At, TokenKind::AtEqual); break;
      case '=': kind = with_equal(TokenKind::Equal, TokenKind::EqEqual); break;
      // A lone `!` is the conversion marker of replacement fields.
      case '!': kind = with_equal(TokenKind::Exclamation, TokenKind::NotEqual); break;
      case '<':
        if (c1 == '<') {
          kind = c2 == '=' ? TokenKind::LeftShiftEqual : TokenKind::LeftShift;
          length = c2 == '=' ? 3 : 2;
        } else if (c1 == '>') {
          // `<>` only exists under `from __future__ import barry_as_FLUFL`.
          return invalid_character(start, 1);
        } else {
          kind = with_equal(TokenKind::Less, TokenKind::LessEqual);
        }
        break;
      case '>':
        if (c1 == '>') {
          kind = c2 == '=' ? TokenKind::RightShiftEqual : TokenKind::RightShift;
          length = c2 == '=' ? 3 : 2;
        } else {
          kind = with_equal(TokenKind::Greater, TokenKind::GreaterEqual);
        }
        break;
      case '.':
        if (c1 == '.' && c2 == '.') {
          kind = TokenKind::Ellipsis;
          length = 3;
        } else {
          kind = TokenKind::Dot;
        }
        break;
      default: return invalid_character(start, 1);
    }
    pos_ += length;
    emit(kind, start, pos_);
    return true;
  }

  // The source cut at the part's end, so no look-ahead reaches past it.
  std::string_view text_;
  // Equal to text_.size(); every scan stops here.
  uint32_t size_;
  // Start of the part; the byte order mark is honoured only when it is 0.
  uint32_t begin_;
  uint32_t pos_;
  bool started_ = false;
  bool failed_ = false;  // also set once the EndMarker is out: nothing more to read
  bool emitted_ = false;
  // True before the first token and after each NEWLINE, telling read to measure indentation next.
  bool at_line_start_ = true;
  // The vector of the current read call, to which emit appends.
  std::vector<Token>* sink_ = nullptr;
  std::string error_message_;
  // Open brackets in order, with FIELD_BRACE marking a replacement field's brace.
  std::vector<char> brackets_;
  // One entry per open f-string or format spec, innermost last.
  std::vector<LiteralMode> modes_;
  // Columns of the open indentation levels; the initial 0 is never popped.
  std::vector<uint32_t> indents_{0};
  std::vector<uint32_t> alt_indents_{0};
};

}  // namespace detail

TokenStream::TokenStream(std::string_view text)
    : TokenStream(text, {0, static_cast<uint32_t>(text.size())}) {}

TokenStream::TokenStream(std::string_view text, text::ByteRange part)
    : lexer_(std::make_unique<detail::Lexer>(text, part)) {
  // Offsets are 32-bit, so the text must be shorter than 4 GiB.
  assert(text.size() < (uint64_t{1} << 32));
  assert(part.start <= part.end && part.end <= text.size());
}

TokenStream::~TokenStream() = default;

bool TokenStream::read(std::vector<Token>& out, size_t count) { return lexer_->read(out, count); }

const std::string& TokenStream::error_message() const { return lexer_->error_message(); }

// Each read call may add up to text.size()+1 tokens; the loop ends when read returns false after
// an error or the EndMarker, and the reserve allows about one token per four bytes.
Tokens tokenize(std::string_view text) {
  TokenStream stream(text);
  Tokens out;
  out.tokens.reserve(text.size() / 4 + 16);
  while (stream.read(out.tokens, text.size() + 1)) {
  }
  out.error_message = stream.error_message();
  return out;
}

// The fixed spelling of each keyword and operator kind; kinds whose text varies, along with Error,
// return an empty view.
std::string_view token_kind_text(TokenKind kind) {
  switch (kind) {
    case TokenKind::EndMarker:
    case TokenKind::Newline:
    case TokenKind::Indent:
    case TokenKind::Dedent:
    case TokenKind::Name:
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::FStringMiddle:
    case TokenKind::FStringEnd:
    case TokenKind::Error: return "";
    case TokenKind::KwFalse: return "False";
    case TokenKind::KwNone: return "None";
    case TokenKind::KwTrue: return "True";
    case TokenKind::KwAnd: return "and";
    case TokenKind::KwAs: return "as";
    case TokenKind::KwAssert: return "assert";
    case TokenKind::KwAsync: return "async";
    case TokenKind::KwAwait: return "await";
    case TokenKind::KwBreak: return "break";
    case TokenKind::KwClass: return "class";
    case TokenKind::KwContinue: return "continue";
    case TokenKind::KwDef: return "def";
    case TokenKind::KwDel: return "del";
    case TokenKind::KwElif: return "elif";
    case TokenKind::KwElse: return "else";
    case TokenKind::KwExcept: return "except";
    case TokenKind::KwFinally: return "finally";
    case TokenKind::KwFor: return "for";
    case TokenKind::KwFrom: return "from";
    case TokenKind::KwGlobal: return "global";
    case TokenKind::KwIf: return "if";
    case TokenKind::KwImport: return "import";
    case TokenKind::KwIn: return "in";
    case TokenKind::KwIs: return "is";
    case TokenKind::KwLambda: return "lambda";
    case TokenKind::KwNonlocal: return "nonlocal";
    case TokenKind::KwNot: return "not";
    case TokenKind::KwOr: return "or";
    case TokenKind::KwPass: return "pass";
    case TokenKind::KwRaise: return "raise";
    case TokenKind::KwReturn: return "return";
    case TokenKind::KwTry: return "try";
    case TokenKind::KwWhile: return "while";
    case TokenKind::KwWith: return "with";
    case TokenKind::KwYield: return "yield";
    case TokenKind::LPar: return "(";
    case TokenKind::RPar: return ")";
    case TokenKind::LSqb: return "[";
    case TokenKind::RSqb: return "]";
    case TokenKind::LBrace: return "{";
    case TokenKind::RBrace: return "}";
    case TokenKind::Colon: return ":";
    case TokenKind::Comma: return ",";
    case TokenKind::Semi: return ";";
    case TokenKind::Plus: return "+";
    case TokenKind::Minus: return "-";
    case TokenKind::Star: return "*";
    case TokenKind::Slash: return "/";
    case TokenKind::VBar: return "|";
    case TokenKind::Amper: return "&";
    case TokenKind::Less: return "<";
    case TokenKind::Greater: return ">";
    case TokenKind::Equal: return "=";
    case TokenKind::Dot: return ".";
    case TokenKind::Percent: return "%";
    case TokenKind::EqEqual: return "==";
    case TokenKind::NotEqual: return "!=";
    case TokenKind::LessEqual: return "<=";
    case TokenKind::GreaterEqual: return ">=";
    case TokenKind::Tilde: return "~";
    case TokenKind::Circumflex: return "^";
    case TokenKind::LeftShift: return "<<";
    case TokenKind::RightShift: return ">>";
    case TokenKind::DoubleStar: return "**";
    case TokenKind::PlusEqual: return "+=";
    case TokenKind::MinusEqual: return "-=";
    case TokenKind::StarEqual: return "*=";
    case TokenKind::SlashEqual: return "/=";
    case TokenKind::PercentEqual: return "%=";
    case TokenKind::AmperEqual: return "&=";
    case TokenKind::VBarEqual: return "|=";
    case TokenKind::CircumflexEqual: return "^=";
    case TokenKind::LeftShiftEqual: return "<<=";
    case TokenKind::RightShiftEqual: return ">>=";
    case TokenKind::DoubleStarEqual: return "**=";
    case TokenKind::DoubleSlash: return "//";
    case TokenKind::DoubleSlashEqual: return "//=";
    case TokenKind::At: return "@";
    case TokenKind::AtEqual: return "@=";
    case TokenKind::RArrow: return "->";
    case TokenKind::Ellipsis: return "...";
    case TokenKind::ColonEqual: return ":=";
    case TokenKind::Exclamation: return "!";
  }
  return "";
}

}  // namespace marvolt::python
