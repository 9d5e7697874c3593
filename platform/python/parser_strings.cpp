// Literals: implicitly concatenated strings, bytes, f-strings and t-strings with their
// replacement fields (PEP 701, PEP 750), and numbers.
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/python/parser.h"
#include "platform/text/ascii.h"

namespace marvolt::python::detail {

namespace {

// Both token kinds that can begin a piece of an implicitly concatenated string; parse_strings
// keeps consuming pieces while the current token is one of them.
bool is_string_start(TokenKind kind) { return kind == TokenKind::String || kind == TokenKind::FStringStart; }

}  // namespace

// Decodes a literal body onto out and, on error, shifts the body-relative error offset by
// body_start so fail_range reports bytes of the module's text; a truncated escape at body offset 4
// of a body starting at byte 120 is reported at byte 124.
void Parser::decode_append(std::string_view body, LiteralBody kind, bool raw, uint32_t body_start, std::string& out) {
  if (const auto error = decode_literal_body(body, kind, raw, out)) {
    fail_range({body_start + error->offset, body_start + error->offset + error->length}, error->message);
  }
}

// Returns a view that outlives the call: either the undecoded body, which is a slice of text_, or
// the decoded value placed in the arena, so the local std::string may be discarded.
std::string_view Parser::decode_into_arena(std::string_view body, LiteralBody kind, bool raw, uint32_t body_start) {
  // The module owns its text, so an undecoded body can be the value itself.
  if (!body_needs_decoding(body, kind, raw)) return body;
  std::string value;
  decode_append(body, kind, raw, body_start, value);
  return arena_.copy_text(value);
}

// Moves the text gathered since the last replacement field into one Literal element, so literal
// and field elements stay in source order; an inactive pending literal adds nothing.
void Parser::flush_literal(PendingLiteral& pending) {
  if (!pending.active) return;
  pending.active = false;
  if (pending.text.empty()) return;  // as in CPython, empty pieces leave no element
  FStringElement element;
  element.kind = FStringElementKind::Literal;
  element.range = pending.range;
  element.literal = arena_.copy_text(pending.text);
  elements_.push(element);
  // Empties the buffer so the next literal run starts with no text.
  pending.text.clear();
}

// Parses one or more adjacent string tokens into a single literal expression, with parts counting
// the tokens; `'a' 'b'` gives StringLiteral "ab" with 2 parts.
const Expr* Parser::parse_strings() {
  const Token first = token();
  // The common case: one plain literal.
  if (first.kind == TokenKind::String && !is_string_start(kind_at(1))) {
    advance();
    const std::string_view token_text_view = token_text(first);
    const StringPrefix prefix = read_string_prefix(token_text_view);
    // A token whose text after the prefix has at least six characters and starts with three equal
    // characters is triple-quoted: `'''x'''` after an empty prefix has size 7 and gives 3, while
    // `''` has size 2 and gives 1.
    const uint32_t quotes = token_text_view.size() - prefix.length >= 6 &&
                                    token_text_view[prefix.length] == token_text_view[prefix.length + 1] &&
                                    token_text_view[prefix.length] == token_text_view[prefix.length + 2]
                                ? 3
                                : 1;
    // The body starts after the prefix and opening quotes and ends quotes bytes before the token
    // end; for `rb'\n'` starting at byte 10, body_start is 10+2+1 = 13 and the body is the 2 bytes
    // `\n`.
    const uint32_t body_start = first.start + prefix.length + quotes;
    const std::string_view body = text_.substr(body_start, first.end - quotes - body_start);
    const LiteralBody kind = prefix.bytes ? LiteralBody::Bytes : LiteralBody::Str;
    const std::string_view value = decode_into_arena(body, kind, prefix.raw, body_start);
    if (prefix.bytes) return make_expr(first.range(), BytesLiteral{value, 1});
    return make_expr(first.range(), StringLiteral{value, 1});
  }

  // Strings can nest through replacement fields, so depth is bounded here; element_mark records
  // the height of the shared elements_ stack before this literal, and take uses it to collect this
  // literal's elements.
  DepthGuard guard(*this);
  const uint32_t start = first.start;
  const size_t element_mark = elements_.mark();
  PendingLiteral pending;
  bool any_bytes = false;
  bool any_text = false;
  bool any_formatted = false;
  bool any_template = false;
  bool any_plain = false;
  uint32_t parts = 0;
  while (is_string_start(kind())) {
    const Token part = token();
    const std::string_view part_text = token_text(part);
    const StringPrefix prefix = read_string_prefix(part_text);
    // Checked against all earlier parts: a bytes part after any text part fails, and a text part
    // after any bytes part fails, so `b'a' 'c'` is rejected at its second token.
    if (prefix.bytes ? any_text : any_bytes) fail_at(part, "Cannot mix bytes and nonbytes literals");
    // A t-string part fails if any earlier part was plain or formatted, and any other part fails
    // after a t-string; `t'a' 'b'` fails on `'b'`, and bytes parts count as plain.
    if ((prefix.templated ? any_plain || any_formatted : any_template) && parts > 0) {
      fail_at(part, "Cannot mix t-string literals with string or bytes literals");
    }
    any_bytes = any_bytes || prefix.bytes;
    any_text = any_text || !prefix.bytes;
    any_formatted = any_formatted || prefix.formatted;
    any_template = any_template || prefix.templated;
    any_plain = any_plain || (!prefix.formatted && !prefix.templated);
    ++parts;
    // An f-string or t-string part reads its own tokens up to FStringEnd into the same pending
    // literal, so its text merges with neighbouring plain parts: `'a' f'b{x}'` yields the literal
    // "ab" followed by the field.
    if (part.kind == TokenKind::FStringStart) {
      parse_fstring_part(pending);
      continue;
    }
    advance();
    const uint32_t quotes = part_text.size() - prefix.length >= 6 && part_text[prefix.length] == part_text[prefix.length + 1] &&
                                    part_text[prefix.length] == part_text[prefix.length + 2]
                                ? 3
                                : 1;
    const uint32_t body_start = part.start + prefix.length + quotes;
    const std::string_view body = text_.substr(body_start, part.end - quotes - body_start);
    // Plain parts use Str or Bytes rules even when joined to f-strings, so their braces are never
    // undoubled.
    decode_append(body, prefix.bytes ? LiteralBody::Bytes : LiteralBody::Str, prefix.raw, body_start, pending.text);
    pending.add_range(part.range());
  }
  const text::ByteRange range{start, last_end_};
  // Bytes and plain strings are single flat values; only results with an f-string or t-string part
  // become element lists, after the trailing literal run is flushed.
  if (any_bytes) return make_expr(range, BytesLiteral{arena_.copy_text(pending.text), parts});
  if (!any_formatted && !any_template) return make_expr(range, StringLiteral{arena_.copy_text(pending.text), parts});
  flush_literal(pending);
  const auto elements = elements_.take(element_mark, arena_);
  if (any_template) return make_expr(range, TString{elements});
  return make_expr(range, FString{elements});
}

// Reads one f-string or t-string from FStringStart to FStringEnd; raw comes from this part's own
// prefix, so in `rf'\n' f'\n'` only the first keeps its backslash.
void Parser::parse_fstring_part(PendingLiteral& pending) {
  const Token start = advance();
  const bool raw = read_string_prefix(token_text(start)).raw;
  for (;;) {
    switch (kind()) {
      case TokenKind::FStringMiddle: {
        const Token middle = advance();
        // FieldText turns the doubled braces the tokenizer leaves in middle tokens into single
        // braces, so `{{` contributes one `{`.
        decode_append(token_text(middle), LiteralBody::FieldText, raw, middle.start, pending.text);
        pending.add_range(middle.range());
        break;
      }
      case TokenKind::LBrace: parse_replacement_field(pending, raw); break;
      case TokenKind::FStringEnd: advance(); return;
      // Any other token, including the tokenizer's Error token, ends the part with an expected-end
      // failure.
      default: fail_expected("the end of the f-string");
    }
  }
}

// Parses `{expr[=][!c][:spec]}` and pushes one Field element spanning the braces.
void Parser::parse_replacement_field(PendingLiteral& pending, bool raw) {
  const Token open = advance();
  DepthGuard guard(*this);
  // An empty `{}` is rejected before expression parsing so the message names the missing
  // expression.
  if (at(TokenKind::RBrace)) fail_at(token(), "f-string: valid expression required before '}'");
  const Expr* expression = at(TokenKind::KwYield) ? parse_yield() : parse_star_expressions();
  // expression_end ends the expression's source text, used for expression_text and to tell whether
  // `=` was consumed afterwards.
  const uint32_t expression_end = last_end_;
  if (at(TokenKind::Equal)) {
    // `{x=}` shows the expression's text, as written up to the conversion or spec, before its value.
    advance();
    // The debug text runs from after `{` to the next token and so keeps `=` and any spaces: `{x =
    // !r}` adds "x = " to the literal run.
    const uint32_t debug_end = token().start;
    pending.text.append(text_.substr(open.end, debug_end - open.end));
    pending.add_range({open.end, debug_end});
  }
  // last_end_ moves past expression_end only when `=` was advanced over, so debug is true exactly
  // for the `{x=}` form.
  const bool debug = last_end_ != expression_end;
  char conversion = 0;
  if (at(TokenKind::Exclamation)) {
    const Token bang = advance();
    const Token name = token();
    const std::string_view letter = name.kind == TokenKind::Name ? token_text(name) : std::string_view{};
    // The letter must be a Name token touching the `!`, so `{x! r}` fails.
    if (name.kind != TokenKind::Name || name.start != bang.end) {
      fail_at(name, "f-string: conversion type must come right after the exclamation mark");
    }
    if (letter != "s" && letter != "r" && letter != "a") {
      fail_at(name, "f-string: invalid conversion character; expected 's', 'r', or 'a'");
    }
    advance();
    conversion = letter[0];
  }
  // The literal run before the field, including any debug text, becomes its own element here,
  // ahead of the field and below the mark the spec parse takes.
  flush_literal(pending);
  const FormatSpec* spec = nullptr;
  if (at(TokenKind::Colon)) {
    advance();
    spec = parse_format_spec(raw);
  }
  if (!at(TokenKind::RBrace)) fail_expected("'}' in f-string");
  const Token close = advance();
  // A debug field with neither conversion nor spec defaults to repr, so `{x=}` acts as `{x=!r}`,
  // while `{x=:>4}` keeps conversion 0.
  if (debug && conversion == 0 && spec == nullptr) conversion = 'r';
  FStringElement field;
  field.kind = FStringElementKind::Field;
  field.range = {open.start, close.end};
  field.expression = expression;
  field.expression_text = text_.substr(open.end, expression_end - open.end);
  field.conversion = conversion;
  field.format_spec = spec;
  elements_.push(field);
}

const FormatSpec* Parser::parse_format_spec(bool raw) {
  const uint32_t start = last_end_ - 1;  // the ":" just read
  const size_t mark = elements_.mark();
  PendingLiteral pending;
  for (;;) {
    if (at(TokenKind::FStringMiddle)) {
      const Token middle = advance();
      // Spec pieces decode as Str rather than FieldText because the tokenizer ends spec text at
      // every brace, so no doubled braces reach here.
      decode_append(token_text(middle), LiteralBody::Str, raw, middle.start, pending.text);
      pending.add_range(middle.range());
    } else if (at(TokenKind::LBrace)) {
      parse_replacement_field(pending, raw);
    } else {
      break;
    }
  }
  flush_literal(pending);
  const uint32_t end = token().start;
  return arena_.make<FormatSpec>(elements_.take(mark, arena_), text::ByteRange{start, end});
}

// Builds a float, imaginary or integer literal from a Number token whose spelling the tokenizer
// has already checked, so only its shape is examined here.
const Expr* Parser::parse_number(const Token& t) {
  const std::string_view spelled = token_text(t);
  const char last = spelled.back();
  const bool imaginary = last == 'j' || last == 'J';
  // A based literal needs `0`, a base letter and digits; because based spellings are excluded from
  // is_float, the `e` in `0xE` is not read as an exponent.
  const bool prefixed = spelled.size() > 2 && spelled[0] == '0' &&
                        (spelled[1] == 'x' || spelled[1] == 'X' || spelled[1] == 'o' || spelled[1] == 'O' ||
                         spelled[1] == 'b' || spelled[1] == 'B');
  const bool is_float = !prefixed && (imaginary || spelled.find_first_of(".eE") != std::string_view::npos);
  if (is_float) {
    // from_chars accepts no separators, so underscores are stripped into a 64-byte stack buffer,
    // or a heap string for longer spellings: `1_000.5` is parsed as `1000.5`.
    char buffer[64];
    std::string longer;
    const std::string_view digits = imaginary ? spelled.substr(0, spelled.size() - 1) : spelled;
    char* out = buffer;
    if (digits.size() >= sizeof buffer) {
      longer.resize(digits.size());
      out = longer.data();
    }
    size_t length = 0;
    for (const char c : digits) {
      if (c != '_') out[length++] = c;
    }
    double value = 0;
    const auto result = std::from_chars(out, out + length, value);
    if (result.ec == std::errc::result_out_of_range) {
      // Too large reads as infinity, too small as zero, as in Python.
      const std::string_view cleaned(out, length);
      // `1e-400` reads as 0.0 and `1e400` as infinity; an out-of-range value without a negative
      // exponent sign always becomes infinity.
      const size_t exponent = cleaned.find_first_of("eE");
      const bool tiny = exponent != std::string_view::npos && exponent + 1 < cleaned.size() && cleaned[exponent + 1] == '-';
      value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (imaginary) return make_expr(t.range(), ImaginaryLiteral{value});
    return make_expr(t.range(), FloatLiteral{value});
  }
  uint64_t base = 10;
  std::string_view digits = spelled;
  if (prefixed) {
    const char p = spelled[1];
    base = (p == 'x' || p == 'X') ? 16 : (p == 'o' || p == 'O') ? 8 : 2;
    digits = spelled.substr(2);
  }
  // Integers beyond 64 bits keep their spelling but no value: `18446744073709551616` overflows
  // when its last digit is added, so literal.value stays empty.
  uint64_t value = 0;
  bool fits = true;
  for (const char c : digits) {
    if (c == '_') continue;
    // The tokenizer let through only digits of the literal's base.
    const uint64_t d = text::hex_value(c).value_or(0);
    if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, d, &value)) {
      fits = false;
      break;
    }
  }
  IntLiteral literal{spelled, std::nullopt};
  if (fits) literal.value = value;
  return make_expr(t.range(), literal);
}

}  // namespace marvolt::python::detail
