// SQL expression strings inside Python code: the strings of expr(...) calls, of selectExpr and of
// filter conditions checked against the frame they apply to, and the output name that a
// selectExpr string gives itself with AS.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Finds the expr('...') calls inside `expr` (plain or attribute callee, first positional argument
// a string literal) and checks each string's identifiers and enum comparisons against `frame`.
void check_expr_sql_strings(const python::Expr& expr, const model::FrameShape& frame, Findings& findings);

// A SQL expression string (a selectExpr item, a filter condition) checked against `frame`;
// `range` is the string literal's.
void check_sql_expression_string(std::string_view sql, text::ByteRange range, const model::FrameShape& frame,
                                 Findings& findings);

// The text after the last " as " (ASCII case ignored) of a selectExpr string, trimmed of white
// space and then of backticks and quotes at both ends; empty when there is no " as " or nothing
// remains. The view is a slice of `text`.
std::optional<std::string_view> select_expr_alias(std::string_view text);

}  // namespace marvolt::engine
