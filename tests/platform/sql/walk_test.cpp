/*
 * Tests visit_expressions on parsed SQL. identifiers and comparisons parse "SELECT <text>", return
 * nothing if parsing fails, and collect from every visited node. identifiers gathers unqualified
 * identifier names. comparisons gathers (name, string) pairs from =, <>, != and IN. Further tests
 * pin the exact pre-order over several statements and check that a 100000-operand chain and
 * nesting at kMaxNestingDepth are walked completely.
 */
#include "platform/sql/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/parser.h"
#include "tests/platform/sql/dump.h"

namespace marvolt::sql {
namespace {

// The analyser reads an expression string by parsing "SELECT <text>" and walking it; these two
// readers do what its collectors do, so that the walk is tested on the cases they meet.
std::vector<std::string> identifiers(const std::string& expression) {
  // Parse errors and refused input both give an empty result; see the "unparsable" and "refused"
  // cases.
  std::vector<std::string> out;
  const auto result = parse_sql("SELECT " + expression);
  const auto* tree = std::get_if<SqlTree>(&result);
  if (tree == nullptr) return out;
  visit_expressions(*tree, [&](const SqlTree&, const Expr& expr) {
    const auto* id = std::get_if<Identifier>(&expr);
    // The linear search keeps only the first occurrence, in visit order. Comparison is exact, so
    // "A" and "a" are both kept.
    if (id != nullptr && std::find(out.begin(), out.end(), id->value) == out.end()) out.push_back(id->value);
  });
  return out;
}

using Pair = std::pair<std::string, std::string>;

// Returns null for anything other than a plain Identifier. A qualified name such as t.status is a
// different node, so it yields no pair.
const Identifier* as_identifier(const SqlTree& tree, ExprId id) { return std::get_if<Identifier>(&expr_at(tree, id)); }

const Literal* as_quoted_string(const SqlTree& tree, ExprId id) {
  const auto* literal = std::get_if<Literal>(&expr_at(tree, id));
  // Only single-quoted strings count. A double-quoted "open" parses as an identifier and a numeric
  // literal has another kind, so neither matches here.
  return literal != nullptr && literal->kind == LiteralKind::SingleQuotedString ? literal : nullptr;
}

std::vector<Pair> comparisons(const std::string& expression) {
  std::vector<Pair> out;
  const auto result = parse_sql("SELECT " + expression);
  const auto* tree = std::get_if<SqlTree>(&result);
  if (tree == nullptr) return out;
  visit_expressions(*tree, [&](const SqlTree& t, const Expr& expr) {
    if (const auto* op = std::get_if<BinaryOp>(&expr)) {
      // The cases show that <>, != and == all reach this check, while <, LIKE and <=> return
      // early.
      if (op->op != BinaryOperator::Eq && op->op != BinaryOperator::NotEq) return;
      const auto* left_id = as_identifier(t, op->left);
      const auto* right_id = as_identifier(t, op->right);
      const auto* left_literal = as_quoted_string(t, op->left);
      const auto* right_literal = as_quoted_string(t, op->right);
      // The pair is always (name, value), whichever side the name is on; for 'x' = kind the result
      // is ("kind", "x").
      if (left_id != nullptr && right_literal != nullptr) {
        out.emplace_back(left_id->value, right_literal->value);
      } else if (left_literal != nullptr && right_id != nullptr) {
        out.emplace_back(right_id->value, left_literal->value);
      }
    } else if (const auto* in = std::get_if<InList>(&expr)) {
      // The list's negation flag is not read, so NOT IN yields the same pairs as IN.
      const auto* id = as_identifier(t, in->expr);
      if (id == nullptr) return;
      // Non-string elements are skipped; repeats are kept in list order.
      for (auto element : in->list) {
        if (const auto* literal = as_quoted_string(t, element)) out.emplace_back(id->value, literal->value);
      }
    }
  });
  return out;
}

using Names = std::vector<std::string>;

TEST(SqlWalk, IdentifiersOfExpressionStrings) {
  struct Case {
    const char* name;
    std::string text;
    Names want;
  };
  // Expected lists rely on pre-order, left-to-right visiting. In "a + b * c" the + node comes
  // first, then a, then the * node with b and c. Aliases, function names, cast types, keyword
  // functions such as CURRENT_DATE and a bare or counted star contribute no identifiers. A second
  // statement after ";" is walked too.
  const Case cases[] = {
      {"repeated once", "a + a", {"a"}},
      {"case-sensitive", "A + a", {"A", "a"}},
      {"operation before operands, left to right", "a + b * c", {"a", "b", "c"}},
      {"qualified names yield nothing", "struct_col.field > 1", {}},
      {"qualified names t.x", "t.x = s.field", {}},
      {"backticks with a blank", "`my col` + 1", {"my col"}},
      {"quoted forms yield the name", "x + \"x\" + `x`", {"x"}},
      {"dotted quoted name is one name", "`a.b`", {"a.b"}},
      {"alias is not an identifier", "amount AS total", {"amount"}},
      {"implicit alias is not an identifier", "amount total", {"amount"}},
      {"function name is not an identifier", "upper(x)", {"x"}},
      {"literals yield nothing", "TRUE OR NULL OR 1 = 'a' OR DATE '2020-01-01' < d", {"d"}},
      {"unparsable yields nothing", "a +", {}},
      {"refused yields nothing", "a FROM t", {}},
      {"several statements", "a; SELECT b, a", {"a", "b"}},
      {"trailing semicolon", "a;", {"a"}},
      {"filter with a misspelling", "amount > 1 AND amonut < 2", {"amount", "amonut"}},
      {"star", "*", {}},
      {"count star", "count(*) AS n", {}},
      {"double-quoted value is a name", "status = \"open\"", {"status", "open"}},
      {"case parts in order", "CASE k WHEN 1 THEN a WHEN b THEN c ELSE d END", {"k", "a", "b", "c", "d"}},
      {"cast operand, not its type", "CAST(x AS INT)", {"x"}},
      {"window parts", "sum(a) OVER (PARTITION BY b ORDER BY c ROWS BETWEEN n PRECEDING AND CURRENT ROW)",
       {"a", "b", "c", "n"}},
      {"keyword functions are no names", "d < CURRENT_DATE AND e > current_timestamp", {"d", "e"}},
      {"in list and between", "a IN (b, 1) AND c BETWEEN d AND e", {"a", "b", "c", "d", "e"}},
      {"like with escape", "a LIKE b ESCAPE '!'", {"a", "b"}},
      {"is tests", "a IS NULL OR b IS NOT DISTINCT FROM c", {"a", "b", "c"}},
      {"subscripts", "m['k'] + arr[i]", {"m", "arr", "i"}},
      {"tuples and nesting", "(a, (b))", {"a", "b"}},
      {"interval value", "ts + INTERVAL '1' DAY", {"ts"}},
      {"unicode names", "caf\xC3\xA9 > 0", {"caf\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    // The trace shows both the case name and its text.
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    EXPECT_EQ(identifiers(c.text), c.want);
  }
}

TEST(SqlWalk, LiteralComparisons) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Pair> want;
  };
  // Pairs are neither deduplicated nor sorted: "a = 'x' OR a = 'x'" yields the pair twice.
  // Comparisons nested inside parentheses or CASE are still found, because every node is visited.
  const Case cases[] = {
      {"both sides and inequality", "status = 'open' AND 'x' = kind AND code <> 'z'",
       {{"status", "open"}, {"kind", "x"}, {"code", "z"}}},
      {"bang equals and double equals", "a != 'p' OR b == 'q'", {{"a", "p"}, {"b", "q"}}},
      {"in list skips non-strings", "status IN ('a', 1, 'b')", {{"status", "a"}, {"status", "b"}}},
      {"not in like in", "status NOT IN ('a', 1, 'b')", {{"status", "a"}, {"status", "b"}}},
      {"in list kept in order with repeats", "status IN ('open', 'bogus', 'open')",
       {{"status", "open"}, {"status", "bogus"}, {"status", "open"}}},
      {"no de-duplication", "a = 'x' OR a = 'x'", {{"a", "x"}, {"a", "x"}}},
      {"double quotes are a name", "status = \"open\"", {}},
      {"qualified name", "t.status = 'open'", {}},
      {"function call", "lower(status) = 'open'", {}},
      {"other operators", "a < 'x' OR a LIKE 'x' OR a <=> 'x'", {}},
      {"numbers", "a = 1", {}},
      {"typed literal", "d = DATE '2020-01-01'", {}},
      {"doubled quote undone", "status = 'it''s'", {{"status", "it's"}}},
      {"backticked column", "`my col` = 'v'", {{"my col", "v"}}},
      {"nested in parentheses and case", "CASE WHEN (s = 'a') THEN 1 END", {{"s", "a"}}},
      {"unparsable", "status = 'open' AND", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    EXPECT_EQ(comparisons(c.text), c.want);
  }
}

TEST(SqlWalk, PreOrderOverEveryStatement) {
  // Two statements. The star, the qualified star and the alias "e" add no visited expressions, so
  // the list ends with the negation and its operand.
  const auto result = parse_sql("SELECT a = 'x' AND f(b, c[1]), *, t.* ; SELECT -d e");
  ASSERT_TRUE(std::holds_alternative<SqlTree>(result));
  std::vector<std::string> seen;
  visit_expressions(std::get<SqlTree>(result), [&](const SqlTree& tree, const Expr& expr) {
    // The visited reference points into tree.exprs, so its offset from the start is its ExprId,
    // which dump_expr needs.
    const auto id = static_cast<ExprId>(&expr - tree.exprs.data());
    seen.push_back(testing::dump_expr(tree, id));
  });
  // Each parent comes before its children and children come left to right; the first statement's
  // expressions come before the second's.
  const std::vector<std::string> want = {
      "(AND (= a 'x') (call f b ([] c #1)))",
      "(= a 'x')",
      "a",
      "'x'",
      "(call f b ([] c #1))",
      "b",
      "([] c #1)",
      "c",
      "#1",
      "(neg d)",
      "d",
  };
  EXPECT_EQ(seen, want);
}

TEST(SqlWalk, LongChainsAndDeepNestingWalkWithoutRecursion) {
  std::string chain = "SELECT a0";
  // Builds "a0 + a1 + ... + a99999": 100000 identifiers joined by 99999 additions.
  for (int i = 1; i < 100000; ++i) chain += " + a" + std::to_string(i);
  const auto flat = parse_sql(chain);
  ASSERT_TRUE(std::holds_alternative<SqlTree>(flat));
  size_t count = 0;
  size_t identifiers_seen = 0;
  std::string first;
  visit_expressions(std::get<SqlTree>(flat), [&](const SqlTree&, const Expr& expr) {
    ++count;
    if (const auto* id = std::get_if<Identifier>(&expr)) {
      if (identifiers_seen++ == 0) first = id->value;
    }
  });
  // 199999 = 100000 identifiers + 99999 addition nodes, so every node is visited exactly once.
  EXPECT_EQ(count, 199999u);
  EXPECT_EQ(identifiers_seen, 100000u);
  // In pre-order a0 is the first identifier reached, however deep the chain of additions above it.
  EXPECT_EQ(first, "a0");

  std::string deep = "SELECT ";
  for (uint32_t i = 0; i < kMaxNestingDepth; ++i) deep += "f(";
  deep += "x";
  for (uint32_t i = 0; i < kMaxNestingDepth; ++i) deep += ")";
  // substr(7) drops "SELECT ", since identifiers adds it back. Function names are not identifiers,
  // so the only name at full nesting depth is x.
  EXPECT_EQ(identifiers(deep.substr(7)), Names{"x"});
}

}  // namespace
}  // namespace marvolt::sql
