#include "platform/sql/tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace marvolt::sql {
namespace {

std::vector<ExprId> sub_expressions(const Expr& expr) {
  std::vector<ExprId> out;
  append_sub_expressions(expr, out);
  return out;
}

TEST(SqlTree, SubExpressionsInSourceOrder) {
  Function call;
  call.name = {{"sum", QuoteStyle::None}};
  call.args = {1, 2};
  call.over = WindowSpec{{3},
                         {{4, true, std::nullopt}},
                         WindowFrame{FrameUnits::Rows, {FrameBoundKind::Preceding, 5}, FrameBound{FrameBoundKind::Following, 6}}};
  EXPECT_EQ(sub_expressions(call), (std::vector<ExprId>{1, 2, 3, 4, 5, 6}));

  Case c{7, {{8, 9}, {10, 11}}, 12};
  EXPECT_EQ(sub_expressions(c), (std::vector<ExprId>{7, 8, 9, 10, 11, 12}));

  EXPECT_EQ(sub_expressions(Like{LikeOperator::Like, false, 1, 2, 3}), (std::vector<ExprId>{1, 2, 3}));
  EXPECT_EQ(sub_expressions(InList{1, {2, 3}, true}), (std::vector<ExprId>{1, 2, 3}));
  EXPECT_EQ(sub_expressions(Between{1, 2, 3, false}), (std::vector<ExprId>{1, 2, 3}));
  EXPECT_EQ(sub_expressions(Cast{false, 4, "INT"}), (std::vector<ExprId>{4}));
  EXPECT_TRUE(sub_expressions(Identifier{"a", QuoteStyle::None}).empty());
  EXPECT_TRUE(sub_expressions(CompoundIdentifier{{{"t", QuoteStyle::None}, {"a", QuoteStyle::None}}}).empty());
  EXPECT_TRUE(sub_expressions(Literal{LiteralKind::Number, "1"}).empty());
}

}  // namespace
}  // namespace marvolt::sql
