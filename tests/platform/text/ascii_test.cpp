/*
 * Checks the ASCII character-class predicates and hex_value. Each class is listed over all 128
 * ASCII codes and must equal its exact expected string. Each class must also reject a set of
 * non-ASCII code points, a negative char and -1. hex_value is checked on samples, on a negative
 * char, and against is_ascii_hex_digit across all of ASCII.
 */
#include "platform/text/ascii.h"

#include <string>

#include <gtest/gtest.h>

namespace marvolt::text {
namespace {

// Every ASCII character a class accepts, in code order.
std::string members(bool (*in_class)(char32_t)) {
  // Scans 0x00..0x7F in order, so the result is sorted by code.
  std::string out;
  for (char32_t c = 0; c < 0x80; ++c) {
    if (in_class(c)) out.push_back(static_cast<char>(c));
  }
  return out;
}

TEST(Ascii, ClassesHoldExactlyTheirCharacters) {
  struct Case {
    const char* name;
    bool (*in_class)(char32_t);
    std::string want;
  };
  const Case cases[] = {
      {"digit", is_ascii_digit, "0123456789"},
      {"octal digit", is_ascii_octal_digit, "01234567"},
      {"upper", is_ascii_upper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"lower", is_ascii_lower, "abcdefghijklmnopqrstuvwxyz"},
      {"alpha", is_ascii_alpha, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {"alnum", is_ascii_alnum, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {"hex digit", is_ascii_hex_digit, "0123456789ABCDEFabcdef"},
      {"space", is_ascii_space, "\t\n\v\f\r "},
  };
  // Bytes of UTF-8 sequences (negative as char), Latin-1 letters and look-alike digits.
  const char32_t outside[] = {0x80, 0xA0, 0xC9, 0xE9, 0xFF, 0x660, 0x3000, 0xFF10, 0xFF21, 0x10FFFF};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(members(c.in_class), c.want);
    for (const char32_t code : outside) EXPECT_FALSE(c.in_class(code)) << static_cast<uint32_t>(code);
    // Where char is signed, the char first becomes negative and then a very large char32_t value;
    // the predicates must still answer false.
    EXPECT_FALSE(c.in_class(static_cast<char>(0xC3)));
    // -1 converts to the largest char32_t value.
    EXPECT_FALSE(c.in_class(-1));  // an end-of-text marker
  }
}

TEST(Ascii, HexValue) {
  struct Case {
    char32_t c;
    std::optional<uint8_t> want;
  };
  // The characters just outside each hex range ('/', ':', '@', '`', 'g', 'G') must give no value.
  const Case cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},         {'F', 15},
      {'g', {}}, {'G', {}}, {'/', {}}, {':', {}}, {'@', {}},         {'`', {}},
      {' ', {}}, {0, {}},   {0xFF10, {}}, {0xE6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    EXPECT_EQ(hex_value(c.c), c.want);
  }
  EXPECT_EQ(hex_value(static_cast<char>(0xE6)), std::nullopt);  // a negative char
  // For every ASCII code, hex_value has a value exactly when the code is a hex digit.
  for (char32_t c = 0; c < 0x80; ++c) EXPECT_EQ(hex_value(c).has_value(), is_ascii_hex_digit(c));
}

}  // namespace
}  // namespace marvolt::text
