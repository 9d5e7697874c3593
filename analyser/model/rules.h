// The diagnostic codes of the analyser and the camelCase rule names that users configure them
// by. The server publishes the rule names and the configuration refers to either form, so the
// pairing is one table that both read.
#pragma once

#include <array>
#include <optional>
#include <string_view>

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

struct DiagnosticRule {
  std::string_view code;
  std::string_view name;
};

// Every code the analyser reports, in code order, with its rule name.
inline constexpr std::array<DiagnosticRule, 21> DIAGNOSTIC_RULES = {{
    {D0001, "parseError"},
    {D0010, "unknownColumnType"},
    {D0011, "invalidColumnType"},
    {D0020, "unknownSchema"},
    {D0021, "invalidSchemaExpression"},
    {D0030, "unknownColumn"},
    {D0040, "unionSchemaMismatch"},
    {D0050, "returnColumnsMismatch"},
    {D0051, "argumentColumnsMismatch"},
    {D0060, "missingJoinKey"},
    {D0070, "unresolvedImport"},
    {D0071, "unexportedName"},
    {D0072, "duplicateSchemaName"},
    {D0073, "transformInputMismatch"},
    {D0080, "returnTypeMismatch"},
    {D0081, "nonNumericArithmetic"},
    {D0082, "crossTypeComparison"},
    {D0083, "nullabilityMismatch"},
    {D0084, "enumValueMismatch"},
    {D0090, "deprecatedDataFrameAlias"},
    {D0091, "crossDialectMethodMismatch"},
}};

// The rule name paired with a code (exact comparison); empty for a code not in the table.
std::optional<std::string_view> rule_name_of_code(std::string_view code);

}  // namespace marvolt::model
