// The special call forms: calls the dispatcher recognises by their shape before it evaluates the
// receiver as a frame (a cast to a schema, X.na methods, sql, transform, createDataFrame, methods
// of module classes). Each decides the call (Handled) or, where an optional is returned, may
// decline.
// TODO(special forms): stand-ins until the forms are built; each checks nothing and claims no
// frame, and a form that may decline declines.
#pragma once

#include <optional>
#include <string_view>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/dispatcher.h"
#include "analyser/engine/method_args.h"

namespace marvolt::engine {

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

}  // namespace marvolt::engine
