/*
 * Tests the conversions between the analyser's 1-based lines and columns and the editor's 0-based
 * lines and UTF-16 characters, each built on an index from python::build_line_index over one text.
 * protocol_position, protocol_range and protocol_ranges go from the analyser to the editor.
 * analyser_cursor and byte_offset go the other way, and clamp_position pulls outside positions
 * back into the text. The cases mix multi-byte code points, surrogate pairs, CR, LF and CRLF
 * breaks, a leading mark that is skipped only on line one, and integer limits. A round trip and a
 * randomized comparison against a plain per-code-point sum check that the directions agree over
 * longer text.
 */
#include "server/core/positions.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace marvolt::protocol {
// gtest finds PrintTo by argument-dependent lookup, so it must sit in the type's own namespace;
// failures then show "(line, character)" instead of raw bytes.
void PrintTo(const Position& p, std::ostream* os) { *os << "(" << p.line << ", " << p.character << ")"; }
}  // namespace marvolt::protocol

namespace marvolt::core {

// The same printer for AnalyserCursor, kept in marvolt::core so that lookup finds it beside the
// type.
void PrintTo(const AnalyserCursor& c, std::ostream* os) { *os << "(" << c.line << ", " << c.character << ")"; }

namespace {


// "é" is two bytes and one UTF-16 unit; "中" three bytes and one unit; "😀" four bytes and two.
const std::string ACCENT = "\xC3\xA9";
const std::string CJK = "\xE4\xB8\xAD";
const std::string EMOJI = "\xF0\x9F\x98\x80";
// The cases below show that these leading bytes add no characters and are skipped only at the
// start of line one.
const std::string BOM = "\xEF\xBB\xBF";

// Here the column counts code points plus one. For "after emoji and x", column 3 has the emoji (2
// units) and x (1 unit) before it, giving character 3. A line or column of 0 is taken as 1.
// Columns past a line's end, or lines past the text, still convert, with each missing code point
// counted as one unit. A line too large for uint32 is capped at its largest value.
TEST(Positions, AnalyserColumnsBecomeUtf16Characters) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t line;
    uint64_t column;
    protocol::Position want;
  };
  const Case cases[] = {
      {"ascii", "abc", 1, 3, {0, 2}},
      {"first column", "abc", 1, 1, {0, 0}},
      {"zeros saturate", "abc", 0, 0, {0, 0}},
      {"after an accent", ACCENT + "x", 1, 2, {0, 1}},
      {"after a cjk character", CJK + CJK + "x", 1, 3, {0, 2}},
      {"after an emoji", EMOJI + "x", 1, 2, {0, 2}},
      {"after emoji and x", EMOJI + "xy", 1, 3, {0, 3}},
      {"second line", "ab\n" + EMOJI + "c", 2, 3, {1, 3}},
      {"after crlf", "ab\r\n" + EMOJI + "c", 2, 2, {1, 2}},
      {"after lone cr", "ab\r" + EMOJI + "c", 2, 2, {1, 2}},
      {"end of line", "ab\ncd", 1, 3, {0, 2}},
      {"past the line counts one unit each", EMOJI + "\nx", 1, 4, {0, 4}},
      {"line past the text", "a", 5, 3, {4, 2}},
      {"bom is not counted on line one", BOM + EMOJI + "x", 1, 2, {0, 2}},
      {"bom first column", BOM + "x", 1, 1, {0, 0}},
      {"bom only on line one", BOM + "a\n" + ACCENT + "b", 2, 2, {1, 1}},
      {"huge numbers saturate", "a", std::numeric_limits<uint64_t>::max(), 9, {std::numeric_limits<uint32_t>::max(), 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The index depends on the text, so it is rebuilt for each case.
    const auto index = python::build_line_index(c.text);
    EXPECT_EQ(protocol_position(index, c.line, c.column), c.want);
  }
}

TEST(Positions, RangeConvertsBothEnds) {
  const std::string text = "a" + EMOJI + "bc\nd";
  const auto index = python::build_line_index(text);
  EXPECT_EQ(protocol_range(index, model::SourceRange{1, 3, 2, 2}), (protocol::Range{{0, 3}, {1, 1}}));
}

// The reverse direction gives a 1-based line and a 1-based byte column. For example, emoji+x at
// character 2 gives column 5, four bytes plus one. A character inside a surrogate pair moves to
// before the emoji. Characters past a line's end stop before its break, and lines past the last go
// to the end of the text. On line one the mark's bytes are counted in the column, so character 0
// gives column 4.
TEST(Positions, EditorCursorBecomesAnalyserBytes) {
  struct Case {
    const char* name;
    std::string text;
    protocol::Position cursor;
    AnalyserCursor want;
  };
  const Case cases[] = {
      {"start", "abc", {0, 0}, AnalyserCursor{1, 1}},
      {"ascii", "abc", {0, 2}, AnalyserCursor{1, 3}},
      {"after an accent", ACCENT + "x", {0, 1}, AnalyserCursor{1, 3}},
      {"after a cjk character", CJK + "x", {0, 1}, AnalyserCursor{1, 4}},
      {"after an emoji", EMOJI + "x", {0, 2}, AnalyserCursor{1, 5}},
      {"inside a surrogate pair stands before it", EMOJI + "x", {0, 1}, AnalyserCursor{1, 1}},
      {"past the end of the line clamps", "ab\ncd", {0, 9}, AnalyserCursor{1, 3}},
      {"past the end before crlf", "ab\r\ncd", {0, 9}, AnalyserCursor{1, 3}},
      {"second line", "ab\n" + ACCENT + "d", {1, 2}, AnalyserCursor{2, 4}},
      {"line after the last is the end", "ab\ncd", {2, 5}, AnalyserCursor{2, 3}},
      {"far beyond the last line is the end", "ab\ncd", {3000000000, 0}, AnalyserCursor{2, 3}},
      {"huge character on a non-ascii line", "a" + ACCENT + "\nb", {0, 2147483647}, AnalyserCursor{1, 4}},
      {"empty text", "", {0, 0}, AnalyserCursor{1, 1}},
      {"bom skipped on line one", BOM + "ab", {0, 1}, AnalyserCursor{1, 5}},
      {"bom line start", BOM + "ab", {0, 0}, AnalyserCursor{1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = python::build_line_index(c.text);
    EXPECT_EQ(analyser_cursor(index, c.cursor), c.want);
  }
}

// A position inside the text stays as it is, even inside a surrogate pair. A character past a
// line's end becomes the line's length in UTF-16 units, without its break. A line past the last
// becomes the end of the last line, and a text that ends in a break has an empty last line. A lone
// CR ends a line just as LF and CRLF do.
TEST(Positions, PositionsOutsideTheTextAreClampedIntoIt) {
  struct Case {
    const char* name;
    std::string text;
    protocol::Position position;
    protocol::Position want;
  };
  // These are the largest int32 and the largest uint32, so both signed and unsigned limits are
  // tried as lines and as characters.
  constexpr uint32_t FAR = 2147483647;
  constexpr uint32_t LARGEST = std::numeric_limits<uint32_t>::max();
  const Case cases[] = {
      {"inside stays", "abc\nde", {0, 2}, {0, 2}},
      {"end of line stays", "abc\nde", {0, 3}, {0, 3}},
      {"past the line's end", "abc\nde", {0, 4}, {0, 3}},
      {"far past the line's end", "abc\nde", {0, FAR}, {0, 3}},
      {"largest character", "abc\nde", {1, LARGEST}, {1, 2}},
      {"the break is not part of the line", "ab\r\ncd", {0, 3}, {0, 2}},
      {"lone carriage return", "ab\rcd", {0, 9}, {0, 2}},
      {"empty line", "ab\n\ncd", {1, 5}, {1, 0}},
      {"line after the last", "ab\ncd", {2, 0}, {1, 2}},
      {"far beyond the last line", "ab\ncd", {FAR, FAR}, {1, 2}},
      {"largest line", "ab\ncd", {LARGEST, 0}, {1, 2}},
      {"text ending with a break", "ab\n", {5, 5}, {1, 0}},
      {"empty text", "", {3, 3}, {0, 0}},
      {"accent counts one unit", "a" + ACCENT + "b", {0, FAR}, {0, 3}},
      {"emoji counts two units", EMOJI + "b", {0, FAR}, {0, 3}},
      {"inside a surrogate pair stays", EMOJI + "b", {0, 1}, {0, 1}},
      {"bom is not counted", BOM + "ab", {0, FAR}, {0, 2}},
      {"bom on a last line", BOM + "ab", {4, 0}, {0, 2}},
      {"third of mixed breaks", "a\r\nbb\rccc\nd", {2, 9}, {2, 3}},
      {"past mixed breaks", "a\r\nbb\rccc\ndd", {9, 0}, {3, 2}},
      {"carriage return then line feed later", "ab\rc\nd", {1, 9}, {1, 1}},
      {"break at the very end", "ab\r", {1, 4}, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = python::build_line_index(c.text);
    EXPECT_EQ(clamp_position(index, c.position), c.want);
    // Without an index, by scanning the text: the same answer.
    EXPECT_EQ(clamp_position(std::string_view(c.text), c.position), c.want);
  }
}

// Unlike clamp_position, byte_offset gives a 0-based byte offset only for an exact character
// boundary. Past a line's end, inside a surrogate pair, or on a missing line, it gives nullopt.
// For example, "x"+emoji+"y" at character 3 is 1 + 4 = 5 bytes.
TEST(Positions, ByteOffsetIsExact) {
  struct Case {
    const char* name;
    std::string text;
    protocol::Position position;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {"start", "abc", {0, 0}, 0},
      {"end of line", "abc", {0, 3}, 3},
      {"past the end", "abc", {0, 4}, std::nullopt},
      {"after an emoji", "x" + EMOJI + "y", {0, 3}, 5},
      {"inside an emoji", "x" + EMOJI + "y", {0, 2}, std::nullopt},
      {"second line after crlf", "ab\r\ncd", {1, 1}, 5},
      {"end of first line before crlf", "ab\r\ncd", {0, 2}, 2},
      {"no such line", "ab", {1, 0}, std::nullopt},
      {"bom", BOM + "ab", {0, 1}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = python::build_line_index(c.text);
    EXPECT_EQ(byte_offset(index, c.position), c.want);
  }
}

TEST(Positions, RoundTripOverMixedText) {
  // Every character boundary of each line survives cursor conversion and comes back as the
  // same protocol position through the analyser's column.
  const std::string text = "a" + ACCENT + CJK + EMOJI + "z\r\n" + EMOJI + EMOJI + "\n\nq";
  const auto index = python::build_line_index(text);
  const uint32_t units_per_line[] = {6, 4, 0, 1};
  for (uint32_t line = 0; line < 4; ++line) {
    for (uint32_t character = 0; character <= units_per_line[line]; ++character) {
      const auto offset = byte_offset(index, {line, character});
      if (!offset) continue;  // inside a surrogate pair
      // python::position turns the byte offset back into the analyser's line and column, which
      // protocol_position must map back to the starting character.
      const auto at = python::position(index, *offset);
      SCOPED_TRACE(::testing::Message() << line << ":" << character);
      EXPECT_EQ(protocol_position(index, at.line, at.column), (protocol::Position{line, character}));
    }
  }
}

// The straightforward answer: the UTF-16 width of each code point of each line, summed from the
// line's start; code points past the end count one unit each.
protocol::Position plain_position(const std::vector<std::vector<uint32_t>>& widths, uint64_t line, uint64_t column) {
  // Zero is taken like 1, as in the "zeros saturate" case.
  const uint64_t line0 = line == 0 ? 0 : line - 1;
  const uint64_t code_points = column == 0 ? 0 : column - 1;
  // A line past the text has no code points, so each of the column's code points counts one unit:
  // column minus one.
  if (line0 >= widths.size()) return {static_cast<uint32_t>(line0), static_cast<uint32_t>(code_points)};
  const auto& row = widths[line0];
  uint64_t units = 0;
  // Code points past the row's end count one unit each, as protocol_position counts them.
  for (uint64_t i = 0; i < code_points; ++i) units += i < row.size() ? row[i] : 1;
  return {static_cast<uint32_t>(line0), static_cast<uint32_t>(units)};
}

// Builds three lines of random code points, 20, 4000 and 20 long. It then checks that 3000 random
// ranges convert in one protocol_ranges call to the same ends as plain_position, and to the same
// range as protocol_range one at a time.
TEST(Positions, ManyRangesOnLongLinesMatchTheStraightforwardAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> alphabet;  // pieces a long line is built from, one code point each
    std::string prefix;
  };
  const Case cases[] = {
      {"ascii", {"a", "b", " "}, ""},
      {"mixed", {"a", ACCENT, CJK, EMOJI}, ""},
      {"mixed after a mark", {"x", EMOJI, ACCENT}, BOM},
      {"emoji only", {EMOJI}, ""},
  };
  // A fixed seed keeps the text and the ranges the same on every run.
  std::mt19937 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.prefix;
    std::vector<std::vector<uint32_t>> widths(3);
    for (int line = 0; line < 3; ++line) {
      const int length = line == 1 ? 4000 : 20;
      for (int i = 0; i < length; ++i) {
        const std::string& piece = c.alphabet[random() % c.alphabet.size()];
        text += piece;
        // Only the four-byte piece needs a surrogate pair, so it is two units wide and every other
        // piece is one. The prefix adds no width, so the conversion must skip it.
        widths[line].push_back(piece.size() == 4 ? 2 : 1);
      }
      // The first break is CRLF and the second LF; the last line has no break.
      if (line < 2) text += line == 0 ? "\r\n" : "\n";
    }
    const auto index = python::build_line_index(text);
    std::vector<model::SourceRange> ranges;
    for (int i = 0; i < 3000; ++i) {
      const uint64_t line = random() % 5;  // 0 and past the text included
      // Columns run up to 4099, well past the short lines and a little past the long one.
      ranges.push_back({line, random() % 4100, random() % 5, random() % 4100});
    }
    const auto converted = protocol_ranges(index, ranges);
    ASSERT_EQ(converted.size(), ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      const auto& r = ranges[i];
      SCOPED_TRACE(::testing::Message() << "range " << i);
      EXPECT_EQ(converted[i].start, plain_position(widths, r.start_line, r.start_column));
      EXPECT_EQ(converted[i].end, plain_position(widths, r.end_line, r.end_column));
      EXPECT_EQ(protocol_range(index, r), converted[i]);
    }
  }
}

}  // namespace
}  // namespace marvolt::core
