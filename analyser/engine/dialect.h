// Dialect checks: a method or attribute that belongs to one DataFrame library used on a frame of
// the other, reported as the warning D0091. The evaluator checks attribute reads; the dispatcher
// checks method calls.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Attributes read on a pandas frame that only Spark frames have.
inline constexpr std::array<std::string_view, 7> SPARK_ONLY_ATTRIBUTES = {
    "rdd", "na", "sparkSession", "storageLevel", "isStreaming", "writeStream", "write",
};

// Attributes read on a Spark frame that only pandas frames have.
inline constexpr std::array<std::string_view, 8> PANDAS_ONLY_ATTRIBUTES = {
    "loc", "iloc", "iat", "at", "index", "values", "shape", "T",
};

// The attribute form of the check on `value.attr` (not the callee of a call). Requires: `attribute`
// is an Attribute expression. When the receiver's source (classify_frame_source) has a known
// dialect and no legacy mark, and the name (exact, case-sensitive) belongs only to the other
// library, appends "'{}' is a {}-only DataFrame attribute but the receiver is a {}." as a D0091
// warning at the attribute's identifier, without suggestion.
void check_attribute_dialect(const python::Expr& attribute, const AnalysisContext& ctx, Findings& findings);

// Whether the name (exact, case-sensitive) is in a table of one library's names: the attribute
// tables above or the method tables of dialect_methods.h.
bool in_dialect_table(std::span<const std::string_view> table, std::string_view name);

}  // namespace marvolt::engine
