// parse_json: a strict RFC 8259 reader that builds nlohmann values directly. nlohmann's own
// lexer takes a character at a time through a growing token buffer, which dominates reading a
// large didOpen; here string contents are scanned and appended in runs, and numbers, literals
// and duplicate keys are typed and resolved exactly as nlohmann does.
#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/lsp/json.h"
#include "platform/unicode/utf8.h"

namespace marvolt::lsp {
namespace {

struct Cursor {
  std::string_view text;
  size_t at = 0;
  std::optional<JsonError> error;  // the first failure; reading stops there
};

// Always false, so that a failing step can `return fail(...)`.
bool fail(Cursor& in, std::string_view what) {
  if (in.error) return false;
  if (in.at >= in.text.size()) {
    in.error = JsonError{JsonErrorKind::Syntax, "unexpected end of input"};
  } else {
    in.error = JsonError{JsonErrorKind::Syntax, std::string(what) + " at byte " + std::to_string(in.at)};
  }
  return false;
}

bool fail_too_deep(Cursor& in) {
  in.error = JsonError{JsonErrorKind::TooDeep, {}};
  return false;
}

bool at_end(const Cursor& in) { return in.at >= in.text.size(); }

void skip_white_space(Cursor& in) {
  while (!at_end(in)) {
    const char c = in.text[in.at];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++in.at;
  }
}

bool next_is(const Cursor& in, char c) { return !at_end(in) && in.text[in.at] == c; }

bool expect(Cursor& in, char c) {
  if (!next_is(in, c)) return fail(in, "unexpected character");
  ++in.at;
  return true;
}

// Bytes that end a run of plain string content: the closing quote, an escape, a control
// character (refused raw inside a string) and any non-ASCII byte (validated as UTF-8).
constexpr uint64_t ONES = 0x0101010101010101ULL;
constexpr uint64_t HIGHS = 0x8080808080808080ULL;

constexpr uint64_t has_zero_byte(uint64_t word) { return (word - ONES) & ~word & HIGHS; }

constexpr bool is_plain_word(uint64_t word) {
  const uint64_t control = (word - ONES * 0x20) & ~word & HIGHS;
  const uint64_t quote = has_zero_byte(word ^ (ONES * '"'));
  const uint64_t backslash = has_zero_byte(word ^ (ONES * '\\'));
  return ((control | quote | backslash | (word & HIGHS))) == 0;
}

// The end of the run of plain ASCII string content that starts at `at`.
size_t plain_run_end(std::string_view text, size_t at) {
  while (at + 8 <= text.size()) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (!is_plain_word(word)) break;
    at += 8;
  }
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') break;
    ++at;
  }
  return at;
}

std::optional<uint32_t> hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

// A "\u" escape with `in.at` on its backslash. A surrogate pair becomes one character. Editors
// written in JavaScript send a buffer holding a stray surrogate as a lone "\ud800" escape, which
// nlohmann refuses; it reads as U+FFFD here, and whatever follows it is read on its own.
bool read_unicode_escape(Cursor& in, std::string& out) {
  const auto unit = hex4(in.text, in.at + 2);
  if (!unit) return fail(in, "invalid escape");
  in.at += 6;
  if (unicode::is_high_surrogate(*unit) && in.text.substr(in.at, 2) == "\\u") {
    const auto next = hex4(in.text, in.at + 2);
    if (next && unicode::is_low_surrogate(*next)) {
      in.at += 6;
      unicode::append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*next - 0xDC00));
      return true;
    }
  }
  // append_utf8 writes any surrogate as U+FFFD.
  unicode::append_utf8(out, *unit);
  return true;
}

// An escape with `in.at` on its backslash, where an error is reported.
bool read_escape(Cursor& in, std::string& out) {
  char decoded = 0;
  switch (in.at + 1 < in.text.size() ? in.text[in.at + 1] : '\0') {
    case '"': decoded = '"'; break;
    case '\\': decoded = '\\'; break;
    case '/': decoded = '/'; break;
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    case 'u': return read_unicode_escape(in, out);
    default: return fail(in, "invalid escape");
  }
  out.push_back(decoded);
  in.at += 2;
  return true;
}

// The closing quote of a string whose contents go on at `at`, which is not inside an escape;
// npos when there is none. A quote after an odd number of backslashes is escaped. Each
// backslash is looked at once, so the search is linear.
size_t closing_quote(std::string_view text, size_t at) {
  for (size_t quote = text.find('"', at); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
    size_t backslashes = 0;
    while (quote - backslashes > at && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
  }
  return std::string_view::npos;
}

// What a text would cost to build, found without building it: its value counts
// (count_json_values), and whether brackets outside strings nest deeper than MAX_JSON_DEPTH
// anywhere (on a valid prefix this agrees with the reader's own depth, so a text refused for
// depth is refused the same way wherever its syntax breaks). A valid text has one value more
// than its commas and non-empty containers together; each string (a key too) and each container
// takes memory of its own.
struct Shape {
  bool too_deep = false;
  JsonValueCounts counts;
};

Shape measure(std::string_view text) {
  Shape shape;
  size_t depth = 0;
  size_t commas = 0;
  size_t non_empty = 0;
  bool just_opened = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (just_opened && c != ']' && c != '}') ++non_empty;
    just_opened = false;
    switch (c) {
      case '"': {
        ++shape.counts.allocated;
        const size_t close = closing_quote(text, i + 1);
        i = close == std::string_view::npos ? text.size() : close;
        break;
      }
      case '[':
      case '{':
        ++shape.counts.allocated;
        just_opened = true;
        if (++depth > MAX_JSON_DEPTH) shape.too_deep = true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case ',':
        ++commas;
        break;
      default:
        break;
    }
  }
  shape.counts.values = 1 + commas + non_empty;
  return shape;
}

// Past this many bytes a string's storage is reserved up to its closing quote (its decoded
// contents are never longer than their text), so that a document's text is not copied at
// every growth of its storage.
constexpr size_t LARGE_STRING_BYTES = 4096;

// A string's contents after its opening quote, appended to `out` (only read when there is none),
// up to and past the closing quote.
bool read_string_contents(Cursor& in, std::string* out) {
  bool reserved = false;
  std::string escaped;  // a passed-over string's escapes, one at a time
  for (;;) {
    [[maybe_unused]] const size_t before = in.at;
    if (out != nullptr && !reserved && out->size() > LARGE_STRING_BYTES) {
      reserved = true;
      const size_t close = closing_quote(in.text, in.at);
      if (close != std::string_view::npos) out->reserve(out->size() + (close - in.at));
    }
    const size_t start = in.at;
    size_t end = start;
    // A run: plain ASCII, and whole valid UTF-8 sequences between its stretches.
    for (;;) {
      end = plain_run_end(in.text, end);
      if (end >= in.text.size() || static_cast<unsigned char>(in.text[end]) < 0x80) break;
      const auto decoded = unicode::decode_utf8(in.text, end);
      if (!decoded.valid) {
        in.at = end;
        return fail(in, "invalid UTF-8 in a string");
      }
      end += decoded.length;
    }
    if (out != nullptr) out->append(in.text.data() + start, end - start);
    in.at = end;
    if (at_end(in)) return fail(in, "unterminated string");
    const char c = in.text[in.at];
    if (c == '"') {
      ++in.at;
      return true;
    }
    if (c != '\\') return fail(in, "control character in a string");
    escaped.clear();
    if (!read_escape(in, out != nullptr ? *out : escaped)) return false;
    assert(in.at > before);
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t skip_digits(std::string_view text, size_t at) {
  while (at < text.size() && is_digit(text[at])) ++at;
  return at;
}

// Whether a number that std::from_chars found out of range for a double is too large (rather
// than too small): the sign of its decimal exponent once the mantissa is read as d.ddd.
// `mantissa` is the digits and point without sign; `exponent` the part after "e", if any.
bool magnitude_above_one(std::string_view mantissa, std::string_view exponent) {
  constexpr int64_t SATURATION = 1'000'000'000;
  int64_t exp = 0;
  bool negative = false;
  if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
    negative = exponent.front() == '-';
    exponent.remove_prefix(1);
  }
  for (const char c : exponent) exp = std::min(SATURATION, exp * 10 + (c - '0'));
  if (negative) exp = -exp;
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;
  const int64_t shift = first < point ? static_cast<int64_t>(point - first) - 1 : -static_cast<int64_t>(first - point);
  return exp + shift >= 0;
}

// RFC 8259's number grammar. Typed as nlohmann types it: an integer with a "-" is a signed
// integer and one without is unsigned, each while it fits; anything else (or a misfit) is a
// double, and a double that overflows is refused.
bool read_number(Cursor& in, Json& out) {
  const size_t start = in.at;
  const std::string_view text = in.text;
  size_t at = start;
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  if (at >= text.size() || !is_digit(text[at])) {
    in.at = at;
    return fail(in, "invalid number");
  }
  at = text[at] == '0' ? at + 1 : skip_digits(text, at);
  bool integral = true;
  if (at < text.size() && text[at] == '.') {
    integral = false;
    const size_t digits = at + 1;
    at = skip_digits(text, digits);
    if (at == digits) {
      in.at = at;
      return fail(in, "invalid number");
    }
  }
  const size_t mantissa_end = at;
  size_t exponent_start = at;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    integral = false;
    exponent_start = ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t digits = at;
    at = skip_digits(text, digits);
    if (at == digits) {
      in.at = at;
      return fail(in, "invalid number");
    }
  }
  in.at = at;
  const char* first = text.data() + start;
  const char* last = text.data() + at;
  if (integral && negative) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc{} && end == last) {
      out = value;
      return true;
    }
  } else if (integral) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc{} && end == last) {
      out = value;
      return true;
    }
  }
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; strtod, which nlohmann uses, gives zero on underflow.
    const size_t digits = start + (negative ? 1 : 0);
    const std::string_view mantissa = text.substr(digits, mantissa_end - digits);
    const std::string_view exponent = text.substr(exponent_start, at - exponent_start);
    if (magnitude_above_one(mantissa, exponent)) {
      in.at = start;
      return fail(in, "number out of range");
    }
    value = negative ? -0.0 : 0.0;
  } else if (error != std::errc{} || end != last || !std::isfinite(value)) {
    in.at = start;
    return fail(in, "number out of range");
  }
  out = value;
  return true;
}

bool read_literal(Cursor& in, std::string_view word, Json value, Json& out) {
  if (in.text.substr(in.at, word.size()) != word) return fail(in, "unexpected character");
  in.at += word.size();
  out = std::move(value);
  return true;
}

// Where a value goes: built into `*out`, or, without one, only read (its syntax checked and
// nothing built).
bool read_value(Cursor& in, Json* out, size_t depth);

// Consumes `c` when it comes next.
bool skip_if(Cursor& in, char c) {
  if (!next_is(in, c)) return false;
  ++in.at;
  return true;
}

// The items of an array or the members of an object, with `in.at` on the opening bracket:
// none, or `read_item` for each, separated by commas, up to the closing bracket.
template <typename ReadItem>
bool read_items(Cursor& in, char close, ReadItem read_item) {
  ++in.at;
  skip_white_space(in);
  if (skip_if(in, close)) return true;
  for (;;) {
    [[maybe_unused]] const size_t before = in.at;
    if (!read_item()) return false;
    skip_white_space(in);
    if (skip_if(in, close)) return true;
    if (!expect(in, ',')) return false;
    assert(in.at > before);
  }
}

bool read_array(Cursor& in, Json* out, size_t depth) {
  if (out == nullptr) return read_items(in, ']', [&] { return read_value(in, nullptr, depth); });
  *out = Json::array();
  auto& items = out->get_ref<Json::array_t&>();
  return read_items(in, ']', [&] { return read_value(in, &items.emplace_back(), depth); });
}

// A member's key and colon, the key into `key`.
bool read_key(Cursor& in, std::string& key) {
  skip_white_space(in);
  if (!expect(in, '"')) return false;
  key.clear();
  if (!read_string_contents(in, &key)) return false;
  skip_white_space(in);
  return expect(in, ':');
}

bool read_object(Cursor& in, Json* out, size_t depth) {
  std::string key;
  if (out == nullptr) return read_items(in, '}', [&] { return read_key(in, key) && read_value(in, nullptr, depth); });
  *out = Json::object();
  auto& members = out->get_ref<Json::object_t&>();
  return read_items(in, '}', [&] {
    if (!read_key(in, key)) return false;
    // A repeated key keeps its last value.
    Json& member = members[key];
    member = Json();
    return read_value(in, &member, depth);
  });
}

// One value, white space before it skipped; `depth` counts the arrays and objects around it.
bool read_value(Cursor& in, Json* out, size_t depth) {
  skip_white_space(in);
  if (at_end(in)) return fail(in, "unexpected end of input");
  // Scalars are built even when only read: they hold no memory of their own.
  Json scalar;
  Json& target = out != nullptr ? *out : scalar;
  switch (in.text[in.at]) {
    case '[':
      if (depth + 1 > MAX_JSON_DEPTH) return fail_too_deep(in);
      return read_array(in, out, depth + 1);
    case '{':
      if (depth + 1 > MAX_JSON_DEPTH) return fail_too_deep(in);
      return read_object(in, out, depth + 1);
    case '"': {
      ++in.at;
      if (out == nullptr) return read_string_contents(in, nullptr);
      *out = Json::string_t();
      return read_string_contents(in, &out->get_ref<Json::string_t&>());
    }
    case 't':
      return read_literal(in, "true", true, target);
    case 'f':
      return read_literal(in, "false", false, target);
    case 'n':
      return read_literal(in, "null", nullptr, target);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return read_number(in, target);
    default:
      return fail(in, "unexpected character");
  }
}

// The members of a message's envelope (parse_json_envelope).
bool is_envelope_member(std::string_view key) { return key == "jsonrpc" || key == "id" || key == "method"; }

// A value of the envelope: a container as an empty one of its kind, passed over; anything
// else built.
bool read_envelope_value(Cursor& in, Json& out, size_t depth) {
  skip_white_space(in);
  if (next_is(in, '[')) {
    out = Json::array();
    return read_value(in, nullptr, depth);
  }
  if (next_is(in, '{')) {
    out = Json::object();
    return read_value(in, nullptr, depth);
  }
  return read_value(in, &out, depth);
}

bool read_envelope(Cursor& in, Json& out) {
  skip_white_space(in);
  if (!next_is(in, '{')) return read_envelope_value(in, out, 0);
  out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  std::string key;
  return read_items(in, '}', [&] {
    if (!read_key(in, key)) return false;
    if (!is_envelope_member(key)) return read_value(in, nullptr, 1);
    Json& member = members[key];
    member = Json();
    return read_envelope_value(in, member, 1);
  });
}

// The value that `read` builds from the whole of `text`, with only JSON white space after it.
template <typename Read>
std::variant<Json, JsonError> read_whole(std::string_view text, Read read) {
  Cursor in;
  in.text = text;
  Json value;
  if (read(in, value)) {
    skip_white_space(in);
    if (at_end(in)) return value;
    fail(in, "text after the value");
  }
  return std::move(*in.error);
}

}  // namespace

std::variant<Json, JsonError> parse_json(std::string_view text) {
  if (text.starts_with(unicode::BYTE_ORDER_MARK)) return JsonError{JsonErrorKind::Syntax, "byte-order mark"};
  // Depth and size are judged over the whole text before anything is built, so that a message
  // nested too deep is refused as such even when its syntax breaks first, and one of too many
  // values costs no more than its text.
  const Shape shape = measure(text);
  if (shape.too_deep) return JsonError{JsonErrorKind::TooDeep, {}};
  if (shape.counts.values > MAX_JSON_VALUES) {
    return JsonError{JsonErrorKind::TooManyValues, "more than " + std::to_string(MAX_JSON_VALUES) + " values"};
  }
  if (shape.counts.allocated > MAX_JSON_ALLOCATED_VALUES) {
    return JsonError{JsonErrorKind::TooManyValues,
                     "more than " + std::to_string(MAX_JSON_ALLOCATED_VALUES) + " strings, arrays and objects"};
  }
  try {
    return read_whole(text, [](Cursor& in, Json& value) { return read_value(in, &value, 0); });
  } catch (const std::exception& e) {
    // Only allocation can fail here; it is still a message that could not be read.
    return JsonError{JsonErrorKind::Syntax, e.what()};
  }
}

JsonValueCounts count_json_values(std::string_view text) { return measure(text).counts; }

std::variant<Json, JsonError> parse_json_envelope(std::string_view text) {
  if (text.starts_with(unicode::BYTE_ORDER_MARK)) return JsonError{JsonErrorKind::Syntax, "byte-order mark"};
  if (measure(text).too_deep) return JsonError{JsonErrorKind::TooDeep, {}};
  try {
    return read_whole(text, read_envelope);
  } catch (const std::exception& e) {
    return JsonError{JsonErrorKind::Syntax, e.what()};
  }
}

}  // namespace marvolt::lsp
