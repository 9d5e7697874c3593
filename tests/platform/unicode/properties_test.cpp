/*
 * Checks the Unicode property predicates and the range tables behind them. Sample code points get
 * expected answers for XID_Start, XID_Continue, White_Space, Alphabetic and Numeric. Each table
 * must be sorted, disjoint and free of touching neighbours. The predicates must agree with direct
 * table lookup on ASCII. No code point may be XID_Start without XID_Continue. in_ranges must
 * respect both inclusive bounds and accept an empty table.
 */
#include "platform/unicode/properties.h"

#include <gtest/gtest.h>

#include <span>

#include "platform/unicode/tables.h"

namespace marvolt::unicode {
namespace {

// Each row holds one code point and the expected answer of each of the five predicates.
struct Case {
  const char* name;
  char32_t c;
  bool xid_start;
  bool xid_continue;
  bool white_space;
  bool alphabetic;
  bool numeric;
};

TEST(UnicodeProperties, SampleCharacters) {
  // The rows include values that are not scalar values (a surrogate and 0x110000), for which every
  // predicate must be false.
  const Case cases[] = {
      // name                               c       start  cont   space  alpha  num
      {"ascii letter", U'a', true, true, false, true, false},
      {"ascii digit", U'7', false, true, false, false, true},
      {"underscore continues only", U'_', false, true, false, false, false},
      {"space", U' ', false, false, true, false, false},
      {"tab", U'\t', false, false, true, false, false},
      {"form feed", U'\f', false, false, true, false, false},
      {"dollar", U'$', false, false, false, false, false},
      {"next line", 0x85, false, false, true, false, false},
      {"no-break space", 0xA0, false, false, true, false, false},
      {"e acute", 0xE9, true, true, false, true, false},
      {"middle dot continues only", 0xB7, false, true, false, false, false},
      {"superscript two is No", 0xB2, false, false, false, false, true},
      {"one half is No", 0xBD, false, false, false, false, true},
      {"combining grave continues only", 0x300, false, true, false, false, false},
      {"ypogegrammeni is alphabetic", 0x345, false, true, false, true, false},
      {"arabic-indic three is Nd", 0x663, false, true, false, false, true},
      {"zero width space is no white space", 0x200B, false, false, false, false, false},
      {"mongolian vowel separator", 0x180E, false, false, false, false, false},
      {"line separator", 0x2028, false, false, true, false, false},
      {"script capital p starts", 0x2118, true, true, false, false, false},
      {"roman numeral eight is Nl", 0x2167, true, true, false, true, true},
      {"ideographic space", 0x3000, false, false, true, false, false},
      {"voiced sound mark is no XID", 0x309B, false, false, false, false, false},
      {"cjk ideograph", 0x4E2D, true, true, false, true, false},
      {"cjk three is Lo, not numeric", 0x4E09, true, true, false, true, false},
      {"byte order mark", 0xFEFF, false, false, false, false, false},
      {"fullwidth zero", 0xFF10, false, true, false, false, true},
      {"emoji", 0x1F600, false, false, false, false, false},
      {"cjk extension h (Unicode 15)", 0x323AF, true, true, false, true, false},
      {"variation selector 17", 0xE0100, false, true, false, false, false},
      {"last scalar", 0x10FFFF, false, false, false, false, false},
      {"beyond unicode", 0x110000, false, false, false, false, false},
      {"surrogate", 0xD800, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_xid_start(c.c), c.xid_start);
    EXPECT_EQ(is_xid_continue(c.c), c.xid_continue);
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
  }
}

TEST(UnicodeProperties, TablesAreSortedDisjointAndNotAdjacent) {
  const std::span<const Range> tables[] = {white_space_ranges(), alphabetic_ranges(),
                                           numeric_ranges(), xid_start_ranges(),
                                           xid_continue_ranges()};
  // Each table must hold at least one range.
  for (const auto table : tables) {
    ASSERT_FALSE(table.empty());
    for (size_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE(static_cast<uint32_t>(table[i].first));
      // Ranges are inclusive at both ends, so a single code point has first equal to last.
      EXPECT_LE(table[i].first, table[i].last);
      EXPECT_LE(table[i].last, char32_t{0x10FFFF});
      if (i > 0) {
        // "Greater than previous last + 1" forbids both overlap and adjacency. {0x10,0x12}
        // followed by {0x13,...} would fail, so neighbouring ranges must already be merged.
        EXPECT_GT(table[i].first, table[i - 1].last + 1);
      }
    }
  }
}

TEST(UnicodeProperties, AsciiFastPathAgreesWithTables) {
  for (char32_t c = 0; c < 0x80; ++c) {
    SCOPED_TRACE(static_cast<uint32_t>(c));
    // Compares each predicate with a direct table lookup for all 128 ASCII codes, so any
    // ASCII-specific shortcut has to match the tables.
    EXPECT_EQ(is_xid_start(c), in_ranges(xid_start_ranges(), c));
    EXPECT_EQ(is_xid_continue(c), in_ranges(xid_continue_ranges(), c));
    EXPECT_EQ(is_white_space(c), in_ranges(white_space_ranges(), c));
    EXPECT_EQ(is_alphabetic(c), in_ranges(alphabetic_ranges(), c));
    EXPECT_EQ(is_numeric(c), in_ranges(numeric_ranges(), c));
  }
}

TEST(UnicodeProperties, XidStartImpliesXidContinue) {
  // Walks every code point up to 0x10FFFF, surrogates included, and stops at the first failure so
  // one bad table cannot flood the output.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_xid_start(c) && !is_xid_continue(c)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
      return;
    }
  }
}

TEST(UnicodeProperties, RangeSearchAtBoundaries) {
  // With {0x10,0x12} and {0x20,0x20}, 0x10 and 0x12 are in and 0x13 is out; 0x20 alone forms its
  // own range.
  const Range ranges[] = {{0x10, 0x12}, {0x20, 0x20}};
  EXPECT_FALSE(in_ranges(ranges, 0x0F));
  EXPECT_TRUE(in_ranges(ranges, 0x10));
  EXPECT_TRUE(in_ranges(ranges, 0x12));
  EXPECT_FALSE(in_ranges(ranges, 0x13));
  EXPECT_TRUE(in_ranges(ranges, 0x20));
  EXPECT_FALSE(in_ranges(ranges, 0x21));
  // An empty table contains nothing.
  EXPECT_FALSE(in_ranges({}, 0x10));
}

}  // namespace
}  // namespace marvolt::unicode
