/*
 * Declares the two aggregation entries for the engine. Both ignore their arguments and return an
 * empty optional, so callers get no frame and no finding is added.
 */
#include "analyser/engine/aggregation.h"

namespace marvolt::engine {

std::optional<model::FrameShape> eval_select_like(python::ExprList /*args*/, const model::FrameShape& /*receiver*/,
                                                  AnalysisContext& /*ctx*/, Findings& /*findings*/) {
  return std::nullopt;
}

std::optional<model::FrameShape> synthetic_column_name(std::string_view /*method*/, python::ExprList /*args*/,
                                                       const model::FrameShape& /*grouped*/, AnalysisContext& /*ctx*/,
                                                       Findings& /*findings*/) {
  return std::nullopt;
}

}  // namespace marvolt::engine
