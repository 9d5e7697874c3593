// Strict operator and cast checks: arithmetic and comparisons between typed columns, cast
// targets, enum literals compared with enum columns, nested struct fields, conditional branches
// with different vocabularies. Every column-method argument is walked through here.
#pragma once

#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Walks the column expression `expr`, typing its parts against `frame` (the schemas and module
// symbols come from `ctx`), and appends its findings to `findings`.
void check_column_operator(const python::Expr& expr, const model::FrameShape& frame, const AnalysisContext& ctx,
                           Findings& findings);

}  // namespace marvolt::engine
