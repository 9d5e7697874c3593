/*
 * Checks lookup_unicode_name against a table of names and expected code points. The table covers
 * input in either letter case, aliases, names built from a code point for CJK ideographs and
 * Hangul syllables, and strings that must not resolve.
 */
#include "platform/python/unicode_names.h"

#include <gtest/gtest.h>

namespace marvolt::python {
namespace {

TEST(UnicodeNames, Lookups) {
  struct Case {
    const char* name;
    std::optional<char32_t> want;
  };
  // Rows with std::nullopt are names that must be refused. They include a well-formed ideograph
  // prefix with an out-of-range number and the empty string.
  const Case cases[] = {
      {"LATIN SMALL LETTER A", U'a'},
      {"latin small letter a", U'a'},
      {"EM DASH", 0x2014},
      {"SPACE", 0x20},
      {"ZERO WIDTH SPACE", 0x200B},
      {"GRINNING FACE", 0x1F600},
      {"NBSP", 0xA0},                     // an alias
      {"LINE FEED", 0x0A},                // an alias of a control character
      {"CJK UNIFIED IDEOGRAPH-4E00", 0x4E00},
      {"CJK UNIFIED IDEOGRAPH-20000", 0x20000},
      {"HANGUL SYLLABLE GA", 0xAC00},
      {"HANGUL SYLLABLE HIH", 0xD7A3},
      {"CJK COMPATIBILITY IDEOGRAPH-F900", 0xF900},
      {"CJK UNIFIED IDEOGRAPH-0041", std::nullopt},
      {"HANGUL SYLLABLE XYZ", std::nullopt},
      {"NOT A NAME", std::nullopt},
      {"", std::nullopt},
      {"A", std::nullopt},
      {"ZZZZZZZZZZZZZ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // std::optional compares equal only when both sides are empty or both hold the same value, so
    // a refusal row fails if any code point comes back.
    EXPECT_EQ(lookup_unicode_name(c.name), c.want);
  }
}

}  // namespace
}  // namespace marvolt::python
