// Enum vocabulary checks: the checks of a value assigned to an enum column (withColumn,
// withColumns, assign, fillna, column assignments) against its vocabulary, the one reporter of a
// value outside it (with the closest value as suggestion), the reader of a literal string out of
// a value expression, and the check that a field named in getField or dropFields exists on a
// nested struct, which suggests a field the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/ranges.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// A literal string read out of an expression: its value (borrowed from the parsed module) and the
// range of the string literal itself, quotes and prefix included.
struct LiteralString {
  std::string_view value;
  text::ByteRange range;
  bool operator==(const LiteralString&) const = default;
};

// A string literal; or lit('x') / F.lit('x') (a plain `lit` or an attribute named `lit` whose
// first positional argument is a string literal), giving the inner literal. Empty otherwise.
std::optional<LiteralString> literal_string_of(const python::Expr& expr);

// Always appends one D0084 "'{value}' is not in the enum vocabulary for '{column}'." at `range`,
// with " Did you mean '{}'?" and the suggestion when a vocabulary
// value lies within suggestion_threshold(value) by edit distance (the smallest distance wins; on a
// tie the byte-wise smallest value, wherever it stands). The caller has found `value` outside
// `vocabulary`.
void report_enum_value_mismatch(std::string_view column, std::string_view value,
                                std::span<const std::string> vocabulary, text::ByteRange range,
                                Findings& findings);

// Checks a value assigned to the enum column `column` against its `vocabulary`, reporting D0084
// for a value outside it.
void check_enum_value_expr(std::string_view column, std::span<const std::string> vocabulary,
                           const python::Expr& value, Findings& findings);

// When the column `column` of `receiver` is of an Enum type (through Nullable layers), checks
// `value` against its vocabulary (check_enum_value_expr); any other column checks nothing.
void check_enum_column_value(std::string_view column, const python::Expr& value, const model::FrameShape& receiver,
                             const AnalysisContext& ctx, Findings& findings);

// withColumn(name, value): when the name is a string literal naming a column of an Enum type
// (through Nullable layers) on `receiver`, the value is checked against its vocabulary.
void check_enum_value_arg(python::ExprList args, const model::FrameShape& receiver, const AnalysisContext& ctx,
                          Findings& findings);

// withColumns({...}): the same for each string-keyed item of a dict display `first_arg`.
void check_enum_values_in_dict(const python::Expr* first_arg, const model::FrameShape& receiver,
                               const AnalysisContext& ctx, Findings& findings);

// assign(...): the same for each named keyword argument.
void check_enum_values_in_kwargs(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                                 const AnalysisContext& ctx, Findings& findings);

// When `type`, through Nullable layers, is a struct with at least one field and none is named by
// the string literal `field_literal`, appends one D0030 "Field '{name}' does not exist on the
// nested struct." over the literal (quotes included), with " Did you mean '{}'?" and the
// suggestion when a field name lies within suggestion_threshold(name) by edit distance (the
// smallest distance wins; on a tie the earlier field). Anything else reports nothing.
void check_nested_field(const model::ColumnType& type, const python::Expr& field_literal, Findings& findings);

}  // namespace marvolt::engine
