#include "analyser/engine/frames/projection.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "analyser/engine/call_names.h"
#include "analyser/engine/columns/sql_strings.h"
#include "analyser/engine/columns/typing.h"
#include "analyser/engine/frames/column_method_args.h"
#include "analyser/engine/frames/column_setters.h"
#include "analyser/model/spark_types.h"
#include "platform/python/ast_readers.h"
#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace marvolt::engine {
namespace {

void append(std::vector<model::FrameColumn>& columns, std::vector<model::FrameColumn> more) {
  columns.insert(columns.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The columns a wildcard select item stands for: col('*') is the receiver's columns, as '*' is;
// any other (df['*'], which may name another frame than the receiver, or the fields of a struct
// or an alias by 'x.*') stands for columns not listed here.
std::optional<std::vector<model::FrameColumn>> wildcard_columns(const python::Expr& arg,
                                                                const model::FrameShape& receiver,
                                                                const model::SchemaTable& schemas) {
  const auto* col = plain_call_of(arg, "col");
  if (col != nullptr && first_string_argument(*col) == "*") return model::frame_columns(receiver, schemas);
  return std::nullopt;
}

// The columns one select argument yields; empty when the argument names none that is known.
std::optional<std::vector<model::FrameColumn>> selected_columns(const python::Expr& arg,
                                                                const model::FrameShape& receiver,
                                                                const AnalysisContext& ctx,
                                                                const model::SchemaTable& schemas) {
  const auto literal = python::string_literal_value(arg);
  if (literal == "*") return model::frame_columns(receiver, schemas);
  if (auto pair = posexplode_columns(arg, receiver, schemas, ctx)) {
    return std::vector<model::FrameColumn>(std::make_move_iterator(pair->begin()), std::make_move_iterator(pair->end()));
  }
  if (auto pair = explode_map_alias_columns(arg, receiver, schemas, ctx)) {
    return std::vector<model::FrameColumn>(std::make_move_iterator(pair->begin()), std::make_move_iterator(pair->end()));
  }
  const auto name = output_column_name(arg, &ctx);
  if (!name) return std::nullopt;
  if (is_wildcard_column(*name)) return wildcard_columns(arg, receiver, schemas);
  auto column_type = literal ? model::lookup_column_path(receiver, *literal, schemas)
                             : infer_column_expr_type(arg, receiver, ctx);
  return std::vector<model::FrameColumn>{model::FrameColumn{std::move(column_type), std::string(*name)}};
}

std::optional<model::FrameShape> eval_select(const model::FrameShape& receiver, python::ExprList args,
                                             const AnalysisContext& ctx, const model::SchemaTable& schemas) {
  std::vector<model::FrameColumn> columns;
  for (const auto* arg : args) {
    // An argument whose columns are unknown (F.col('a'), a list, *names) makes the whole frame
    // unknown: a frame that silently lacks those columns would report them missing later.
    auto more = selected_columns(*arg, receiver, ctx, schemas);
    if (!more) return std::nullopt;
    append(columns, std::move(*more));
  }
  return model::inferred_frame(std::move(columns));
}

std::optional<model::FrameShape> eval_with_column(const model::FrameShape& receiver, python::ExprList args,
                                                  const AnalysisContext& ctx, const model::SchemaTable& schemas) {
  const auto name = args.empty() ? std::nullopt : python::string_literal_value(*args[0]);
  if (!name) return std::nullopt;
  auto column_type = args.size() > 1 ? infer_column_expr_type(*args[1], receiver, ctx) : std::nullopt;
  auto columns = model::frame_columns(receiver, schemas);
  set_column_type(columns, *name, std::move(column_type));
  return model::inferred_frame(std::move(columns));
}

std::optional<model::FrameShape> eval_with_column_renamed(const model::FrameShape& receiver, python::ExprList args,
                                                          const model::SchemaTable& schemas) {
  if (args.size() < 2) return std::nullopt;
  const auto old_name = python::string_literal_value(*args[0]);
  const auto new_name = python::string_literal_value(*args[1]);
  if (!old_name || !new_name) return std::nullopt;
  return model::inferred_frame(rename_field(model::frame_columns(receiver, schemas), *old_name, *new_name));
}

bool is_starred(const python::Expr* expr) { return expr->kind == python::ExprKind::Starred; }

// drop(X.c) drops the column X.c is, as Spark does, not every column named c: where a join on a
// condition left c twice, the occurrences marked as X's go. A name held once goes whatever its
// mark (X may hold that very column under another name, as a frame bound after the join does).
// Of several occurrences none of which is X's, only the last one whose side is unknown goes: one
// column at most, and never one known to come from another side.
void drop_through_frame(std::vector<model::FrameColumn>& columns, const FrameColumnReference& reference) {
  const auto named = [&](const model::FrameColumn& column) { return column.name == reference.column; };
  const auto from_frame = [&](const model::FrameColumn& column) {
    return named(column) && column.origin == model::column_origin(reference.frame);
  };
  if (std::any_of(columns.begin(), columns.end(), from_frame)) {
    std::erase_if(columns, from_frame);
    return;
  }
  if (std::count_if(columns.begin(), columns.end(), named) == 1) {
    std::erase_if(columns, named);
    return;
  }
  const auto of_unknown_side = [&](const model::FrameColumn& column) {
    return named(column) && column.origin == model::NO_ORIGIN;
  };
  const auto last = std::find_if(columns.rbegin(), columns.rend(), of_unknown_side);
  if (last != columns.rend()) columns.erase(std::next(last).base());
}

std::optional<model::FrameShape> eval_drop(const model::FrameShape& receiver, python::ExprList args,
                                           const AnalysisContext& ctx, const model::SchemaTable& schemas) {
  // drop(*names) removes columns that cannot be known here.
  if (std::any_of(args.begin(), args.end(), is_starred)) return std::nullopt;
  auto columns = model::frame_columns(receiver, schemas);
  for (const auto* arg : args) {
    if (const auto reference = frame_column_reference(*arg, ctx)) {
      drop_through_frame(columns, *reference);
    } else if (const auto name = simple_column_name(*arg, ctx)) {
      // A name (a string, col('c')) drops every column so named.
      std::erase_if(columns, [&](const model::FrameColumn& column) { return column.name == *name; });
    }
  }
  return model::inferred_frame(std::move(columns));
}

model::FrameShape eval_grouping(const model::FrameShape& receiver, python::ExprList args, const AnalysisContext& ctx,
                                bool pandas) {
  std::vector<std::string> keys;
  for (const auto* arg : args) {
    if (const auto name = simple_column_name(*arg, ctx)) {
      keys.emplace_back(*name);
    } else if (const auto list = string_list_arg(*arg)) {
      for (const auto& [value, range] : *list) keys.emplace_back(value);
    }
  }
  return model::FrameShape{model::Grouped{std::move(keys), receiver, false, pandas}};
}

bool is_alphanumeric(char32_t c) { return unicode::is_alphabetic(c) || unicode::is_numeric(c); }

// True when every character of `text` is alphanumeric or one of `extra`.
bool is_word_text(std::string_view text, std::string_view extra) {
  for (size_t offset = 0; offset < text.size();) {
    const auto decoded = unicode::decode_utf8(text, offset);
    offset += decoded.length;
    if (decoded.valid && is_alphanumeric(decoded.value)) continue;
    if (decoded.length == 1 && extra.find(text[offset - 1]) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

// t.a names the column a of the table t.
std::string_view last_path_segment(std::string_view path) {
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

// The type of CAST(column AS type): the target when Spark's type text is known, Nullable when the
// cast column is (as for the cast method).
std::optional<model::ColumnType> select_expr_cast_type(const SelectExprCast& cast, const model::FrameShape& receiver,
                                                       const model::SchemaTable& schemas) {
  auto target = model::parse_cast_target(cast.type);
  if (!target) return std::nullopt;
  if (!is_word_text(cast.column, "_")) return target;
  const auto source = model::lookup_column_path(receiver, cast.column, schemas);
  if (!source || !model::is<model::Nullable>(*source)) return target;
  return model::ColumnType{model::Nullable{std::move(*target)}};
}

// One selectExpr item other than "*", trimmed: a top-level alias names it (type unknown); else a
// cast of a column is named after the column, as Spark names it; else a name or a t.a path names
// it, a plain name keeping its column's type; else the item's text names it (type unknown).
model::FrameColumn select_expr_column(std::string_view item, const model::FrameShape& receiver,
                                      const model::SchemaTable& schemas) {
  if (const auto alias = select_expr_alias(item)) return model::FrameColumn{std::nullopt, std::string(*alias)};
  if (const auto cast = select_expr_cast(item); cast && is_word_text(cast->column, "_.")) {
    auto column_type = select_expr_cast_type(*cast, receiver, schemas);
    return model::FrameColumn{std::move(column_type), std::string(last_path_segment(cast->column))};
  }
  if (!is_word_text(item, "_.")) return model::FrameColumn{std::nullopt, std::string(item)};
  std::optional<model::ColumnType> column_type;
  if (!item.empty() && is_word_text(item, "_")) column_type = model::lookup_column_path(receiver, item, schemas);
  return model::FrameColumn{std::move(column_type), std::string(last_path_segment(item))};
}

}  // namespace

std::optional<model::FrameShape> eval_projection(std::string_view method, const model::FrameShape& receiver,
                                                 python::ExprList args, const AnalysisContext& ctx,
                                                 const model::SchemaTable& schemas, bool pandas) {
  if (method == "select") return eval_select(receiver, args, ctx, schemas);
  if (method == "withColumn") return eval_with_column(receiver, args, ctx, schemas);
  if (method == "withColumnRenamed") return eval_with_column_renamed(receiver, args, schemas);
  if (method == "drop") return eval_drop(receiver, args, ctx, schemas);
  if (method == "where" || method == "filter" || method == "dropDuplicates" || method == "drop_duplicates") {
    return receiver;
  }
  if (method == "dropna") return drop_column_nullability(receiver, schemas);
  if (method == "groupBy" || method == "groupby" || method == "cube" || method == "rollup") {
    return eval_grouping(receiver, args, ctx, pandas);
  }
  return std::nullopt;
}

std::optional<model::FrameShape> eval_select_expr(python::ExprList args, const model::FrameShape& receiver,
                                                  const model::SchemaTable& schemas) {
  std::vector<std::string_view> strings;
  for (const auto* arg : args) {
    const auto value = python::string_literal_value(*arg);
    if (!value) return std::nullopt;
    strings.push_back(*value);
  }
  std::vector<model::FrameColumn> columns;
  for (const auto string : strings) {
    const auto trimmed = unicode::trim_white_space(string);
    if (trimmed == "*") {
      append(columns, model::frame_columns(receiver, schemas));
      continue;
    }
    // `event.*` stands for the fields of a struct (or the columns of an aliased frame), which are
    // not listed here; a frame without them would be wrong.
    if (is_wildcard_column(trimmed)) return std::nullopt;
    columns.push_back(select_expr_column(trimmed, receiver, schemas));
  }
  return model::inferred_frame(std::move(columns));
}

model::FrameShape drop_column_nullability(const model::FrameShape& frame, const model::SchemaTable& schemas) {
  auto columns = model::frame_columns(frame, schemas);
  for (auto& column : columns) {
    if (!column.column_type) continue;
    // Copied out first: the stripped type lives inside the value being replaced.
    model::ColumnType stripped = model::strip_nullable(*column.column_type);
    column.column_type = std::move(stripped);
  }
  return model::inferred_frame(std::move(columns));
}

std::vector<model::FrameColumn> rename_field(std::vector<model::FrameColumn> columns, std::string_view old_name,
                                             std::string_view new_name) {
  for (auto& column : columns) {
    if (column.name == old_name) column.name = std::string(new_name);
  }
  return columns;
}

}  // namespace marvolt::engine
