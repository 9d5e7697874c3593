#include "platform/python/ast_readers.h"

#include <algorithm>

namespace marvolt::python {

std::optional<std::string_view> plain_name(const Expr& expr) {
  if (const auto* name = expr.as<Name>()) return name->id;
  return std::nullopt;
}

std::optional<std::string_view> string_literal_value(const Expr& expr) {
  if (const auto* literal = expr.as<StringLiteral>()) return literal->value;
  return std::nullopt;
}

std::optional<std::string_view> string_literal_value(const Expr* expr) {
  if (expr == nullptr) return std::nullopt;
  return string_literal_value(*expr);
}

const Expr* positional_arg(ExprList args, size_t position) {
  return position < args.size() ? args[position] : nullptr;
}

const Expr* keyword_value(std::span<const Keyword> keywords, std::string_view name) {
  for (const auto& keyword : keywords) {
    if (keyword.name && keyword.name->text == name) return keyword.value;
  }
  return nullptr;
}

std::optional<std::string_view> subscript_head(const Subscript& subscript) {
  if (subscript.value == nullptr) return std::nullopt;
  return plain_name(*subscript.value);
}

std::vector<const Expr*> slice_elements(const Expr& slice) {
  if (const auto* tuple = slice.as<Tuple>()) return {tuple->elements.begin(), tuple->elements.end()};
  return {&slice};
}

bool is_bare_slice(const Expr& expr) {
  const auto* slice = expr.as<Slice>();
  return slice != nullptr && slice->lower == nullptr && slice->upper == nullptr && slice->step == nullptr;
}

std::string_view range_text(std::string_view text, text::ByteRange range) {
  const size_t start = std::min<size_t>(range.start, text.size());
  const size_t end = std::clamp<size_t>(range.end, start, text.size());
  return text.substr(start, end - start);
}

}  // namespace marvolt::python
