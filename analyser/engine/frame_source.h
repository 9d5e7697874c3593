// Frame sources: from which DataFrame library the frame of an expression comes, and whether it
// descends from a name annotated with the deprecated `DataFrame` spelling. The statement walk
// records dialects with it, and the evaluator and the dispatcher use it to decide whether a
// receiver is subject to the cross-dialect check.
#pragma once

#include <optional>

#include "analyser/engine/context.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

struct FrameSource {
  std::optional<model::FrameDialect> dialect;  // empty: unknown
  bool legacy = false;  // descends from a name in legacy_alias_names or a declaration spelled DataFrame
  bool operator==(const FrameSource&) const = default;
};

// Follows the expression down to where its frame comes from: a walrus gives its value's answer,
// a class attribute `Class.attr` (class_attribute_in_view) what its head declares, any other
// attribute its receiver's, a subscript that of what it subscripts (columns picked out of a
// pandas frame are a pandas frame), a plain name its recorded dialect and legacy mark, or, when
// it reads a module variable (module_variable_in_view), what the variable's head declares; a
// call of a module function (called_module_function) what its return annotation declares. A
// method call `recv.m(...)` answers, in this order: Spark for `createDataFrame` with a Spark or
// plain-name `schema` keyword or a pandas first argument; on an instance of a module class
// (expr_class_name), what the return annotation of that class's `m` declares (unknown when the
// class has no `m`); Pandas for `toPandas` on a Spark receiver and for `pd.DataFrame(...)`; Spark
// for `spark.read.m(...)`; otherwise its receiver's answer. A head declares Pandas for
// PandasFrame, Spark for SparkFrame, Spark and the legacy mark for DataFrame, and nothing for any
// other word. Anything else: unknown. A chain longer than MAX_WALK_DEPTH answers unknown.
FrameSource classify_frame_source(const python::Expr& expr, const AnalysisContext& ctx);

}  // namespace marvolt::engine
