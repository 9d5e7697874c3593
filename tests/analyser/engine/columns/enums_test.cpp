/*
 * Tests three enum helpers. literal_string_of recognises a plain string or a lit call and returns
 * its value with the source range it covers. report_enum_value_mismatch and check_nested_field add
 * a diagnostic to a Findings sink, with an optional closest-name suggestion. Findings holds byte
 * ranges until convert_ranges turns them into 1-based line and column ranges, so each test calls
 * it before reading diagnostics.
 */
#include "analyser/engine/columns/enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser/model/rules.h"
#include "tests/analyser/engine/engine_fixture.h"

namespace marvolt::engine {
namespace {

struct LiteralCase {
  const char* name;
  const char* expr;
  const char* want;  // "value=covered text", or "-" for none
};

TEST(Enums, LiteralStringOf) {
  // A string literal counts, and so does a lit call, with or without a module prefix, whose first
  // positional argument is a string. Extra positional arguments are accepted; keywords, numbers,
  // bytes, f-strings and other functions give none.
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
    auto f = testing::analyse(std::string("def f(df: SparkFrame[Orders]):\n    ") + c.expr + "\n",
                              testing::Bodies::NotWalked);
    const auto literal = literal_string_of(testing::last_expr(*f));
    // The covered text is read back from the source by range. In the joined-parts case this checks
    // that the range spans both quoted parts and the blank between them, while the value is just
    // "ab".
    const std::string got =
        literal ? std::string(literal->value) + "=" +
                      f->covered(literal->range)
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
  // ax, ay and aa each differ from ab in one letter, and aa wins as the byte-wise smallest. abc_
  // beats abcd because '_' sorts before 'd' in byte order. For the empty value, c is suggested
  // over ab.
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
  const std::string text = "x = 'value'\n";
  const auto index = python::build_line_index(text);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Diagnostic> diagnostics;
    // findings writes into diagnostics, which is recreated on each pass so every case starts
    // empty.
    Findings findings{text, index, diagnostics};
    report_enum_value_mismatch("status", c.value, c.vocabulary, {4, 11}, findings);
    findings.convert_ranges();
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].message, c.message);
    EXPECT_EQ(diagnostics[0].suggestion, c.suggestion);
    EXPECT_EQ(diagnostics[0].code, model::D0084);
    EXPECT_EQ(diagnostics[0].severity, model::Severity::Error);
    EXPECT_EQ(diagnostics[0].min_mode, model::TypeCheckingMode::Basic);
    EXPECT_EQ(diagnostics[0].range, (model::SourceRange{1, 5, 1, 12}));
  }
}

struct FieldCase {
  const char* name;
  model::ColumnType type;
  const char* field;
  std::string want;  // "message [suggestion] @covered text", "" for no report
};

// Every field gets type Int; only the field names matter to the check.
model::ColumnType struct_of(std::vector<std::string> names) {
  model::Struct structure;
  for (auto& name : names) structure.fields.push_back({std::move(name), model::ColumnType{model::Int{}}});
  return model::ColumnType{std::move(structure)};
}

TEST(Enums, CheckNestedField) {
  const auto person = struct_of({"name", "age"});
  // Unlike the enum check, a tie between struct fields goes to the earlier field: ab is chosen
  // over aa for ac. Nullable layers are looked through. A non-struct type or a struct without
  // fields gives no report.
  const FieldCase cases[] = {
      {"close field", person, "'nme'", "Field 'nme' does not exist on the nested struct. Did you mean 'name'? [name] @'nme'"},
      {"too far for a suggestion", person, "'nmae'", "Field 'nmae' does not exist on the nested struct. @'nmae'"},
      {"through Nullable layers", model::ColumnType{model::Nullable{model::ColumnType{model::Nullable{person}}}},
       "'nme'", "Field 'nme' does not exist on the nested struct. Did you mean 'name'? [name] @'nme'"},
      {"an existing field", person, "'age'", ""},
      {"a struct without fields", struct_of({}), "'x'", ""},
      {"not a struct", model::ColumnType{model::String{}}, "'x'", ""},
      {"a tie goes to the earlier field", struct_of({"ab", "aa"}), "'ac'",
       "Field 'ac' does not exist on the nested struct. Did you mean 'ab'? [ab] @'ac'"},
      {"the range keeps prefix and quotes", person, "r'nme'",
       "Field 'nme' does not exist on the nested struct. Did you mean 'name'? [name] @r'nme'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = testing::analyse(std::string("def f(df: SparkFrame[Orders]):\n    ") + c.field + "\n",
                              testing::Bodies::NotWalked);
    Findings findings{f->source(), f->index, f->diagnostics};
    check_nested_field(c.type, testing::last_expr(*f), findings);
    findings.convert_ranges();
    std::string got;
    for (const auto& d : f->diagnostics) {
      EXPECT_EQ(d.code, model::D0030);
      EXPECT_EQ(d.severity, model::Severity::Error);
      EXPECT_EQ(d.min_mode, model::TypeCheckingMode::Basic);
      // c.field is appended instead of text read back by range; the range check below confirms
      // that the range covers the whole literal, prefix and quotes included.
      got += d.message + (d.suggestion ? " [" + *d.suggestion + "]" : "") + " @" +
             std::string(c.field);
      EXPECT_EQ(d.range, (model::SourceRange{2, 5, 2, 5 + std::string_view(c.field).size()}));
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(Enums, MismatchRangeAfterByteOrderMark) {
  // The first three bytes are the byte order mark, so 'x' with its quotes sits at bytes 3 to 6.
  const std::string text = "\xEF\xBB\xBF'x'\n";
  const auto index = python::build_line_index(text);
  std::vector<Diagnostic> diagnostics;
  Findings findings{text, index, diagnostics};
  report_enum_value_mismatch("c", "x", std::vector<std::string>{"y"}, {3, 6}, findings);
  findings.convert_ranges();
  ASSERT_EQ(diagnostics.size(), 1u);
  // The mark takes no column: bytes 3 to 6 become columns 1 to 4, not 4 to 7.
  EXPECT_EQ(diagnostics[0].range, (model::SourceRange{1, 1, 1, 4}));
}

}  // namespace
}  // namespace marvolt::engine
