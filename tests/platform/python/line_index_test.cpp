#include "platform/python/line_index.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::python {
namespace {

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
  EXPECT_EQ(line_count(build_line_index("")), 1u);
}

}  // namespace
}  // namespace marvolt::python
