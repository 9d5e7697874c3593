/*
 * Decodes one scalar value at a time and builds counting, validation, prefix, trim and ASCII case
 * helpers on that decoder. Each loop advances by the decoded length, which is at least 1 inside
 * the text, so malformed bytes are stepped over one at a time.
 */
#include "platform/unicode/utf8.h"

#include "platform/text/ascii.h"
#include "platform/unicode/properties.h"

namespace marvolt::unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

Decoded invalid() { return {kReplacement, 1, false}; }

}  // namespace

Decoded decode_utf8(std::string_view text, size_t offset) {
  if (offset >= text.size()) return {kReplacement, 0, false};
  const auto b0 = static_cast<unsigned char>(text[offset]);
  if (b0 < 0x80) return {b0, 1, true};
  uint32_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;  // smallest value of that length, to refuse overlong forms
  // The lead byte fixes the length and gives its payload bits; a stray continuation byte (0x80 to
  // 0xBF) or a byte from 0xF8 up takes the else branch.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    value = b0 & 0x1F;
    minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    value = b0 & 0x0F;
    minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    value = b0 & 0x07;
    minimum = 0x10000;
  } else {
    return invalid();
  }
  // A sequence cut off by the end of the text is invalid, and only its first byte is consumed.
  if (text.size() - offset < length) return invalid();
  for (uint32_t i = 1; i < length; ++i) {
    if (!is_continuation_byte(text[offset + i])) return invalid();
    const auto b = static_cast<unsigned char>(text[offset + i]);
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC, length 3.
    value = (value << 6) | (b & 0x3F);
  }
  // C0 80 decodes to 0, below its minimum 0x80, and is refused as overlong; F4 90 80 80 decodes to
  // 0x110000, above 0x10FFFF.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return invalid();
  }
  return {value, length, true};
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  // U+00E9 becomes C3 A9: 0xE9 >> 6 = 3 goes under the 110 prefix and the low six bits 0x29 under
  // 10.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t count_code_points(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i += decode_utf8(text, i).length) ++count;
  return count;
}

size_t count_utf16_units(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const auto decoded = decode_utf8(text, i);
    // An invalid byte decodes to U+FFFD, one unit; a four-byte character needs a surrogate pair,
    // two units.
    count += decoded.value > 0xFFFF ? 2 : 1;
    i += decoded.length;
  }
  return count;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t offset = 0; offset < text.size();) {
    const auto decoded = decode_utf8(text, offset);
    if (!decoded.valid) return false;
    offset += decoded.length;
  }
  return true;
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // A character has at most three continuation bytes; more belong to no character.
  size_t end = max_bytes;
  while (end > 0 && max_bytes - end < 3 && is_continuation_byte(text[end])) --end;
  // Without a first byte within reach the bytes belong to no character and are cut as bytes.
  if (is_continuation_byte(text[end])) return text.substr(0, max_bytes);
  // For "a" followed by C3 A9 with max_bytes 2, byte 2 is a continuation, end steps back to the
  // lead at 1, and "a" is returned.
  return text.substr(0, end);
}

std::string_view trim_leading_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const auto d = decode_utf8(text, begin);
    // Stopping at an invalid byte keeps it and everything after it.
    if (!d.valid || !is_white_space(d.value)) break;
    begin += d.length;
  }
  return text.substr(begin);
}

std::string_view trim_trailing_white_space(std::string_view text) {
  // Decoding runs forward only, so the end is the end of the last character that is not
  // white space.
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const auto d = decode_utf8(text, i);
    i += d.length;
    // An empty or all-white-space text leaves end at 0 and gives an empty view.
    if (!d.valid || !is_white_space(d.value)) end = i;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_trailing_white_space(trim_leading_white_space(text));
}

char ascii_lower(char c) {
  // A negative char converts to a value far above 'Z', so bytes of multi-byte characters pass
  // unchanged.
  if (text::is_ascii_upper(c)) return static_cast<char>(c - 'A' + 'a');
  return c;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Byte-wise: texts of different lengths are never equal, and only A-Z fold.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace marvolt::unicode
