// Renders parsed SQL as compact S-expressions so that parser tests compare whole strings.
// Test-only: recursive, for the small trees of the test tables.
#pragma once

#include <string>
#include <variant>

#include "platform/sql/parser.h"
#include "platform/sql/tree.h"

namespace marvolt::sql::testing {

// Wraps the value in the quote style it was written with and does not double any quote inside it.
// The identifier a""b therefore dumps as "a"b".
inline std::string dump_identifier(const Identifier& id) {
  switch (id.quote) {
    case QuoteStyle::None: return id.value;
    case QuoteStyle::DoubleQuote: return "\"" + id.value + "\"";
    case QuoteStyle::Backtick: return "`" + id.value + "`";
  }
  // Reached only for a quote value outside the listed enumerators.
  return id.value;
}

// Joins the parts with periods. An empty vector gives an empty string.
inline std::string dump_name(const std::vector<Identifier>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ".";
    out += dump_identifier(p);
  }
  return out;
}

// Source spellings that share an operator collapse to one name. The tests expect both = and == to
// print "=", and both != and <> to print "!=".
inline const char* binary_name(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Or: return "OR";
    case BinaryOperator::And: return "AND";
    case BinaryOperator::Eq: return "=";
    case BinaryOperator::NotEq: return "!=";
    case BinaryOperator::Lt: return "<";
    case BinaryOperator::LtEq: return "<=";
    case BinaryOperator::Gt: return ">";
    case BinaryOperator::GtEq: return ">=";
    case BinaryOperator::Spaceship: return "<=>";
    case BinaryOperator::BitOr: return "|";
    case BinaryOperator::BitXor: return "^";
    case BinaryOperator::BitAnd: return "&";
    case BinaryOperator::Plus: return "+";
    case BinaryOperator::Minus: return "-";
    case BinaryOperator::Concat: return "||";
    case BinaryOperator::Multiply: return "*";
    case BinaryOperator::Divide: return "/";
    case BinaryOperator::Modulo: return "%";
    case BinaryOperator::IntDiv: return "DIV";
  }
  // Reached only for an operator value outside the listed enumerators.
  return "?";
}

// Declared ahead of its definition because dump_bound and dump_window call it, and dump_expr in
// turn calls dump_window for OVER clauses.
inline std::string dump_expr(const SqlTree& tree, ExprId id);

// Fixed bounds print as single hyphenated words. Offset bounds print their expression in
// parentheses, for example (#2 FOLLOWING).
inline std::string dump_bound(const SqlTree& tree, const FrameBound& b) {
  switch (b.kind) {
    case FrameBoundKind::UnboundedPreceding: return "UNBOUNDED-PRECEDING";
    case FrameBoundKind::UnboundedFollowing: return "UNBOUNDED-FOLLOWING";
    case FrameBoundKind::CurrentRow: return "CURRENT-ROW";
    // Dereferences offset without checking it, so a Preceding or Following bound must carry an
    // offset expression.
    case FrameBoundKind::Preceding: return "(" + dump_expr(tree, *b.offset) + " PRECEDING)";
    case FrameBoundKind::Following: return "(" + dump_expr(tree, *b.offset) + " FOLLOWING)";
  }
  return "?";
}

// Prints only the parts that are present. An empty OVER () dumps as "(over)", and a window with
// only ORDER BY t ASC dumps as "(over (order (t ASC)))".
inline std::string dump_window(const SqlTree& tree, const WindowSpec& w) {
  std::string out = "(over";
  if (!w.partition_by.empty()) {
    out += " (partition";
    for (auto e : w.partition_by) out += " " + dump_expr(tree, e);
    out += ")";
  }
  if (!w.order_by.empty()) {
    out += " (order";
    for (const auto& item : w.order_by) {
      out += " (" + dump_expr(tree, item.expr);
      // ascending and nulls_first are optional. When neither is set the item prints just its
      // expression, so ORDER BY d gives "(d)".
      if (item.ascending) out += *item.ascending ? " ASC" : " DESC";
      if (item.nulls_first) out += *item.nulls_first ? " NULLS-FIRST" : " NULLS-LAST";
      out += ")";
    }
    out += ")";
  }
  if (w.frame) {
    // Any unit other than Rows prints as RANGE.
    out += w.frame->units == FrameUnits::Rows ? " (ROWS " : " (RANGE ";
    out += dump_bound(tree, w.frame->start);
    // The frame end is optional. "ROWS 3 PRECEDING" has only a start and dumps as "(ROWS (#3
    // PRECEDING))".
    if (w.frame->end) out += " " + dump_bound(tree, *w.frame->end);
    out += ")";
  }
  return out + ")";
}

// Tries each alternative of the Expr variant in turn and returns on the first match. Compound
// forms print as a prefix list whose head is the operator or node name, with children in order.
// Anything unmatched gives "?".
inline std::string dump_expr(const SqlTree& tree, ExprId id) {
  const Expr& expr = expr_at(tree, id);
  // Every child is preceded by one space, which keeps the prefix lists evenly separated.
  auto sub = [&](ExprId e) { return " " + dump_expr(tree, e); };
  // A bare identifier prints without parentheses. A CompoundIdentifier is wrapped as "(. a.b)" so
  // the two remain distinguishable.
  if (const auto* e = std::get_if<Identifier>(&expr)) return dump_identifier(*e);
  if (const auto* e = std::get_if<CompoundIdentifier>(&expr)) return "(. " + dump_name(e->parts) + ")";
  if (const auto* e = std::get_if<Literal>(&expr)) {
    switch (e->kind) {
      case LiteralKind::SingleQuotedString: return "'" + e->value + "'";
      case LiteralKind::Number: return "#" + e->value;
      // Booleans and NULL keep their source spelling after the tag, so "false" dumps as
      // "bool:false".
      case LiteralKind::Boolean: return "bool:" + e->value;
      case LiteralKind::Null: return "null:" + e->value;
      case LiteralKind::Date: return "(DATE '" + e->value + "')";
      case LiteralKind::Timestamp: return "(TIMESTAMP '" + e->value + "')";
    }
  }
  if (const auto* e = std::get_if<Interval>(&expr)) {
    std::string out = "(INTERVAL" + sub(e->value);
    // An empty unit string means that no unit was written. "INTERVAL '1 day'" therefore dumps as
    // "(INTERVAL '1 day')".
    if (!e->leading_unit.empty()) out += " " + e->leading_unit;
    if (!e->last_unit.empty()) out += " TO " + e->last_unit;
    return out + ")";
  }
  if (const auto* e = std::get_if<BinaryOp>(&expr)) {
    return std::string("(") + binary_name(e->op) + sub(e->left) + sub(e->right) + ")";
  }
  if (const auto* e = std::get_if<UnaryOp>(&expr)) {
    // Every unary operator other than Not, Minus and Plus prints as "~".
    const char* name = e->op == UnaryOperator::Not     ? "NOT"
                       : e->op == UnaryOperator::Minus ? "neg"
                       : e->op == UnaryOperator::Plus  ? "pos"
                                                       : "~";
    return std::string("(") + name + sub(e->operand) + ")";
  }
  if (const auto* e = std::get_if<InList>(&expr)) {
    // Prints the tested expression first and then each list element.
    std::string out = e->negated ? "(NOT-IN" : "(IN";
    out += sub(e->expr);
    for (auto x : e->list) out += sub(x);
    return out + ")";
  }
  if (const auto* e = std::get_if<Between>(&expr)) {
    return std::string(e->negated ? "(NOT-BETWEEN" : "(BETWEEN") + sub(e->expr) + sub(e->low) + sub(e->high) + ")";
  }
  if (const auto* e = std::get_if<Like>(&expr)) {
    const char* name = e->op == LikeOperator::Like    ? "LIKE"
                       : e->op == LikeOperator::ILike ? "ILIKE"
                       : e->op == LikeOperator::RLike ? "RLIKE"
                                                      : "REGEXP";
    // Any Like operator other than Like, ILike and RLike prints as REGEXP. Negation prefixes the
    // name, as in "(NOT-ILIKE a 'y')".
    std::string out = std::string("(") + (e->negated ? "NOT-" : "") + name + sub(e->expr) + sub(e->pattern);
    if (e->escape) out += " ESCAPE" + sub(*e->escape);
    return out + ")";
  }
  if (const auto* e = std::get_if<IsTest>(&expr)) {
    const char* test = e->test == IsTestKind::Null ? "NULL" : e->test == IsTestKind::True ? "TRUE" : "FALSE";
    return std::string("(IS-") + (e->negated ? "NOT-" : "") + test + sub(e->expr) + ")";
  }
  if (const auto* e = std::get_if<IsDistinctFrom>(&expr)) {
    return std::string("(IS-") + (e->negated ? "NOT-" : "") + "DISTINCT-FROM" + sub(e->left) + sub(e->right) + ")";
  }
  if (const auto* e = std::get_if<Subscript>(&expr)) return "([]" + sub(e->base) + sub(e->index) + ")";
  if (const auto* e = std::get_if<Nested>(&expr)) return "(paren" + sub(e->inner) + ")";
  if (const auto* e = std::get_if<Tuple>(&expr)) {
    std::string out = "(tuple";
    for (auto x : e->elements) out += sub(x);
    return out + ")";
  }
  if (const auto* e = std::get_if<Function>(&expr)) {
    // Flags follow the name in a fixed order: noparens, quantifier, star. Arguments and the window
    // come after them.
    std::string out = "(call " + dump_name(e->name);
    // parentheses is false for keyword functions written without an argument list, such as
    // CURRENT_DATE.
    if (!e->parentheses) out += " noparens";
    if (e->quantifier == Quantifier::Distinct) out += " DISTINCT";
    if (e->quantifier == Quantifier::All) out += " ALL";
    if (e->star) out += " *";
    for (auto x : e->args) out += sub(x);
    // over holds an index that window_at resolves into the tree's window specification.
    if (e->over) out += " " + dump_window(tree, window_at(tree, *e->over));
    return out + ")";
  }
  if (const auto* e = std::get_if<Case>(&expr)) {
    std::string out = "(case";
    // Only a simple CASE has an operand. A searched CASE goes straight to its WHEN branches.
    if (e->operand) out += sub(*e->operand);
    for (const auto& b : e->branches) out += " (when" + sub(b.condition) + sub(b.result) + ")";
    if (e->else_result) out += " (else" + sub(*e->else_result) + ")";
    return out + ")";
  }
  if (const auto* e = std::get_if<Cast>(&expr)) {
    // The target type is printed verbatim inside braces because it is kept as raw text, not parsed
    // into parts.
    return std::string(e->try_cast ? "(try_cast" : "(cast") + sub(e->expr) + " {" + e->type + "})";
  }
  // Reached for an alternative with no branch above, and also for a Literal whose kind is outside
  // the listed enumerators, because that branch falls through.
  return "?";
}

// Renders every statement as SELECT followed by its items and separates statements with "; ". A
// tree with no statements gives an empty string.
inline std::string dump_tree(const SqlTree& tree) {
  std::string out;
  for (const auto& statement : tree.statements) {
    // The separator goes in only once something has already been written.
    if (!out.empty()) out += "; ";
    out += "SELECT";
    if (statement.quantifier == Quantifier::Distinct) out += " DISTINCT";
    if (statement.quantifier == Quantifier::All) out += " ALL";
    bool first = true;
    for (const auto& item : statement.items) {
      // The first item gets a leading space and later items get ", ", which gives "SELECT a, b".
      out += first ? " " : ", ";
      first = false;
      if (std::holds_alternative<Wildcard>(item)) {
        out += "*";
      } else if (const auto* q = std::get_if<QualifiedWildcard>(&item)) {
        out += dump_name(q->qualifier) + ".*";
      } else {
        // Any item that is neither kind of wildcard must be an ExprItem, otherwise std::get
        // throws.
        const auto& e = std::get<ExprItem>(item);
        out += dump_expr(tree, e.expr);
        if (e.alias) out += " AS " + dump_identifier(*e.alias);
      }
    }
  }
  return out;
}

// The dump of a parse, or "error: <kind number> @start..end".
inline std::string dump_parse(std::string_view text) {
  const auto result = parse_sql(text);
  if (const auto* tree = std::get_if<SqlTree>(&result)) return dump_tree(*tree);
  const auto& error = std::get<ParseError>(result);
  // The range is in byte offsets with an exclusive end. In "SELECT a FROM t" the keyword FROM
  // spans bytes 9 to 12, so the text ends "@9..13".
  return "error: " + error_message(error) + " @" + std::to_string(error.range.start) + ".." + std::to_string(error.range.end);
}

}  // namespace marvolt::sql::testing
