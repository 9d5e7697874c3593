/*
 * Bodies for the projection and column-argument entry points. The evaluators and checks here with
 * empty bodies return no frame and add no diagnostics, and every method name maps to Unlisted.
 * Four builders do work: drop_column_nullability, eval_column_kwargs, eval_rename_columns and
 * drop_listed_columns each read the receiver's columns through model::frame_columns and return
 * them, reshaped, as an Inferred frame; none of them reads the source text, line index or
 * diagnostics it is given.
 */
#include "analyser/engine/projection_seams.h"

#include <algorithm>

#include "analyser/engine/column_args.h"

namespace marvolt::engine {

// TODO(projection): every body below is replaced by the projection topic's own (see the header).

std::optional<model::FrameShape> eval_projection(std::string_view /*method*/, const model::FrameShape& /*receiver*/,
                                                 python::ExprList /*args*/, const AnalysisContext& /*ctx*/,
                                                 const model::SchemaTable& /*schemas*/, bool /*pandas*/) {
  // No method name yields a frame here, so callers always take their "no frame" path.
  return std::nullopt;
}

std::optional<model::FrameShape> eval_select_expr(python::ExprList /*args*/, const model::FrameShape& /*receiver*/,
                                                  const model::SchemaTable& /*schemas*/) {
  return std::nullopt;
}

model::FrameShape drop_column_nullability(const model::FrameShape& frame, const model::SchemaTable& schemas) {
  auto columns = model::frame_columns(frame, schemas);
  for (auto& column : columns) {
    // Unknown types are skipped because there is no type to strip; known ones lose only their
    // outer Nullable layers.
    if (column.column_type) column.column_type = model::strip_nullable(*column.column_type);
  }
  // The result is Inferred whatever kind of frame came in.
  return model::FrameShape{model::Inferred{std::move(columns)}};
}

// Adds no mentions for any expression, so checks fed by it see an empty list.
void collect_expr_columns(const python::Expr& /*expr*/, const AnalysisContext& /*ctx*/,
                          std::vector<ColumnMention>& /*mentions*/) {}

// Every method name maps to Unlisted.
ColumnArgKind method_column_arg_kind(std::string_view /*method*/) { return Unlisted{}; }

// Records no diagnostic for any argument list.
void check_method_column_args(python::ExprList /*args*/, const model::FrameShape& /*receiver*/,
                              const ColumnArgKind& /*kind*/, std::string_view /*method*/, AnalysisContext& /*ctx*/,
                              std::string_view /*text*/, const python::LineIndex& /*index*/,
                              std::vector<Diagnostic>& /*diagnostics*/) {}

// The subset keyword is not read.
void check_subset_kwarg(std::span<const python::Keyword> /*keywords*/, const model::FrameShape& /*receiver*/,
                        AnalysisContext& /*ctx*/, std::string_view /*text*/, const python::LineIndex& /*index*/,
                        std::vector<Diagnostic>& /*diagnostics*/) {}

// Adds no diagnostic whatever the first argument holds.
void check_column_value_dict(const python::Expr* /*first_arg*/, const model::FrameShape& /*receiver*/,
                             AnalysisContext& /*ctx*/, std::string_view /*text*/, const python::LineIndex& /*index*/,
                             std::vector<Diagnostic>& /*diagnostics*/) {}

// Gives empty for any first argument.
std::optional<model::FrameShape> eval_with_columns_dict(const python::Expr* /*first_arg*/,
                                                        const model::FrameShape& /*receiver*/,
                                                        AnalysisContext& /*ctx*/, std::string_view /*text*/,
                                                        const python::LineIndex& /*index*/,
                                                        std::vector<Diagnostic>& /*diagnostics*/) {
  return std::nullopt;
}

// The keyword names are the columns set; their types are not worked out here.
model::FrameShape eval_column_kwargs(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                                     AnalysisContext& ctx, std::string_view /*text*/,
                                     const python::LineIndex& /*index*/, std::vector<Diagnostic>& /*diagnostics*/) {
  // Starts from the receiver's columns, so names not passed as keywords keep their types and
  // order.
  auto columns = model::frame_columns(receiver, *ctx.schemas);
  for (const auto& keyword : keywords) {
    // Keywords with no name are skipped; each named one goes to set_column_type with an unknown
    // type.
    if (keyword.name) set_column_type(columns, keyword.name->text, std::nullopt);
  }
  return model::FrameShape{model::Inferred{std::move(columns)}};
}

model::FrameShape eval_rename_columns(std::span<const python::DictEntry> items, const model::FrameShape& receiver,
                                      AnalysisContext& ctx) {
  // Each column is matched against the original dict, so renames do not chain: {"a": "b", "b":
  // "c"} on columns a, b gives b, c.
  auto columns = model::frame_columns(receiver, *ctx.schemas);
  for (auto& column : columns) {
    for (const auto& item : items) {
      // Entries with no key, or whose key or value is not a string literal, are skipped rather
      // than ending the match.
      const auto* old_name = item.key != nullptr ? item.key->as<python::StringLiteral>() : nullptr;
      const auto* new_name = item.value->as<python::StringLiteral>();
      if (old_name == nullptr || new_name == nullptr || old_name->value != column.name) continue;
      column.name = std::string(new_name->value);
      // The first matching entry wins: {"a": "x", "a": "y"} renames a to x.
      break;
    }
  }
  return model::FrameShape{model::Inferred{std::move(columns)}};
}

// Gives empty for any first argument.
std::optional<model::FrameShape> rename_if_dict(const python::Expr* /*first_arg*/,
                                                const model::FrameShape& /*receiver*/, AnalysisContext& /*ctx*/) {
  return std::nullopt;
}

// The listed names are removed; they are not checked here.
model::FrameShape drop_listed_columns(const python::Expr& columns, const model::FrameShape& receiver,
                                      AnalysisContext& ctx, std::string_view /*text*/,
                                      const python::LineIndex& /*index*/, std::vector<Diagnostic>& /*diagnostics*/) {
  std::vector<std::string_view> names;
  // A single string literal names one column; a variable or any other expression gives no names,
  // so nothing is removed.
  if (const auto* literal = columns.as<python::StringLiteral>()) names.push_back(literal->value);
  if (const auto* list = columns.as<python::List>()) {
    for (const auto* element : list->elements) {
      // Non-literal list elements are ignored; ["a", name] removes only a.
      if (const auto* literal = element->as<python::StringLiteral>()) names.push_back(literal->value);
    }
  }
  std::vector<model::FrameColumn> kept;
  for (auto& column : model::frame_columns(receiver, *ctx.schemas)) {
    // Every column with a listed name goes, duplicates included: columns a, b, a with ["a"] leave
    // only b, order kept.
    if (std::find(names.begin(), names.end(), column.name) == names.end()) kept.push_back(std::move(column));
  }
  return model::FrameShape{model::Inferred{std::move(kept)}};
}

// Gives empty for any call.
std::optional<model::FrameShape> eval_unpivot(const python::Call& /*call*/, const model::FrameShape& /*receiver*/,
                                              AnalysisContext& /*ctx*/, std::string_view /*text*/,
                                              const python::LineIndex& /*index*/,
                                              std::vector<Diagnostic>& /*diagnostics*/) {
  return std::nullopt;
}

// Adds no diagnostic for any argument.
void check_enum_value_arg(python::ExprList /*args*/, const model::FrameShape& /*receiver*/,
                          const AnalysisContext& /*ctx*/, std::string_view /*text*/,
                          const python::LineIndex& /*index*/, std::vector<Diagnostic>& /*diagnostics*/) {}

// Adds no diagnostic for any dict.
void check_enum_values_in_dict(const python::Expr* /*first_arg*/, const model::FrameShape& /*receiver*/,
                               const AnalysisContext& /*ctx*/, std::string_view /*text*/,
                               const python::LineIndex& /*index*/, std::vector<Diagnostic>& /*diagnostics*/) {}

// Adds no diagnostic for any keyword.
void check_enum_values_in_kwargs(std::span<const python::Keyword> /*keywords*/,
                                 const model::FrameShape& /*receiver*/, const AnalysisContext& /*ctx*/,
                                 std::string_view /*text*/, const python::LineIndex& /*index*/,
                                 std::vector<Diagnostic>& /*diagnostics*/) {}

}  // namespace marvolt::engine
