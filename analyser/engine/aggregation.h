// Aggregation: the frames of agg(...) on grouped data or on a frame and of the grouped shortcuts
// sum/min/max/mean/avg('col', ...), with the synthetic names their result columns take.
// TODO(aggregation): stand-ins until aggregation is built; they check nothing and claim no frame.
#pragma once

#include <optional>
#include <string_view>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// agg(...) on grouped data or on a frame. Empty: no frame.
std::optional<model::FrameShape> eval_select_like(python::ExprList args, const model::FrameShape& receiver,
                                                  AnalysisContext& ctx, Findings& findings);
// The grouped shortcuts sum/min/max/mean/avg('col', ...) on grouped data. Empty: no frame.
std::optional<model::FrameShape> synthetic_column_name(std::string_view method, python::ExprList args,
                                                       const model::FrameShape& grouped, AnalysisContext& ctx,
                                                       Findings& findings);

}  // namespace marvolt::engine
