// Calls known by their shape, which the dispatcher recognises before it evaluates the
// receiver as a frame (a cast to a schema, X.na methods, sql, transform, createDataFrame, methods
// of module classes), because their receiver is not a frame or their frame comes from elsewhere
// (an annotation, a SQL text, a function applied to the frame). The dispatcher tests the shapes
// and their order; each form here decides the call (Handled) or, where an optional is returned,
// may decline.
#pragma once

#include <optional>
#include <string_view>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/method_args.h"
#include "analyser/engine/walk/dispatcher.h"

namespace marvolt::engine {

// "cast" whose first positional argument is a frame annotation of a schema name: the receiver is
// evaluated for its findings, and the frame is the named schema's. An unknown schema reports
// D0020 at the argument and gives no frame.
Handled eval_schema_cast(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);

// "fill", "drop" and "replace" taken from X.na: X's `subset` keyword is checked, and for "fill" a
// dict of column names to values; "fill" and "drop" give X's columns without Nullable, "replace"
// X's frame. X without a frame gives none.
Handled eval_na_method(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);

// "sql", whatever the receiver (which is not evaluated): the columns of the select list of a
// string-literal query, untyped; anything else gives none.
Handled eval_sql_text(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);

// "transform", whatever the receiver: a module function named by the first argument is applied
// to the receiver's frame. Its first parameter's schema is compared with the receiver (D0073);
// its declared return schema is the frame when it has one, else its body is evaluated on the
// receiver's frame. A lambda, an unknown function or a receiver without a frame gives none.
Handled eval_transform(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);

// "createDataFrame": the frame of a Spark `schema=` keyword, else of a pandas first argument;
// empty (declined) when neither gives a frame.
std::optional<Handled> eval_create_data_frame(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);

// A method of the module class `class_name` that the receiver is an instance of: the method's
// type parameters are bound against the arguments (the instance parameter left out, no argument
// schema check) and its return annotation resolved under them; an unknown class or method, or no
// return annotation, gives none.
Handled eval_class_method(const MethodCallView& view, std::string_view class_name, AnalysisContext& ctx,
                          Findings& findings);

}  // namespace marvolt::engine
