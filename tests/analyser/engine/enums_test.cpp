/*
 * Tests two helpers of the enum check. literal_string_of reads the string value of a literal or of
 * a lit call, together with the byte range it covers. report_enum_value_mismatch records one
 * diagnostic for a value outside a vocabulary, with an optional suggestion, and turns its byte
 * range into line and column positions through the line index.
 */
#include "analyser/engine/enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser/model/rules.h"
#include "tests/analyser/engine/projection_fixture.h"

namespace marvolt::engine {
namespace {

struct LiteralCase {
  const char* name;
  const char* expr;
  const char* want;  // "value=covered text", or "-" for none
};

TEST(Enums, LiteralStringOf) {
  // A lit call counts only when its first positional argument is a string; a number, no argument
  // or only a keyword argument gives none. Adjacent string parts are joined in the value, while
  // the range covers both parts with their quotes. Bytes and f-strings give none.
  const LiteralCase cases[] = {
      {"string", "'x'", "x='x'"},
      {"joined parts", "'a' \"b\"", "ab='a' \"b\""},
      {"module lit", "F.lit('x')", "x='x'"},
      {"plain lit", "lit('x', 1)", "x='x'"},
      {"lit of a number", "F.lit(1)", "-"},
      {"lit without arguments", "lit()", "-"},
      {"lit of a keyword", "lit(value='x')", "-"},
      {"other function", "F.upper('x')", "-"},
      {"name", "x", "-"},
      {"bytes", "b'x'", "-"},
      {"f-string", "f'x'", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each expression is placed as the body of f, and the range it reports is read back from the
    // fixture's own source text.
    auto f = fixture::load(std::string("def f():\n    ") + c.expr + "\n");
    const auto literal = literal_string_of(fixture::last_expr(*f));
    const std::string got =
        literal ? std::string(literal->value) + "=" +
                      f->source.substr(literal->range.start, literal->range.end - literal->range.start)
                : "-";
    EXPECT_EQ(got, c.want);
  }
}

struct MismatchCase {
  const char* name;
  std::string value;
  std::vector<std::string> vocabulary;
  std::string message;
  std::optional<std::string> suggestion;
};

TEST(Enums, ReportEnumValueMismatch) {
  // In the tie cases each candidate differs from the value by one byte, so byte order settles it:
  // 'aa' before 'ax', and 'abc_' before 'abcd' because '_' is 0x5F and 'd' is 0x64.
  const MismatchCase cases[] = {
      {"close value", "actve", {"active", "inactive"},
       "'actve' is not in the enum vocabulary for 'status'. Did you mean 'active'?", "active"},
      {"tie goes to the byte-wise smallest", "ab", {"ax", "ay", "aa"},
       "'ab' is not in the enum vocabulary for 'status'. Did you mean 'aa'?", "aa"},
      {"nothing close", "zzzzzz", {"active", "inactive"}, "'zzzzzz' is not in the enum vocabulary for 'status'.",
       std::nullopt},
      {"empty value", "", {"ab", "c"}, "'' is not in the enum vocabulary for 'status'. Did you mean 'c'?", "c"},
      {"empty vocabulary", "x", {}, "'x' is not in the enum vocabulary for 'status'.", std::nullopt},
      {"byte order decides a tie", "abc", {"abcd", "abc_"}, "'abc' is not in the enum vocabulary for 'status'. Did you mean 'abc_'?",
       "abc_"},
  };
  // Byte range {4, 11} covers the quoted 'value' with an exclusive end; columns are one-based, so
  // byte 4 becomes column 5 and byte 11 becomes column 12.
  const std::string text = "x = 'value'\n";
  const auto index = python::build_line_index(text);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Diagnostic> diagnostics;
    Findings findings{text, index, diagnostics};
    report_enum_value_mismatch("status", c.value, c.vocabulary, {4, 11}, findings);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].message, c.message);
    EXPECT_EQ(diagnostics[0].suggestion, c.suggestion);
    // The code, severity and minimum mode are the same in every case, so only the message and the
    // suggestion depend on the value and the vocabulary.
    EXPECT_EQ(diagnostics[0].code, model::D0084);
    EXPECT_EQ(diagnostics[0].severity, model::Severity::Error);
    EXPECT_EQ(diagnostics[0].min_mode, model::TypeCheckingMode::Basic);
    EXPECT_EQ(diagnostics[0].range, (model::SourceRange{1, 5, 1, 12}));
  }
}

TEST(Enums, MismatchRangeAfterByteOrderMark) {
  const std::string text = "\xEF\xBB\xBF'x'\n";
  const auto index = python::build_line_index(text);
  std::vector<Diagnostic> diagnostics;
  Findings findings{text, index, diagnostics};
  report_enum_value_mismatch("c", "x", std::vector<std::string>{"y"}, {3, 6}, findings);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].range, (model::SourceRange{1, 1, 1, 4}));
}

}  // namespace
}  // namespace marvolt::engine
