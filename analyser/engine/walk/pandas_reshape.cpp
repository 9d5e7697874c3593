/*
 * Works out the frame that pandas reshaping methods give (melt, pivot_table, stack and unstack,
 * reset_index, set_index) and the frame of a window aggregation such as
 * `df.rolling(3).agg('sum')`. eval_pandas_reshape picks the helper by method name. Each helper
 * reports the column names it can read that the receiver lacks, then gives a frame, or nothing
 * when the result's columns cannot be named from the arguments. pandas_reshape_in_place covers
 * inplace=True calls of reset_index and set_index. It shares reset_index_columns, set_index_keys
 * and without_keys with the ordinary path, so both paths describe the same frame, while the
 * ordinary path gives nothing when inplace is set.
 */
#include "analyser/engine/walk/pandas_reshape.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "analyser/engine/columns/columns.h"
#include "analyser/engine/frame_source.h"
#include "analyser/engine/frames/aggregation.h"
#include "analyser/engine/frames/column_method_args.h"
#include "analyser/engine/frames/column_setters.h"
#include "analyser/engine/frames/support.h"
#include "analyser/engine/walk/eval.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

using Keywords = std::span<const python::Keyword>;

// A string literal (one name) or a list or tuple display of string literals; empty otherwise.
std::optional<std::vector<StringListItem>> name_argument(const python::Expr* expr) {
  // A null expression (the keyword is absent) gives nothing, so a caller that needs the argument
  // then gives no frame.
  if (expr == nullptr) return std::nullopt;
  if (const auto name = python::string_literal_value(*expr)) {
    // A single string becomes a one-item list that keeps the literal's range, so a finding points
    // at the literal itself.
    return std::vector<StringListItem>{{*name, expr->range}};
  }
  return string_list_arg(*expr);
}

void append_mentions(const std::vector<StringListItem>& names, std::vector<ColumnMention>& mentions) {
  for (const auto& [name, range] : names) mentions.push_back(ColumnMention{name, std::nullopt, range});
}

void check_names(const std::vector<StringListItem>& names, const model::FrameShape& receiver, AnalysisContext& ctx,
                 Findings& findings) {
  std::vector<ColumnMention> mentions;
  append_mentions(names, mentions);
  check_column_exists(mentions, receiver, ctx, findings);
}

// A column-name keyword: its string literal, `fallback` when absent; empty for any other value.
std::optional<std::string_view> name_keyword(Keywords keywords, std::string_view keyword, std::string_view fallback) {
  const auto* value = python::keyword_value(keywords, keyword);
  // Absent gives the fallback, but a present value that is no string literal (such as
  // `var_name=v`) gives nothing, and the caller then gives no frame.
  if (value == nullptr) return fallback;
  return python::string_literal_value(*value);
}

// A boolean flag: its literal value, `fallback` when absent; empty for any other value.
std::optional<bool> flag_keyword(Keywords keywords, std::string_view keyword, bool fallback) {
  const auto* value = python::keyword_value(keywords, keyword);
  if (value == nullptr) return fallback;
  // Only the literals True and False count; any other value, `1` included, gives nothing.
  if (value->kind == python::ExprKind::TrueLiteral) return true;
  if (value->kind == python::ExprKind::FalseLiteral) return false;
  return std::nullopt;
}

std::optional<model::FrameShape> melt(Keywords keywords, const model::FrameShape& receiver, AnalysisContext& ctx,
                                      Findings& findings) {
  const auto ids = name_argument(python::keyword_value(keywords, "id_vars"));
  const auto values = name_argument(python::keyword_value(keywords, "value_vars"));
  const auto var_name = name_keyword(keywords, "var_name", "variable");
  const auto value_name = name_keyword(keywords, "value_name", "value");
  // Both id_vars and value_vars must be given as name arguments, so a melt without value_vars
  // gives no frame.
  if (!ids || !values || !var_name || !value_name) return std::nullopt;
  std::vector<ColumnMention> mentions;
  append_mentions(*ids, mentions);
  append_mentions(*values, mentions);
  // Names are checked before the result is built, so a name the receiver lacks is reported even
  // though it then drops out of the columns.
  check_column_exists(mentions, receiver, ctx, findings);

  const auto source = model::frame_columns(receiver, *ctx.schemas);
  std::vector<model::FrameColumn> columns;
  for (const auto& [name, range] : *ids) {
    // Example: id_vars='k', value_vars=['x','y'] gives the columns k, variable (String) and value;
    // an id the receiver lacks adds no column.
    if (const auto* column = model::first_column_named(source, name)) columns.push_back(*column);
  }
  columns.push_back({model::ColumnType{model::String{}}, std::string(*var_name)});
  std::vector<std::optional<model::ColumnType>> value_types;
  for (const auto& [name, range] : *values) {
    if (const auto* column = model::first_column_named(source, name)) value_types.push_back(column->column_type);
  }
  // The value column's type comes only from value columns the receiver has, merged by
  // common_type_nullable.
  columns.push_back({common_type_nullable(value_types), std::string(*value_name)});
  return model::inferred_frame(std::move(columns));
}

std::optional<model::FrameShape> pivot_table(Keywords keywords, const model::FrameShape& receiver,
                                             AnalysisContext& ctx, Findings& findings) {
  std::vector<ColumnMention> mentions;
  std::vector<std::string_view> value_names;
  bool columns_given = false;
  // A keyword that is absent or is no name argument is skipped without giving up: its names are
  // simply neither checked nor used.
  for (const std::string_view keyword : {"index", "columns", "values"}) {
    const auto* value = python::keyword_value(keywords, keyword);
    if (value == nullptr) continue;
    const auto names = name_argument(value);
    if (!names) continue;
    append_mentions(*names, mentions);
    // An empty list for columns= counts as not given.
    if (keyword == "columns") columns_given = !names->empty();
    if (keyword == "values") {
      for (const auto& [name, range] : *names) value_names.push_back(name);
    }
  }
  check_column_exists(mentions, receiver, ctx, findings);
  // One value under several columns gives a column per pair, named by both.
  if (columns_given && value_names.size() >= 2) return std::nullopt;
  // With no aggfunc the values are typed as by a mean; a list or dict aggfunc gives no frame.
  std::string_view aggregation = "mean";
  if (const auto aggfunc = find_aggfunc_arg(keywords)) {
    const auto* single = std::get_if<AggSingle>(&*aggfunc);
    if (single == nullptr) return std::nullopt;
    aggregation = single->name;
  }
  // Example: index='k', values=['x'], aggfunc='sum' gives one column x, typed as a sum of x. The
  // index keys are not columns of the result.
  return pivot_table_values(receiver, value_names, ctx, aggregation);
}

std::optional<model::FrameShape> stack(Keywords keywords, const model::FrameShape& receiver, AnalysisContext& ctx,
                                       Findings& findings) {
  // The level names are checked as column names, but stack and unstack never give a frame.
  if (const auto levels = name_argument(python::keyword_value(keywords, "level"))) {
    check_names(*levels, receiver, ctx, findings);
  }
  return std::nullopt;
}

// reset_index's frame as pandas gives it back (not in place): the receiver's columns for
// drop=True; otherwise the index becomes columns named by levels the frame cannot describe.
std::optional<model::FrameShape> reset_index_columns(Keywords keywords, const model::FrameShape& receiver,
                                                     const model::SchemaTable& schemas) {
  // Without drop=True the index becomes columns whose names the frame cannot describe, so there is
  // no frame.
  if (!drop_kwarg_is_true(keywords)) return std::nullopt;
  return model::inferred_frame(model::frame_columns(receiver, schemas));
}

std::optional<model::FrameShape> reset_index(Keywords keywords, const model::FrameShape& receiver,
                                             const AnalysisContext& ctx) {
  // In place, pandas gives None as the value; the changed frame comes from pandas_reshape_in_place
  // instead.
  if (is_inplace(keywords)) return std::nullopt;
  return reset_index_columns(keywords, receiver, *ctx.schemas);
}

// The keys of a set_index whose result the frame can describe: drop and append as boolean
// literals (or absent) with drop true and append false, the keys a name argument first.
std::optional<std::vector<StringListItem>> set_index_keys(const python::Call& call, const model::FrameShape& receiver) {
  // A grouped receiver gives no keys.
  if (model::is<model::Grouped>(receiver)) return std::nullopt;
  const auto drop = flag_keyword(call.keywords, "drop", true);
  if (!drop) return std::nullopt;
  const auto append = flag_keyword(call.keywords, "append", false);
  if (!append) return std::nullopt;
  // Kept keys or an appended index level leave columns the frame cannot describe.
  if (!*drop || *append) return std::nullopt;
  // Keys come from the first positional argument only; keys given by keyword or as a variable give
  // nothing.
  return name_argument(python::positional_arg(call.args, 0));
}

model::FrameShape without_keys(const std::vector<StringListItem>& keys, const model::FrameShape& receiver,
                               const model::SchemaTable& schemas) {
  std::vector<model::FrameColumn> columns;
  for (auto& column : model::frame_columns(receiver, schemas)) {
    // Every column that matches any key is dropped, duplicates included; a key the frame lacks
    // drops nothing.
    const bool is_key = std::any_of(keys.begin(), keys.end(),
                                    [&](const StringListItem& key) { return key.first == column.name; });
    if (!is_key) columns.push_back(std::move(column));
  }
  return model::inferred_frame(std::move(columns));
}

std::optional<model::FrameShape> set_index(const python::Call& call, const model::FrameShape& receiver,
                                           AnalysisContext& ctx, Findings& findings) {
  const auto keys = set_index_keys(call, receiver);
  if (!keys) return std::nullopt;
  // The keys are checked before the inplace test, so an in-place call also reports keys the
  // receiver lacks.
  check_names(*keys, receiver, ctx, findings);
  if (is_inplace(call.keywords)) return std::nullopt;
  return without_keys(*keys, receiver, *ctx.schemas);
}

bool is_rolling_aggregation(std::string_view name) {
  // Aggregation names the rolling path accepts; any other name makes eval_window_aggregation
  // decline.
  static constexpr std::array<std::string_view, 8> NAMES = {"sum", "std",  "var",   "min",
                                                            "max", "mean", "count", "median"};
  return std::find(NAMES.begin(), NAMES.end(), name) != NAMES.end();
}

bool is_window_period(const python::Expr* expr) {
  if (expr == nullptr) return false;
  // The period must be a literal, such as 3, 2.5 or '1D'; a variable or an absent period declines.
  return expr->kind == python::ExprKind::IntLiteral || expr->kind == python::ExprKind::FloatLiteral ||
         expr->kind == python::ExprKind::StringLiteral;
}

}  // namespace

std::optional<Handled> eval_window_aggregation(const MethodCallView& view, AnalysisContext& ctx, Findings& findings) {
  // Matches `X.rolling(p).agg(f)` or `X.resample(p).agg(f)`, where the agg call's receiver is
  // itself the window call.
  if (view.method != "agg") return std::nullopt;
  const auto* inner = view.callee.value->as<python::Call>();
  const auto* window = inner != nullptr ? inner->func->as<python::Attribute>() : nullptr;
  if (window == nullptr) return std::nullopt;
  const std::string_view kind = window->attr.text;
  if (kind != "rolling" && kind != "resample") return std::nullopt;
  if (!is_window_period(python::positional_arg(inner->args, 0))) return std::nullopt;
  const auto* arg = python::positional_arg(view.call.args, 0);
  if (arg == nullptr) return std::nullopt;
  const auto classified = classify_pandas_agg_arg(*arg);
  const auto* single = std::get_if<AggSingle>(&classified);
  // Only a single aggregation name is read; lists and dicts decline.
  if (single == nullptr) return std::nullopt;
  if (kind == "rolling" && !is_rolling_aggregation(single->name)) return std::nullopt;
  // A resample with on= declines.
  if (kind == "resample" && find_keyword(inner->keywords, "on") != nullptr) return std::nullopt;
  const python::Expr& frame_expr = *window->value;
  // The dialect is checked before the receiver is evaluated, so any other dialect declines without
  // evaluating it.
  if (classify_frame_source(frame_expr, ctx).dialect != model::FrameDialect::Pandas) return std::nullopt;

  const auto frame = eval_expr(frame_expr, ctx, findings);
  // Once the shape matches and the source is pandas, the call is claimed even when the receiver
  // evaluates to no frame.
  if (!frame) return Handled{};
  // The rolling result ignores the named aggregation: 'sum', 'max' and the others all give the
  // mean's reduction.
  if (kind == "rolling") return Handled{rolling_agg_result(*frame, *ctx.schemas)};
  // Example: `df.resample('1D').agg('sum')` reduces every column of df as 'sum' does.
  return Handled{reduce_pandas_columns(*frame, single->name, *ctx.schemas)};
}

std::optional<model::FrameShape> rolling_agg_result(const model::FrameShape& frame, const model::SchemaTable& schemas) {
  // The mean's reduction is exactly this: every column numeric or Bool, every result Double.
  return reduce_pandas_columns(frame, "mean", schemas);
}

std::optional<model::FrameShape> pivot_table_values(const model::FrameShape& receiver,
                                                    std::span<const std::string_view> value_names,
                                                    const AnalysisContext& ctx, std::string_view aggregation) {
  // A frame is described only when values= names columns.
  if (value_names.empty()) return std::nullopt;
  const AggResultClass result = pandas_agg_result_type(aggregation);
  // An aggregation name that pandas_agg_result_type does not know gives no frame.
  if (result == AggResultClass::NotAnAggregation) return std::nullopt;
  const auto source = model::frame_columns(receiver, *ctx.schemas);
  std::vector<model::FrameColumn> columns;
  for (const auto name : value_names) {
    const auto* column = model::first_column_named(source, name);
    // One value name that the receiver lacks gives no frame at all; pivot_table has already
    // reported it.
    if (column == nullptr) return std::nullopt;
    columns.push_back({aggregated_column_type(result, column->column_type), column->name});
  }
  return model::inferred_frame(std::move(columns));
}

std::optional<model::FrameShape> eval_pandas_reshape(const MethodCallView& view, const model::FrameShape& receiver,
                                                     AnalysisContext& ctx, Findings& findings) {
  const Keywords keywords = view.call.keywords;
  // Any other method gives nothing here.
  if (view.method == "melt") return melt(keywords, receiver, ctx, findings);
  if (view.method == "pivot_table") return pivot_table(keywords, receiver, ctx, findings);
  if (view.method == "stack" || view.method == "unstack") return stack(keywords, receiver, ctx, findings);
  if (view.method == "reset_index") return reset_index(keywords, receiver, ctx);
  if (view.method == "set_index") return set_index(view.call, receiver, ctx, findings);
  return std::nullopt;
}

std::optional<model::FrameShape> pandas_reshape_in_place(const MethodCallView& view,
                                                         const model::FrameShape& receiver,
                                                         const model::SchemaTable& schemas) {
  // reset_index in place gives the receiver's columns only for drop=True. Otherwise it gives
  // nothing, which in_place_frame passes on and apply_inplace_keyword turns into an unknown value.
  if (view.method == "reset_index") return reset_index_columns(view.call.keywords, receiver, schemas);
  if (view.method != "set_index") return std::nullopt;
  // Unlike set_index, this path has no inplace test and reports no names, because it is reached
  // only for inplace=True calls.
  const auto keys = set_index_keys(view.call, receiver);
  if (!keys) return std::nullopt;
  return without_keys(*keys, receiver, schemas);
}

}  // namespace marvolt::engine
