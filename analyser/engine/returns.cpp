#include "analyser/engine/returns.h"

namespace marvolt::engine {

// TODO(returns): the comparison of returned frames with the declared return replaces this body;
// until then returns are not checked.
void check_return_value(const DeclaredReturn& /*declared*/, const std::optional<model::FrameShape>& /*body*/,
                        std::optional<model::FrameDialect> /*body_dialect*/,
                        const model::SchemaTable& /*schemas*/, text::ByteRange /*range*/,
                        Findings& /*findings*/) {}

}  // namespace marvolt::engine
