/*
 * Checks the index that maps byte offsets to 1-based line and column numbers, with the column
 * counted in characters. Single lookups are checked against hand-worked cases, then line starts,
 * the line count and the ascii flag. Last, the batch `positions` call is compared with one-by-one
 * `position` over shuffled, repeated and random offsets.
 */
#include "platform/python/line_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace marvolt::python {
namespace {

// `offset` is a byte offset; `want` is {line, column}, both counted from 1.
struct Case {
  const char* name;
  std::string text;
  uint32_t offset;
  LinePosition want;
};

TEST(LineIndex, PositionsAcrossBreaksAndCharacters) {
  const Case cases[] = {
      {"start", "abc", 0, {1, 1}},
      {"end of ascii", "abc", 3, {1, 4}},
      {"past the end clamps", "abc", 99, {1, 4}},
      {"after lf", "a\nb", 2, {2, 1}},
      {"crlf is one break", "a\r\nb", 3, {2, 1}},
      {"inside crlf", "a\r\nb", 2, {1, 3}},
      {"lone cr", "a\rb", 2, {2, 1}},
      {"two-byte character counts once", "\xC3\xA9x", 2, {1, 2}},
      {"inside a character", "\xC3\xA9x", 1, {1, 1}},
      {"four-byte character", "\xF0\x9F\x98\x80y", 4, {1, 2}},
      {"line separator is no break", "a\xE2\x80\xA8" "b", 4, {1, 3}},
      {"next line is no break", "a\xC2\x85" "b", 3, {1, 3}},
      {"bom counts as a character", "\xEF\xBB\xBFx", 3, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = build_line_index(c.text);
    EXPECT_EQ(position(index, c.offset), c.want);
  }
}

TEST(LineIndex, LineStartsCountAndAscii) {
  const std::string text = "a\r\nbb\rc\n";
  const auto index = build_line_index(text);
  EXPECT_EQ(line_count(index), 4u);
  EXPECT_EQ(line_start(index, 0), 0u);
  EXPECT_EQ(line_start(index, 1), 0u);
  EXPECT_EQ(line_start(index, 2), 3u);
  EXPECT_EQ(line_start(index, 3), 6u);
  EXPECT_EQ(line_start(index, 4), 8u);
  EXPECT_EQ(line_start(index, 5), 8u);
  EXPECT_TRUE(index.ascii);
  EXPECT_FALSE(build_line_index("\xC3\xA9").ascii);
  // Even an empty text has one line.
  EXPECT_EQ(line_count(build_line_index("")), 1u);
}

// Every offset of the text and a few past its end, shuffled and repeated: the batch must not
// depend on the order it is given.
std::vector<uint32_t> shuffled_offsets(const std::string& text, std::mt19937& random) {
  // Offsets run to size+2, so past-end clamping is covered. Every third offset is added twice, so
  // each duplicate must still get its own result.
  std::vector<uint32_t> offsets;
  for (uint32_t offset = 0; offset <= text.size() + 2; ++offset) {
    offsets.push_back(offset);
    if (offset % 3 == 0) offsets.push_back(offset);
  }
  std::shuffle(offsets.begin(), offsets.end(), random);
  return offsets;
}

TEST(LineIndex, ManyOffsetsAtOnceMatchOneByOne) {
  struct TextCase {
    const char* name;
    std::string text;
  };
  // The last two texts hold malformed UTF-8. The batch must give whatever the single lookup gives,
  // without either answer being fixed here.
  const TextCase cases[] = {
      {"empty", ""},
      {"ascii lines", "ab\ncd\r\nef\rgh\n"},
      {"accents", "\xC3\xA9t\xC3\xA9 = 1\n  x = '\xC3\xA9'\n"},
      {"crlf after accents", "\xC3\xA9\r\n\xC3\xA9\xC3\xA9\r\nz"},
      {"bom", "\xEF\xBB\xBF" "ab\n\xC3\xA9"},
      {"four-byte characters", "\xF0\x9F\x98\x80" "a\xF0\x9F\x98\x80\nb\xF0\x9F\x98\x80"},
      {"three-byte characters", "\xE4\xB8\xAD\xE6\x96\x87x\n\xE2\x80\xA8y"},
      {"stray continuation bytes", "a\x80\x80" "b\n\x80" "c\xC3"},
      {"truncated character at the end", "ab\xF0\x9F"},
  };
  // A fixed seed makes the shuffles repeat across runs; one generator is shared by all cases.
  std::mt19937 random(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = build_line_index(c.text);
    const auto offsets = shuffled_offsets(c.text, random);
    const auto found = positions(index, offsets);
    // There is one result per input offset, in input order, duplicates included.
    ASSERT_EQ(found.size(), offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "offset " << offsets[i]);
      EXPECT_EQ(found[i], position(index, offsets[i]));
    }
  }
}

TEST(LineIndex, ManyOffsetsOnLongLinesMatchOneByOne) {
  const std::string pieces[] = {"a", " ", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\r\n"};
  std::mt19937 random(5);
  std::string text = "\xEF\xBB\xBF";
  // Only one draw in 500 may pick "\r\n", so line breaks are rare. The lines run long and mix
  // characters of one to four bytes.
  for (int i = 0; i < 20000; ++i) text += pieces[random() % (i % 500 == 0 ? 6 : 5)];
  const auto index = build_line_index(text);
  std::vector<uint32_t> offsets;
  // Offsets reach up to size+3, so some lie past the end.
  for (int i = 0; i < 5000; ++i) offsets.push_back(static_cast<uint32_t>(random() % (text.size() + 4)));
  const auto found = positions(index, offsets);
  for (size_t i = 0; i < offsets.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "offset " << offsets[i]);
    EXPECT_EQ(found[i], position(index, offsets[i]));
  }
  // An empty batch gives an empty result.
  EXPECT_TRUE(positions(index, {}).empty());
}

}  // namespace
}  // namespace marvolt::python
