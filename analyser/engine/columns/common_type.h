// The common type of several column types, as the branches of a conditional expression or the
// value columns of an unpivot combine: a topic of its own because typing and the projection
// helpers both fold types this way.
#pragma once

#include <optional>
#include <span>

#include "analyser/model/types.h"

namespace marvolt::engine {

// Folds `types` left to right, skipping unknown entries and stripping Nullable from each: equal
// types and set-equal enums stay, String with Enum gives String, two of Int/Long/Double/Float
// widen (Double over Long over Int), anything else makes the whole result unknown at once. Empty
// when no type is known or on a conflict; never Nullable at the top.
std::optional<model::ColumnType> common_branch_type(std::span<const std::optional<model::ColumnType>> types);

}  // namespace marvolt::engine
