// Reading SQL text that the analysed code hands to Spark: the identifiers and enum-style
// comparisons of an expression string (through the platform's SQL parser), the output names of a
// simple query's select list (by a scanner of its own). It reports nothing; the SQL string checks
// and the `sql` call build on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/sql/tree.h"

namespace marvolt::engine {

// One comparison of a plain identifier with a single-quoted string literal.
struct SqlColumnLiteral {
  std::string column;   // the identifier's value, without double quotes or backticks
  std::string literal;  // the literal's value, without its quotes ('' undone)
  bool operator==(const SqlColumnLiteral&) const = default;
};

// Distinct identifier texts in the order first met; `seen` keeps the test for an equal text
// cheap on long strings.
struct SqlIdentifierList {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
};

// The plain identifiers of an expression string (read as "SELECT <text>", so several statements
// separated by ";" are all read), each once, in walk order: an operation before its operands,
// operands left to right. Qualified names, function names, aliases and literals are not
// identifiers. Text the parser refuses gives an empty list.
std::vector<std::string> collect_sql_expr_refs(std::string_view text);

// The comparisons `ident = 'x'`, `'x' = ident`, `!=` and `<>` alike, and each single-quoted
// element of `ident [NOT] IN (...)`, in walk order, repeats kept. Text the parser refuses gives an
// empty list.
std::vector<SqlColumnLiteral> collect_sql_literal_comparisons(std::string_view text);

// Both of the above from one parse of the text: what the checks of one expression string read.
struct SqlExpressionReading {
  std::vector<std::string> identifiers;       // collect_sql_expr_refs
  std::vector<SqlColumnLiteral> comparisons;  // collect_sql_literal_comparisons
  bool operator==(const SqlExpressionReading&) const = default;
};
SqlExpressionReading read_sql_expression(std::string_view text);

// The output names of `SELECT [DISTINCT|ALL] item, ... [FROM ...]`: per item its AS alias (letters,
// digits and `_`) or its plain, possibly qualified name (the part after the last `.`). Empty when
// the text is not of that form: another first keyword, an empty item, a `*` anywhere in an item,
// an expression without alias, an implicit alias. The views are slices of `query`.
std::optional<std::vector<std::string_view>> analyze_sql_query(std::string_view query);

// Byte offset of the first occurrence of `keyword` (2 to 4 ASCII letters, ASCII case ignored) as
// a whole word outside quotes and at bracket depth 0; never a window that would end inside a
// multi-byte character. Empty when there is none.
std::optional<size_t> find_sql_keyword(std::string_view text, std::string_view keyword);

// The rest of `text` after a leading `keyword` (ASCII case ignored) that a white-space character
// follows; the rest begins with that character. Empty otherwise.
std::optional<std::string_view> strip_keyword_prefix(std::string_view text, std::string_view keyword);

// The expression callbacks of the two collectors, for sql::visit_expressions: each appends what
// one expression contributes (never what its sub-expressions do).
void visit_expr_collect_identifiers_select(SqlIdentifierList& list, const sql::Expr& expr);
void visit_expr_collect_literal_comparisons(std::vector<SqlColumnLiteral>& list, const sql::SqlTree& tree,
                                            const sql::Expr& expr);

}  // namespace marvolt::engine
