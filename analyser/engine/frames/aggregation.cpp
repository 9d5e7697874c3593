/*
 * Works out the frame that agg(...) and the grouped shortcuts produce, and runs their column
 * checks on the way. eval_select_like picks the route from the receiver: an ungrouped frame and
 * Spark grouped or pivoted data go to select_like, and pandas grouped data that is not pivoted
 * goes to pandas_agg. pandas_agg classifies its first argument with classify_pandas_agg_arg and
 * handles one name, a dict, or a function object. synthetic_column_name builds
 * "{function}({column})" columns and registers each name in a process-wide pool guarded by a
 * mutex. Pivoted data still runs every check, but its result is empty.
 */
#include "analyser/engine/frames/aggregation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analyser/engine/columns/column_argument.h"
#include "analyser/engine/columns/column_names.h"
#include "analyser/engine/columns/columns.h"
#include "analyser/engine/columns/functions_table.h"
#include "analyser/engine/columns/sql_strings.h"
#include "analyser/engine/columns/strict_operators.h"
#include "analyser/engine/columns/typing.h"
#include "analyser/engine/frames/column_method_args.h"
#include "analyser/engine/frames/support.h"
#include "analyser/model/messages.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

// Holds the exact names pandas accepts as a string aggregation. The views point at static text, so
// an AggSingle built from them outlives the parsed module.
constexpr std::array<std::string_view, 11> PANDAS_AGGREGATIONS = {
    "sum", "min", "max", "std", "var", "mean", "last", "count", "first", "median", "nunique"};

// The table's own text for a known name, so that AggSingle never borrows from the module.
std::optional<std::string_view> known_aggregation(std::string_view name) {
  // A linear scan with exact byte-wise comparison, so "Sum" or "mean " is not a known name.
  const auto found = std::find(PANDAS_AGGREGATIONS.begin(), PANDAS_AGGREGATIONS.end(), name);
  if (found == PANDAS_AGGREGATIONS.end()) return std::nullopt;
  return *found;
}

bool has_named(const std::vector<model::FrameColumn>& columns, std::string_view name) {
  return std::any_of(columns.begin(), columns.end(), [&](const model::FrameColumn& c) { return c.name == name; });
}

bool is_key(const std::vector<std::string>& keys, std::string_view name) {
  return std::find(keys.begin(), keys.end(), name) != keys.end();
}

// The keys, each typed by its path on the source frame.
std::vector<model::FrameColumn> key_columns_by_path(const std::vector<std::string>& keys,
                                                    const model::FrameShape& source,
                                                    const model::SchemaTable& schemas) {
  std::vector<model::FrameColumn> columns;
  // Each key is typed with lookup_column_path on the source, not just a top-level name match. A
  // key the source cannot resolve is still added, carrying whatever type the lookup gives back.
  for (const auto& key : keys) columns.push_back({model::lookup_column_path(source, key, schemas), key});
  return columns;
}

// The keys, each typed like the source column of its name (unknown without one).
std::vector<model::FrameColumn> key_columns_by_name(const std::vector<std::string>& keys,
                                                    const std::vector<model::FrameColumn>& source) {
  std::vector<model::FrameColumn> columns;
  for (const auto& key : keys) {
    const auto* column = model::first_column_named(source, key);
    // A key with no source column of its name is still added, with no type, so the key order
    // matches `keys`.
    columns.push_back({column != nullptr ? column->column_type : std::nullopt, key});
  }
  return columns;
}

// pandas refuses a numeric reduction over a column it cannot add up.
bool aggregated_columns_numeric(const std::vector<model::FrameColumn>& source, const std::vector<std::string>& keys) {
  // Key columns are exempt because they are not reduced. An empty source, or one holding only
  // keys, counts as numeric.
  return std::all_of(source.begin(), source.end(), [&](const model::FrameColumn& column) {
    return is_key(keys, column.name) || is_numeric_or_bool(column.column_type);
  });
}

// The keys, then every other source column typed by `type_of`.
model::FrameShape keys_then_aggregated(
    const std::vector<std::string>& keys, const std::vector<model::FrameColumn>& source,
    const std::function<std::optional<model::ColumnType>(const model::FrameColumn&)>& type_of) {
  // The result holds the keys in key order, then the non-key source columns in source order. A
  // source column whose name is a key is skipped, so it is not duplicated.
  auto columns = key_columns_by_name(keys, source);
  for (const auto& column : source) {
    if (!is_key(keys, column.name)) columns.push_back({type_of(column), column.name});
  }
  return model::inferred_frame(std::move(columns));
}

// Keeps the first column of any name, so an exploded column whose name already exists is dropped,
// as is the second of the pair when both share a name.
void append_new(std::vector<model::FrameColumn>& columns, const std::array<model::FrameColumn, 2>& added) {
  for (const auto& column : added) {
    if (!has_named(columns, column.name)) columns.push_back(column);
  }
}

// Spark grouped data, pivoted data and ungrouped frames: agg reads its arguments as select does.
std::optional<model::FrameShape> select_like(python::ExprList args, const model::FrameShape& source,
                                             const model::Grouped* grouped, AnalysisContext& ctx,
                                             Findings& findings) {
  const auto& schemas = *ctx.schemas;
  // Grouped data starts with its keys and an ungrouped frame starts with no columns, so the result
  // holds only what the arguments select.
  auto columns = grouped != nullptr ? key_columns_by_path(grouped->keys, source, schemas)
                                    : std::vector<model::FrameColumn>{};
  std::vector<ColumnMention> mentions;
  for (const auto* arg : args) {
    // Every argument is checked before the explode cases can skip it. Its mentions are gathered
    // here and checked all at once after the loop.
    check_column_argument(*arg, source, ctx, &mentions, findings);
    // An explode argument adds its two generated columns instead of a single output column, so the
    // output-name step is skipped for it.
    if (const auto exploded = posexplode_columns(*arg, source, schemas, ctx)) {
      append_new(columns, *exploded);
      continue;
    }
    if (const auto exploded = explode_map_alias_columns(*arg, source, schemas, ctx)) {
      append_new(columns, *exploded);
      continue;
    }
    const auto name = output_column_name(*arg, &ctx);
    // An argument with no output name adds no column. A repeated name keeps its first column and
    // type.
    if (!name || has_named(columns, *name)) continue;
    const auto literal = python::string_literal_value(*arg);
    // A string-literal argument is typed through the source path it names, and any other
    // expression is typed by inference against the source.
    columns.push_back({literal ? model::lookup_column_path(source, *literal, schemas)
                               : infer_column_expr_type(*arg, source, ctx),
                       std::string(*name)});
  }
  check_column_exists(mentions, source, ctx, findings);
  // The checks and findings for pivoted data have already run, but pivoted columns depend on the
  // data, so there is no frame.
  if (grouped != nullptr && grouped->pivoted) return std::nullopt;
  return model::inferred_frame(std::move(columns));
}

// {'x': 'sum', ...}: one column per item naming a source column that is not a key.
std::optional<model::FrameShape> pandas_dict_agg(const python::Dict& dict, const model::Grouped& grouped,
                                                 AnalysisContext& ctx, Findings& findings) {
  // An empty dict gives no frame and produces no findings.
  if (dict.entries.empty()) return std::nullopt;
  std::vector<ColumnMention> mentions;
  for (const auto& entry : dict.entries) {
    const auto key = python::string_literal_value(entry.key);
    // If any key is not a string literal, the function returns before any check, so no column is
    // reported for the whole dict.
    if (!key) return std::nullopt;
    mentions.push_back(ColumnMention{*key, std::nullopt, entry.key->range});
  }
  // Existence is checked before the list or tuple bail-out below, so a missing column is reported
  // even when no frame follows.
  check_column_exists(mentions, *grouped.source, ctx, findings);
  // Several functions for one column make a column per function, named by both.
  const auto several = [](const python::DictEntry& entry) {
    return entry.value->as<python::List>() != nullptr || entry.value->as<python::Tuple>() != nullptr;
  };
  // If any value is a list or tuple, the result columns are not modelled, so there is no frame.
  if (std::any_of(dict.entries.begin(), dict.entries.end(), several)) return std::nullopt;
  const auto source = model::frame_columns(*grouped.source, *ctx.schemas);
  auto columns = key_columns_by_name(grouped.keys, source);
  for (const auto& entry : dict.entries) {
    // Dereferencing is safe because the first loop returned unless every key was a string literal.
    const std::string_view name = *python::string_literal_value(entry.key);
    const auto* column = model::first_column_named(source, name);
    // A key column named in the dict and a name missing from the source add nothing here. The
    // missing name was already reported at the check above.
    if (column == nullptr || is_key(grouped.keys, name)) continue;
    // A function that is not a string literal, such as np.sum, keeps the column with no type.
    const auto function = python::string_literal_value(entry.value);
    columns.push_back(
        {function ? aggregated_column_type(pandas_agg_result_type(*function), column->column_type) : std::nullopt,
         std::string(name)});
  }
  return model::inferred_frame(std::move(columns));
}

// Grouped pandas data that is not pivoted.
std::optional<model::FrameShape> pandas_agg(python::ExprList args, const model::Grouped& grouped,
                                            AnalysisContext& ctx, Findings& findings) {
  const auto* first = python::positional_arg(args, 0);
  // agg() with no positional argument gives no frame and produces no findings.
  if (first == nullptr) return std::nullopt;
  const auto classified = classify_pandas_agg_arg(*first);
  if (const auto* single = std::get_if<AggSingle>(&classified)) {
    const AggResultClass result = pandas_agg_result_type(single->name);
    // A name that pandas_agg_result_type does not classify as an aggregation gives no frame.
    if (result == AggResultClass::NotAnAggregation) return std::nullopt;
    const auto source = model::frame_columns(*grouped.source, *ctx.schemas);
    // A reduction with a Double result over any non-key column that is not numeric or bool gives
    // no frame. For example, mean over a string column fails in pandas.
    if (result == AggResultClass::Double && !aggregated_columns_numeric(source, grouped.keys)) return std::nullopt;
    return keys_then_aggregated(grouped.keys, source, [&](const model::FrameColumn& column) {
      return aggregated_column_type(result, column.column_type);
    });
  }
  // AggList and other non-dict arguments that are not a Name or Attribute reach the final return
  // and give no frame.
  if (const auto* dict = first->as<python::Dict>()) return pandas_dict_agg(*dict, grouped, ctx, findings);
  // A function object such as np.sum: its result type is not known, only that it is numeric.
  if (first->as<python::Name>() != nullptr || first->as<python::Attribute>() != nullptr) {
    // A function object is accepted only when every non-key column is numeric, and then every
    // aggregated column has no type.
    const auto source = model::frame_columns(*grouped.source, *ctx.schemas);
    if (!aggregated_columns_numeric(source, grouped.keys)) return std::nullopt;
    return keys_then_aggregated(grouped.keys, source,
                                [](const model::FrameColumn&) { return std::optional<model::ColumnType>{}; });
  }
  return std::nullopt;
}

// The type of a shortcut's column. One Nullable layer is what a nullable column carries; a type
// still Nullable below it is not one the numeric aggregates are known to accept.
std::optional<model::ColumnType> shortcut_column_type(std::string_view method,
                                                      const std::optional<model::ColumnType>& column) {
  // An unknown column type gives an unknown result.
  if (!column) return std::nullopt;
  const auto* nullable = model::as<model::Nullable>(*column);
  const model::ColumnType& bare = nullable != nullptr ? nullable->inner.get() : *column;
  const bool keeps_type = method == "min" || method == "max";
  // For example, sum over Nullable(Nullable(Int)) strips one layer, sees Nullable again and gives
  // no type, while min or max pass Nullable(Int) through to function_return_type.
  if (!keeps_type && model::is<model::Nullable>(bare)) return std::nullopt;
  // The outer Nullable layer is not put back on the result: function_return_type only sees the
  // bare type.
  return function_return_type(method, bare);
}

// `names` is guarded by `mutex`. `notice_written` is atomic so that the full-pool notice is
// written once across threads.
struct SyntheticNamePool {
  std::mutex mutex;
  std::set<std::string, std::less<>> names;  // node-based: a pooled text never moves
  std::atomic<bool> notice_written{false};
};

SyntheticNamePool& synthetic_name_pool() {
  // A function-local static is built once, safely across threads, and lives until the process
  // exits, which keeps every returned view valid.
  static SyntheticNamePool pool;
  return pool;
}

}  // namespace

PandasAggArg classify_pandas_agg_arg(const python::Expr& arg) {
  // A string literal gives AggSingle when its name is known and AggOther otherwise. It is never
  // read as a list.
  if (const auto text = python::string_literal_value(arg)) {
    if (const auto name = known_aggregation(*text)) return AggSingle{*name};
    return AggOther{};
  }
  // Lists and tuples must hold only string literals. string_list_arg gives an empty vector for an
  // empty display, so the empty case is caught here.
  const auto items = string_list_arg(arg);
  if (!items || items->empty()) return AggOther{};
  const bool all_known = std::all_of(items->begin(), items->end(),
                                     [](const StringListItem& item) { return known_aggregation(item.first); });
  return all_known ? PandasAggArg{AggList{}} : PandasAggArg{AggOther{}};
}

std::optional<model::FrameShape> eval_select_like(python::ExprList args, const model::FrameShape& receiver,
                                                  AnalysisContext& ctx, Findings& findings) {
  const auto* grouped = model::as<model::Grouped>(receiver);
  // An ungrouped frame is its own source and has no keys.
  if (grouped == nullptr) return select_like(args, receiver, nullptr, ctx, findings);
  // pandas grouped data that is pivoted falls through to the select route, which checks its
  // arguments and gives no frame.
  if (grouped->pandas && !grouped->pivoted) return pandas_agg(args, *grouped, ctx, findings);
  return select_like(args, *grouped->source, grouped, ctx, findings);
}

std::optional<model::FrameShape> synthetic_column_name(std::string_view method, python::ExprList args,
                                                       const model::FrameShape& grouped_frame, AnalysisContext& ctx,
                                                       Findings& findings) {
  const auto* grouped = model::as<model::Grouped>(grouped_frame);
  // Only Spark grouped data is handled. For anything else, no argument is checked.
  if (grouped == nullptr || grouped->pandas) return std::nullopt;
  const auto& source = *grouped->source;
  const auto& schemas = *ctx.schemas;
  auto columns = key_columns_by_path(grouped->keys, source, schemas);
  // For example, mean('x') gives the column "avg(x)", and it is typed as avg.
  const std::string_view function = method == "mean" ? "avg" : method;
  for (const auto* arg : args) {
    const auto reference = python::string_literal_value(*arg);
    // An argument that is not a string literal adds no column and is not checked.
    if (!reference) continue;
    std::optional<model::ColumnType> type;
    // `*` is no column: nothing to look up, and its aggregate's type is unknown.
    if (!is_wildcard_column(*reference)) {
      const auto verdict = model::frame_column_type(source, *reference, schemas);
      if (!std::holds_alternative<model::NoIssue>(verdict)) {
        report_column_verdict(verdict, arg->range, findings);
        // A column with an issue is reported at the argument and adds no column.
        continue;
      }
      type = shortcut_column_type(function, model::lookup_column_path(source, *reference, schemas));
    }
    std::string name = std::string(function) + "(" + std::string(*reference) + ")";
    // When the pool is full the built string is kept as it is, so the name is the same either way.
    if (const auto pooled = intern_synthetic_name(name)) name = std::string(*pooled);
    // A repeated argument such as sum('x', 'x') adds a single "sum(x)".
    if (has_named(columns, name)) continue;
    columns.push_back({std::move(type), std::move(name)});
  }
  // As for agg, pivoted data has already run its checks but gives no frame.
  if (grouped->pivoted) return std::nullopt;
  return model::inferred_frame(std::move(columns));
}

std::optional<std::string_view> intern_synthetic_name(std::string_view name) {
  auto& pool = synthetic_name_pool();
  const std::lock_guard lock(pool.mutex);
  // A name that is already pooled is returned even when the pool is full, so a full pool only
  // refuses new names.
  if (const auto found = pool.names.find(name); found != pool.names.end()) return *found;
  // The set is node-based, so the element that emplace returns never moves and the view stays
  // valid after later insertions.
  if (pool.names.size() < SYNTHETIC_POOL_CAP) return *pool.names.emplace(name).first;
  // exchange returns the old flag, so only the first refused name writes the notice. Later
  // refusals return empty without writing.
  if (!pool.notice_written.exchange(true)) {
    // Best effort: a closed standard error must not stop the analysis.
    const std::string notice = model::synthetic_pool_full_notice(SYNTHETIC_POOL_CAP) + "\n";
    std::fputs(notice.c_str(), stderr);
  }
  return std::nullopt;
}

}  // namespace marvolt::engine
