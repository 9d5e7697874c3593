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
  bool legacy = false;  // descends from a name in legacy_alias_names
  bool operator==(const FrameSource&) const = default;
};

// Follows the expression down to where its frame comes from: a walrus gives its value's answer,
// an attribute its receiver's, a subscript that of what it subscripts (columns picked out of a
// pandas frame are a pandas frame), a plain name its recorded dialect and legacy mark; a method
// call `recv.m(...)` answers Spark for `createDataFrame` with a Spark or plain-name `schema`
// keyword or a pandas first argument, Pandas for `toPandas` on a Spark receiver and for
// `pd.DataFrame(...)`, Spark for `spark.read.m(...)`, and otherwise its receiver's answer.
// Anything else: unknown. A chain longer than MAX_WALK_DEPTH answers unknown.
FrameSource classify_frame_source(const python::Expr& expr, const AnalysisContext& ctx);

}  // namespace marvolt::engine
