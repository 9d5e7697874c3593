#include "analyser/navigation/column_detail.h"

#include <variant>

#include "analyser/model/types.h"

namespace marvolt::navigation {

std::string column_detail(const model::SchemaColumn& column, const model::SchemaTable& schemas) {
  const auto resolution = model::resolve_column_type(column, schemas);
  if (const auto* resolved = std::get_if<model::Resolved>(&resolution)) {
    return model::column_type_label(resolved->column_type);
  }
  if (const auto* nested = std::get_if<model::NestedSchema>(&resolution)) {
    return std::string(model::schema_name(*nested->schema)) + " (nested)";
  }
  if (const auto* unresolved = std::get_if<model::UnresolvedName>(&resolution)) {
    return std::string(unresolved->name) + " (unresolved)";
  }
  return "(unresolved)";
}

}  // namespace marvolt::navigation
