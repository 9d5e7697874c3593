// UTF-8 decoding and the small text helpers built on it. Invalid input never crashes: a bad
// byte decodes as U+FFFD of length 1, so every loop over a text advances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marvolt::unicode {

struct Decoded {
  char32_t value = 0;   // the scalar value, or U+FFFD when invalid
  uint32_t length = 0;  // bytes consumed: 1 to 4; 0 only at or past the end of the text
  bool valid = false;   // false for a malformed, overlong, surrogate or truncated sequence
};

// Decodes the scalar value that starts at `offset`.
Decoded decode_utf8(std::string_view text, size_t offset);

// Appends the UTF-8 encoding of a scalar value (a surrogate or a value above U+10FFFF is
// written as U+FFFD).
void append_utf8(std::string& out, char32_t c);

// Number of scalar values (an invalid byte counts as one).
size_t count_code_points(std::string_view text);

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// ASCII-only case folding: other bytes are unchanged.
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace marvolt::unicode
