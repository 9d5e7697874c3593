// TODO(special forms, support, pandas reshaping, aggregation, SQL strings): stand-ins for the
// operations the dispatcher hands calls to whose topics are built by later work: the special
// call forms (schema cast, df.na, sql, transform, createDataFrame, methods of module classes),
// the pandas window aggregations and reshaping methods, the column checks of describe, sampleBy
// and observe, the aggregations, and the SQL condition strings. Each body does the least that is
// still honest: it checks nothing and claims no frame it would have to work out; a form that may
// decline declines. The topic that builds one deletes its stand-in here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/dispatcher.h"
#include "analyser/engine/method_args.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::engine {

// Special forms. Each decides the call (Handled) or, where an optional is returned, may decline.

// "cast" whose first positional argument is a frame annotation of a schema name.
Handled eval_schema_cast(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);
// "fill", "drop" and "replace" taken from X.na.
Handled eval_na_method(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);
// "sql", whatever the receiver.
Handled eval_sql_text(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);
// "transform", whatever the receiver.
Handled eval_transform(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);
// "createDataFrame"; empty: declined.
std::optional<Handled> eval_create_data_frame(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);
// A method of the module class `class_name` that the receiver is an instance of.
Handled eval_class_method(const MethodCallView& view, std::string_view class_name, AnalysisContext& ctx,
                          Findings& findings);
// "agg" on X.rolling(...) or X.resample(...) of a pandas frame; empty: declined.
std::optional<Handled> eval_window_aggregation(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);

// pandas reshaping on a pandas receiver's frame: "melt", "pivot_table", "stack" and "unstack",
// "reset_index", "set_index" (selected by view.method). Empty: no frame.
std::optional<model::FrameShape> eval_pandas_reshape(const MethodCallView& view, const model::FrameShape& receiver,
                                                     AnalysisContext& ctx, Findings& findings);

// Column checks of describe(...), sampleBy(...) and observe(name, ...) on the receiver's frame.
void check_describe_args(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                         Findings& findings);
void check_sample_by_column(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                            Findings& findings);
void check_observe_args(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                        Findings& findings);

// agg(...) on grouped data or on a frame. Empty: no frame.
std::optional<model::FrameShape> eval_select_like(python::ExprList args, const model::FrameShape& receiver,
                                                  AnalysisContext& ctx, Findings& findings);
// The grouped shortcuts sum/min/max/mean/avg('col', ...) on grouped data. Empty: no frame.
std::optional<model::FrameShape> synthetic_column_name(std::string_view method, python::ExprList args,
                                                       const model::FrameShape& grouped, AnalysisContext& ctx,
                                                       Findings& findings);

// A SQL expression string (a selectExpr item, a filter condition) checked against `frame`;
// [start, end) is the string literal's byte range.
void check_sql_expression_string(std::string_view sql, uint32_t start, uint32_t end, const model::FrameShape& frame,
                                 Findings& findings);

}  // namespace marvolt::engine
