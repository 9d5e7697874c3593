// SQL expression strings inside Python code (the strings of expr(...) calls, of selectExpr, and
// the conditions of filter and where) checked against the frame they apply to: unknown column
// names and enum values outside their vocabulary; and the output name that a selectExpr string
// gives itself with AS.
#pragma once

#include <optional>
#include <string_view>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Checks one SQL expression string, `sql` being the literal's value and `range` the byte range of
// the whole literal in the text (prefix and quotes included). Appends, in this order:
// - one D0030 per distinct plain identifier that is not a column of `frame` (has_column; grouped
//   data has none), over the whole literal, with the closest column as suggestion; `*` and names
//   ending in ".*" are wildcards, never reported;
// - one D0084 per comparison of an enum column (Nullable layers ignored) with a single-quoted
//   literal outside its vocabulary, placed on the literal's characters inside the string when
//   the value stands verbatim inside the literal's source and the quoted literal is found there,
//   otherwise over the whole literal.
// Text the SQL parser refuses is not checked. No column reference is recorded: names inside SQL
// take no part in navigation.
void check_sql_expression_string(std::string_view sql, text::ByteRange range, const model::FrameShape& frame,
                                 const model::SchemaTable& schemas, Findings& findings);

// Finds the expr('...') calls inside `expr` (a plain `expr` or an attribute named `expr`, first
// positional argument a string literal) and checks each string as above against `frame` (the
// schemas come from `ctx`), in written order. The calls are found by ColumnExprWalk entering
// starred values, conditionals and subscript indexes; it does not enter lambdas, dicts, sets,
// comprehensions or f-strings, nor anything MAX_WALK_DEPTH levels deep (counted from
// ctx.walk_nesting).
void check_expr_sql_strings(const python::Expr& expr, const model::FrameShape& frame, const AnalysisContext& ctx,
                            Findings& findings);

// The text after the last " as " (blanks around `as`, ASCII case ignored) of a selectExpr string
// that stands outside quotes and brackets, trimmed of white space and then of backticks and
// quotes at both ends; empty when there is no such " as " or nothing remains. So CAST(k AS
// STRING) has no alias, and CAST(k AS STRING) AS s has `s`. The view is a slice of `text`.
std::optional<std::string_view> select_expr_alias(std::string_view text);

// The two halves of a selectExpr item CAST(column AS type), as slices of the item.
struct SelectExprCast {
  std::string_view column;  // trimmed; not empty, but not necessarily a name
  std::string_view type;    // trimmed; not empty, not necessarily a known type
  bool operator==(const SelectExprCast&) const = default;
};

// A selectExpr item that is one cast: `CAST` (any ASCII case), white space allowed before the
// bracket, and a bracket pair around the whole rest, split at its last " as " outside quotes and
// inner brackets. Empty for any other text (no alias is looked for: an item with a top-level
// alias ends after its closing bracket).
std::optional<SelectExprCast> select_expr_cast(std::string_view text);

}  // namespace marvolt::engine
