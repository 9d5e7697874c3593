// Enum vocabulary checks: the one reporter of a value outside an enum column's vocabulary (with
// the closest value as suggestion), shared by every check that meets such a value, and the reader
// of a literal string out of a value expression.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/ranges.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::engine {

// A literal string read out of an expression: its value (borrowed from the parsed module) and the
// range of the string literal itself, quotes and prefix included.
struct LiteralString {
  std::string_view value;
  text::ByteRange range;
  bool operator==(const LiteralString&) const = default;
};

// A string literal; or lit('x') / F.lit('x') (a plain `lit` or an attribute named `lit` whose
// first positional argument is a string literal), giving the inner literal. Empty otherwise.
std::optional<LiteralString> literal_string_of(const python::Expr& expr);

// Always appends one D0084 "'{value}' is not in the enum vocabulary for '{column}'." at `range`,
// with " Did you mean '{}'?" and the suggestion when a vocabulary
// value lies within suggestion_threshold(value) by edit distance (the smallest distance wins; on a
// tie the byte-wise smallest value, wherever it stands). The caller has found `value` outside
// `vocabulary`.
void report_enum_value_mismatch(std::string_view column, std::string_view value,
                                std::span<const std::string> vocabulary, text::ByteRange range,
                                Findings& findings);

}  // namespace marvolt::engine
