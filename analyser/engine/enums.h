// Enum vocabulary checks: the one reporter of a value outside an enum column's vocabulary (with
// the closest value as suggestion), shared by every check that meets such a value, the reader of
// a literal string out of a value expression, and the check that a field named in getField or
// dropFields exists on a nested struct, which suggests a field the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/types.h"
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

// Always appends one D0084 "'{value}' is not in the enum vocabulary for '{column}'." at the byte
// range [start, end) of `text`, with " Did you mean '{}'?" and the suggestion when a vocabulary
// value lies within suggestion_threshold(value) by edit distance (the smallest distance wins; on a
// tie the byte-wise smallest value, wherever it stands). The caller has found `value` outside
// `vocabulary`.
void report_enum_value_mismatch(std::string_view column, std::string_view value,
                                std::span<const std::string> vocabulary, uint32_t start, uint32_t end,
                                std::string_view text, const python::LineIndex& index,
                                std::vector<Diagnostic>& diagnostics);

// When `type`, through Nullable layers, is a struct with at least one field and none is named by
// the string literal `field_literal`, appends one D0030 "Field '{name}' does not exist on the
// nested struct." over the literal (quotes included), with " Did you mean '{}'?" and the
// suggestion when a field name lies within suggestion_threshold(name) by edit distance (the
// smallest distance wins; on a tie the earlier field). Anything else reports nothing.
void check_nested_field(const model::ColumnType& type, const python::Expr& field_literal, std::string_view text,
                        const python::LineIndex& index, std::vector<Diagnostic>& diagnostics);

}  // namespace marvolt::engine
