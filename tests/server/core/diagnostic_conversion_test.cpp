/*
 * Tests the conversion of the analyser's findings into editor-protocol diagnostics. finding builds
 * a diagnostic with a fixed message and a chosen suggestion, code and severity. converted passes
 * it through a line index of a given text, to_lsp_diagnostic and the JSON writer. The tests pin
 * rule names for codes, the exact JSON keys, the mapping of one-based code-point positions to
 * zero-based UTF-16 ones, and the publish parameters. They also check that a list written
 * piecewise matches the list dumped as one JSON value.
 */
#include "server/core/diagnostic_conversion.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "platform/lsp/json.h"

namespace marvolt::core {
namespace {

using nlohmann::json;

// The defaults give an error-level D0030 with no suggestion; every finding shares the message and
// Basic mode.
engine::Diagnostic finding(model::SourceRange range, std::optional<std::string> suggestion = std::nullopt,
                           std::string_view code = model::D0030, model::Severity severity = model::Severity::Error) {
  return engine::Diagnostic{"Column 'x' does not exist on schema 'S'.", std::move(suggestion), code, range, severity,
                            model::TypeCheckingMode::Basic};
}

// The index is built from the text, so the same source range can convert to different characters
// depending on what precedes it.
json converted(const engine::Diagnostic& diagnostic, const std::string& text) {
  const auto index = python::build_line_index(text);
  return protocol::write_lsp_diagnostic(to_lsp_diagnostic(diagnostic, index));
}

TEST(DiagnosticCodeName, RuleNamesForKnownCodesOnly) {
  struct Case {
    const char* code;
    const char* want;
  };
  // Only an exact known code maps to a rule name. Lowercase, an extra digit, an unlisted code or
  // empty input come back unchanged.
  const Case cases[] = {
      {"D0030", "unknownColumn"}, {"D0001", "parseError"}, {"D0091", "crossDialectMethodMismatch"},
      {"D0099", "D0099"},         {"d0030", "d0030"},      {"D00300", "D00300"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(diagnostic_code_name(c.code), c.want);
  }
  // Every entry of DIAGNOSTIC_RULES must round-trip, so a newly added rule is covered here.
  for (const auto& rule : model::DIAGNOSTIC_RULES) EXPECT_EQ(diagnostic_code_name(rule.code), rule.name);
}

TEST(ToLspDiagnostic, WholeJsonForm) {
  const json got = converted(finding({1, 1, 1, 5}), "abcdef");
  EXPECT_EQ(got.dump(),
            R"({"code":"unknownColumn","message":"Column 'x' does not exist on schema 'S'.",)"
            R"("range":{"end":{"character":4,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"marvolt"})");
}

TEST(ToLspDiagnostic, SeveritySuggestionAndCodes) {
  // Warning maps to 2 just as Error maps to 1, and an unlisted code such as D9999 is published as
  // it is.
  EXPECT_EQ(converted(finding({1, 1, 1, 2}, std::nullopt, model::D0091, model::Severity::Warning), "ab")["severity"], 2);
  EXPECT_EQ(converted(finding({1, 1, 1, 2}, std::nullopt, model::D0091), "ab")["code"], "crossDialectMethodMismatch");
  EXPECT_EQ(converted(finding({1, 1, 1, 2}, std::nullopt, "D9999"), "ab")["code"], "D9999");
  EXPECT_EQ(converted(finding({1, 1, 1, 2}, "amount"), "ab")["data"], (json{{"suggestion", "amount"}}));
  // An empty suggestion still produces data, so only a missing suggestion leaves data out.
  EXPECT_EQ(converted(finding({1, 1, 1, 2}, ""), "ab")["data"], (json{{"suggestion", ""}}));
  const json plain = converted(finding({1, 1, 1, 2}), "ab");
  for (const char* absent : {"data", "codeDescription", "relatedInformation", "tags"}) {
    EXPECT_FALSE(plain.contains(absent)) << absent;
  }
}

TEST(ToLspDiagnostic, UnknownNameIsKeptButNeverPublished) {
  auto named = finding({1, 1, 1, 2}, "amount");
  // unknown_name stays on the converted diagnostic, but the written JSON carries only the
  // suggestion.
  named.unknown_name = "amout";
  const auto index = python::build_line_index("ab");
  const auto diagnostic = to_lsp_diagnostic(named, index);
  EXPECT_EQ(diagnostic.unknown_name, "amout");
  EXPECT_EQ(protocol::write_lsp_diagnostic(diagnostic)["data"], (json{{"suggestion", "amount"}}));
  EXPECT_EQ(to_lsp_diagnostics({named}, index).front().unknown_name, "amout");
  EXPECT_EQ(to_lsp_diagnostic(finding({1, 1, 1, 2}, "amount"), index).unknown_name, std::nullopt);
}

TEST(ToLspDiagnostic, RangesAreUtf16AndNeverWrap) {
  struct Case {
    const char* name;
    std::string text;
    model::SourceRange range;
    protocol::Range want;
  };
  // Columns are one-based code points and the result is zero-based UTF-16. On the second line, x
  // is code point 3 after 中 (one unit) and 😀 (two units), so it lands at character 3. A zero
  // column stays at zero instead of going below it.
  const Case cases[] = {
      {"zero stays zero", "ab", {0, 0, 0, 0}, {{0, 0}, {0, 0}}},
      // df['amout'] after an emoji: the literal starts at code-point column 6, UTF-16 character 6.
      {"after an emoji", "\xF0\x9F\x98\x80=df['amout']", {1, 6, 1, 13}, {{0, 6}, {0, 13}}},
      {"after an accent", "caf\xC3\xA9 = df['x']", {1, 11, 1, 14}, {{0, 10}, {0, 13}}},
      {"byte-order mark", "\xEF\xBB\xBF" "df['x']", {1, 4, 1, 7}, {{0, 3}, {0, 6}}},
      {"second line", "a\n\xE4\xB8\xAD\xF0\x9F\x98\x80x", {2, 3, 2, 4}, {{1, 3}, {1, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = python::build_line_index(c.text);
    EXPECT_EQ(to_lsp_diagnostic(finding(c.range), index).range, c.want);
  }
}

TEST(PublishDiagnosticsParams, UriAndListOnly) {
  // With no diagnostics the list is written as an empty array, not left out.
  EXPECT_EQ(publish_diagnostics_params("file:///a.mrv", {}).dump(), R"({"diagnostics":[],"uri":"file:///a.mrv"})");
  const auto index = python::build_line_index("ab");
  const auto one = to_lsp_diagnostic(finding({1, 1, 1, 2}), index);
  // The same diagnostic twice is kept twice, and the params hold only uri and diagnostics.
  const json params = publish_diagnostics_params("file:///a.mrv", {one, one});
  EXPECT_EQ(params["diagnostics"].size(), 2u);
  EXPECT_EQ(params.size(), 2u);
}

// The list's text, built one diagnostic at a time, is the text of the list built as one value.
TEST(DiagnosticsJsonText, EqualsTheListWrittenAsOneValue) {
  const std::string text = "\xC3\xA9 = df['x']\n";
  const auto index = python::build_line_index(text);
  engine::Diagnostic odd = finding({1, 1, 1, 3}, "sugg\xC3\xA9stion", model::D0091, model::Severity::Warning);
  odd.message = "Bad bytes \xFF and \"quotes\"\n";
  const std::vector<engine::Diagnostic> all = {finding({1, 5, 1, 9}), finding({1, 1, 1, 2}, ""), odd,
                                               finding({9, 1, 9, 2}, std::nullopt, "X")};
  protocol::LspDiagnostic child;
  child.range = {{0, 0}, {0, 1}};
  child.message = "from the child";
  child.tags = std::vector<int32_t>{1};
  // count starts at 0, so a list holding only the child's diagnostic is checked too.
  for (size_t count = 0; count <= all.size(); ++count) {
    SCOPED_TRACE(count);
    auto list = to_lsp_diagnostics({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count)}, index);
    list.push_back(child);
    const auto whole = lsp::dump_json(publish_diagnostics_params("u", list)["diagnostics"]);
    // Whatever dump_json does with the invalid byte, the quotes and the newline, the streamed text
    // must do exactly the same.
    EXPECT_EQ(diagnostics_json_text(list), whole);
    // In two parts, as an own list and a child's are written, split anywhere: the same text.
    const std::span<const protocol::LspDiagnostic> parts(list);
    for (size_t split = 0; split <= parts.size(); ++split) {
      // A split of 0 puts everything in the second part, and a split equal to the size puts
      // everything in the first.
      EXPECT_EQ(diagnostics_json_text(parts.first(split), parts.subspan(split)), whole) << split;
    }
  }
  EXPECT_EQ(diagnostics_json_text({}), "[]");
}

}  // namespace
}  // namespace marvolt::core
