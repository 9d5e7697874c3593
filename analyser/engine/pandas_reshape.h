// pandas reshaping: the frames of melt, pivot_table, stack and unstack, reset_index and
// set_index on a pandas frame, and of the window aggregations X.rolling(...).agg(...) and
// X.resample(...).agg(...).
// TODO(pandas reshaping): stand-ins until the reshaping is built; they check nothing and claim no
// frame, and the window aggregation declines.
#pragma once

#include <optional>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/dispatcher.h"
#include "analyser/engine/method_args.h"
#include "analyser/model/frame.h"

namespace marvolt::engine {

// "agg" on X.rolling(...) or X.resample(...) of a pandas frame; empty: declined.
std::optional<Handled> eval_window_aggregation(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);

// pandas reshaping on a pandas receiver's frame: "melt", "pivot_table", "stack" and "unstack",
// "reset_index", "set_index" (selected by view.method). Empty: no frame.
std::optional<model::FrameShape> eval_pandas_reshape(const MethodCallView& view, const model::FrameShape& receiver,
                                                     AnalysisContext& ctx, Findings& findings);

}  // namespace marvolt::engine
