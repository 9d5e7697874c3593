/*
 * Decides which positional arguments of a frame method name columns, and checks those names
 * against the receiver. method_column_arg_kind maps a method name to a kind.
 * check_method_column_args then uses code_at to route each argument: string literals become name
 * mentions and everything else goes through collect_expr_columns. Missing columns are reported
 * once after all arguments, except that drop only records its string names as references. The
 * other helpers read a list of strings, the `subset` keyword, and a dict of column to value, whose
 * values also get the enum check.
 */
#include "analyser/engine/frames/column_method_args.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "analyser/engine/call_names.h"
#include "analyser/engine/columns/column_argument.h"
#include "analyser/engine/columns/column_names.h"
#include "analyser/engine/columns/columns.h"
#include "analyser/engine/columns/enums.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

// Requires `literal` to be a StringLiteral, because the cast is dereferenced unchecked. The
// mention carries the literal's value and the range of the whole literal.
ColumnMention literal_mention(const python::Expr& literal) {
  return ColumnMention{literal.as<python::StringLiteral>()->value, std::nullopt, literal.range};
}

bool is_string_literal(const python::Expr& expr) { return expr.as<python::StringLiteral>() != nullptr; }

// Positions past the last code reuse it. For example, withColumn's {Skip, Expressions} gives Skip
// at 0 and Expressions at 1 and every later position. Empty codes skip everything, and Names and
// Unlisted both read as Names.
ColumnArgCode code_at(const ColumnArgKind& kind, size_t position) {
  if (std::holds_alternative<Expressions>(kind)) return ColumnArgCode::Expressions;
  if (const auto* per_position = std::get_if<PerPosition>(&kind); per_position != nullptr) {
    if (per_position->codes.empty()) return ColumnArgCode::Skip;
    return per_position->codes[std::min(position, per_position->codes.size() - 1)];
  }
  return ColumnArgCode::Names;
}

}  // namespace

ColumnArgKind method_column_arg_kind(std::string_view method) {
  constexpr std::array<std::string_view, 8> names = {"select", "groupBy", "groupby",        "cube",
                                                     "rollup", "drop",    "dropDuplicates", "drop_duplicates"};
  if (std::find(names.begin(), names.end(), method) != names.end()) return Names{};
  if (method == "where" || method == "filter" || method == "dropna") return Expressions{};
  // withColumn's first argument is the new column's name, so it is not checked against the
  // receiver.
  if (method == "withColumn") return PerPosition{{ColumnArgCode::Skip, ColumnArgCode::Expressions}};
  // withColumnRenamed checks the existing name and skips the new one.
  if (method == "withColumnRenamed") return PerPosition{{ColumnArgCode::Names, ColumnArgCode::Skip}};
  return Unlisted{};
}

void check_method_column_args(python::ExprList args, const model::FrameShape& receiver, const ColumnArgKind& kind,
                              std::string_view method, AnalysisContext& ctx, Findings& findings) {
  assert(!std::holds_alternative<Unlisted>(kind));
  // With assertions off, an Unlisted kind returns without checking anything.
  if (std::holds_alternative<Unlisted>(kind)) return;
  std::vector<ColumnMention> literal_mentions;
  std::vector<ColumnMention> expression_mentions;
  for (size_t position = 0; position < args.size(); ++position) {
    const auto& arg = *args[position];
    switch (code_at(kind, position)) {
      case ColumnArgCode::Names:
        // A "*" among them is skipped by the checks (is_wildcard_column).
        if (is_string_literal(arg)) {
          literal_mentions.push_back(literal_mention(arg));
        } else if (const auto* list = arg.as<python::List>()) {
          for (const auto* element : list->elements) {
            if (!is_string_literal(*element)) {
              collect_expr_columns(*element, ctx, expression_mentions);
            } else {
              literal_mentions.push_back(literal_mention(*element));
            }
          }
        } else {
          collect_expr_columns(arg, ctx, expression_mentions);
        }
        break;
      case ColumnArgCode::Expressions:
        collect_expr_columns(arg, ctx, expression_mentions);
        break;
      case ColumnArgCode::Skip:
        break;
    }
    // The mentions were read by the code above: names and expressions differ.
    check_column_argument(arg, receiver, ctx, nullptr, findings);
    walk_column_method_args(arg, receiver, ctx, findings);
  }
  // drop's literal names are only recorded as references, but names inside its expressions are
  // still checked.
  if (method == "drop") {
    // Spark's drop ignores a name that is not there, so a string names nothing to report.
    std::vector<std::pair<std::string_view, text::ByteRange>> names;
    for (const auto& mention : literal_mentions) names.emplace_back(mention.name, mention.range);
    record_column_references(names, receiver, ctx);
    check_column_exists(expression_mentions, receiver, ctx, findings);
    return;
  }
  // Literal mentions come before expression mentions, then a single existence check covers all of
  // them.
  literal_mentions.insert(literal_mentions.end(), expression_mentions.begin(), expression_mentions.end());
  check_column_exists(literal_mentions, receiver, ctx, findings);
}

// Only a list or tuple display qualifies. One element that is not a string literal empties the
// whole result. An empty display gives an empty vector, not nullopt.
std::optional<std::vector<StringListItem>> string_list_arg(const python::Expr& expr) {
  python::ExprList elements;
  if (const auto* list = expr.as<python::List>()) {
    elements = list->elements;
  } else if (const auto* tuple = expr.as<python::Tuple>()) {
    elements = tuple->elements;
  } else {
    return std::nullopt;
  }
  std::vector<StringListItem> items;
  for (const auto* element : elements) {
    const auto value = python::string_literal_value(*element);
    if (!value) return std::nullopt;
    items.emplace_back(*value, element->range);
  }
  return items;
}

void check_subset_kwarg(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                        AnalysisContext& ctx, Findings& findings) {
  // Only the first `subset` keyword is read. A keyword with no name, such as `**kw`, is passed
  // over.
  const auto subset = std::find_if(keywords.begin(), keywords.end(), [](const python::Keyword& keyword) {
    return keyword.name && keyword.name->text == "subset";
  });
  if (subset == keywords.end()) return;
  const auto& value = *subset->value;
  std::vector<ColumnMention> mentions;
  python::ExprList elements;
  // A literal gives one mention and a list or tuple gives its literal elements, while other
  // elements are skipped. Any other value leaves the check with nothing to report.
  if (is_string_literal(value)) {
    mentions.push_back(literal_mention(value));
  } else if (const auto* list = value.as<python::List>()) {
    elements = list->elements;
  } else if (const auto* tuple = value.as<python::Tuple>()) {
    elements = tuple->elements;
  }
  for (const auto* element : elements) {
    if (is_string_literal(*element)) mentions.push_back(literal_mention(*element));
  }
  check_column_exists(mentions, receiver, ctx, findings);
}

void check_column_value_dict(const python::Expr* first_arg, const model::FrameShape& receiver, AnalysisContext& ctx,
                             Findings& findings) {
  // A missing first argument or a non-dict does nothing.
  const auto* dict = first_arg != nullptr ? first_arg->as<python::Dict>() : nullptr;
  if (dict == nullptr) return;
  std::vector<ColumnMention> mentions;
  for (const auto& entry : dict->entries) {
    // A `**other` entry has no key. It and non-literal keys are skipped for both checks.
    if (entry.key == nullptr || !is_string_literal(*entry.key)) continue;
    mentions.push_back(literal_mention(*entry.key));
    // Each value is checked against its key's enum vocabulary as the key is read, before the
    // existence check over all keys.
    check_enum_column_value(mentions.back().name, *entry.value, receiver, ctx, findings);
  }
  check_column_exists(mentions, receiver, ctx, findings);
}

}  // namespace marvolt::engine
