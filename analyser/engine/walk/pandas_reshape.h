// pandas reshaping: the frames of melt, pivot_table, stack and unstack, reset_index and
// set_index on a pandas frame, and of the window aggregations X.rolling(...).agg(...) and
// X.resample(...).agg(...). pandas drives these by keywords, so a result is worked out only when
// the keywords that decide it are literals; otherwise the call gives no frame.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/method_args.h"
#include "analyser/engine/walk/dispatcher.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"

namespace marvolt::engine {

// "agg" on X.rolling(p) or X.resample(p) (p a number or string literal) with one aggregation name
// (a rolling window takes sum, std, var, min, max, mean, count or median; a resample any of the
// eleven pandas names, and no "on" keyword), X being a pandas frame expression. X is evaluated
// then: no frame gives Handled with no frame; a rolling window rolling_agg_result; a resample
// reduce_pandas_columns with the name. Empty (declined, nothing evaluated or checked) when any of
// these conditions fails, so that the general path takes the call.
std::optional<Handled> eval_window_aggregation(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);

// A rolling window's statistics are floats, count included: the same names, each Double, when
// the frame has columns and every one is numeric or Bool (under Nullable); else empty.
std::optional<model::FrameShape> rolling_agg_result(const model::FrameShape& frame, const model::SchemaTable& schemas);

// The value columns of a pivot table aggregated by `aggregation`: for each name in order the
// first receiver column of that name, typed by pandas_agg_result_type (its own type for sum, min,
// max, first, last). Empty when there are no names, when a name is not a column, or when the
// aggregation is not one pandas_agg_result_type knows.
std::optional<model::FrameShape> pivot_table_values(const model::FrameShape& receiver,
                                                    std::span<const std::string_view> value_names,
                                                    const AnalysisContext& ctx, std::string_view aggregation);

// pandas reshaping on a pandas receiver's frame, selected by view.method (any other name gives
// no frame). Column names are checked with check_column_exists; nothing else is reported.
// - melt: id_vars and value_vars are required name arguments (a string literal or a list or tuple
//   of them); var_name and value_name are string literals or absent ("variable", "value"). Then
//   the ids (each column as it is; one that is not a column adds nothing), the variable column
//   (String) and the value column (common_type_nullable of the value columns). Positional
//   arguments are ignored. A keyword that does not fit gives no frame before any check.
// - pivot_table: the names of index, columns and values are checked; then no frame when columns
//   is given with two or more values, or when aggfunc is not one name (absent: mean); else
//   pivot_table_values.
// - stack, unstack: the names of the required keyword level are checked; always no frame.
// - reset_index: the receiver's columns for drop=True without inplace; else no frame.
// - set_index: only drop (default True) and append (default False) given as boolean literals with
//   drop true and append false, then a name argument first, go on to the key check; inplace then
//   gives no frame; else the receiver's columns without the keys. Grouped data: no frame.
std::optional<model::FrameShape> eval_pandas_reshape(const MethodCallView& view, const model::FrameShape& receiver,
                                                     AnalysisContext& ctx, Findings& findings);

// What reset_index or set_index called in place leaves its receiver holding: the frame that
// eval_pandas_reshape gives for the same call without inplace, worked out without checking a
// column again (the call's evaluation checked them). Empty for any other method, and where the
// call without inplace gives no frame.
std::optional<model::FrameShape> pandas_reshape_in_place(const MethodCallView& view,
                                                         const model::FrameShape& receiver,
                                                         const model::SchemaTable& schemas);

}  // namespace marvolt::engine
