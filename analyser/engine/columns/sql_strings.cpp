#include "analyser/engine/columns/sql_strings.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analyser/engine/columns/column_names.h"
#include "analyser/engine/columns/columns.h"
#include "analyser/engine/columns/enums.h"
#include "analyser/engine/columns/sql_literal_search.h"
#include "analyser/engine/columns/sql_text.h"
#include "analyser/engine/context.h"
#include "analyser/engine/columns/enums.h"
#include "analyser/engine/columns/sql_literal_search.h"
#include "analyser/engine/columns/sql_text.h"
#include "analyser/model/messages.h"
#include "analyser/model/rules.h"
#include "analyser/model/types.h"
#include "platform/unicode/utf8.h"

namespace marvolt::engine {
namespace {

// The source offset at which `value` stands verbatim between the literal's opening and closing
// quotes. The search never leaves the literal [start, end): escapes, implicit concatenation and
// line continuations make the value differ from the source, and then it is not located rather
// than found somewhere else in the file. Prefix letters and the quotes themselves are stepped
// over, so that a value such as "u" is never matched on the prefix of u"u".
std::optional<uint32_t> locate_value(std::string_view source, text::ByteRange literal, std::string_view value) {
  if (literal.start > literal.end || literal.end > source.size()) return std::nullopt;
  if (literal.start < source.size() && unicode::is_continuation_byte(source[literal.start])) return std::nullopt;
  const std::string_view whole = source.substr(literal.start, literal.end - literal.start);
  size_t open = 0;
  while (open < whole.size() && whole[open] != '\'' && whole[open] != '"') ++open;
  if (open == whole.size()) return std::nullopt;
  const char quote = whole[open];
  const std::string triple(3, quote);
  const bool is_triple = whole.size() - open >= 6 && whole.substr(open, 3) == triple && whole.ends_with(triple);
  const size_t quote_length = is_triple ? 3 : 1;
  if (whole.size() < open + 2 * quote_length) return std::nullopt;
  const std::string_view body = whole.substr(open + quote_length, whole.size() - open - 2 * quote_length);
  const size_t found = body.find(value);
  if (found == std::string_view::npos) return std::nullopt;
  return static_cast<uint32_t>(literal.start + open + quote_length + found);
}

void check_identifiers(std::span<const std::string> identifiers, text::ByteRange literal,
                       const model::FrameShape& frame, Findings& findings) {
  for (const auto& name : identifiers) {
    if (is_wildcard_column(name) || model::has_column(frame, name)) continue;
    auto suggestion = model::suggest_column(name, frame);
    std::string message = model::unknown_column(name, model::describe_frame(frame), suggestion);
    findings.add_unknown(model::D0030, std::move(message), literal, name, std::move(suggestion));
  }
}

void check_enum_comparisons(std::string_view sql, std::span<const SqlColumnLiteral> comparisons,
                            text::ByteRange literal, const model::FrameShape& frame,
                            const model::SchemaTable& schemas, Findings& findings) {
  const auto origin = locate_value(findings.text, literal, sql);
  std::optional<QuotedLiteralIndex> quoted;  // built for the first enum comparison
  size_t search_from = 0;
  for (const auto& pair : comparisons) {
    if (is_wildcard_column(pair.column)) continue;
    const auto column_type = model::lookup_column_path(frame, pair.column, schemas);
    if (!column_type) continue;
    const auto* vocabulary = model::as<model::Enum>(model::strip_nullable(*column_type));
    if (vocabulary == nullptr) continue;
    if (!quoted) quoted = index_quoted_literals(sql);
    const auto quoted_at = find_quoted_literal(*quoted, pair.literal, search_from);
    if (quoted_at) search_from = *quoted_at + pair.literal.size() + 2;
    const auto& values = vocabulary->values;
    if (std::find(values.begin(), values.end(), pair.literal) != values.end()) continue;
    text::ByteRange range = literal;
    if (origin && quoted_at) {
      const auto first = static_cast<uint32_t>(*origin + *quoted_at + 1);
      range = {first, static_cast<uint32_t>(first + pair.literal.size())};
    }
    report_enum_value_mismatch(pair.column, pair.literal, values, range, findings);
  }
}

bool is_expr_callee(const python::Expr& callee) {
  if (const auto* name = callee.as<python::Name>()) return name->id == "expr";
  if (const auto* attribute = callee.as<python::Attribute>()) return attribute->attr.text == "expr";
  return false;
}

void check_expr_call(const python::Call& call, const model::FrameShape& frame, const model::SchemaTable& schemas,
                     Findings& findings) {
  if (!is_expr_callee(*call.func) || call.args.empty()) return;
  const auto* first = call.args[0];
  const auto* literal = first->as<python::StringLiteral>();
  if (literal == nullptr) return;
  check_sql_expression_string(literal->value, first->range, frame, schemas, findings);
}

// What a selectExpr item holds outside quoted text (single, double and backtick quotes; SQL
// doubles a quote inside one, which reads as closing and reopening) and outside brackets.
struct TopLevelScan {
  std::optional<size_t> last_as;  // the offset of the last blank-delimited " as " (any ASCII case)
  bool balanced = true;           // every bracket closes in order and no quote is left open
};

// " as " at `offset`, the letters in any ASCII case.
bool is_blank_as_at(std::string_view text, size_t offset) {
  if (offset + 4 > text.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return text[offset] == ' ' && lower(text[offset + 1]) == 'a' && lower(text[offset + 2]) == 's' &&
         text[offset + 3] == ' ';
}

TopLevelScan scan_top_level(std::string_view text) {
  TopLevelScan scan;
  size_t depth = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0) scan.balanced = false;
      depth = depth == 0 ? 0 : depth - 1;
    } else if (depth == 0 && is_blank_as_at(text, i)) {
      scan.last_as = i;
    }
  }
  if (depth != 0 || quote != 0) scan.balanced = false;
  return scan;
}

}  // namespace

void check_sql_expression_string(std::string_view sql, text::ByteRange range, const model::FrameShape& frame,
                                 const model::SchemaTable& schemas, Findings& findings) {
  // Every unknown name of a string comes before any of its enum findings. One parse serves both.
  const SqlExpressionReading reading = read_sql_expression(sql);
  check_identifiers(reading.identifiers, range, frame, findings);
  check_enum_comparisons(sql, reading.comparisons, range, frame, schemas, findings);
}

void check_expr_sql_strings(const python::Expr& expr, const model::FrameShape& frame, const AnalysisContext& ctx,
                            Findings& findings) {
  // An expr(...) inside a name, a literal, a lambda or a comprehension is no column expression of
  // the argument, so the common walk's choice of what to enter is the right one here too.
  ColumnExprWalk walk(ctx, BranchEntry::Enter, IndexEntry::Enter, [&](const python::Expr& node, ColumnExprWalk&) {
    if (const auto* call = node.as<python::Call>()) check_expr_call(*call, frame, *ctx.schemas, findings);
    return false;
  });
  walk.visit(expr);
}

std::optional<std::string_view> select_expr_alias(std::string_view text) {
  // Only blanks delimit `as`: a tab or a newline beside it does not make an alias.
  const auto found = scan_top_level(text).last_as;
  if (!found) return std::nullopt;
  auto alias = unicode::trim_white_space(text.substr(*found + 4));
  const auto quote = [](char c) { return c == '`' || c == '"' || c == '\''; };
  while (!alias.empty() && quote(alias.front())) alias.remove_prefix(1);
  while (!alias.empty() && quote(alias.back())) alias.remove_suffix(1);
  if (alias.empty()) return std::nullopt;
  return alias;
}

std::optional<SelectExprCast> select_expr_cast(std::string_view text) {
  constexpr std::string_view CAST = "cast";
  auto rest = unicode::trim_white_space(text);
  if (rest.size() < CAST.size() || unicode::ascii_lowercase(rest.substr(0, CAST.size())) != CAST) return std::nullopt;
  rest = unicode::trim_white_space(rest.substr(CAST.size()));
  if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
  const auto inner = rest.substr(1, rest.size() - 2);
  // The closing bracket must be the opening one's partner: CAST(a AS INT) + (b) is no cast item.
  const auto scan = scan_top_level(inner);
  if (!scan.balanced || !scan.last_as) return std::nullopt;
  const auto column = unicode::trim_white_space(inner.substr(0, *scan.last_as));
  const auto type = unicode::trim_white_space(inner.substr(*scan.last_as + 4));
  if (column.empty() || type.empty()) return std::nullopt;
  return SelectExprCast{column, type};
}

}  // namespace marvolt::engine
