// Column-expression typing: the column type of an expression evaluated against a frame (column
// references, literals, casts, when/otherwise, built-in functions, udfs).
#pragma once

#include <optional>

#include "analyser/engine/context.h"
#include "analyser/model/frame.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// The column type of `expr` against `frame`; empty for unknown.
std::optional<model::ColumnType> infer_column_expr_type(const python::Expr& expr, const model::FrameShape& frame,
                                                        const AnalysisContext& ctx);

}  // namespace marvolt::engine
