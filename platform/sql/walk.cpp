/*
 * Walks each select item's expression tree in pre-order with an explicit stack, skipping wildcard
 * items, so depth never grows the call stack.
 */
#include "platform/sql/walk.h"

#include <variant>
#include <vector>

namespace marvolt::sql {

void visit_expressions(const SqlTree& tree, const ExprVisitor& visit) {
  std::vector<ExprId> pending;
  std::vector<ExprId> children;
  for (const auto& statement : tree.statements) {
    for (const auto& item : statement.items) {
      const auto* expr_item = std::get_if<ExprItem>(&item);
      if (expr_item == nullptr) continue;
      pending.push_back(expr_item->expr);
      while (!pending.empty()) {
        const ExprId id = pending.back();
        pending.pop_back();
        const Expr& expr = expr_at(tree, id);
        visit(tree, expr);
        children.clear();
        // For a + b * c the children [a, *] are pushed as *, a; a pops next, then *, then b, c,
        // giving +, a, *, b, c.
        append_sub_expressions(tree, expr, children);
        // Pushed in reverse, so that the leftmost operand is taken next.
        pending.insert(pending.end(), children.rbegin(), children.rend());
      }
    }
  }
}

}  // namespace marvolt::sql
