// A method call as the dispatcher sees it, and the reading of its arguments shared by the
// dispatcher and the join checks: positional arguments by index, keyword arguments by the first
// exact name (a `**mapping` entry never matches), and the literal shapes they test for.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/python/ast.h"

namespace marvolt::engine {

// A method call as the dispatcher reads it. The references point into the parsed module.
struct MethodCallView {
  const python::Expr& expr;         // the whole call
  const python::Call& call;         // its payload
  const python::Expr& callee_expr;  // `receiver.method`: from the receiver's start to the method name's end
  const python::Attribute& callee;  // the callee's payload
  std::string_view method;          // the method name, callee.attr.text
};

// The positional argument at `position`; null past the end.
inline const python::Expr* positional_arg(python::ExprList args, size_t position) {
  return position < args.size() ? args[position] : nullptr;
}

// The value of the first keyword argument named exactly `name`; null when there is none.
inline const python::Expr* keyword_value(std::span<const python::Keyword> keywords, std::string_view name) {
  for (const auto& keyword : keywords) {
    if (keyword.name && keyword.name->text == name) return keyword.value;
  }
  return nullptr;
}

// The value of a str literal (implicitly joined parts together); empty for any other expression.
inline std::optional<std::string_view> string_literal_value(const python::Expr* expr) {
  if (expr == nullptr) return std::nullopt;
  const auto* literal = expr->as<python::StringLiteral>();
  if (literal == nullptr) return std::nullopt;
  return literal->value;
}

inline bool is_false_literal(const python::Expr& expr) { return expr.kind == python::ExprKind::FalseLiteral; }

}  // namespace marvolt::engine
