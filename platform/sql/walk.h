// The pre-order walk over the expressions of parsed SQL statements, through which the analyser
// reads identifiers and comparisons. Iterative, so that a tree of any depth or length is walked
// without growing the call stack.
#pragma once

#include <functional>

#include "platform/sql/tree.h"

namespace marvolt::sql {

// Called once per expression with the tree and the expression.
using ExprVisitor = std::function<void(const SqlTree& tree, const Expr& expr)>;

// Calls `visit` on every expression of every statement, statements and select items in order:
// each expression before its sub-expressions, sub-expressions left to right (the order of
// append_sub_expressions). Wildcards, aliases, function names and cast types are not
// expressions and are not visited.
void visit_expressions(const SqlTree& tree, const ExprVisitor& visit);

}  // namespace marvolt::sql
