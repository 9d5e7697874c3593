// Return checks: what a return statement produces compared with the frame the function's return
// annotation promises (column names D0050, library and column types D0080, nullability D0083).
// The messages name frames in a form of their own: "schema 'Orders'" or "[a, b]".
#pragma once

#include <optional>
#include <span>
#include <string>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/ranges.h"
#include "analyser/model/schema.h"
#include "analyser/model/types.h"

namespace marvolt::engine {

// Compares the returned value (its frame, when it has one, and its library, when known) with the
// declared return, appending at `range`, the returned expression: a D0083 (strict) for each
// common column nullable only in the body, in ascending byte order of the names; then at most one
// D0080 joining the library mismatch and every incompatible column type; then at most one D0050
// when the column name sets differ. A body without a frame is only compared by library.
void check_return_value(const DeclaredReturn& declared, const std::optional<model::FrameShape>& body,
                        std::optional<model::FrameDialect> body_dialect, const model::SchemaTable& schemas,
                        text::ByteRange range, Findings& findings);

// One D0080 at `range` whose message joins `parts` with "; additionally, "; nothing when empty.
void report_return_mismatch(std::span<const std::string> parts, text::ByteRange range, Findings& findings);

// Whether a body column of type `body` satisfies a declaration of type `declared`. Nullable
// layers are ignored on both sides; enums need the same vocabulary in any order; an enum
// satisfies a declared String (it is a string with a vocabulary), never the reverse (a string's
// values may lie outside the vocabulary); arrays, maps and structs compare what both sides know
// (struct fields by position and name); any two numeric types (Int, Long, Double, Float, Byte,
// Short, Decimal) are compatible; otherwise the types must be equal. The recursion follows the
// types' own nesting, which their readers bound.
bool types_compatible(const model::ColumnType& declared, const model::ColumnType& body);

}  // namespace marvolt::engine
