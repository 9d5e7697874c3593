#include "analyser/engine/walk/joins.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analyser/engine/call_names.h"
#include "analyser/engine/columns/columns.h"
#include "analyser/engine/frames/column_method_args.h"
#include "analyser/engine/frames/projection.h"
#include "analyser/engine/walk/eval.h"
#include "analyser/model/messages.h"
#include "analyser/engine/method_args.h"
#include "analyser/engine/walk/eval.h"
#include "analyser/model/rules.h"
#include "platform/python/ast_readers.h"
#include "platform/unicode/utf8.h"

namespace marvolt::engine {
namespace {

// One join key or condition name with the range that names it.
struct KeyName {
  std::string_view name;
  text::ByteRange range;
};

enum class KeyForm : uint8_t { NoKeys, NamedKeys, ExpressionKeys };

struct JoinKeys {
  KeyForm form = KeyForm::NoKeys;
  std::vector<KeyName> names;
};

std::set<std::string> difference(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

// A type made nullable: unknown stays unknown, a Nullable stays as it is, T becomes Nullable[T].
std::optional<model::ColumnType> nullable(std::optional<model::ColumnType> type) {
  if (!type || model::is<model::Nullable>(*type)) return type;
  return model::ColumnType{model::Nullable{model::TypeRef(std::move(*type))}};
}

bool has_name(const std::vector<model::FrameColumn>& columns, std::string_view name) {
  return std::any_of(columns.begin(), columns.end(), [&](const auto& c) { return c.name == name; });
}

// unionByName(other, allowMissingColumns=...): allowed unless the keyword (or, without it, the
// second positional argument) is missing or the literal False.
bool allows_missing_columns(python::ExprList args, std::span<const python::Keyword> keywords) {
  if (const auto* value = python::keyword_value(keywords, "allowMissingColumns")) return !is_false_literal(*value);
  const auto* second = python::positional_arg(args, 1);
  return second != nullptr && !is_false_literal(*second);
}

std::optional<model::FrameShape> compare_name_sets(std::string_view method, const python::Expr& other,
                                                   const model::FrameShape& left, const model::FrameShape& right,
                                                   Findings& findings) {
  const auto left_names_list = model::frame_column_names(left);
  const auto right_names_list = model::frame_column_names(right);
  const std::set<std::string> left_names(left_names_list.begin(), left_names_list.end());
  const std::set<std::string> right_names(right_names_list.begin(), right_names_list.end());
  if (left_names != right_names) {
    findings.add(model::D0040,
                 model::schemas_differ(method, model::describe_frame(left), model::describe_frame(right),
                                difference(left_names, right_names), difference(right_names, left_names)),
                 other.range);
  }
  return left;
}

model::FrameShape union_allowing_missing(const model::FrameShape& left, const model::FrameShape& right,
                                         const model::SchemaTable& schemas) {
  std::vector<model::FrameColumn> columns;
  const auto left_columns = model::frame_columns(left, schemas);
  for (const auto& column : left_columns) columns.push_back({nullable(column.column_type), column.name});
  for (const auto& column : model::frame_columns(right, schemas)) {
    if (has_name(left_columns, column.name)) continue;
    columns.push_back({nullable(column.column_type), column.name});
  }
  return model::inferred_frame(std::move(columns));
}

model::FrameShape cross_join(const model::FrameShape& left, const model::FrameShape& right,
                             const model::SchemaTable& schemas) {
  auto columns = model::frame_columns(left, schemas);
  for (auto& column : model::frame_columns(right, schemas)) {
    if (!has_name(columns, column.name)) columns.push_back(std::move(column));
  }
  return model::inferred_frame(std::move(columns));
}

// A string literal names one key; a list display of string literals only names several (an empty
// list none); every other expression is a condition whose column mentions are the names.
JoinKeys read_join_keys(const python::Expr* expr, const AnalysisContext& ctx) {
  if (expr == nullptr) return {};
  if (const auto* literal = expr->as<python::StringLiteral>()) {
    return {KeyForm::NamedKeys, {KeyName{literal->value, expr->range}}};
  }
  if (const auto* list = expr->as<python::List>()) {
    JoinKeys keys{KeyForm::NamedKeys, {}};
    for (const auto* element : list->elements) {
      const auto* literal = element->as<python::StringLiteral>();
      if (literal == nullptr) {
        keys.names.clear();
        break;
      }
      keys.names.push_back({literal->value, element->range});
    }
    if (keys.names.size() == list->elements.size()) return keys;
  }
  std::vector<ColumnMention> mentions;
  collect_expr_columns(*expr, ctx, mentions);
  JoinKeys keys{KeyForm::ExpressionKeys, {}};
  for (const auto& mention : mentions) keys.names.push_back({mention.name, mention.range});
  return keys;
}

// `right` is null where the keys are matched against the right frame's index (pandas join).
void check_named_keys(const std::vector<KeyName>& keys, const model::FrameShape& left, const model::FrameShape* right,
                      AnalysisContext& ctx, Findings& findings) {
  for (const auto& key : keys) {
    if (!model::has_column(left, key.name)) {
      findings.add(model::D0060, model::missing_join_key(key.name, model::JoinSide::Left, model::describe_frame(left)), key.range);
    }
    if (right != nullptr && !model::has_column(*right, key.name)) {
      findings.add(model::D0060, model::missing_join_key(key.name, model::JoinSide::Right, model::describe_frame(*right)), key.range);
    }
  }
  for (const auto& key : keys) {
    log_column_reference(ctx, left, key.name, key.range);
  }
}

void check_condition_names(const std::vector<KeyName>& names, const model::FrameShape& left,
                           const model::FrameShape& right, AnalysisContext& ctx, Findings& findings) {
  for (const auto& key : names) {
    if (check_aliased_column(key.name, key.range, ctx, findings)) continue;
    if (is_two_segment_path(key.name) && sorted_alias_names(ctx).empty()) {
      const auto segments = model::split_column_path(key.name);
      findings.add_unknown(model::D0030, model::alias_not_in_scope(segments[0]), key.range, std::string(segments[0]));
      continue;
    }
    if (model::has_column(left, key.name) || model::has_column(right, key.name)) continue;
    auto suggestion = model::suggest_column(key.name, left);
    if (!suggestion) suggestion = model::suggest_column(key.name, right);
    const std::string sides = model::describe_frame(left) + " or " + model::describe_frame(right);
    std::string message = model::unknown_column(key.name, sides, suggestion);
    findings.add_unknown(model::D0030, std::move(message), key.range, std::string(key.name), std::move(suggestion));
  }
}

// The frame-bound name a join side is read from, seen through `.alias(...)` (Spark keeps a
// column's identity through an alias, so `drop(b.id)` still names b's column after
// `b.alias("r")` was joined); empty for any other side.
std::optional<std::string_view> side_frame_name(const python::Expr& side, const AnalysisContext& ctx) {
  const python::Expr* expr = &side;
  while (const auto* alias = method_call_of(*expr, "alias")) expr = alias->func->as<python::Attribute>()->value;
  const auto name = python::plain_name(*expr);
  if (!name || !scope_get_value(ctx, *name)) return std::nullopt;
  return name;
}

// The frame-bound names the two sides of a join are read from, when they are.
struct JoinSides {
  std::optional<std::string_view> left;
  std::optional<std::string_view> right;
};

// A join on a condition keeps a name that both sides have twice, as Spark does. Each of those
// occurrences that has no side yet is marked with the side it came from, so that a drop through
// one side's column leaves the other's. `columns` holds the left side's `left_count` columns,
// then the right side's.
void mark_shared_names(std::vector<model::FrameColumn>& columns, size_t left_count, const JoinSides& sides) {
  const auto left_end = columns.begin() + static_cast<std::ptrdiff_t>(left_count);
  std::set<std::string_view> left_names;
  std::set<std::string_view> right_names;
  for (auto it = columns.begin(); it != left_end; ++it) left_names.insert(it->name);
  for (auto it = left_end; it != columns.end(); ++it) right_names.insert(it->name);
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    const bool from_left = it < left_end;
    const auto& side = from_left ? sides.left : sides.right;
    const auto& other_names = from_left ? right_names : left_names;
    if (side && it->origin == model::NO_ORIGIN && other_names.contains(it->name)) it->origin = model::column_origin(*side);
  }
}

JoinHow read_join_how(const python::Expr* expr) {
  const auto how = python::string_literal_value(expr);
  return how ? join_how_from_text(*how) : JoinHow::Inner;
}

model::FrameShape join_result(const JoinKeys& keys, JoinHow how, const model::FrameShape& left,
                              const model::FrameShape& right, const JoinSides& sides,
                              const model::SchemaTable& schemas) {
  auto left_columns = model::frame_columns(left, schemas);
  if (how == JoinHow::LeftOnly) return model::inferred_frame(std::move(left_columns));
  std::set<std::string_view> key_names;
  if (keys.form == KeyForm::NamedKeys) {
    for (const auto& key : keys.names) key_names.insert(key.name);
  }
  const auto is_key = [&](std::string_view name) { return key_names.count(name) > 0; };
  std::vector<model::FrameColumn> columns;
  const bool left_nullable = how == JoinHow::Right || how == JoinHow::Full;
  for (auto& column : left_columns) {
    if (left_nullable && !is_key(column.name)) column.column_type = nullable(std::move(column.column_type));
    columns.push_back(std::move(column));
  }
  const size_t left_count = columns.size();
  const bool right_nullable = how == JoinHow::Left || how == JoinHow::Full;
  for (auto& column : model::frame_columns(right, schemas)) {
    if (is_key(column.name)) continue;
    if (keys.form != KeyForm::ExpressionKeys && has_name(columns, column.name)) continue;
    if (right_nullable) column.column_type = nullable(std::move(column.column_type));
    columns.push_back(std::move(column));
  }
  if (keys.form == KeyForm::ExpressionKeys) mark_shared_names(columns, left_count, sides);
  return model::inferred_frame(std::move(columns));
}

// pandas reads an argument that is absent and one that is the literal None alike: not given.
bool not_given(const python::Expr* expr) { return expr == nullptr || is_none_literal(*expr); }

// pandas column labels: a string literal, or a list display of string literals only. Empty for
// anything else (a tuple is one label of a MultiIndex to pandas, a variable cannot be read).
std::optional<std::vector<KeyName>> read_labels(const python::Expr& expr) {
  if (const auto* literal = expr.as<python::StringLiteral>()) return std::vector<KeyName>{{literal->value, expr.range}};
  if (expr.as<python::List>() == nullptr) return std::nullopt;
  const auto items = string_list_arg(expr);
  if (!items) return std::nullopt;
  std::vector<KeyName> labels;
  for (const auto& [name, range] : *items) labels.push_back({name, range});
  return labels;
}

// What pandas appends to a shared name on each side; an empty suffix keeps the name as it is.
struct Suffixes {
  std::string_view left;
  std::string_view right;
};

// One suffix: a string literal, or None for none.
std::optional<std::string_view> read_suffix(const python::Expr& expr) {
  if (is_none_literal(expr)) return std::string_view{};
  return python::string_literal_value(expr);
}

// merge's `suffixes`: pandas's own ("_x", "_y") when absent, else a tuple or list display of two
// suffixes; empty for anything else.
std::optional<Suffixes> read_merge_suffixes(const python::Expr* expr) {
  if (expr == nullptr) return Suffixes{"_x", "_y"};
  python::ExprList items;
  if (const auto* list = expr->as<python::List>()) {
    items = list->elements;
  } else if (const auto* tuple = expr->as<python::Tuple>()) {
    items = tuple->elements;
  } else {
    return std::nullopt;
  }
  if (items.size() != 2) return std::nullopt;
  const auto left = read_suffix(*items[0]);
  const auto right = read_suffix(*items[1]);
  if (!left || !right) return std::nullopt;
  return Suffixes{*left, *right};
}

// merge's `indicator`: the name of the column pandas adds to tell where each row came from
// ("_merge" for True), empty for none (absent, False or None); no answer for any other form.
std::optional<std::string_view> read_merge_indicator(const python::Expr* expr) {
  if (not_given(expr) || is_false_literal(*expr)) return std::string_view{};
  if (expr->kind == python::ExprKind::TrueLiteral) return std::string_view{"_merge"};
  const auto name = python::string_literal_value(expr);
  if (!name || name->empty()) return std::nullopt;
  return name;
}

// join's `lsuffix` or `rsuffix`: empty when absent, as pandas's default is.
std::optional<std::string_view> read_join_suffix(const python::Expr* expr) {
  if (expr == nullptr) return std::string_view{};
  return read_suffix(*expr);
}

// The names a pandas merge or join treats as keys: `merged` the right side's columns dropped
// because the left side's column of that name stands for both; `steady` the left side's columns
// that no join type makes nullable.
struct PandasKeys {
  std::set<std::string> merged;
  std::set<std::string> steady;
};

// The keys a merge's arguments name (see eval_pandas_merge); empty where pandas raises or they
// cannot be read. The names of `on` are checked on both frames.
std::optional<std::set<std::string>> merge_keys(const python::Call& call, bool cross, const model::FrameShape& left,
                                                const model::FrameShape& right, AnalysisContext& ctx,
                                                Findings& findings) {
  using Argument = std::pair<std::string_view, size_t>;
  for (const auto& [name, position] : {Argument{"left_index", 5}, Argument{"right_index", 6}}) {
    const auto* index = python::named_or_positional_arg(call, name, position);
    if (index != nullptr && !is_false_literal(*index)) return std::nullopt;
  }
  const auto* on = python::named_or_positional_arg(call, "on", 2);
  const auto* left_on = python::named_or_positional_arg(call, "left_on", 3);
  const auto* right_on = python::named_or_positional_arg(call, "right_on", 4);
  const bool by_on = !not_given(on);
  const bool by_sides = !not_given(left_on) || !not_given(right_on);
  if (cross) {
    if (by_on || by_sides) return std::nullopt;
    return std::set<std::string>{};
  }
  std::set<std::string> keys;
  if (by_on) {
    if (by_sides) return std::nullopt;
    const auto names = read_labels(*on);
    if (!names || names->empty()) return std::nullopt;
    check_named_keys(*names, left, &right, ctx, findings);
    for (const auto& key : *names) keys.emplace(key.name);
    return keys;
  }
  if (by_sides) {
    if (not_given(left_on) || not_given(right_on)) return std::nullopt;
    const auto left_names = read_labels(*left_on);
    const auto right_names = read_labels(*right_on);
    if (!left_names || !right_names || left_names->empty() || left_names->size() != right_names->size()) {
      return std::nullopt;
    }
    for (size_t i = 0; i < left_names->size(); ++i) {
      if ((*left_names)[i].name == (*right_names)[i].name) keys.emplace((*left_names)[i].name);
    }
    return keys;
  }
  for (auto& name : model::frame_column_names(left)) {
    if (model::has_column(right, name)) keys.insert(std::move(name));
  }
  // pandas has nothing to merge on.
  if (keys.empty()) return std::nullopt;
  return keys;
}

// The columns pandas gives for a merge or join (see eval_pandas_merge): `suffixes` empty when they
// cannot be read, which only matters when a name is shared.
std::optional<model::FrameShape> pandas_join_result(const PandasKeys& keys, const std::optional<Suffixes>& suffixes,
                                                    JoinHow how, const model::FrameShape& left,
                                                    const model::FrameShape& right,
                                                    const model::SchemaTable& schemas) {
  auto left_columns = model::frame_columns(left, schemas);
  if (how == JoinHow::LeftOnly) return model::inferred_frame(std::move(left_columns));
  auto right_columns = model::frame_columns(right, schemas);
  std::erase_if(right_columns, [&](const auto& column) { return keys.merged.contains(column.name); });
  std::set<std::string> shared;
  for (const auto& column : left_columns) {
    if (has_name(right_columns, column.name)) shared.insert(column.name);
  }
  if (!shared.empty() && (!suffixes || (suffixes->left.empty() && suffixes->right.empty()))) return std::nullopt;
  std::vector<model::FrameColumn> columns;
  std::set<std::string> suffixed;
  const auto add = [&](model::FrameColumn column, bool made_nullable, std::string_view suffix) {
    if (made_nullable) column.column_type = nullable(std::move(column.column_type));
    if (shared.contains(column.name) && !suffix.empty()) {
      column.name += suffix;
      suffixed.insert(column.name);
    }
    columns.push_back(std::move(column));
  };
  const bool left_nullable = how == JoinHow::Right || how == JoinHow::Full;
  const bool right_nullable = how == JoinHow::Left || how == JoinHow::Full;
  for (auto& column : left_columns) {
    const bool made_nullable = left_nullable && !keys.steady.contains(column.name);
    add(std::move(column), made_nullable, suffixes ? suffixes->left : "");
  }
  for (auto& column : right_columns) add(std::move(column), right_nullable, suffixes ? suffixes->right : "");
  // pandas refuses suffixes that make a name it gives twice.
  for (const auto& name : suffixed) {
    if (std::count_if(columns.begin(), columns.end(), [&](const auto& c) { return c.name == name; }) > 1) {
      return std::nullopt;
    }
  }
  return model::inferred_frame(std::move(columns));
}

}  // namespace

MethodCombineKind combine_method_kind(std::string_view method) {
  if (method == "union" || method == "unionAll") return MethodCombineKind::Union;
  if (method == "unionByName") return MethodCombineKind::UnionByName;
  if (method == "subtract" || method == "intersect" || method == "intersectAll" || method == "exceptAll") {
    return MethodCombineKind::SetOperation;
  }
  if (method == "join" || method == "merge") return MethodCombineKind::Join;
  if (method == "crossJoin") return MethodCombineKind::CrossJoin;
  return MethodCombineKind::Other;
}

JoinHow join_how_from_text(std::string_view how) {
  std::string normal;
  for (const char c : how) {
    if (c == '_') continue;
    normal += unicode::ascii_lower(c);
  }
  if (normal == "left" || normal == "leftouter") return JoinHow::Left;
  if (normal == "right" || normal == "rightouter") return JoinHow::Right;
  if (normal == "full" || normal == "fullouter" || normal == "outer") return JoinHow::Full;
  if (normal == "semi" || normal == "leftsemi" || normal == "anti" || normal == "leftanti") return JoinHow::LeftOnly;
  return JoinHow::Inner;
}

std::optional<model::FrameShape> eval_join_or_union(MethodCombineKind kind, std::string_view method,
                                                    const python::Call& call, const python::Expr& receiver,
                                                    const model::FrameShape& left, bool pandas, AnalysisContext& ctx,
                                                    Findings& findings) {
  const python::ExprList args = call.args;
  const std::span<const python::Keyword> keywords = call.keywords;
  const auto* other = python::positional_arg(args, 0);
  if (other == nullptr) return std::nullopt;
  const auto right = eval_expr(*other, ctx, findings);
  if (!right) return std::nullopt;
  const auto& schemas = *ctx.schemas;
  switch (kind) {
    case MethodCombineKind::Union:
    case MethodCombineKind::SetOperation:
      return compare_name_sets(method, *other, left, *right, findings);
    case MethodCombineKind::UnionByName:
      if (allows_missing_columns(args, keywords)) return union_allowing_missing(left, *right, schemas);
      return compare_name_sets(method, *other, left, *right, findings);
    case MethodCombineKind::CrossJoin:
      return cross_join(left, *right, schemas);
    case MethodCombineKind::Join: {
      if (pandas) {
        if (method == "merge") return eval_pandas_merge(call, left, *right, ctx, findings);
        return eval_pandas_join(call, left, *right, ctx, findings);
      }
      const auto* key_expr = python::named_or_positional_arg(call, "on", 1);
      const auto* how_expr = python::named_or_positional_arg(call, "how", 2);
      const JoinKeys keys = read_join_keys(key_expr, ctx);
      switch (keys.form) {
        case KeyForm::NoKeys:
          break;
        case KeyForm::NamedKeys:
          check_named_keys(keys.names, left, &*right, ctx, findings);
          break;
        case KeyForm::ExpressionKeys:
          check_condition_names(keys.names, left, *right, ctx, findings);
          break;
      }
      JoinSides sides{side_frame_name(receiver, ctx), side_frame_name(*other, ctx)};
      // A frame joined with itself: Spark gives the right side's columns new identities, so a
      // column of the frame's name is the left side's.
      if (sides.right == sides.left) sides.right.reset();
      return join_result(keys, read_join_how(how_expr), left, *right, sides, schemas);
    }
    case MethodCombineKind::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<model::FrameShape> eval_pandas_merge(const python::Call& call, const model::FrameShape& left,
                                                   const model::FrameShape& right, AnalysisContext& ctx,
                                                   Findings& findings) {
  const auto* how_expr = python::named_or_positional_arg(call, "how", 1);
  const bool cross = python::string_literal_value(how_expr) == "cross";
  auto keys = merge_keys(call, cross, left, right, ctx, findings);
  if (!keys) return std::nullopt;
  const auto suffixes = read_merge_suffixes(python::named_or_positional_arg(call, "suffixes", 8));
  if (!suffixes) return std::nullopt;
  const auto indicator = read_merge_indicator(python::named_or_positional_arg(call, "indicator", 10));
  if (!indicator) return std::nullopt;
  PandasKeys both;
  both.merged = *keys;
  both.steady = std::move(*keys);
  auto merged = pandas_join_result(both, suffixes, read_join_how(how_expr), left, right, *ctx.schemas);
  if (!merged || indicator->empty()) return merged;
  // pandas refuses an indicator column whose name the result already has.
  if (model::has_column(*merged, *indicator)) return std::nullopt;
  auto columns = model::frame_columns(*merged, *ctx.schemas);
  columns.push_back({std::nullopt, std::string(*indicator)});
  return model::inferred_frame(std::move(columns));
}

std::optional<model::FrameShape> eval_pandas_join(const python::Call& call, const model::FrameShape& left,
                                                  const model::FrameShape& right, AnalysisContext& ctx,
                                                  Findings& findings) {
  PandasKeys keys;
  const auto* on = python::named_or_positional_arg(call, "on", 1);
  const auto* how_expr = python::named_or_positional_arg(call, "how", 2);
  if (!not_given(on)) {
    if (python::string_literal_value(how_expr) == "cross") return std::nullopt;
    const auto names = read_labels(*on);
    if (!names) return std::nullopt;
    check_named_keys(*names, left, nullptr, ctx, findings);
    for (const auto& key : *names) keys.steady.emplace(key.name);
  }
  const JoinHow how = how_expr == nullptr ? JoinHow::Left : read_join_how(how_expr);
  const auto lsuffix = read_join_suffix(python::named_or_positional_arg(call, "lsuffix", 3));
  const auto rsuffix = read_join_suffix(python::named_or_positional_arg(call, "rsuffix", 4));
  std::optional<Suffixes> suffixes;
  if (lsuffix && rsuffix) suffixes = Suffixes{*lsuffix, *rsuffix};
  return pandas_join_result(keys, suffixes, how, left, right, *ctx.schemas);
}

}  // namespace marvolt::engine
