// Column-method arguments: which arguments of the column methods name columns and how they are
// checked (the argument table of select, groupBy, filter, withColumn and the like; subset=; the
// keys of a fillna dictionary).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/ranges.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// How one positional argument of a column method is read.
enum class ColumnArgCode : uint8_t {
  Names = 0,        // strings and lists of strings name columns; anything else is an expression
  Expressions = 1,  // a column expression
  Skip = 2,         // not a column argument (the new name given to withColumnRenamed, ...)
};

// Every positional argument names columns or is a column expression.
struct Names {
  bool operator==(const Names&) const = default;
};
// Every positional argument is a column expression.
struct Expressions {
  bool operator==(const Expressions&) const = default;
};
// One code per position; arguments past the end take the last code. Never empty.
struct PerPosition {
  std::vector<ColumnArgCode> codes;
  bool operator==(const PerPosition&) const = default;
};
// The method has no entry in the table.
struct Unlisted {
  bool operator==(const Unlisted&) const = default;
};
using ColumnArgKind = std::variant<Names, Expressions, PerPosition, Unlisted>;

// By exact method name: select, groupBy, groupby, cube, rollup, drop, dropDuplicates,
// drop_duplicates are Names; where, filter, dropna Expressions; withColumn
// PerPosition [Skip, Expressions]; withColumnRenamed PerPosition [Names, Skip]; any other Unlisted.
ColumnArgKind method_column_arg_kind(std::string_view method);

// Gathers the column mentions of every positional argument by `kind` and checks them on
// `receiver` with check_column_exists, after running the SQL-string, operator and nested-path
// checks on each argument. For `drop` the names written as strings are only recorded (Spark drops
// a missing name silently) while the mentions inside expressions are checked. Diagnostics are
// appended in that order. Requires: `kind` is not Unlisted (asserted; nothing is done).
void check_method_column_args(python::ExprList args, const model::FrameShape& receiver, const ColumnArgKind& kind,
                              std::string_view method, AnalysisContext& ctx, Findings& findings);

// A string literal's value with the byte range of the literal (quotes and prefix included).
using StringListItem = std::pair<std::string_view, text::ByteRange>;

// A list or tuple display whose elements are all string literals: their values and ranges in
// order (an empty display gives an empty list). Empty for anything else (a single string, a list
// holding another element, a name). The views borrow from the parsed module.
std::optional<std::vector<StringListItem>> string_list_arg(const python::Expr& expr);

// Checks the first keyword argument named `subset` on `receiver` (later ones are ignored): a
// string literal, or the string-literal elements of a list or tuple display (other elements are
// skipped). Anything else checks nothing.
void check_subset_kwarg(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                        AnalysisContext& ctx, Findings& findings);

// For a dict display `first_arg` (null when the call has no positional argument): each
// string-literal key's value is checked against an enum column's vocabulary first, then all keys
// are checked as columns of `receiver`. Other keys and any other argument check nothing.
void check_column_value_dict(const python::Expr* first_arg, const model::FrameShape& receiver, AnalysisContext& ctx,
                             Findings& findings);

}  // namespace marvolt::engine
