// Support operations of the dispatcher: the readers of a call's keyword arguments, the column
// checks of describe(...), sampleBy(...) and observe(name, ...), and the result builders that the
// method table, the pandas reshaping and the aggregations share (the result class of a pandas
// aggregation name, a pandas reduction over a whole frame, count() on grouped data).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/frames/aggregation.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Keyword readers. Keywords are read in source order; a `**mapping` entry has no name and never
// matches; names compare exactly.

// The first keyword argument named `name`; null when there is none.
const python::Keyword* find_keyword(std::span<const python::Keyword> keywords, std::string_view name);
// The value of the first keyword named "columns" when it is a dict display; null otherwise (a
// variable holding a dict included).
const python::Dict* columns_dict_kwarg(std::span<const python::Keyword> keywords);
// The same for a list display.
const python::List* columns_list_kwarg(std::span<const python::Keyword> keywords);
// True only when the first keyword named "drop" is the literal True (absent, False or any other
// expression: false).
bool drop_kwarg_is_true(std::span<const python::Keyword> keywords);
// True when a keyword named "inplace" is present and is anything but the literal False: a
// variable may hold True, and the call then gives no frame back.
bool is_inplace(std::span<const python::Keyword> keywords);
// The classification (classify_pandas_agg_arg) of the keyword "aggfunc"; empty when the call
// gives none.
std::optional<PandasAggArg> find_aggfunc_arg(std::span<const python::Keyword> keywords);

// Column checks: the mentions are gathered in argument order and then checked on `receiver`
// with check_column_exists.

// Each positional argument: a string literal is one column name; any other expression gives the
// columns it refers to (collect_expr_columns).
void check_describe_args(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                         Findings& findings);
// The first positional argument only, read as in check_describe_args.
void check_sample_by_column(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                            Findings& findings);
// Every positional argument after the first (the observation's name, never a column): its column
// mentions are gathered, its expr(...) strings and its operators and casts checked on the way
// (in that order, per argument); the mentions are checked after the last argument.
void check_observe_args(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                        Findings& findings);

// What a pandas aggregation does to the type of the column it aggregates.
enum class AggResultClass : uint8_t {
  Double,            // mean, median, std, var
  Long,              // count, nunique
  SameAsInput,       // sum, min, max, first, last
  NotAnAggregation,  // any other text
};

// By exact name, as listed above.
AggResultClass pandas_agg_result_type(std::string_view name);

// The type a column of type `own` (empty: unknown) takes when aggregated: Double, Long, `own`
// itself for SameAsInput, unknown for NotAnAggregation.
std::optional<model::ColumnType> aggregated_column_type(AggResultClass result,
                                                        const std::optional<model::ColumnType>& own);

// Int, Long, Double, Float, Byte, Short, Decimal or Bool under any number of Nullable layers;
// unknown is not.
bool is_numeric_or_bool(const std::optional<model::ColumnType>& type);

// A pandas reduction such as pdf.sum() over every column of `frame`: an Inferred frame of the
// same names in the same order, each typed by aggregated_column_type. Empty for a name that is not
// an aggregation, for a frame without columns, and for a Double-class name when a column is not
// numeric or Bool (unknown included): pandas would drop or reject it.
std::optional<model::FrameShape> reduce_pandas_columns(const model::FrameShape& frame, std::string_view name,
                                                       const model::SchemaTable& schemas);

// count() on grouped data: one column per key, typed by lookup_column_path on `frame` (unknown
// when not found), with every key named "count" left out, then "count" of type Long. Inferred.
model::FrameShape group_count_columns(std::span<const std::string> keys, const model::FrameShape& frame,
                                      const model::SchemaTable& schemas);

}  // namespace marvolt::engine
