/*
 * Readers of a call's keyword arguments, column checks for describe, sampleBy and observe, and
 * result builders for pandas aggregations and grouped counts. The keyword readers all go through
 * find_keyword, via keyword_expr when they need the value, so the first keyword of a name is the
 * only one read. Each column check collects ColumnMention values into one list and hands the whole
 * list to check_column_exists once. reduce_pandas_columns joins pandas_agg_result_type and
 * aggregated_column_type: it classifies the name once and retypes each column from that class.
 */
#include "analyser/engine/frames/support.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "analyser/engine/columns/column_argument.h"
#include "analyser/engine/columns/column_names.h"
#include "analyser/engine/columns/columns.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

// Unwraps find_keyword's match to its value expression; null when no keyword of that name exists.
const python::Expr* keyword_expr(std::span<const python::Keyword> keywords, std::string_view name) {
  const auto* keyword = find_keyword(keywords, name);
  return keyword != nullptr ? keyword->value : nullptr;
}

// A string literal is one column name; anything else names the columns it refers to.
void collect_argument_columns(const python::Expr& arg, const AnalysisContext& ctx,
                              std::vector<ColumnMention>& mentions) {
  // collect_expr_columns does not enter literals, so without this branch a bare "a" would give no
  // mention at all; here it becomes one mention of `a` at the literal's range.
  if (const auto name = python::string_literal_value(arg)) {
    mentions.push_back(ColumnMention{*name, std::nullopt, arg.range});
    return;
  }
  collect_expr_columns(arg, ctx, mentions);
}

}  // namespace

const python::Keyword* find_keyword(std::span<const python::Keyword> keywords, std::string_view name) {
  for (const auto& keyword : keywords) {
    if (keyword.name && keyword.name->text == name) return &keyword;
  }
  return nullptr;
}

const python::Dict* columns_dict_kwarg(std::span<const python::Keyword> keywords) {
  const auto* value = keyword_expr(keywords, "columns");
  // Only a dict display qualifies: as<Dict> gives null for a name, call or any other expression
  // that may hold a dict.
  return value != nullptr ? value->as<python::Dict>() : nullptr;
}

const python::List* columns_list_kwarg(std::span<const python::Keyword> keywords) {
  const auto* value = keyword_expr(keywords, "columns");
  return value != nullptr ? value->as<python::List>() : nullptr;
}

bool drop_kwarg_is_true(std::span<const python::Keyword> keywords) {
  const auto* value = keyword_expr(keywords, "drop");
  // Only the TrueLiteral kind counts, so drop=1 or drop=flag reads as false.
  return value != nullptr && value->kind == python::ExprKind::TrueLiteral;
}

bool is_inplace(std::span<const python::Keyword> keywords) {
  const auto* value = keyword_expr(keywords, "inplace");
  // The test is "not FalseLiteral", so inplace=None, inplace=0 or inplace=flag all count as in
  // place; only an absent keyword or inplace=False gives false.
  return value != nullptr && value->kind != python::ExprKind::FalseLiteral;
}

std::optional<PandasAggArg> find_aggfunc_arg(std::span<const python::Keyword> keywords) {
  const auto* value = keyword_expr(keywords, "aggfunc");
  // Absent aggfunc gives empty, which callers can tell apart from any classification of a value
  // that is present.
  if (value == nullptr) return std::nullopt;
  return classify_pandas_agg_arg(*value);
}

void check_describe_args(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                         Findings& findings) {
  std::vector<ColumnMention> mentions;
  // Every argument's mentions go into the one list, so check_column_exists runs once, after the
  // last argument.
  for (const auto* arg : args) collect_argument_columns(*arg, ctx, mentions);
  check_column_exists(mentions, receiver, ctx, findings);
}

void check_sample_by_column(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                            Findings& findings) {
  // With no positional arguments nothing is collected or checked; arguments after the first are
  // never read.
  if (args.empty()) return;
  std::vector<ColumnMention> mentions;
  collect_argument_columns(*args[0], ctx, mentions);
  check_column_exists(mentions, receiver, ctx, findings);
}

void check_observe_args(python::ExprList args, const model::FrameShape& receiver, AnalysisContext& ctx,
                        Findings& findings) {
  std::vector<ColumnMention> mentions;
  // Starts at index 1 to skip the observation's name; with zero or one argument the loop does
  // nothing and check_column_exists gets an empty list.
  for (size_t i = 1; i < args.size(); ++i) {
    // check_column_argument both appends this argument's mentions and may add its own findings;
    // the existence check waits until all are gathered.
    check_column_argument(*args[i], receiver, ctx, &mentions, findings);
  }
  check_column_exists(mentions, receiver, ctx, findings);
}

AggResultClass pandas_agg_result_type(std::string_view name) {
  struct Row {
    std::string_view name;
    AggResultClass result;
  };
  // Linear search over 11 rows with exact, case-sensitive comparison: "mean" is Double, but "Mean"
  // falls through to NotAnAggregation.
  static constexpr std::array<Row, 11> ROWS = {{
      {"mean", AggResultClass::Double},
      {"median", AggResultClass::Double},
      {"std", AggResultClass::Double},
      {"var", AggResultClass::Double},
      {"count", AggResultClass::Long},
      {"nunique", AggResultClass::Long},
      {"sum", AggResultClass::SameAsInput},
      {"min", AggResultClass::SameAsInput},
      {"max", AggResultClass::SameAsInput},
      {"first", AggResultClass::SameAsInput},
      {"last", AggResultClass::SameAsInput},
  }};
  for (const auto& row : ROWS) {
    if (row.name == name) return row.result;
  }
  return AggResultClass::NotAnAggregation;
}

std::optional<model::ColumnType> aggregated_column_type(AggResultClass result,
                                                        const std::optional<model::ColumnType>& own) {
  switch (result) {
    case AggResultClass::Double:
      return model::ColumnType{model::Double{}};
    case AggResultClass::Long:
      return model::ColumnType{model::Long{}};
    case AggResultClass::SameAsInput:
      return own;
    case AggResultClass::NotAnAggregation:
      return std::nullopt;
  }
  // Reached only for a value outside the four enumerators; it is treated like NotAnAggregation.
  return std::nullopt;
}

bool is_numeric_or_bool(const std::optional<model::ColumnType>& type) {
  if (!type) return false;
  // Nullable layers are removed first, so Nullable(Nullable(Int)) counts as numeric.
  const auto& bare = model::strip_nullable(*type);
  return model::is_numeric(bare) || model::is<model::Bool>(bare);
}

std::optional<model::FrameShape> reduce_pandas_columns(const model::FrameShape& frame, std::string_view name,
                                                       const model::SchemaTable& schemas) {
  const AggResultClass result = pandas_agg_result_type(name);
  if (result == AggResultClass::NotAnAggregation) return std::nullopt;
  auto columns = model::frame_columns(frame, schemas);
  if (columns.empty()) return std::nullopt;
  // Only the Double class demands numeric or Bool columns; Long and SameAsInput accept any type. A
  // frame (a: Int, b: String) gives empty for "mean", but "sum" keeps b as String.
  if (result == AggResultClass::Double &&
      !std::all_of(columns.begin(), columns.end(),
                   [](const model::FrameColumn& column) { return is_numeric_or_bool(column.column_type); })) {
    return std::nullopt;
  }
  // Example: "count" over (a: Nullable(Int), b: String) gives a: Long, b: Long; "max" leaves both
  // types as they were, unknown staying unknown.
  for (auto& column : columns) column.column_type = aggregated_column_type(result, column.column_type);
  return model::inferred_frame(std::move(columns));
}

model::FrameShape group_count_columns(std::span<const std::string> keys, const model::FrameShape& frame,
                                      const model::SchemaTable& schemas) {
  std::vector<model::FrameColumn> columns;
  for (const auto& key : keys) {
    // The count column is appended last; a key of that name would shadow it.
    if (key == "count") continue;
    columns.push_back({model::lookup_column_path(frame, key, schemas), key});
  }
  // Added unconditionally, so even with no keys the frame has exactly this one column.
  columns.push_back({model::ColumnType{model::Long{}}, "count"});
  return model::inferred_frame(std::move(columns));
}

}  // namespace marvolt::engine
