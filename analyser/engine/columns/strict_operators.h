// Strict operator and cast checks: arithmetic and comparisons between typed columns, cast
// targets, enum literals compared with enum columns, nested struct fields, conditional branches
// with different vocabularies. Every column-method argument is walked through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Walks the column expression `expr`, typing its parts against `frame` (the schemas and module
// symbols come from `ctx`), and appends its findings to `findings` in walk order:
// - D0081 (Warning, Strict) on + - * / % ** // when an operand's type is known and not numeric-like
//   (numeric, Bool, Date and Timestamp are; String, Enum, Binary and the collections are not);
//   `%` whose left operand is a string literal or an f-string is Python string formatting, neither
//   checked nor entered;
// - D0082 (Warning, Strict) on == != < <= > >= between known types of unrelated families (numeric,
//   text, boolean, temporal, complex; text and temporal are related);
// - D0084 through report_enum_value_mismatch for a literal compared with col('x') of an Enum
//   column, or given to its isin;
// - D0030 through check_nested_field for the names given to getField and dropFields;
// - D0011 (Error) for a cast to a string naming no type Spark knows;
// - D0040 (Error) over a coalesce/nvl/ifnull call or a when/otherwise chain whose known branch
//   types are all Enums of vocabularies that are not set-equal, once per start position (a D0040
//   already in `findings` at the same start counts).
// The walk is ColumnExprWalk entering starred values and conditionals but not subscript indexes
// nor string formatting. It and the typing it does stop MAX_WALK_DEPTH levels deep (counted from
// ctx.walk_nesting): deeper parts get no type and no finding. Each when chain is followed once.
void check_column_operator(const python::Expr& expr, const model::FrameShape& frame, const AnalysisContext& ctx,
                           Findings& findings);

// An Enum column named by col('x'): the name as written and a copy of its vocabulary.
struct EnumColumn {
  std::string_view name;  // borrowed from the parsed module
  std::vector<std::string> vocabulary;
  bool operator==(const EnumColumn&) const = default;
};

// For col('x') (plain `col`, first positional argument a string literal) naming a column of
// `frame` whose type without Nullable layers is an Enum: the column. Empty otherwise.
std::optional<EnumColumn> enum_column_of_col_call(const python::Expr& expr, const model::FrameShape& frame,
                                                  const model::SchemaTable& schemas);

// One side of a comparison: when both types are known, `side` is col('x') of a type that is an
// Enum without Nullable layers, and `other` gives a literal string (literal_string_of) outside the
// vocabulary, reports it through report_enum_value_mismatch at the literal.
void check_enum_comparison(const python::Expr& side, const python::Expr& other,
                           const std::optional<model::ColumnType>& side_type,
                           const std::optional<model::ColumnType>& other_type, Findings& findings);

}  // namespace marvolt::engine
