/*
 * Checks that append_sub_expressions lists an expression's child ids in source order for each
 * expression kind. A function's OVER clause is an index into tree.windows, so the test builds a
 * tree holding one window before it queries a call. Leaf kinds (identifiers, compound identifiers,
 * literals) must yield nothing.
 */
#include "platform/sql/tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace marvolt::sql {
namespace tree_test {
namespace {

// Wraps the appending call so each check can compare a fresh vector.
std::vector<ExprId> sub_expressions(const SqlTree& tree, const Expr& expr) {
  std::vector<ExprId> out;
  append_sub_expressions(tree, expr, out);
  return out;
}

TEST(SqlTree, SubExpressionsInSourceOrder) {
  SqlTree tree;
  // Partition 3, order key 4, and a frame from 5 PRECEDING to 6 FOLLOWING. After the call's own
  // arguments 1 and 2 these are expected to follow as 3, 4, 5, 6.
  tree.windows.push_back(WindowSpec{
      {3},
      {{4, true, std::nullopt}},
      WindowFrame{FrameUnits::Rows, {FrameBoundKind::Preceding, 5}, FrameBound{FrameBoundKind::Following, 6}}});
  Function call;
  call.name = {{"sum", QuoteStyle::None}};
  call.args = {1, 2};
  // Index 0 refers to the window pushed above.
  call.over = 0;
  EXPECT_EQ(sub_expressions(tree, call), (std::vector<ExprId>{1, 2, 3, 4, 5, 6}));
  // With no window, a star argument and no arguments, the call has no children.
  call.over.reset();
  call.star = true;
  call.args.clear();
  EXPECT_TRUE(sub_expressions(tree, call).empty());

  // Operand 7 comes first, then each WHEN/THEN pair in order, then ELSE 12.
  EXPECT_EQ(sub_expressions(tree, sql::Case{7, {{8, 9}, {10, 11}}, 12}), (std::vector<ExprId>{7, 8, 9, 10, 11, 12}));
  // An absent operand and an absent ELSE are skipped rather than emitted.
  EXPECT_EQ(sub_expressions(tree, sql::Case{std::nullopt, {{8, 9}}, std::nullopt}), (std::vector<ExprId>{8, 9}));
  EXPECT_EQ(sub_expressions(tree, Like{LikeOperator::Like, false, 1, 2, 3}), (std::vector<ExprId>{1, 2, 3}));
  EXPECT_EQ(sub_expressions(tree, InList{1, {2, 3}, true}), (std::vector<ExprId>{1, 2, 3}));
  EXPECT_EQ(sub_expressions(tree, Between{1, 2, 3, false}), (std::vector<ExprId>{1, 2, 3}));
  EXPECT_EQ(sub_expressions(tree, IsDistinctFrom{true, 1, 2}), (std::vector<ExprId>{1, 2}));
  EXPECT_EQ(sub_expressions(tree, Subscript{1, 2}), (std::vector<ExprId>{1, 2}));
  // The cast target "INT" is text, so only the operand 4 is a child.
  EXPECT_EQ(sub_expressions(tree, Cast{false, 4, "INT"}), (std::vector<ExprId>{4}));
  EXPECT_TRUE(sub_expressions(tree, Identifier{"a", QuoteStyle::None}).empty());
  EXPECT_TRUE(sub_expressions(tree, CompoundIdentifier{{{"t", QuoteStyle::None}, {"a", QuoteStyle::None}}}).empty());
  EXPECT_TRUE(sub_expressions(tree, Literal{LiteralKind::Number, "1"}).empty());
}

}  // namespace
}  // namespace tree_test
}  // namespace marvolt::sql
