/*
 * Small, failure-free readers over syntax tree nodes that return empty results instead of
 * asserting when a node has another shape.
 */
#include "analyser/model/syntax.h"

#include <algorithm>

namespace marvolt::model {

std::optional<std::string_view> plain_name(const python::Expr& expr) {
  if (const auto* name = expr.as<python::Name>()) return name->id;
  return std::nullopt;
}

std::optional<std::string_view> string_literal_value(const python::Expr& expr) {
  if (const auto* literal = expr.as<python::StringLiteral>()) return literal->value;
  return std::nullopt;
}

std::optional<std::string_view> subscript_head(const python::Subscript& subscript) {
  if (subscript.value == nullptr) return std::nullopt;
  return plain_name(*subscript.value);
}

std::vector<const python::Expr*> slice_elements(const python::Expr& slice) {
  // A tuple slice such as Dict[K, V] yields its elements in order; any other slice becomes a
  // one-element list.
  if (const auto* tuple = slice.as<python::Tuple>()) return {tuple->elements.begin(), tuple->elements.end()};
  return {&slice};
}

std::string_view range_text(std::string_view text, text::ByteRange range) {
  // Both bounds are clamped: a range {5, 20} over 10 bytes gives bytes 5 to 10, and a start past
  // the end or an end before the start gives empty text.
  const size_t start = std::min<size_t>(range.start, text.size());
  const size_t end = std::clamp<size_t>(range.end, start, text.size());
  return text.substr(start, end - start);
}

}  // namespace marvolt::model
