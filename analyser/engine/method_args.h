// A method call as the dispatcher sees it, shared by the dispatcher, the method table and the
// topics it hands calls to. The readers of its arguments (positional_arg, keyword_value,
// string_literal_value) are the tree's own, in platform/python/ast_readers.h.
#pragma once

#include <string_view>

#include "platform/python/ast.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {

// A method call as the dispatcher reads it. The references point into the parsed module.
struct MethodCallView {
  const python::Expr& expr;         // the whole call
  const python::Call& call;         // its payload
  const python::Expr& callee_expr;  // `receiver.method`: from the receiver's start to the method name's end
  const python::Attribute& callee;  // the callee's payload
  std::string_view method;          // the method name, callee.attr.text
};

inline bool is_false_literal(const python::Expr& expr) { return expr.kind == python::ExprKind::FalseLiteral; }
inline bool is_none_literal(const python::Expr& expr) { return expr.kind == python::ExprKind::NoneLiteral; }

}  // namespace marvolt::engine
