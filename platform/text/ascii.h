// ASCII character classes and hex digit values, for the grammars that are defined over ASCII
// (URL schemes, JSON, SQL and Python number literals). Unicode classes live in platform/unicode;
// these sit below it, header-only, so that every reader of bytes and code points shares them.
#pragma once

#include <cstdint>
#include <optional>

namespace marvolt::text {

// Every predicate takes a byte (char, unsigned char, int) or a code point: a value outside
// ASCII, a negative char among them, is never in a class.

constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_octal_digit(char32_t c) { return c >= '0' && c <= '7'; }
constexpr bool is_ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alpha(char32_t c) { return is_ascii_upper(c) || is_ascii_lower(c); }
constexpr bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Space, tab, line feed, vertical tab, form feed and carriage return: the ASCII part of
// Unicode's White_Space (C's isspace in the "C" locale).
constexpr bool is_ascii_space(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value 0-15 of a hex digit in either case; empty for anything else.
constexpr std::optional<uint8_t> hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace marvolt::text
