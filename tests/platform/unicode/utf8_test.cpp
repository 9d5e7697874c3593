/*
 * Tests the UTF-8 helpers. decode_utf8 reads one scalar at an offset and reports value, bytes used
 * and validity. Any bad sequence reports U+FFFD with length 1, so callers advance one byte at a
 * time. append_utf8 encodes and replaces values that are not scalar values. The counting,
 * validity, prefix and trimming helpers are checked on the same well-formed and malformed inputs.
 * ASCII case folding leaves other bytes alone.
 */
#include "platform/unicode/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::unicode {
namespace {

// length is the number of bytes consumed; valid tells a decoded U+FFFD apart from an error.
struct DecodeCase {
  const char* name;
  std::string text;
  char32_t value;
  uint32_t length;
  bool valid;
};

TEST(Utf8, DecodeOneScalarValue) {
  // Overlong forms, surrogates, values above U+10FFFF, bad lead bytes, truncation and bad
  // continuations all give U+FFFD, length 1 and invalid. A real encoded U+FFFD gives length 3 and
  // valid.
  const DecodeCase cases[] = {
      {"ascii", "a", U'a', 1, true},
      {"nul", std::string(1, '\0'), 0, 1, true},
      {"two bytes", "\xC3\xA9", 0xE9, 2, true},
      {"three bytes", "\xE4\xB8\xAD", 0x4E2D, 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"last scalar", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"lone continuation", "\x80", 0xFFFD, 1, false},
      {"overlong slash", "\xC0\xAF", 0xFFFD, 1, false},
      {"overlong three bytes", "\xE0\x80\xAF", 0xFFFD, 1, false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", 0xFFFD, 1, false},
      {"surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"above unicode", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 0xFFFD, 1, false},
      {"ff byte", "\xFF", 0xFFFD, 1, false},
      {"truncated at the end", "\xE4\xB8", 0xFFFD, 1, false},
      {"bad continuation", "\xE4\x41\xAD", 0xFFFD, 1, false},
      {"replacement itself is valid", "\xEF\xBF\xBD", 0xFFFD, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = decode_utf8(c.text, 0);
    // Both sides are cast to uint32_t so a mismatch prints as a number.
    EXPECT_EQ(static_cast<uint32_t>(d.value), static_cast<uint32_t>(c.value));
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.valid, c.valid);
  }
}

TEST(Utf8, DecodeAtAndPastTheEnd) {
  EXPECT_EQ(decode_utf8("ab", 1).value, U'b');
  // At or past the end, length is 0, which tells a caller to stop.
  EXPECT_EQ(decode_utf8("ab", 2).length, 0u);
  EXPECT_EQ(decode_utf8("ab", 99).length, 0u);
  EXPECT_FALSE(decode_utf8("", 0).valid);
}

TEST(Utf8, EncodeRoundTripsEveryScalarValue) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Skips the surrogate block U+D800..U+DFFF by jumping to U+E000. The loop ends once c passes
    // 0x10FFFF.
    if (c == 0xD800) c = 0xE000;
    std::string out;
    append_utf8(out, c);
    const auto d = decode_utf8(out, 0);
    // Each encoding must decode back to the same value, be valid and be consumed whole.
    if (!d.valid || d.value != c || d.length != out.size()) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
      return;
    }
  }
}

TEST(Utf8, EncodeReplacesNonScalarValues) {
  std::string out;
  // Both values are outside the scalar range, so each becomes the three-byte encoding of U+FFFD,
  // six bytes in total.
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, CountCodePoints) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("abc"), 3u);
  EXPECT_EQ(count_code_points("\xC3\xA9t\xC3\xA9"), 3u);
  EXPECT_EQ(count_code_points("\xF0\x9F\x98\x80"), 1u);
  // "a", then the FF byte, then the two bytes of a truncated sequence, each counted alone: 4.
  EXPECT_EQ(count_code_points("a\xFF\xE4\xB8"), 4u);  // each invalid byte counts once
}

TEST(Utf8, CountUtf16Units) {
  struct Case {
    const char* name;
    std::string_view text;
    size_t want;
  };
  // The literal is split before "b" so that b is not read as part of the \x80 escape. A four-byte
  // character counts as two UTF-16 units, so the text counts 1 + 2 + 1 = 4.
  const Case cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"two-byte and three-byte characters", "\xC3\xA9\xE4\xB8\xAD", 2},
      {"a supplementary character is a surrogate pair", "a\xF0\x9F\x98\x80" "b", 4},
      {"last BMP character", "\xEF\xBF\xBF", 1},
      {"invalid bytes count once each", "a\xFF\xF0\x9F", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_utf16_units(c.text), c.want);
  }
}

TEST(Utf8, Validity) {
  struct Case {
    const char* name;
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"ascii", "abc", true},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"largest scalar", "\xF4\x8F\xBF\xBF", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lone continuation", "\x80", false},
      {"truncated", "\xE2\x82", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xBF\xBF", false},
      {"nul is valid", std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.text), c.want);
  }
}

TEST(Utf8, ContinuationBytesAreExactly80ToBF) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    // Casting bytes 0x80 and above to char can give negative values; the predicate must still
    // match exactly 0x80..0xBF.
    EXPECT_EQ(is_continuation_byte(static_cast<char>(byte)), byte >= 0x80 && byte <= 0xBF);
  }
  // BYTE_ORDER_MARK must decode to U+FEFF and use all of its bytes.
  const auto mark = decode_utf8(BYTE_ORDER_MARK, 0);
  EXPECT_EQ(static_cast<uint32_t>(mark.value), 0xFEFFu);
  EXPECT_EQ(mark.length, BYTE_ORDER_MARK.size());
}

TEST(Utf8, PrefixNeverEndsInsideACharacter) {
  struct Case {
    const char* name;
    std::string text;
    size_t max_bytes;
    std::string want;
  };
  // The result is the longest prefix within max_bytes that ends on a character boundary. A bound
  // of 5 inside a four-byte character after "ab" gives "ab". Stray continuation bytes start no
  // character, so they are cut one byte at a time: with a bound of 6, "a" plus eight 0x80 bytes
  // keeps five of them.
  const Case cases[] = {
      {"shorter than the bound", "abc", 10, "abc"},
      {"exactly the bound", "abc", 3, "abc"},
      {"ASCII cut", "abcdef", 4, "abcd"},
      {"two-byte character cut after its first byte", "a\xC3\xA9", 2, "a"},
      {"two-byte character whole", "a\xC3\xA9z", 3, "a\xC3\xA9"},
      {"four-byte character cut after three bytes", "ab\xF0\x9F\x98\x80", 5, "ab"},
      {"four-byte character cut after one byte", "ab\xF0\x9F\x98\x80", 3, "ab"},
      {"nothing fits", "\xE2\x82\xAC", 2, ""},
      {"stray continuation bytes are cut as bytes", "a" + std::string(8, '\x80'), 6, "a" + std::string(5, '\x80')},
      {"bound of zero", "abc", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.want);
  }
}

TEST(Utf8, TrimWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // Trimming uses Unicode White_Space, so the no-break, ideographic, line separator and next line
  // characters go while the zero width space stays. An invalid byte is kept and ends the trim.
  const Case cases[] = {
      {"nothing to trim", "ab", "ab"},
      {"ascii both ends", " \t\nab c\r\n", "ab c"},
      {"only white space", " \xC2\xA0\xE3\x80\x80 ", ""},
      {"empty", "", ""},
      {"no-break and ideographic spaces", "\xC2\xA0x\xE3\x80\x80", "x"},
      {"line separator and next line", "\xE2\x80\xA8x\xC2\x85", "x"},
      {"zero width space stays", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"invalid byte is kept", " \xFF ", "\xFF"},
      {"inner white space stays", "a \xC2\xA0 b", "a \xC2\xA0 b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_white_space(c.text), c.want);
  }
}

TEST(Utf8, TrimOneEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::string leading;
    std::string trailing;
  };
  // In " \xFF \xC2" the leading trim removes only the first space. The trailing trim removes
  // nothing, because the text ends in an invalid byte.
  const Case cases[] = {
      {"nothing to trim", "ab", "ab", "ab"},
      {"both ends", " \t a b \r\n", "a b \r\n", " \t a b"},
      {"only white space", " \xC2\xA0 ", "", ""},
      {"empty", "", "", ""},
      {"ideographic space", "\xE3\x80\x80x\xE3\x80\x80", "x\xE3\x80\x80", "\xE3\x80\x80x"},
      {"invalid byte ends the trim", " \xFF \xC2", "\xFF \xC2", " \xFF \xC2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_leading_white_space(c.text), c.leading);
    EXPECT_EQ(trim_trailing_white_space(c.text), c.trailing);
  }
}

TEST(Utf8, AsciiCaseFolding) {
  EXPECT_EQ(ascii_lower('A'), 'a');
  EXPECT_EQ(ascii_lower('z'), 'z');
  // '[' follows 'Z' in ASCII and must not be shifted like a letter.
  EXPECT_EQ(ascii_lower('['), '[');
  EXPECT_EQ(ascii_lowercase("SeLeCt \xC3\x89"), "select \xC3\x89");
  EXPECT_TRUE(equals_ignore_ascii_case("SELECT", "select"));
  EXPECT_TRUE(equals_ignore_ascii_case("", ""));
  EXPECT_FALSE(equals_ignore_ascii_case("select", "selec"));
  // Only ASCII letters fold, so two-byte characters that differ in one byte stay unequal.
  EXPECT_FALSE(equals_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));  // only ASCII folds
  // '[' and '{' differ by 0x20, as case pairs do, but are not letters, so they are unequal.
  EXPECT_FALSE(equals_ignore_ascii_case("a[", "A{"));
}

}  // namespace
}  // namespace marvolt::unicode
