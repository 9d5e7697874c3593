// The syntax tree of parsed SQL select lists: expression nodes in one vector, referring to each
// other by index, so that a tree of any depth is destroyed and copied without recursion.
// A file of its own because the parser builds it and the walk and the analyser read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace marvolt::sql {

// Index of an expression in `SqlTree::exprs`.
using ExprId = uint32_t;

// Index of a window in `SqlTree::windows`.
using WindowId = uint32_t;

enum class QuoteStyle { None, DoubleQuote, Backtick };

// One name. `value` is the name without its quotes, doubled quote characters undone; an
// unquoted name keeps its spelling (case included).
struct Identifier {
  std::string value;
  QuoteStyle quote = QuoteStyle::None;
  bool operator==(const Identifier&) const = default;
};

// A qualified name such as t.a: two or more parts, never split into separate identifiers.
struct CompoundIdentifier {
  std::vector<Identifier> parts;
  bool operator==(const CompoundIdentifier&) const = default;
};

enum class LiteralKind {
  SingleQuotedString,  // 'text'
  Number,              // 12, 1.5, .5e3
  Boolean,             // TRUE, FALSE
  Null,                // NULL
  Date,                // DATE 'text'
  Timestamp,           // TIMESTAMP 'text'
};

// `value`: for the string kinds the text between the quotes with '' undone; for numbers,
// booleans and NULL the token as written.
struct Literal {
  LiteralKind kind = LiteralKind::Null;
  std::string value;
  bool operator==(const Literal&) const = default;
};

// INTERVAL value [unit [TO unit]]. Units keep their spelling; empty when absent.
struct Interval {
  ExprId value = 0;
  std::string leading_unit;
  std::string last_unit;
  bool operator==(const Interval&) const = default;
};

enum class BinaryOperator {
  Or,
  And,
  Eq,         // = and ==
  NotEq,      // != and <>
  Lt,
  LtEq,
  Gt,
  GtEq,
  Spaceship,  // <=>, equality that treats NULLs as equal
  BitOr,
  BitXor,
  BitAnd,
  Plus,
  Minus,
  Concat,     // ||
  Multiply,
  Divide,
  Modulo,
  IntDiv,     // DIV
};

struct BinaryOp {
  BinaryOperator op = BinaryOperator::Eq;
  ExprId left = 0;
  ExprId right = 0;
  bool operator==(const BinaryOp&) const = default;
};

enum class UnaryOperator { Not, Minus, Plus, BitNot };

struct UnaryOp {
  UnaryOperator op = UnaryOperator::Not;
  ExprId operand = 0;
  bool operator==(const UnaryOp&) const = default;
};

// expr [NOT] IN (list); the list holds at least one element.
struct InList {
  ExprId expr = 0;
  std::vector<ExprId> list;
  bool negated = false;
  bool operator==(const InList&) const = default;
};

// expr [NOT] BETWEEN low AND high.
struct Between {
  ExprId expr = 0;
  ExprId low = 0;
  ExprId high = 0;
  bool negated = false;
  bool operator==(const Between&) const = default;
};

enum class LikeOperator { Like, ILike, RLike, Regexp };

// expr [NOT] LIKE pattern [ESCAPE escape], and the ILIKE, RLIKE and REGEXP forms.
struct Like {
  LikeOperator op = LikeOperator::Like;
  bool negated = false;
  ExprId expr = 0;
  ExprId pattern = 0;
  std::optional<ExprId> escape;
  bool operator==(const Like&) const = default;
};

enum class IsTestKind { Null, True, False };

// expr IS [NOT] NULL / TRUE / FALSE.
struct IsTest {
  IsTestKind test = IsTestKind::Null;
  bool negated = false;
  ExprId expr = 0;
  bool operator==(const IsTest&) const = default;
};

// left IS [NOT] DISTINCT FROM right.
struct IsDistinctFrom {
  bool negated = false;
  ExprId left = 0;
  ExprId right = 0;
  bool operator==(const IsDistinctFrom&) const = default;
};

// base[index].
struct Subscript {
  ExprId base = 0;
  ExprId index = 0;
  bool operator==(const Subscript&) const = default;
};

// A parenthesised expression, kept as a node of its own.
struct Nested {
  ExprId inner = 0;
  bool operator==(const Nested&) const = default;
};

// (a, b, ...): two or more elements.
struct Tuple {
  std::vector<ExprId> elements;
  bool operator==(const Tuple&) const = default;
};

enum class Quantifier { None, Distinct, All };

enum class FrameUnits { Rows, Range };

enum class FrameBoundKind { UnboundedPreceding, Preceding, CurrentRow, Following, UnboundedFollowing };

// `offset` is present exactly for Preceding and Following.
struct FrameBound {
  FrameBoundKind kind = FrameBoundKind::CurrentRow;
  std::optional<ExprId> offset;
  bool operator==(const FrameBound&) const = default;
};

// ROWS|RANGE start, or ROWS|RANGE BETWEEN start AND end.
struct WindowFrame {
  FrameUnits units = FrameUnits::Rows;
  FrameBound start;
  std::optional<FrameBound> end;
  bool operator==(const WindowFrame&) const = default;
};

struct OrderItem {
  ExprId expr = 0;
  std::optional<bool> ascending;    // ASC true, DESC false, absent when not written
  std::optional<bool> nulls_first;  // NULLS FIRST true, NULLS LAST false
  bool operator==(const OrderItem&) const = default;
};

// OVER (PARTITION BY ... ORDER BY ... frame).
struct WindowSpec {
  std::vector<ExprId> partition_by;
  std::vector<OrderItem> order_by;
  std::optional<WindowFrame> frame;
  bool operator==(const WindowSpec&) const = default;
};

// name(args) with an optional window (kept apart in the tree, as few calls have one). The name
// is not an expression. `parentheses` is false
// for the keyword functions written without them (CURRENT_DATE and the like). `star` marks
// the argument list (*), as in count(*); `args` is then empty.
struct Function {
  std::vector<Identifier> name;
  bool parentheses = true;
  Quantifier quantifier = Quantifier::None;
  bool star = false;
  std::vector<ExprId> args;
  std::optional<WindowId> over;
  bool operator==(const Function&) const = default;
};

struct CaseBranch {
  ExprId condition = 0;
  ExprId result = 0;
  bool operator==(const CaseBranch&) const = default;
};

// CASE [operand] WHEN ... THEN ... [ELSE ...] END; at least one branch.
struct Case {
  std::optional<ExprId> operand;
  std::vector<CaseBranch> branches;
  std::optional<ExprId> else_result;
  bool operator==(const Case&) const = default;
};

// CAST(expr AS type) and TRY_CAST. The type is not read: `type` is its source text, from its
// first token to its last.
struct Cast {
  bool try_cast = false;
  ExprId expr = 0;
  std::string type;
  bool operator==(const Cast&) const = default;
};

using Expr = std::variant<Identifier, CompoundIdentifier, Literal, Interval, BinaryOp, UnaryOp,
                          InList, Between, Like, IsTest, IsDistinctFrom, Subscript, Nested, Tuple,
                          Function, Case, Cast>;

// `*` in a select list.
struct Wildcard {
  bool operator==(const Wildcard&) const = default;
};

// q.* in a select list.
struct QualifiedWildcard {
  std::vector<Identifier> qualifier;
  bool operator==(const QualifiedWildcard&) const = default;
};

// An expression with an optional alias (written with AS or without it). The alias is not an
// expression.
struct ExprItem {
  ExprId expr = 0;
  std::optional<Identifier> alias;
  bool operator==(const ExprItem&) const = default;
};

using SelectItem = std::variant<Wildcard, QualifiedWildcard, ExprItem>;

// SELECT [DISTINCT|ALL] item, ...
struct Statement {
  Quantifier quantifier = Quantifier::None;
  std::vector<SelectItem> items;
  bool operator==(const Statement&) const = default;
};

// Every ExprId in `statements`, the nodes and the windows indexes `exprs`, and every WindowId
// indexes `windows`; a node's sub-expressions come before it in `exprs`.
struct SqlTree {
  std::vector<Expr> exprs;
  std::vector<WindowSpec> windows;
  std::vector<Statement> statements;
  bool operator==(const SqlTree&) const = default;
};

// Requires: `id` indexes `tree.exprs`.
const Expr& expr_at(const SqlTree& tree, ExprId id);

// Requires: `id` indexes `tree.windows`.
const WindowSpec& window_at(const SqlTree& tree, WindowId id);

// The direct sub-expressions of an expression of the tree, in source order (operands left to
// right, a call's window after its arguments): appended to `out`. Names, aliases and cast
// types are not expressions and are not included.
void append_sub_expressions(const SqlTree& tree, const Expr& expr, std::vector<ExprId>& out);

}  // namespace marvolt::sql
