#include "analyser/engine/column_args.h"

#include <utility>

namespace marvolt::engine {

void set_column_type(std::vector<model::FrameColumn>& columns, std::string_view name,
                     std::optional<model::ColumnType> column_type) {
  for (auto& column : columns) {
    if (column.name != name) continue;
    column.column_type = std::move(column_type);
    return;
  }
  columns.push_back(model::FrameColumn{std::move(column_type), std::string(name)});
}

// TODO(enums): the enum vocabulary check replaces this body; until then assigned values are not
// checked against enum columns.
void check_enum_value_expr(std::string_view /*column*/, std::span<const std::string> /*vocabulary*/,
                           const python::Expr& /*value*/, std::string_view /*text*/,
                           const python::LineIndex& /*index*/, std::vector<Diagnostic>& /*diagnostics*/) {}

}  // namespace marvolt::engine
