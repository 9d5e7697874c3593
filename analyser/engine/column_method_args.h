// Column-method arguments: which arguments of the column methods name columns and how they are
// checked (the method table, subset=, fillna dictionaries), the frames of the methods that set,
// rename or drop columns by literal arguments (withColumns, assign, withColumnsRenamed, pandas
// rename and drop, unpivot and melt), and the enum-vocabulary checks of the values they assign.
// set_column_type and check_enum_value_expr of the same topic are declared in column_args.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analyser/engine/column_args.h"
#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/ranges.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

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

// withColumns({...}): the receiver's columns with each string-keyed item set (typed against the
// receiver, an existing column keeping its place, a new one appended), the columns the values
// refer to checked. Without an argument the receiver unchanged; empty (no frame) when the
// argument is not a dict display, since the columns it sets are unknown.
std::optional<model::FrameShape> eval_with_columns_dict(const python::Expr* first_arg,
                                                        const model::FrameShape& receiver, AnalysisContext& ctx,
                                                        Findings& findings);

// pandas assign(name=value, ...): as eval_with_columns_dict with each named keyword; `**` entries
// are skipped. Always an Inferred frame.
model::FrameShape eval_column_kwargs(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                                     AnalysisContext& ctx, Findings& findings);

// The receiver's columns renamed by the items of a dict display whose key and value are both
// string literals (the first pair of an old name wins). Old names are recorded as column
// references, never reported missing. An Inferred frame.
model::FrameShape eval_rename_columns(std::span<const python::DictEntry> items, const model::FrameShape& receiver,
                                      AnalysisContext& ctx);

// withColumnsRenamed: a dict display `first_arg` goes to eval_rename_columns; without an argument
// the receiver unchanged; any other argument gives no frame (the renames are unknown).
std::optional<model::FrameShape> rename_if_dict(const python::Expr* first_arg, const model::FrameShape& receiver,
                                                AnalysisContext& ctx);

// pandas drop(columns=...): `columns` a list display (each string-literal element) or a single
// string literal names the columns to drop; they are checked on the receiver (a missing one is
// reported, unlike Spark's drop) and removed. Any other expression: the receiver's columns
// unchanged, nothing checked. An Inferred frame.
model::FrameShape drop_listed_columns(const python::Expr& columns, const model::FrameShape& receiver,
                                      AnalysisContext& ctx, Findings& findings);

// Spark unpivot and melt (ids, values, variableColumnName, valueColumnName, by keyword or
// position): the id columns, then the variable column (String) and the value column (the common
// type of the value columns). The ids and values names are checked on the receiver. Empty (no
// frame) when ids are absent or not a string-literal list, when values are given neither as None
// nor as a string-literal list, or when a given column name is not a string literal: the result's
// columns would be unknown.
std::optional<model::FrameShape> eval_unpivot(const python::Call& call, const model::FrameShape& receiver,
                                              AnalysisContext& ctx, Findings& findings);

// The common type of `types` (common_branch_type), made Nullable once when any input is Nullable;
// empty when there is no common type (an empty list included).
std::optional<model::ColumnType> common_type_nullable(std::span<const std::optional<model::ColumnType>> types);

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

}  // namespace marvolt::engine
