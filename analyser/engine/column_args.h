// Column-method arguments: the columns named by the arguments of column methods, the enum value
// checks of the values they assign, and the column lists of the frames they produce.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::engine {

// Sets the type of the column `name`: the first column of that exact name gets `column_type` in
// place (keeping its position); without one, a column of that name and type is appended.
void set_column_type(std::vector<model::FrameColumn>& columns, std::string_view name,
                     std::optional<model::ColumnType> column_type);

// Checks a value assigned to the enum column `column` against its `vocabulary`, reporting D0084
// for a value outside it.
void check_enum_value_expr(std::string_view column, std::span<const std::string> vocabulary,
                           const python::Expr& value, Findings& findings);

}  // namespace marvolt::engine
