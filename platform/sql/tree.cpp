/*
 * Lists the direct sub-expressions of a tree node by appending their ids to a caller's vector, and
 * resolves ids to nodes and windows. A window's expressions are reached only through the Function
 * that owns it, so they follow that call's arguments.
 */
#include "platform/sql/tree.h"

#include <cassert>

#include "platform/text/overloaded.h"

namespace marvolt::sql {
namespace {

using text::overloaded;

// Only Preceding and Following bounds carry an offset; unbounded and current-row bounds add
// nothing.
void append_bound(const FrameBound& bound, std::vector<ExprId>& out) {
  if (bound.offset) out.push_back(*bound.offset);
}

// Appends partition keys, then the ORDER BY expressions (their direction and NULLS flags are not
// expressions), then the frame's start offset and end offset when written.
void append_window(const WindowSpec& window, std::vector<ExprId>& out) {
  out.insert(out.end(), window.partition_by.begin(), window.partition_by.end());
  for (const auto& item : window.order_by) out.push_back(item.expr);
  if (!window.frame) return;
  append_bound(window.frame->start, out);
  if (window.frame->end) append_bound(*window.frame->end, out);
}

}  // namespace

// Bounds are checked by assert alone, which NDEBUG removes, so the precondition rests with the
// caller.
const Expr& expr_at(const SqlTree& tree, ExprId id) {
  assert(id < tree.exprs.size());
  return tree.exprs[id];
}

const WindowSpec& window_at(const SqlTree& tree, WindowId id) {
  assert(id < tree.windows.size());
  return tree.windows[id];
}

// Appends without clearing `out`, so a caller that reuses the vector clears it first. Names and
// literals add nothing; for `a BETWEEN 1 AND 2` the ids of a, 1 and 2 are appended in that order.
void append_sub_expressions(const SqlTree& tree, const Expr& expr, std::vector<ExprId>& out) {
  std::visit(overloaded{
                 [](const Identifier&) {},
                 [](const CompoundIdentifier&) {},
                 [](const Literal&) {},
                 [&](const Interval& e) { out.push_back(e.value); },
                 [&](const BinaryOp& e) {
                   out.push_back(e.left);
                   out.push_back(e.right);
                 },
                 [&](const UnaryOp& e) { out.push_back(e.operand); },
                 [&](const InList& e) {
                   out.push_back(e.expr);
                   out.insert(out.end(), e.list.begin(), e.list.end());
                 },
                 [&](const Between& e) {
                   out.push_back(e.expr);
                   out.push_back(e.low);
                   out.push_back(e.high);
                 },
                 [&](const Like& e) {
                   out.push_back(e.expr);
                   out.push_back(e.pattern);
                   if (e.escape) out.push_back(*e.escape);
                 },
                 [&](const IsTest& e) { out.push_back(e.expr); },
                 [&](const IsDistinctFrom& e) {
                   out.push_back(e.left);
                   out.push_back(e.right);
                 },
                 [&](const Subscript& e) {
                   out.push_back(e.base);
                   out.push_back(e.index);
                 },
                 [&](const Nested& e) { out.push_back(e.inner); },
                 [&](const Tuple& e) { out.insert(out.end(), e.elements.begin(), e.elements.end()); },
                 [&](const Function& e) {
                   out.insert(out.end(), e.args.begin(), e.args.end());
                   // The window is stored apart and looked up by WindowId; its expressions come
                   // after the arguments.
                   if (e.over) append_window(window_at(tree, *e.over), out);
                 },
                 [&](const Case& e) {
                   // For CASE x WHEN 1 THEN 'a' ELSE 'b' END this yields x, 1, 'a', 'b': condition
                   // and result interleave per branch.
                   if (e.operand) out.push_back(*e.operand);
                   for (const auto& branch : e.branches) {
                     out.push_back(branch.condition);
                     out.push_back(branch.result);
                   }
                   if (e.else_result) out.push_back(*e.else_result);
                 },
                 [&](const Cast& e) { out.push_back(e.expr); },
             },
             expr);
}

}  // namespace marvolt::sql
