/*
 * Parses the text of marvolt.json into a Config by recursive descent over one Reader.
 * deserialize_config hands the text to read_config, which accepts an object or an array at the
 * top; known members go through read_field to the typed readers, unknown members through
 * skip_value, which checks syntax and nesting without keeping anything. Every reader returns false
 * after writing r.error once, and each caller returns at once, so the first error met is the one
 * reported. The position `pos` and the open-container count `depth` are shared by all readers, and
 * enter_container and leave_container bracket every array and object.
 */
#include "analyser/model/config.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/unicode/utf8.h"

namespace marvolt::model {
namespace {

// A strict streaming JSON reader shaped after the Config it fills. Errors carry the position
// where reading stopped: an error found by peeking reports the peeked byte (1-based column), an
// error after a consumed token reports the last consumed byte, and at the end of the text the
// length of the last line. The first error in document order wins and no partial Config leaks.
struct Reader {
  std::string_view text;
  size_t pos = 0;    // bytes consumed
  size_t depth = 0;  // arrays and objects currently open
  // Written by fail or fail_at_peek just before a reader returns false; it carries no meaning
  // while reading succeeds.
  ConfigError error;
};

// The `expected` texts of InvalidType errors, one for each kind of value a reader wanted.
constexpr std::string_view EXPECTED_CONFIG = "struct Config";
constexpr std::string_view EXPECTED_STRING = "a string";
constexpr std::string_view EXPECTED_SEQUENCE = "a sequence";
constexpr std::string_view EXPECTED_MAP = "a map";
constexpr std::string_view EXPECTED_VARIANT = "variant identifier";

// Returned by peek past the end; no byte can equal it, since bytes are read as unsigned char in
// 0..255.
constexpr int END = -1;

ConfigError error_at(std::string_view text, size_t index, ConfigErrorKind kind) {
  const auto before = text.substr(0, index);
  const size_t last_break = before.rfind('\n');
  const size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  ConfigError error;
  error.kind = kind;
  error.line = 1 + static_cast<uint64_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  error.column = index - line_start;
  return error;
}

// Records an error at the last consumed byte and reports failure.
bool fail(Reader& r, ConfigErrorKind kind, std::string found = {}, std::string_view expected = {}) {
  // With `index` equal to the bytes consumed, the column is the 1-based column of the last
  // consumed byte.
  r.error = error_at(r.text, r.pos, kind);
  r.error.found = std::move(found);
  r.error.expected = std::string(expected);
  return false;
}

// Records an error at the next, not yet consumed byte and reports failure.
bool fail_at_peek(Reader& r, ConfigErrorKind kind) {
  // One past the position gives the peeked byte's 1-based column; at the end of the text the index
  // is clamped to the length, so the column is the length of the last line.
  r.error = error_at(r.text, std::min(r.pos + 1, r.text.size()), kind);
  return false;
}

int peek(const Reader& r) { return r.pos < r.text.size() ? static_cast<unsigned char>(r.text[r.pos]) : END; }

// JSON white space only: a byte-order mark or other Unicode spaces are errors.
void skip_white_space(Reader& r) {
  while (r.pos < r.text.size()) {
    const char c = r.text[r.pos];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
    ++r.pos;
  }
}

using text::is_ascii_digit;

bool enter_container(Reader& r) {
  // Checked before the bracket is consumed, so the error points at that bracket; the outermost
  // container counts, so the 128th nested one is refused.
  if (r.depth >= CONFIG_MAX_NESTING) return fail_at_peek(r, ConfigErrorKind::RecursionLimitExceeded);
  ++r.depth;
  // The caller has only peeked the opening bracket; it is consumed here together with the depth
  // increase.
  ++r.pos;
  return true;
}

// The rest of "null", "true" or "false" after its first letter.
bool read_ident_rest(Reader& r, std::string_view rest) {
  // The end of the text gives EofWhileParsingValue and a wrong letter ExpectedIdent at that
  // letter: "nul" at the end fails with the first, "nulx" with the second.
  for (const char expected : rest) {
    if (r.pos >= r.text.size()) return fail(r, ConfigErrorKind::EofWhileParsingValue);
    if (r.text[r.pos++] != expected) return fail(r, ConfigErrorKind::ExpectedIdent);
  }
  return true;
}

// ---- strings ----

bool read_hex4(Reader& r, uint32_t& value) {
  // With fewer than four bytes left the rest is consumed, so the error points at the end of the
  // text.
  if (r.text.size() - r.pos < 4) {
    r.pos = r.text.size();
    return fail(r, ConfigErrorKind::EofWhileParsingString);
  }
  value = 0;
  for (int i = 0; i < 4; ++i) {
    // A byte that is not a hex digit gives InvalidEscape at that byte; digits accumulate most
    // significant first, so "00e9" gives 0xE9.
    const auto digit = text::hex_value(r.text[r.pos++]);
    if (!digit) return fail(r, ConfigErrorKind::InvalidEscape);
    value = value * 16 + *digit;
  }
  return true;
}

// "\u" escapes of a string that is kept: surrogates must pair.
bool read_unicode_escape(Reader& r, std::string& out) {
  uint32_t unit = 0;
  if (!read_hex4(r, unit)) return false;
  // A low surrogate with no high one before it is refused, under the LoneLeadingSurrogate kind
  // too.
  if (unicode::is_low_surrogate(unit)) return fail(r, ConfigErrorKind::LoneLeadingSurrogate);
  if (!unicode::is_high_surrogate(unit)) {
    unicode::append_utf8(out, static_cast<char32_t>(unit));
    return true;
  }
  // After a high surrogate the next bytes must be a backslash and "u"; any other byte gives
  // UnexpectedEndOfHexEscape at that byte.
  for (const char expected : std::string_view("\\u")) {
    if (r.pos >= r.text.size()) return fail(r, ConfigErrorKind::EofWhileParsingString);
    if (r.text[r.pos++] != expected) return fail(r, ConfigErrorKind::UnexpectedEndOfHexEscape);
  }
  uint32_t low = 0;
  if (!read_hex4(r, low)) return false;
  if (!unicode::is_low_surrogate(low)) return fail(r, ConfigErrorKind::LoneLeadingSurrogate);
  unicode::append_utf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
  return true;
}

// The character that a one-letter escape stands for.
std::optional<char> simple_escape(char escape) {
  switch (escape) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return std::nullopt;
  }
}

// The body of a string after its opening quote, decoded into `out`. With `keep` false the value
// is only skipped: escapes are checked for shape but surrogates may be unpaired and the bytes are
// not checked for UTF-8, since nobody reads the value.
bool read_string_body(Reader& r, std::string& out, bool keep) {
  for (;;) {
    if (r.pos >= r.text.size()) return fail(r, ConfigErrorKind::EofWhileParsingString);
    // Read as unsigned so bytes from 0x80 up compare above 0x20 and pass into the value untouched.
    const auto c = static_cast<unsigned char>(r.text[r.pos++]);
    if (c == '"') {
      // UTF-8 is checked once over the whole decoded value at the closing quote, so a bad raw byte
      // is reported at the quote, not where it stands.
      if (keep && !unicode::is_valid_utf8(out)) return fail(r, ConfigErrorKind::InvalidUnicodeCodePoint);
      return true;
    }
    // Raw control bytes are refused even in a skipped string.
    if (c < 0x20) return fail(r, ConfigErrorKind::ControlCharacterInString);
    if (c != '\\') {
      if (keep) out += static_cast<char>(c);
      continue;
    }
    if (r.pos >= r.text.size()) return fail(r, ConfigErrorKind::EofWhileParsingString);
    const char escape = r.text[r.pos++];
    if (escape == 'u') {
      if (keep) {
        if (!read_unicode_escape(r, out)) return false;
        continue;
      }
      uint32_t ignored = 0;
      if (!read_hex4(r, ignored)) return false;
      continue;
    }
    const auto decoded = simple_escape(escape);
    if (!decoded) return fail(r, ConfigErrorKind::InvalidEscape);
    if (keep) out += *decoded;
  }
}

void append_hex(std::string& out, uint32_t value) {
  char buffer[8];
  // Lower-case digits with no padding; eight chars hold any 32-bit value.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  out.append(buffer, result.ptr);
}

// A string as a debugging printout shows it: in double quotes, with quotes, backslashes and
// control characters escaped.
std::string quoted_for_message(std::string_view value) {
  std::string out = "\"";
  size_t offset = 0;
  while (offset < value.size()) {
    // Callers pass values that read_string_body already checked for UTF-8.
    const auto decoded = unicode::decode_utf8(value, offset);
    const char32_t c = decoded.value;
    offset += decoded.length;
    switch (c) {
      // These six get two-character escapes, e.g. a tab as \t and a quote as \".
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += "\\u{";
      append_hex(out, static_cast<uint32_t>(c));
      out += '}';
      continue;
    }
    unicode::append_utf8(out, c);
  }
  out += '"';
  return out;
}

// ---- numbers ----

// The shortest text that reads back as `value`, in positional notation with at least one
// fractional digit ("1.0", "0.001", "100000000000000000000.0").
std::string format_floating(double value) {
  char buffer[64];
  // With no precision given, to_chars writes the shortest round-trip digits as mantissa and
  // exponent, such as "1.5e+00".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  int exponent = 0;
  const auto exponent_text = scientific.substr(e + 1);
  // from_chars does not accept a leading '+', so it is stepped over before the exponent is parsed.
  const char* exponent_start = exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0);
  std::from_chars(exponent_start, exponent_text.data() + exponent_text.size(), exponent);
  std::string out;
  // The sign is taken off so that `digits` holds digits only; -0.0 becomes "-0e+00" and comes out
  // as "-0.0".
  if (!mantissa.empty() && mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // Where the point falls among the digits. Example: 0.001 is "1e-03", so point is -2 and the
  // output is "0." then two zeros then "1"; 1e20 is "1e+20", point 21, so twenty zeros follow "1"
  // before ".0".
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const auto count = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

struct NumberText {
  std::string description;  // "integer `5`" or "floating point `1.5`"
};

// A number whose "-" (when `negative`) is already consumed. With `describe` false it is only
// skipped: its value is not computed, so no range applies, and a number cut short by the end of
// the text is merely invalid.
bool read_number(Reader& r, bool negative, bool describe, NumberText& number) {
  // Kept so that the lexeme handed to strtod includes the minus sign.
  const size_t start = negative ? r.pos - 1 : r.pos;
  // A lone "-" at the end of the text.
  if (r.pos >= r.text.size()) {
    return fail(r, describe ? ConfigErrorKind::EofWhileParsingValue : ConfigErrorKind::InvalidNumber);
  }
  const char first = r.text[r.pos++];
  uint64_t significand = 0;
  bool fits = true;
  bool nonzero = first >= '1' && first <= '9';
  if (first == '0') {
    // A leading zero may not be followed by a digit: "01" fails at the "1".
    if (is_ascii_digit(peek(r))) return fail_at_peek(r, ConfigErrorKind::InvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<uint64_t>(first - '0');
    while (is_ascii_digit(peek(r))) {
      const auto digit = static_cast<uint64_t>(r.text[r.pos++] - '0');
      // Digits past the uint64_t range stop accumulating and make the number floating:
      // 18446744073709551615 is described as an integer, 18446744073709551616 as floating point.
      if (fits && significand > (std::numeric_limits<uint64_t>::max() - digit) / 10) fits = false;
      if (fits) significand = significand * 10 + digit;
    }
  } else {
    // Reached only after a "-" that no digit follows, such as "-x", reported at that byte.
    return fail(r, ConfigErrorKind::InvalidNumber);
  }
  bool floating = !fits;
  if (peek(r) == '.') {
    ++r.pos;
    bool any = false;
    while (is_ascii_digit(peek(r))) {
      // Records whether the mantissa has any nonzero digit, which decides what an overlong
      // exponent means.
      nonzero = nonzero || r.text[r.pos] != '0';
      ++r.pos;
      any = true;
    }
    // "1." at the end of the text is EofWhileParsingValue when describing; "1.x" is InvalidNumber
    // at the "x".
    if (!any) {
      return fail_at_peek(r, peek(r) == END && describe ? ConfigErrorKind::EofWhileParsingValue
                                                        : ConfigErrorKind::InvalidNumber);
    }
    floating = true;
  }
  if (peek(r) == 'e' || peek(r) == 'E') {
    ++r.pos;
    bool positive_exponent = true;
    if (peek(r) == '+' || peek(r) == '-') positive_exponent = r.text[r.pos++] == '+';
    if (r.pos >= r.text.size()) {
      return fail(r, describe ? ConfigErrorKind::EofWhileParsingValue : ConfigErrorKind::InvalidNumber);
    }
    // The first exponent digit is required: "1ex" and "1e+x" fail at the "x".
    if (!is_ascii_digit(r.text[r.pos++])) return fail(r, ConfigErrorKind::InvalidNumber);
    int64_t exponent = r.text[r.pos - 1] - '0';
    bool exponent_overflow = false;
    while (is_ascii_digit(peek(r))) {
      exponent = exponent * 10 + (r.text[r.pos++] - '0');
      // Accumulation stops as soon as the exponent leaves the int32 range, so it cannot overflow
      // int64.
      if (exponent > std::numeric_limits<int32_t>::max()) {
        // An exponent beyond 32 bits can only mean infinity or zero; infinity is refused at once.
        if (describe && nonzero && positive_exponent) return fail(r, ConfigErrorKind::NumberOutOfRange);
        exponent_overflow = true;
        break;
      }
    }
    // The remaining digits are consumed unread; strtod later reads the whole lexeme and gives zero
    // or infinity.
    if (exponent_overflow) {
      while (is_ascii_digit(peek(r))) ++r.pos;
    }
    floating = true;
  }
  if (!describe) return true;
  // Integers are described exactly, negative ones down to -9223372036854775808.
  if (!floating) {
    if (!negative) {
      number.description = "integer `" + std::to_string(significand) + "`";
      return true;
    }
    constexpr uint64_t MAGNITUDE_OF_MIN = uint64_t{1} << 63;
    // "-0" fails the nonzero test and falls through to floating point, described as `-0.0`.
    if (significand != 0 && significand <= MAGNITUDE_OF_MIN) {
      number.description = "integer `-" + std::to_string(significand) + "`";
      return true;
    }
  }
  // Correctly rounded; an out-of-range exponent reads as infinity or zero.
  const std::string lexeme(r.text.substr(start, r.pos - start));
  // strtod reads a copy holding only the number's bytes, so it stops at the lexeme's end.
  const double value = std::strtod(lexeme.c_str(), nullptr);
  // Only an infinite result is out of range; underflow to zero is accepted.
  if (std::isinf(value)) return fail(r, ConfigErrorKind::NumberOutOfRange);
  number.description = "floating point `" + format_floating(value) + "`";
  return true;
}

// ---- values of the wrong kind ----

// Reads the value that stands where `expected` was wanted and fails with its description.
bool fail_invalid_type(Reader& r, std::string_view expected) {
  // Literals and strings are read in full, so the error points at their last byte, while "[" and
  // "{" are not consumed and the column counts only the bytes before the bracket. An error inside
  // the value itself, such as a bad escape, is reported in place of InvalidType.
  const int c = peek(r);
  std::string found;
  switch (c) {
    case 'n':
      ++r.pos;
      if (!read_ident_rest(r, "ull")) return false;
      found = "null";
      break;
    case 't':
      ++r.pos;
      if (!read_ident_rest(r, "rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++r.pos;
      if (!read_ident_rest(r, "alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++r.pos;
      std::string value;
      if (!read_string_body(r, value, true)) return false;
      // The value is shown quoted and escaped, e.g. string "a\tb".
      found = "string " + quoted_for_message(value);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    case END: return fail_at_peek(r, ConfigErrorKind::EofWhileParsingValue);
    default: {
      const bool negative = c == '-';
      // Anything that cannot start a JSON value is ExpectedValue at that byte.
      if (!negative && !is_ascii_digit(c)) return fail_at_peek(r, ConfigErrorKind::ExpectedValue);
      if (negative) ++r.pos;
      NumberText number;
      if (!read_number(r, negative, true, number)) return false;
      found = std::move(number.description);
      break;
    }
  }
  return fail(r, ConfigErrorKind::InvalidType, std::move(found), expected);
}

// ---- skipped values ----

bool skip_value(Reader& r);

bool skip_array(Reader& r) {
  // Depth is checked here as well, so skipped values hit the same nesting limit as read ones.
  if (!enter_container(r)) return false;
  skip_white_space(r);
  if (peek(r) == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingList);
  if (peek(r) != ']') {
    for (;;) {
      if (!skip_value(r)) return false;
      skip_white_space(r);
      const int c = peek(r);
      if (c == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingList);
      if (c == ']') break;
      // Between elements only a comma or "]" may follow.
      if (c != ',') return fail_at_peek(r, ConfigErrorKind::ExpectedListCommaOrEnd);
      ++r.pos;
    }
  }
  // Consumes "]" and undoes enter_container's depth increase.
  ++r.pos;
  --r.depth;
  return true;
}

bool skip_object(Reader& r) {
  if (!enter_container(r)) return false;
  skip_white_space(r);
  if (peek(r) == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingObject);
  if (peek(r) != '}') {
    for (;;) {
      skip_white_space(r);
      if (peek(r) == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingObject);
      if (peek(r) != '"') return fail_at_peek(r, ConfigErrorKind::KeyMustBeAString);
      ++r.pos;
      std::string ignored;
      // Keys of skipped objects are not kept, so only their syntax is checked.
      if (!read_string_body(r, ignored, false)) return false;
      skip_white_space(r);
      if (peek(r) == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingObject);
      if (peek(r) != ':') return fail_at_peek(r, ConfigErrorKind::ExpectedColon);
      ++r.pos;
      if (!skip_value(r)) return false;
      skip_white_space(r);
      const int c = peek(r);
      if (c == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingObject);
      if (c == '}') break;
      if (c != ',') return fail_at_peek(r, ConfigErrorKind::ExpectedObjectCommaOrEnd);
      ++r.pos;
    }
  }
  ++r.pos;
  --r.depth;
  return true;
}

// Any JSON value, checked for syntax and nesting only. Recursion is bounded by CONFIG_MAX_NESTING.
bool skip_value(Reader& r) {
  skip_white_space(r);
  const int c = peek(r);
  switch (c) {
    case END: return fail_at_peek(r, ConfigErrorKind::EofWhileParsingValue);
    case 'n': ++r.pos; return read_ident_rest(r, "ull");
    case 't': ++r.pos; return read_ident_rest(r, "rue");
    case 'f': ++r.pos; return read_ident_rest(r, "alse");
    case '"': {
      ++r.pos;
      std::string ignored;
      return read_string_body(r, ignored, false);
    }
    case '[': return skip_array(r);
    case '{': return skip_object(r);
    default: {
      const bool negative = c == '-';
      // Numbers are skipped with describe false, so no range check applies.
      if (!negative && !is_ascii_digit(c)) return fail_at_peek(r, ConfigErrorKind::ExpectedValue);
      if (negative) ++r.pos;
      NumberText ignored;
      return read_number(r, negative, false, ignored);
    }
  }
}

// ---- typed containers ----

// Before each element of an array whose "[" is consumed: true when an element follows, false
// with no error at "]".
bool next_element(Reader& r, bool& first, bool& more) {
  skip_white_space(r);
  const int c = peek(r);
  more = false;
  if (c == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingList);
  if (c == ']') return true;
  // The first element needs no comma.
  if (first) {
    first = false;
    more = true;
    return true;
  }
  if (c != ',') return fail_at_peek(r, ConfigErrorKind::ExpectedListCommaOrEnd);
  ++r.pos;
  skip_white_space(r);
  // A comma directly before "]" is TrailingComma, as in ["a",], reported at the "]".
  if (peek(r) == ']') return fail_at_peek(r, ConfigErrorKind::TrailingComma);
  if (peek(r) == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingValue);
  more = true;
  return true;
}

// Before each member of an object whose "{" is consumed: reads the key when one follows.
bool next_key(Reader& r, bool& first, std::optional<std::string>& key) {
  skip_white_space(r);
  const int c = peek(r);
  // Left empty on "}" so the caller's loop ends; a key is decoded in full so it can be compared
  // and named in a DuplicateField error.
  key.reset();
  if (c == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingObject);
  if (c == '}') return true;
  if (first) {
    first = false;
    // The first member must start with a quote: "{," fails with KeyMustBeAString at the comma.
    if (c != '"') return fail_at_peek(r, ConfigErrorKind::KeyMustBeAString);
  } else {
    if (c != ',') return fail_at_peek(r, ConfigErrorKind::ExpectedObjectCommaOrEnd);
    ++r.pos;
    skip_white_space(r);
    const int after = peek(r);
    if (after == '}') return fail_at_peek(r, ConfigErrorKind::TrailingComma);
    if (after == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingValue);
    if (after != '"') return fail_at_peek(r, ConfigErrorKind::KeyMustBeAString);
  }
  ++r.pos;
  std::string text;
  if (!read_string_body(r, text, true)) return false;
  key = std::move(text);
  return true;
}

bool read_colon(Reader& r) {
  skip_white_space(r);
  // The end of the text after a key is reported as EofWhileParsingObject.
  if (peek(r) == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingObject);
  if (peek(r) != ':') return fail_at_peek(r, ConfigErrorKind::ExpectedColon);
  ++r.pos;
  return true;
}

// Consumes the closing bracket that ended the element or member loop.
void leave_container(Reader& r) {
  ++r.pos;
  --r.depth;
}

bool read_string(Reader& r, std::string& out) {
  skip_white_space(r);
  if (peek(r) == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingValue);
  // Any non-string value is read and reported as InvalidType expecting "a string".
  if (peek(r) != '"') return fail_invalid_type(r, EXPECTED_STRING);
  ++r.pos;
  return read_string_body(r, out, true);
}

bool read_optional_string(Reader& r, std::optional<std::string>& out) {
  skip_white_space(r);
  // Only "n" is taken as null; any other value goes to read_string, so `true` is reported as
  // invalid type expecting "a string".
  if (peek(r) == 'n') {
    ++r.pos;
    out.reset();
    return read_ident_rest(r, "ull");
  }
  std::string text;
  if (!read_string(r, text)) return false;
  out = std::move(text);
  return true;
}

bool read_string_list(Reader& r, std::vector<std::string>& out) {
  skip_white_space(r);
  if (peek(r) == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingValue);
  if (peek(r) != '[') return fail_invalid_type(r, EXPECTED_SEQUENCE);
  if (!enter_container(r)) return false;
  // Cleared before filling so the list holds exactly this array's elements.
  out.clear();
  bool first = true;
  for (;;) {
    bool more = false;
    if (!next_element(r, first, more)) return false;
    if (!more) break;
    std::string element;
    if (!read_string(r, element)) return false;
    out.push_back(std::move(element));
  }
  leave_container(r);
  return true;
}

bool read_severity(Reader& r, RuleSeverity& out) {
  skip_white_space(r);
  if (peek(r) == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingValue);
  // A non-string value is reported as InvalidType expecting "variant identifier".
  if (peek(r) != '"') return fail_invalid_type(r, EXPECTED_VARIANT);
  ++r.pos;
  std::string text;
  if (!read_string_body(r, text, true)) return false;
  // Matched case-sensitively: "Warning" is an unknown variant.
  if (text == "off") {
    out = RuleSeverity::Off;
  } else if (text == "warning") {
    out = RuleSeverity::Warning;
  } else if (text == "error") {
    out = RuleSeverity::Error;
  } else {
    // Reported at the closing quote, the last byte consumed.
    return fail(r, ConfigErrorKind::UnknownVariant, std::move(text));
  }
  return true;
}

bool read_rules(Reader& r, std::map<std::string, RuleSeverity>& out) {
  skip_white_space(r);
  if (peek(r) == END) return fail_at_peek(r, ConfigErrorKind::EofWhileParsingValue);
  if (peek(r) != '{') return fail_invalid_type(r, EXPECTED_MAP);
  if (!enter_container(r)) return false;
  out.clear();
  bool first = true;
  for (;;) {
    std::optional<std::string> key;
    if (!next_key(r, first, key)) return false;
    if (!key) break;
    if (!read_colon(r)) return false;
    RuleSeverity severity = RuleSeverity::Off;
    if (!read_severity(r, severity)) return false;
    out.insert_or_assign(std::move(*key), severity);  // a repeated rule: the later one holds
  }
  leave_container(r);
  return true;
}

enum class ConfigField : uint8_t { TypeCheckingMode, Exclude, Rules };

// The order serves both forms: it is the lookup table for object members and the position of each
// field in the array form.
constexpr std::array<std::pair<std::string_view, ConfigField>, 3> CONFIG_FIELDS = {{
    {"typeCheckingMode", ConfigField::TypeCheckingMode},
    {"exclude", ConfigField::Exclude},
    {"rules", ConfigField::Rules},
}};

bool read_field(Reader& r, ConfigField field, Config& config) {
  switch (field) {
    case ConfigField::TypeCheckingMode: return read_optional_string(r, config.type_checking_mode);
    case ConfigField::Exclude: return read_string_list(r, config.exclude);
    case ConfigField::Rules: return read_rules(r, config.rules);
  }
  // Reached only by a value outside the three enumerators.
  return false;
}

// The members of the top-level object, its "{" consumed.
bool read_config_object(Reader& r, Config& config) {
  // One flag per known field, in CONFIG_FIELDS order.
  std::array<bool, CONFIG_FIELDS.size()> seen{};
  bool first = true;
  for (;;) {
    std::optional<std::string> key;
    if (!next_key(r, first, key)) return false;
    if (!key) break;
    const auto known = std::find_if(CONFIG_FIELDS.begin(), CONFIG_FIELDS.end(),
                                    [&](const auto& entry) { return entry.first == *key; });
    // Unknown keys are skipped with their values, and repeats of them are not checked.
    if (known == CONFIG_FIELDS.end()) {
      if (!read_colon(r) || !skip_value(r)) return false;
      continue;
    }
    auto& was_seen = seen[static_cast<size_t>(known - CONFIG_FIELDS.begin())];
    // Checked right after the key, before its colon, so the error points at the closing quote of
    // the repeated key, e.g. duplicate field `exclude`.
    if (was_seen) return fail(r, ConfigErrorKind::DuplicateField, std::move(*key));
    was_seen = true;
    if (!read_colon(r) || !read_field(r, known->second, config)) return false;
  }
  leave_container(r);
  return true;
}

// The three fields by position, its "[" consumed; missing trailing elements keep their defaults.
bool read_config_array(Reader& r, Config& config) {
  bool first = true;
  // Up to three elements in CONFIG_FIELDS order: ["strict"] sets only typeCheckingMode and leaves
  // the rest at their defaults.
  for (const auto& entry : CONFIG_FIELDS) {
    bool more = false;
    if (!next_element(r, first, more)) return false;
    if (!more) break;
    if (!read_field(r, entry.second, config)) return false;
  }
  skip_white_space(r);
  // After the third element only "]" may follow: a comma before "]" is TrailingComma, and a fourth
  // element is TrailingCharacters at its first byte.
  switch (peek(r)) {
    case ']': leave_container(r); return true;
    case END: return fail_at_peek(r, ConfigErrorKind::EofWhileParsingList);
    case ',':
      ++r.pos;
      skip_white_space(r);
      return fail_at_peek(r, peek(r) == ']' ? ConfigErrorKind::TrailingComma : ConfigErrorKind::TrailingCharacters);
    default: return fail_at_peek(r, ConfigErrorKind::TrailingCharacters);
  }
}

bool read_config(Reader& r, Config& config) {
  skip_white_space(r);
  switch (peek(r)) {
    case END: return fail_at_peek(r, ConfigErrorKind::EofWhileParsingValue);
    // The outermost container counts toward CONFIG_MAX_NESTING.
    case '{': return enter_container(r) && read_config_object(r, config);
    case '[': return enter_container(r) && read_config_array(r, config);
    // Any other top-level value, such as a number or string, is read and reported as invalid type
    // expecting "struct Config".
    default: return fail_invalid_type(r, EXPECTED_CONFIG);
  }
}

// Fixed texts of the kinds without a payload; the three payload kinds are formatted by
// config_error_message.
std::string_view message_of(ConfigErrorKind kind) {
  switch (kind) {
    case ConfigErrorKind::EofWhileParsingList: return "EOF while parsing a list";
    case ConfigErrorKind::EofWhileParsingObject: return "EOF while parsing an object";
    case ConfigErrorKind::EofWhileParsingString: return "EOF while parsing a string";
    case ConfigErrorKind::EofWhileParsingValue: return "EOF while parsing a value";
    case ConfigErrorKind::ExpectedColon: return "expected `:`";
    case ConfigErrorKind::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case ConfigErrorKind::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case ConfigErrorKind::ExpectedIdent: return "expected ident";
    case ConfigErrorKind::ExpectedValue: return "expected value";
    case ConfigErrorKind::InvalidEscape: return "invalid escape";
    case ConfigErrorKind::InvalidNumber: return "invalid number";
    case ConfigErrorKind::NumberOutOfRange: return "number out of range";
    case ConfigErrorKind::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case ConfigErrorKind::ControlCharacterInString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ConfigErrorKind::KeyMustBeAString: return "key must be a string";
    case ConfigErrorKind::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case ConfigErrorKind::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case ConfigErrorKind::TrailingComma: return "trailing comma";
    case ConfigErrorKind::RecursionLimitExceeded: return "recursion limit exceeded";
    case ConfigErrorKind::TrailingCharacters: return "trailing characters";
    case ConfigErrorKind::InvalidType: return "invalid type";
    case ConfigErrorKind::DuplicateField: return "duplicate field";
    case ConfigErrorKind::UnknownVariant: return "unknown variant";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace

std::string config_error_message(const ConfigError& error) {
  std::string out;
  switch (error.kind) {
    case ConfigErrorKind::InvalidType:
      out = "invalid type: " + error.found + ", expected " + error.expected;
      break;
    case ConfigErrorKind::DuplicateField:
      out = "duplicate field `" + error.found + "`";
      break;
    case ConfigErrorKind::UnknownVariant:
      out = "unknown variant `" + error.found + "`, expected one of `off`, `warning`, `error`";
      break;
    default:
      out = std::string(message_of(error.kind));
      break;
  }
  out += " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
  return out;
}

Result<Config, ConfigError> deserialize_config(std::string_view text) {
  // A fresh Reader starts at position 0 and depth 0, so each call is independent.
  Reader r;
  r.text = text;
  Config config;
  // On failure only the error is returned; the partly filled config is dropped with this frame.
  if (!read_config(r, config)) return r.error;
  // White space may follow the top-level value; any other byte is TrailingCharacters at that byte.
  skip_white_space(r);
  if (peek(r) != END) {
    fail_at_peek(r, ConfigErrorKind::TrailingCharacters);
    return r.error;
  }
  return config;
}

}  // namespace marvolt::model
