/*
 * Pins the diagnostic rule table: its codes and names in order, the form of each code, lookups by
 * code, and each rule's default severity, minimum checking mode and suggestion kind.
 */
#include "analyser/model/rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace marvolt::model {
namespace {

// Codes and names are joined into one text, so any added, removed, renamed or reordered rule shows
// up in a single diff.
TEST(Rules, TableByteForByte) {
  std::string joined;
  for (const auto& rule : DIAGNOSTIC_RULES) {
    joined += rule.code;
    joined += '=';
    joined += rule.name;
    joined += '\n';
  }
  EXPECT_EQ(joined,
            "D0001=parseError\n"
            "D0010=unknownColumnType\n"
            "D0011=invalidColumnType\n"
            "D0020=unknownSchema\n"
            "D0021=invalidSchemaExpression\n"
            "D0030=unknownColumn\n"
            "D0040=unionSchemaMismatch\n"
            "D0050=returnColumnsMismatch\n"
            "D0051=argumentColumnsMismatch\n"
            "D0060=missingJoinKey\n"
            "D0070=unresolvedImport\n"
            "D0071=unexportedName\n"
            "D0072=duplicateSchemaName\n"
            "D0073=transformInputMismatch\n"
            "D0080=returnTypeMismatch\n"
            "D0081=nonNumericArithmetic\n"
            "D0082=crossTypeComparison\n"
            "D0083=nullabilityMismatch\n"
            "D0084=enumValueMismatch\n"
            "D0090=deprecatedDataFrameAlias\n"
            "D0091=crossDialectMethodMismatch\n");
}

TEST(Rules, CodesAreDistinctFiveCharacterTexts) {
  std::set<std::string_view> codes;
  for (const auto& rule : DIAGNOSTIC_RULES) {
    // Every code is 'D' followed by four more characters.
    EXPECT_EQ(rule.code.size(), 5U);
    EXPECT_EQ(rule.code.front(), 'D');
    codes.insert(rule.code);
  }
  // The set drops repeats, so a duplicate code leaves it smaller than the table.
  EXPECT_EQ(codes.size(), DIAGNOSTIC_RULES.size());
}

// Lookup matches the code exactly: lower case, a rule name or an empty text give nothing, while
// the constant D0030 and the text 'D0091' both work as arguments.
TEST(Rules, NameOfCode) {
  EXPECT_EQ(rule_name_of_code(D0030), "unknownColumn");
  EXPECT_EQ(rule_name_of_code("D0091"), "crossDialectMethodMismatch");
  EXPECT_EQ(rule_name_of_code("d0030"), std::nullopt);
  EXPECT_EQ(rule_name_of_code("unknownColumn"), std::nullopt);
  EXPECT_EQ(rule_name_of_code(""), std::nullopt);
}

TEST(Rules, DefaultsOfEveryRule) {
  std::string warnings;
  std::string strict;
  std::string raised_in_strict;
  std::string suggested;
  for (const auto& entry : DIAGNOSTIC_RULES) {
    SCOPED_TRACE(std::string(entry.code));
    if (entry.severity == Severity::Warning) warnings += std::string(entry.code) + " ";
    if (entry.min_mode == TypeCheckingMode::Strict) strict += std::string(entry.code) + " ";
    // A rule counts as raised in strict mode when its strict severity differs from its default
    // one.
    if (entry.strict_severity != entry.severity) raised_in_strict += std::string(entry.code) + " ";
    EXPECT_TRUE(entry.min_mode == TypeCheckingMode::Basic || entry.min_mode == TypeCheckingMode::Strict);
    if (entry.suggestion != SuggestionUse::None) suggested += std::string(entry.code) + " ";
  }
  // Expected lists follow table order, each code followed by one space; D0081 to D0083 apply only
  // from strict mode, and D0090 and D0091 change severity there, D0091 to Error.
  EXPECT_EQ(warnings, "D0072 D0081 D0082 D0083 D0090 D0091 ");
  EXPECT_EQ(strict, "D0081 D0082 D0083 ");
  EXPECT_EQ(raised_in_strict, "D0090 D0091 ");
  EXPECT_EQ(suggested, "D0030 D0084 D0090 D0091 ");
  EXPECT_EQ(rule_of_code("D0090")->suggestion, SuggestionUse::RewrittenAnnotation);
  EXPECT_EQ(rule_of_code("D0091")->suggestion, SuggestionUse::CounterpartMethod);
  EXPECT_EQ(rule_of_code("D0084")->suggestion, SuggestionUse::ClosestValue);
  EXPECT_EQ(rule_of_code("D0091")->strict_severity, Severity::Error);
  // rule_of_code returns a pointer to the table entry, null for an unknown code.
  EXPECT_EQ(rule_of_code("D9999"), nullptr);
}

}  // namespace
}  // namespace marvolt::model
