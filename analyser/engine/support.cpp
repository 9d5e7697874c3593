#include "analyser/engine/support.h"

namespace marvolt::engine {

void check_describe_args(python::ExprList /*args*/, const model::FrameShape& /*receiver*/, AnalysisContext& /*ctx*/,
                         Findings& /*findings*/) {}

void check_sample_by_column(python::ExprList /*args*/, const model::FrameShape& /*receiver*/, AnalysisContext& /*ctx*/,
                            Findings& /*findings*/) {}

void check_observe_args(python::ExprList /*args*/, const model::FrameShape& /*receiver*/, AnalysisContext& /*ctx*/,
                        Findings& /*findings*/) {}

}  // namespace marvolt::engine
