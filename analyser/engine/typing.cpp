#include "analyser/engine/typing.h"

namespace marvolt::engine {

// TODO(typing): the typing of column expressions replaces this body; until then every column
// expression is of unknown type, which every caller already handles.
std::optional<model::ColumnType> infer_column_expr_type(const python::Expr& /*expr*/,
                                                        const model::FrameShape& /*frame*/,
                                                        const AnalysisContext& /*ctx*/) {
  return std::nullopt;
}

}  // namespace marvolt::engine
