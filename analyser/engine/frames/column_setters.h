// The frame methods that set, rename or drop columns named by literal arguments: withColumns,
// pandas assign, withColumnsRenamed, pandas rename and drop(columns=...), and Spark's unpivot and
// melt, each with the checks of the values it assigns. A newcomer looking for withColumns finds
// all of it here.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// withColumns({...}) as the method table runs it: the enum values of the dict checked
// (check_enum_values_in_dict), then its frame (eval_with_columns_dict).
std::optional<model::FrameShape> eval_with_columns(const python::Expr* first_arg, const model::FrameShape& receiver,
                                                   AnalysisContext& ctx, Findings& findings);

// pandas assign(name=value, ...) as the method table runs it: the enum values of the keywords
// checked (check_enum_values_in_kwargs), then its frame (eval_column_kwargs).
model::FrameShape eval_assign(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                              AnalysisContext& ctx, Findings& findings);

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

// Sets the type of the column `name`: the first column of that exact name gets `column_type` in
// place (keeping its position); without one, a column of that name and type is appended.
void set_column_type(std::vector<model::FrameColumn>& columns, std::string_view name,
                     std::optional<model::ColumnType> column_type);

}  // namespace marvolt::engine
