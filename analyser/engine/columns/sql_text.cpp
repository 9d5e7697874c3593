#include "analyser/engine/columns/sql_text.h"

#include <cstdint>
#include <variant>

#include "platform/sql/parser.h"
#include "platform/sql/walk.h"
#include "platform/text/ascii.h"
#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace marvolt::engine {
namespace {

// Expression strings are read as the select list of a statement, the one form the parser takes.
constexpr std::string_view EXPRESSION_TEMPLATE_HEAD = "SELECT ";

std::optional<sql::SqlTree> parse_expression_string(std::string_view text) {
  std::string statement(EXPRESSION_TEMPLATE_HEAD);
  statement += text;
  auto parsed = sql::parse_sql(statement);
  auto* tree = std::get_if<sql::SqlTree>(&parsed);
  if (tree == nullptr) return std::nullopt;
  return std::move(*tree);
}

bool is_ascii_word_byte(char c) { return text::is_ascii_alnum(static_cast<unsigned char>(c)) || c == '_'; }

// Quote and bracket state of the select-list scanner. The depth is signed because bad text may
// close more brackets than it opens; only depth 0 counts as top level.
struct ScanState {
  char quote = 0;
  int64_t depth = 0;
};

// Moves the state over one byte; true when the byte stands outside quotes and is neither a quote
// nor a bracket. Quotes pair with the next equal character, so SQL's doubled '' closes and
// reopens a stretch, which leaves the state where it belongs.
bool scan_byte(ScanState& state, char c) {
  if (state.quote != 0) {
    if (c == state.quote) state.quote = 0;
    return false;
  }
  switch (c) {
    case '\'':
    case '"':
    case '`':
      state.quote = c;
      return false;
    case '(':
    case '[':
      ++state.depth;
      return false;
    case ')':
    case ']':
      --state.depth;
      return false;
    default:
      return true;
  }
}

std::string_view strip_chars(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// Letters and digits in the Unicode sense, `_`, and `.` where a qualified name is allowed.
// Invalid UTF-8 decodes to U+FFFD, which is neither, so it never passes as a name.
bool is_name_text(std::string_view text, bool allow_dot) {
  for (size_t i = 0; i < text.size();) {
    const auto decoded = unicode::decode_utf8(text, i);
    const char32_t c = decoded.value;
    const bool ok = c == U'_' || (allow_dot && c == U'.') ||
                    (decoded.valid && (unicode::is_alphabetic(c) || unicode::is_numeric(c)));
    if (!ok) return false;
    i += decoded.length;
  }
  return true;
}

// The select list cut at commas at depth 0 outside quotes; the last item runs to the end.
std::vector<std::string_view> split_select_items(std::string_view list) {
  std::vector<std::string_view> items;
  ScanState state;
  size_t item_start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (scan_byte(state, list[i]) && state.depth == 0 && list[i] == ',') {
      items.push_back(list.substr(item_start, i - item_start));
      item_start = i + 1;
    }
  }
  items.push_back(list.substr(item_start));
  return items;
}

// The output name of one select item; empty when the item is not a name or an aliased expression.
std::optional<std::string_view> select_item_name(std::string_view raw_item) {
  const std::string_view item = unicode::trim_white_space(raw_item);
  if (item.empty()) return std::nullopt;
  // A wildcard's columns are not known from the text.
  if (item.find('*') != std::string_view::npos) return std::nullopt;
  if (const auto as = find_sql_keyword(item, "as")) {
    const auto alias = strip_chars(unicode::trim_white_space(item.substr(*as + 2)), "`\"'");
    if (alias.empty() || !is_name_text(alias, false)) return std::nullopt;
    return alias;
  }
  const auto name = strip_chars(item, "`\"");
  if (name.empty() || !is_name_text(name, true)) return std::nullopt;
  const auto last_dot = name.rfind('.');
  const auto column = last_dot == std::string_view::npos ? name : name.substr(last_dot + 1);
  if (column.empty()) return std::nullopt;
  return column;
}

const sql::Identifier* as_identifier(const sql::SqlTree& tree, sql::ExprId id) {
  return std::get_if<sql::Identifier>(&sql::expr_at(tree, id));
}

const sql::Literal* as_single_quoted_string(const sql::SqlTree& tree, sql::ExprId id) {
  const auto* literal = std::get_if<sql::Literal>(&sql::expr_at(tree, id));
  if (literal == nullptr || literal->kind != sql::LiteralKind::SingleQuotedString) return nullptr;
  return literal;
}

bool is_equality(sql::BinaryOperator op) { return op == sql::BinaryOperator::Eq || op == sql::BinaryOperator::NotEq; }

}  // namespace

void visit_expr_collect_identifiers_select(SqlIdentifierList& list, const sql::Expr& expr) {
  const auto* identifier = std::get_if<sql::Identifier>(&expr);
  if (identifier == nullptr) return;
  if (!list.seen.insert(identifier->value).second) return;
  list.names.push_back(identifier->value);
}

void visit_expr_collect_literal_comparisons(std::vector<SqlColumnLiteral>& list, const sql::SqlTree& tree,
                                            const sql::Expr& expr) {
  if (const auto* binary = std::get_if<sql::BinaryOp>(&expr)) {
    if (!is_equality(binary->op)) return;
    const auto* left_name = as_identifier(tree, binary->left);
    const auto* right_name = as_identifier(tree, binary->right);
    if (const auto* literal = as_single_quoted_string(tree, binary->right); literal != nullptr && left_name != nullptr) {
      list.push_back({left_name->value, literal->value});
    } else if (const auto* left_literal = as_single_quoted_string(tree, binary->left);
               left_literal != nullptr && right_name != nullptr) {
      list.push_back({right_name->value, left_literal->value});
    }
    return;
  }
  if (const auto* in_list = std::get_if<sql::InList>(&expr)) {
    const auto* tested = as_identifier(tree, in_list->expr);
    if (tested == nullptr) return;
    for (const auto element : in_list->list) {
      if (const auto* literal = as_single_quoted_string(tree, element)) list.push_back({tested->value, literal->value});
    }
  }
}

std::vector<std::string> collect_sql_expr_refs(std::string_view text) {
  const auto tree = parse_expression_string(text);
  if (!tree) return {};
  SqlIdentifierList list;
  sql::visit_expressions(*tree, [&list](const sql::SqlTree&, const sql::Expr& expr) {
    visit_expr_collect_identifiers_select(list, expr);
  });
  return std::move(list.names);
}

std::vector<SqlColumnLiteral> collect_sql_literal_comparisons(std::string_view text) {
  const auto tree = parse_expression_string(text);
  if (!tree) return {};
  std::vector<SqlColumnLiteral> list;
  sql::visit_expressions(*tree, [&list](const sql::SqlTree& walked, const sql::Expr& expr) {
    visit_expr_collect_literal_comparisons(list, walked, expr);
  });
  return list;
}

SqlExpressionReading read_sql_expression(std::string_view text) {
  const auto tree = parse_expression_string(text);
  if (!tree) return {};
  SqlIdentifierList identifiers;
  SqlExpressionReading reading;
  sql::visit_expressions(*tree, [&](const sql::SqlTree& walked, const sql::Expr& expr) {
    visit_expr_collect_identifiers_select(identifiers, expr);
    visit_expr_collect_literal_comparisons(reading.comparisons, walked, expr);
  });
  reading.identifiers = std::move(identifiers.names);
  return reading;
}

std::optional<std::vector<std::string_view>> analyze_sql_query(std::string_view query) {
  const auto after_select = strip_keyword_prefix(unicode::trim_white_space(query), "select");
  if (!after_select) return std::nullopt;
  std::string_view list = *after_select;
  // DISTINCT and ALL change rows, not names: they are only stepped over.
  if (const auto distinct = strip_keyword_prefix(unicode::trim_leading_white_space(list), "distinct")) {
    list = *distinct;
  } else if (const auto all = strip_keyword_prefix(unicode::trim_leading_white_space(list), "all")) {
    list = *all;
  }
  if (const auto from = find_sql_keyword(list, "from")) list = list.substr(0, *from);
  std::vector<std::string_view> names;
  for (const auto item : split_select_items(list)) {
    const auto name = select_item_name(item);
    if (!name) return std::nullopt;
    names.push_back(*name);
  }
  return names;
}

std::optional<size_t> find_sql_keyword(std::string_view text, std::string_view keyword) {
  const size_t length = keyword.size();
  ScanState state;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!scan_byte(state, text[i]) || state.depth != 0 || unicode::is_continuation_byte(text[i])) continue;
    if (i + length > text.size()) break;
    const size_t after = i + length;
    if (after < text.size() && unicode::is_continuation_byte(text[after])) continue;
    if (!unicode::equals_ignore_ascii_case(text.substr(i, length), keyword)) continue;
    if (i > 0 && is_ascii_word_byte(text[i - 1])) continue;
    if (after < text.size() && is_ascii_word_byte(text[after])) continue;
    return i;
  }
  return std::nullopt;
}

std::optional<std::string_view> strip_keyword_prefix(std::string_view text, std::string_view keyword) {
  if (text.size() <= keyword.size()) return std::nullopt;
  if (!unicode::equals_ignore_ascii_case(text.substr(0, keyword.size()), keyword)) return std::nullopt;
  const auto next = unicode::decode_utf8(text, keyword.size());
  if (!unicode::is_white_space(next.value)) return std::nullopt;
  return text.substr(keyword.size());
}

}  // namespace marvolt::engine
