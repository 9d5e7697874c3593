/*
 * Checks literal values that code assigns to, or compares with, enum-typed columns against the
 * column's vocabulary, reporting D0084 with the closest allowed value. It also checks a string
 * field name against a struct type, reporting D0030. The public entry points differ only in how
 * they find column/value pairs: positional arguments, dict entries or keyword arguments. Each of
 * them reaches check_enum_column_value, which looks up the vocabulary. check_enum_value_nested
 * then walks the value through lit literals, null-tolerant functions and when/otherwise chains
 * under a WalkNesting depth guard.
 */
#include "analyser/engine/columns/enums.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "analyser/engine/call_names.h"
#include "analyser/engine/context.h"
#include "analyser/model/edit_distance.h"
#include "analyser/model/messages.h"
#include "analyser/model/frame.h"
#include "analyser/model/rules.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

// The closest vocabulary value within the threshold; a tie goes to the byte-wise smallest value,
// so the suggestion does not depend on the order the schema lists the values in.
std::optional<std::string> closest_value(std::string_view value, std::span<const std::string> vocabulary) {
  // The allowed distance depends on the value itself, via suggestion_threshold.
  const size_t threshold = model::suggestion_threshold(value);
  const std::string* best = nullptr;
  size_t best_distance = 0;
  for (const auto& candidate : vocabulary) {
    const size_t distance = model::edit_distance(value, candidate);
    if (distance > threshold) continue;
    // With value "ab" and candidates "ac" and "aa" both at distance 1, "aa" wins.
    if (best == nullptr || distance < best_distance || (distance == best_distance && candidate < *best)) {
      best = &candidate;
      best_distance = distance;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

bool is_null_tolerant_function(std::string_view function) {
  // Each argument of these functions is checked as a possible value of the column.
  return function == "coalesce" || function == "nvl" || function == "ifnull" || function == "nullif";
}

void check_enum_value_nested(std::string_view column, std::span<const std::string> vocabulary,
                             const python::Expr& value, Findings& findings, uint32_t& nesting) {
  const WalkNesting level(nesting);
  // Past the depth limit nothing in this subtree is checked or reported.
  if (!level.entered()) return;
  if (const auto literal = literal_string_of(value)) {
    if (std::find(vocabulary.begin(), vocabulary.end(), literal->value) == vocabulary.end()) {
      report_enum_value_mismatch(column, literal->value, vocabulary, literal->range, findings);
    }
    return;
  }
  const auto* call = value.as<python::Call>();
  const auto function = call != nullptr ? call_function_name(*call) : std::nullopt;
  // A callee whose function name cannot be read leaves the value unchecked.
  if (!function) return;
  if (is_null_tolerant_function(*function)) {
    for (const auto* arg : call->args) {
      check_enum_value_nested(column, vocabulary, *arg, findings, nesting);
    }
    return;
  }
  // Any other function, such as upper('x'), is not looked into.
  if (*function != "when" && *function != "otherwise") return;
  // F.when(c, 'a').when(d, 'b').otherwise('z'): the values are checked from the outermost call
  // inwards, walking the chain by a loop.
  for (const python::Call* link = call; link != nullptr;) {
    const auto name = call_function_name(*link);
    // when(condition, value) carries its value second; a when with fewer arguments is skipped.
    if (name == "when" && link->args.size() >= 2) {
      check_enum_value_nested(column, vocabulary, *link->args[1], findings, nesting);
    } else if (name == "otherwise" && !link->args.empty()) {
      check_enum_value_nested(column, vocabulary, *link->args[0], findings, nesting);
    }
    const auto* callee = link->func->as<python::Attribute>();
    const auto* next = callee != nullptr ? callee->value->as<python::Call>() : nullptr;
    const auto next_name = next != nullptr ? call_function_name(*next) : std::nullopt;
    // The loop moves from the outermost call inwards. In F.when(c,'a').otherwise('z') the outer
    // call is otherwise and its callee's value is the when call; F itself is no call, so the loop
    // stops there. The loop adds no nesting level of its own.
    link = next_name == "when" || next_name == "otherwise" ? next : nullptr;
  }
}

// The enum vocabulary of the column `name` of `receiver`, through Nullable layers; null when the
// column is unknown, untyped or not an enum.
std::optional<std::vector<std::string>> enum_vocabulary(const model::FrameShape& receiver, std::string_view name,
                                                        const AnalysisContext& ctx) {
  const auto column_type = lookup_column(ctx, receiver, name);
  if (!column_type) return std::nullopt;
  // A Nullable enum column still has a vocabulary; any other type gives none.
  const auto* enum_type = model::as<model::Enum>(model::strip_nullable(*column_type));
  if (enum_type == nullptr) return std::nullopt;
  return enum_type->values;
}

// The closest field name within the threshold; a tie goes to the earlier field.
std::optional<std::string> closest_field(std::string_view name, std::span<const std::string_view> fields) {
  const size_t threshold = model::suggestion_threshold(name);
  std::optional<std::string_view> best;
  size_t best_distance = 0;
  for (const auto field : fields) {
    const size_t distance = model::edit_distance(name, field);
    // Using >= keeps the first field found at the best distance, so ties go to the earlier field.
    if (distance > threshold || (best && distance >= best_distance)) continue;
    best = field;
    best_distance = distance;
  }
  if (!best) return std::nullopt;
  return std::string(*best);
}

}  // namespace

std::optional<LiteralString> literal_string_of(const python::Expr& expr) {
  // A plain string literal's range is the whole expression.
  if (const auto value = python::string_literal_value(expr)) return LiteralString{*value, expr.range};
  const auto* call = expr.as<python::Call>();
  // lit('x') and F.lit('x') alike: the callee is a plain name or an attribute named lit.
  if (call == nullptr || call_function_name(*call) != "lit") return std::nullopt;
  // lit() with no arguments, or with a non-string argument, gives nothing.
  if (call->args.empty()) return std::nullopt;
  const auto& first = *call->args.front();
  const auto value = python::string_literal_value(first);
  if (!value) return std::nullopt;
  // The range is that of the string argument, so a finding points at 'x' and not at lit(...).
  return LiteralString{*value, first.range};
}

void report_enum_value_mismatch(std::string_view column, std::string_view value,
                                std::span<const std::string> vocabulary, text::ByteRange range,
                                Findings& findings) {
  auto suggestion = closest_value(value, vocabulary);
  std::string message = model::not_in_enum_vocabulary(value, column, suggestion);
  findings.add_unknown(model::D0084, std::move(message), range, std::string(value), std::move(suggestion));
}

void check_enum_value_expr(std::string_view column, std::span<const std::string> vocabulary,
                           const python::Expr& value, Findings& findings) {
  // The value is walked on its own count: the check does not see the caller's context.
  uint32_t nesting = 0;
  check_enum_value_nested(column, vocabulary, value, findings, nesting);
}

void check_enum_column_value(std::string_view column, const python::Expr& value, const model::FrameShape& receiver,
                             const AnalysisContext& ctx, Findings& findings) {
  // A column that is unknown, untyped or not an enum checks nothing.
  if (const auto vocabulary = enum_vocabulary(receiver, column, ctx)) {
    check_enum_value_expr(column, *vocabulary, value, findings);
  }
}

void check_enum_value_arg(python::ExprList args, const model::FrameShape& receiver, const AnalysisContext& ctx,
                          Findings& findings) {
  // Needs the column name and the value; only a string-literal first argument is read as the
  // column, so col('status') there checks nothing.
  if (args.size() < 2) return;
  if (const auto column = python::string_literal_value(*args[0])) {
    check_enum_column_value(*column, *args[1], receiver, ctx, findings);
  }
}

void check_enum_values_in_dict(const python::Expr* first_arg, const model::FrameShape& receiver,
                               const AnalysisContext& ctx, Findings& findings) {
  const auto* dict = first_arg != nullptr ? first_arg->as<python::Dict>() : nullptr;
  if (dict == nullptr) return;
  for (const auto& entry : dict->entries) {
    // Entries without a key, and keys that are not string literals, are skipped.
    const auto column = entry.key != nullptr ? python::string_literal_value(*entry.key) : std::nullopt;
    if (column) check_enum_column_value(*column, *entry.value, receiver, ctx, findings);
  }
}

void check_enum_values_in_kwargs(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                                 const AnalysisContext& ctx, Findings& findings) {
  for (const auto& keyword : keywords) {
    // A keyword without a name is skipped; any other keyword name is taken as the column name.
    if (keyword.name) check_enum_column_value(keyword.name->text, *keyword.value, receiver, ctx, findings);
  }
}

void check_nested_field(const model::ColumnType& type, const python::Expr& field_literal, Findings& findings) {
  const auto* structure = model::as<model::Struct>(model::strip_nullable(type));
  // A struct with no fields leaves its fields unknown, so no name is checked.
  if (structure == nullptr || structure->fields.empty()) return;
  const auto name = python::string_literal_value(field_literal);
  if (!name) return;
  const auto& fields = structure->fields;
  if (std::any_of(fields.begin(), fields.end(), [&](const model::StructField& f) { return f.name == *name; })) return;
  std::vector<std::string_view> candidates;
  // The views borrow from `fields`, which outlives the suggestion search.
  for (const auto& field : fields) candidates.push_back(field.name);
  auto suggestion = closest_field(*name, candidates);
  std::string message = model::unknown_nested_field(*name, suggestion);
  findings.add_unknown(model::D0030, std::move(message), field_literal.range, std::string(*name), std::move(suggestion));
}

}  // namespace marvolt::engine
