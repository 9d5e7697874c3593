/*
 * Entry points for pandas reshaping and window aggregation; both ignore every argument and return
 * empty, so the window aggregation always declines and a reshape never yields a frame.
 */
#include "analyser/engine/pandas_reshape.h"

namespace marvolt::engine {

std::optional<Handled> eval_window_aggregation(const MethodCallView& /*view*/, AnalysisContext& /*ctx*/,
                                               Findings& /*findings*/) {
  return std::nullopt;
}

std::optional<model::FrameShape> eval_pandas_reshape(const MethodCallView& /*view*/,
                                                     const model::FrameShape& /*receiver*/, AnalysisContext& /*ctx*/,
                                                     Findings& /*findings*/) {
  return std::nullopt;
}

}  // namespace marvolt::engine
