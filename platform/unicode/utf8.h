// UTF-8 decoding and the small text helpers built on it. Invalid input never crashes: a bad
// byte decodes as U+FFFD of length 1, so every loop over a text advances.
// Validity and the White_Space trims live here, beside the decoder they are defined by, rather
// than in platform/text, which stays free of Unicode tables; ASCII classes are in text/ascii.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marvolt::unicode {

// U+FEFF encoded: editors hide it at the start of a text, parsers skip it, offsets count it.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

struct Decoded {
  char32_t value = 0;   // the scalar value, or U+FFFD when invalid
  uint32_t length = 0;  // bytes consumed: 1 to 4; 0 only at or past the end of the text
  bool valid = false;   // false for a malformed, overlong, surrogate or truncated sequence
};

// UTF-16 code units of a surrogate pair, as "\u" escapes of JSON texts spell characters above
// U+FFFF: the high (leading) unit, then the low (trailing) one.
constexpr bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A byte 10xxxxxx, which never starts a character: walking back over these finds the start of
// the character a byte belongs to.
constexpr bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Decodes the scalar value that starts at `offset`.
Decoded decode_utf8(std::string_view text, size_t offset);

// Appends the UTF-8 encoding of a scalar value (a surrogate or a value above U+10FFFF is
// written as U+FFFD).
void append_utf8(std::string& out, char32_t c);

// Number of scalar values (an invalid byte counts as one).
size_t count_code_points(std::string_view text);

// Number of UTF-16 code units: two for a scalar value above U+FFFF, one for any other (an invalid
// byte counts as one, like the U+FFFD it decodes to).
size_t count_utf16_units(std::string_view text);

// Well-formed UTF-8 (RFC 3629): no overlong forms, surrogates or values above U+10FFFF; NUL
// bytes are valid.
bool is_valid_utf8(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that does not end inside a character (a
// character cut off is left out whole), for quoting the start of a text that may be long.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// The text without leading White_Space characters; an invalid byte ends the trim.
std::string_view trim_leading_white_space(std::string_view text);
// The text without trailing White_Space characters; an invalid byte is kept.
std::string_view trim_trailing_white_space(std::string_view text);
// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// ASCII-only case folding: other bytes are unchanged.
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace marvolt::unicode
