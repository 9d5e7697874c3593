/*
 * Turns a column's annotation into the short text shown beside it. column_type_name picks the name
 * and note by which alternative resolve_column_type returned, and column_detail joins the two into
 * one string.
 */
#include "analyser/navigation/column_detail.h"

#include <variant>

#include "analyser/model/types.h"

namespace marvolt::navigation {

std::optional<ColumnTypeName> column_type_name(const model::SchemaColumn& column, const model::SchemaTable& schemas) {
  const auto resolution = model::resolve_column_type(column, schemas);
  if (const auto* resolved = std::get_if<model::Resolved>(&resolution)) {
    return ColumnTypeName{model::column_type_label(resolved->column_type), ""};
  }
  if (const auto* nested = std::get_if<model::NestedSchema>(&resolution)) {
    return ColumnTypeName{std::string(model::schema_name(*nested->schema)), " (nested)"};
  }
  if (const auto* unresolved = std::get_if<model::UnresolvedName>(&resolution)) {
    return ColumnTypeName{std::string(unresolved->name), " (unresolved)"};
  }
  // Any other resolution outcome gives nothing, so the caller decides how it is shown.
  return std::nullopt;
}

std::string column_detail(const model::SchemaColumn& column, const model::SchemaTable& schemas) {
  const auto type = column_type_name(column, schemas);
  // The note is appended straight after the name with no separator; for example, a nested schema
  // Address gives "Address (nested)".
  return type ? type->name + std::string(type->note) : "(unresolved)";
}

}  // namespace marvolt::navigation
