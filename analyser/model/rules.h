// The diagnostic codes of the analyser, the camelCase rule names that users configure them by,
// and how each is reported by default. The server publishes the rule names, the configuration
// refers to either form and the engine and the project check read the defaults, so every fact
// about a rule is one row of one table: adding a rule touches that row alone.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "analyser/model/ranges.h"

namespace marvolt::model {

inline constexpr std::string_view D0001 = "D0001";
inline constexpr std::string_view D0010 = "D0010";
inline constexpr std::string_view D0011 = "D0011";
inline constexpr std::string_view D0020 = "D0020";
inline constexpr std::string_view D0021 = "D0021";
inline constexpr std::string_view D0030 = "D0030";
inline constexpr std::string_view D0040 = "D0040";
inline constexpr std::string_view D0050 = "D0050";
inline constexpr std::string_view D0051 = "D0051";
inline constexpr std::string_view D0060 = "D0060";
inline constexpr std::string_view D0070 = "D0070";
inline constexpr std::string_view D0071 = "D0071";
inline constexpr std::string_view D0072 = "D0072";
inline constexpr std::string_view D0073 = "D0073";
inline constexpr std::string_view D0080 = "D0080";
inline constexpr std::string_view D0081 = "D0081";
inline constexpr std::string_view D0082 = "D0082";
inline constexpr std::string_view D0083 = "D0083";
inline constexpr std::string_view D0084 = "D0084";
inline constexpr std::string_view D0090 = "D0090";
inline constexpr std::string_view D0091 = "D0091";

// What a code's suggestion holds, when it has one.
enum class SuggestionUse : uint8_t {
  None,
  ClosestName,         // the closest column or field name, when one is close enough
  ClosestValue,        // the closest enum vocabulary value, when one is close enough
  RewrittenAnnotation, // the annotation rewritten without the deprecated alias (in function bodies;
                       // a finding in a signature carries none)
  CounterpartMethod,   // the other dialect's method (method calls; attribute reads carry none)
};

struct DiagnosticRule {
  std::string_view code;
  std::string_view name;
  Severity severity = Severity::Error;                  // by default
  TypeCheckingMode min_mode = TypeCheckingMode::Basic;  // the lowest mode that reports it
  Severity strict_severity = Severity::Error;           // in Strict mode
  SuggestionUse suggestion = SuggestionUse::None;
};

// Every code the analyser reports, in code order: its rule name, its default severity, the lowest
// mode that reports it, its severity in Strict mode and what its suggestion holds. Only D0072,
// D0081-D0083, D0090 and D0091 are warnings; only D0081-D0083 need Strict; Strict mode raises
// D0090 and D0091 alone to errors.
inline constexpr std::array<DiagnosticRule, 21> DIAGNOSTIC_RULES = {{
    {D0001, "parseError", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0010, "unknownColumnType", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0011, "invalidColumnType", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0020, "unknownSchema", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0021, "invalidSchemaExpression", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0030, "unknownColumn", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::ClosestName},
    {D0040, "unionSchemaMismatch", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0050, "returnColumnsMismatch", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0051, "argumentColumnsMismatch", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0060, "missingJoinKey", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0070, "unresolvedImport", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0071, "unexportedName", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0072, "duplicateSchemaName", Severity::Warning, TypeCheckingMode::Basic, Severity::Warning, SuggestionUse::None},
    {D0073, "transformInputMismatch", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0080, "returnTypeMismatch", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::None},
    {D0081, "nonNumericArithmetic", Severity::Warning, TypeCheckingMode::Strict, Severity::Warning, SuggestionUse::None},
    {D0082, "crossTypeComparison", Severity::Warning, TypeCheckingMode::Strict, Severity::Warning, SuggestionUse::None},
    {D0083, "nullabilityMismatch", Severity::Warning, TypeCheckingMode::Strict, Severity::Warning, SuggestionUse::None},
    {D0084, "enumValueMismatch", Severity::Error, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::ClosestValue},
    {D0090, "deprecatedDataFrameAlias", Severity::Warning, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::RewrittenAnnotation},
    {D0091, "crossDialectMethodMismatch", Severity::Warning, TypeCheckingMode::Basic, Severity::Error, SuggestionUse::CounterpartMethod},
}};

// The rule name paired with a code (exact comparison); empty for a code not in the table.
std::optional<std::string_view> rule_name_of_code(std::string_view code);

// The row of a code (exact comparison); null for a code not in the table.
const DiagnosticRule* rule_of_code(std::string_view code);

}  // namespace marvolt::model
