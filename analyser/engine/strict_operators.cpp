#include "analyser/engine/strict_operators.h"

namespace marvolt::engine {

// TODO(strict operators): the operator and cast checks replace this body; until they are built
// column expressions are not checked for operators, casts or branch vocabularies.
void check_column_operator(const python::Expr& /*expr*/, const model::FrameShape& /*frame*/,
                           const AnalysisContext& /*ctx*/, Findings& /*findings*/) {}

}  // namespace marvolt::engine
