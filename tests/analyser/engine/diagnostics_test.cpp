/*
 * Tests how byte offsets into source text become line and column ranges, and the builders and
 * Findings sink that turn reported problems into Diagnostic values. A table of cases fixes the
 * column rules for a leading byte order mark, multi-byte characters, CR, LF and CRLF breaks, and
 * offsets past the end. A second test checks that batch conversion with to_source_ranges matches
 * converting one range at a time. The last tests cover Findings, whose byte-range entries wait in
 * unconverted until convert_ranges runs, and the severity and mode that the default builder takes
 * from the diagnostic table.
 */
#include "analyser/engine/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::engine {
namespace {

using model::SourceRange;

// Each row holds a text, a half-open byte range into it, and the expected 1-based start line and
// column and end line and column.
struct RangeCase {
  const char* name;
  std::string text;
  uint32_t start;
  uint32_t end;
  SourceRange want;
};

TEST(Diagnostics, ByteRangesToSourceRanges) {
  const std::string bom = "\xEF\xBB\xBF";
  // In the first row, byte 4 of "abc def" is 'd' in column 5, and end byte 7 maps to column 8. The
  // BOM rows show that its three leading bytes take no column, so byte 3 is column 1. A BOM only
  // two bytes long, or one not at the start, counts as text.
  const RangeCase cases[] = {
      {"ascii", "abc def", 4, 7, {1, 5, 1, 8}},
      {"empty range", "abc", 1, 1, {1, 2, 1, 2}},
      {"bom start", bom + "ab\ncd", 0, 0, {1, 1, 1, 1}},
      {"first character after bom", bom + "ab\ncd", 3, 4, {1, 1, 1, 2}},
      {"second character after bom", bom + "ab\ncd", 4, 5, {1, 2, 1, 3}},
      {"bom touches line 1 only", bom + "ab\ncd", 7, 8, {2, 2, 2, 3}},
      {"bom alone", bom, 3, 3, {1, 1, 1, 1}},
      {"two bytes of a bom are text", "\xEF\xBB", 2, 2, {1, 2, 1, 2}},
      {"bom not at start", "a" + bom + "b", 4, 5, {1, 3, 1, 4}},
      {"accent counts once", "\xC3\xA9name", 2, 6, {1, 2, 1, 6}},
      {"accent after bom", bom + "\xC3\xA9x", 5, 6, {1, 2, 1, 3}},
      {"crlf", "ab\r\ncd", 4, 6, {2, 1, 2, 3}},
      {"lone cr", "ab\rcd", 3, 5, {2, 1, 2, 3}},
      {"multi-line range", "ab\ncd\nef", 1, 7, {1, 2, 3, 2}},
      {"past the end clamps", "ab", 1, 99, {1, 2, 1, 3}},
      {"emoji", "\xF0\x9F\x98\x80x", 4, 5, {1, 2, 1, 3}},
      {"end of a text ending in a break", "a\n", 2, 2, {2, 1, 2, 1}},
      {"accents on a later line", "x = 1\n\xC3\xA9t\xC3\xA9 = 2\n", 6, 11, {2, 1, 2, 4}},
      {"first character of a text", "x = 1\n", 0, 1, {1, 1, 1, 2}},
  };
  // Each case goes through both overloads, separate offsets and a ByteRange, and the two must
  // agree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = python::build_line_index(c.text);
    EXPECT_EQ(to_source_range(c.text, index, c.start, c.end), c.want);
    EXPECT_EQ(to_source_range(c.text, index, text::ByteRange{c.start, c.end}), c.want);
  }
}

TEST(Diagnostics, ManyRangesAtOnceMatchOneByOne) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string texts[] = {
      "abc def\nxy",
      bom + "\xC3\xA9" "a\r\nb\xF0\x9F\x98\x80" "c\rd",
      "\xE4\xB8\xAD = [" + std::string(300, ' ') + "\xC3\xA9, 'x', \"\xF0\x9F\x98\x80\"]\n",
      "",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto index = python::build_line_index(text);
    std::vector<text::ByteRange> ranges;
    const auto size = static_cast<uint32_t>(text.size());
    // Every pair of ends in reverse order of start, past-the-end ends included.
    for (uint32_t start = size + 1; start-- > 0;) {
      for (uint32_t end = start; end <= size + 1; end += 3) ranges.push_back({start, end});
    }
    // Batch conversion must return one result per input, in input order, even though the ranges
    // are not sorted by start.
    const auto converted = to_source_ranges(text, index, ranges);
    ASSERT_EQ(converted.size(), ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << ranges[i]);
      EXPECT_EQ(converted[i], to_source_range(text, index, ranges[i]));
    }
  }
}

// Findings reported by byte range get the range make_default_diagnostic gives them one by one,
// once their sink converts; findings appended whole keep theirs.
TEST(Diagnostics, FindingsConvertTheirRangesTogether) {
  const std::string text = "\xEF\xBB\xBF" "df.select('\xC3\xA9', 'b')\nx = df['\xF0\x9F\x98\x80']\n";
  const auto index = python::build_line_index(text);
  // The ranges are out of order and {13, 18} appears twice, so conversion must keep each finding
  // in its place and handle the duplicate.
  const text::ByteRange reported[] = {{30, 38}, {13, 18}, {21, 24}, {3, 5}, {13, 18}};
  std::vector<Diagnostic> diagnostics;
  Findings findings{text, index, diagnostics};
  std::vector<Diagnostic> want;
  for (const auto range : reported) {
    findings.add(model::D0030, "missing", range, "name");
    want.push_back(make_default_diagnostic(model::D0030, "missing", range.start, range.end, text, index, "name"));
    // After the {3, 5} finding, a whole Diagnostic is added, so the expected list interleaves it
    // in add order.
    if (range.start == 3) {
      const auto whole = make_diagnostic(model::D0091, "whole", 0, 3, text, index, model::Severity::Warning);
      findings.add(whole);
      want.push_back(whole);
    }
  }
  // After this call, diagnostics must match the one-by-one builds in the order the findings were
  // added.
  findings.convert_ranges();
  EXPECT_EQ(diagnostics, want);
  // A later finding is converted by the next call; the earlier ones stay as they are.
  findings.add(model::D0082, "late", {29, 30});
  findings.convert_ranges();
  want.push_back(make_default_diagnostic(model::D0082, "late", 29, 30, text, index));
  EXPECT_EQ(diagnostics, want);
  EXPECT_TRUE(findings.unconverted.empty());
}

TEST(Diagnostics, CommonBuilder) {
  const std::string text = "x = df.select('nme')\n";
  const auto index = python::build_line_index(text);
  const auto diagnostic = make_diagnostic(model::D0091, "message", 14, 19, text, index, model::Severity::Warning);
  EXPECT_EQ(diagnostic.message, "message");
  EXPECT_EQ(diagnostic.suggestion, std::nullopt);
  EXPECT_EQ(diagnostic.code, "D0091");
  EXPECT_EQ(diagnostic.range, (SourceRange{1, 15, 1, 20}));
  EXPECT_EQ(diagnostic.severity, model::Severity::Warning);
  // Given no mode argument, make_diagnostic sets min_mode to Basic and stores no suggestion.
  EXPECT_EQ(diagnostic.min_mode, model::TypeCheckingMode::Basic);
  // The stored code outlives the caller's text.
  std::string owned = "D0030";
  const auto built = make_diagnostic(owned, "m", 0, 1, text, index, model::Severity::Error);
  owned = "XXXXX";
  EXPECT_EQ(built.code, "D0030");
}

TEST(Diagnostics, DefaultBuilderUsesTheTable) {
  const std::string text = "abc";
  const auto index = python::build_line_index(text);
  // make_default_diagnostic looks the code up in the table: D0082 gives a Warning shown only from
  // Strict mode, and D0030 gives an Error from Basic mode on. The optional last argument becomes
  // the suggestion.
  const auto strict = make_default_diagnostic(model::D0082, "m", 0, 1, text, index);
  EXPECT_EQ(strict.severity, model::Severity::Warning);
  EXPECT_EQ(strict.min_mode, model::TypeCheckingMode::Strict);
  const auto suggested = make_default_diagnostic(model::D0030, "m", 0, 1, text, index, "name");
  EXPECT_EQ(suggested.severity, model::Severity::Error);
  EXPECT_EQ(suggested.min_mode, model::TypeCheckingMode::Basic);
  EXPECT_EQ(suggested.suggestion, "name");
}

}  // namespace
}  // namespace marvolt::engine
