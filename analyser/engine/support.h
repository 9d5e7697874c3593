// Support operations of a frame that name columns without reshaping it: the column checks of
// describe(...), sampleBy(...) and observe(name, ...).
// TODO(support): stand-ins until these checks are built; they check nothing.
#pragma once

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Column checks of describe(...), sampleBy(...) and observe(name, ...) on the receiver's frame.
void check_describe_args(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                         Findings& findings);
void check_sample_by_column(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                            Findings& findings);
void check_observe_args(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                        Findings& findings);

}  // namespace marvolt::engine
