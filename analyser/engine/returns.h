// Return checks: what a return statement produces compared with the frame the function's return
// annotation promises (column names D0050, library and column types D0080, nullability D0083).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/ranges.h"
#include "analyser/model/schema.h"

namespace marvolt::engine {

// Compares the returned value (its frame, when it has one, and its library, when known) with the
// declared return, appending findings at `range`, the returned expression.
void check_return_value(const DeclaredReturn& declared, const std::optional<model::FrameShape>& body,
                        std::optional<model::FrameDialect> body_dialect, const model::SchemaTable& schemas,
                        text::ByteRange range, Findings& findings);

}  // namespace marvolt::engine
