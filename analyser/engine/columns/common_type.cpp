/*
 * Folds a list of column types into one common type, for example for conditional branches or
 * unpivot value columns. common_branch_type strips Nullable from each entry, skips unknown
 * entries, and uses combine for each pairwise step. The first pairwise conflict makes the whole
 * result unknown.
 */
#include "analyser/engine/columns/common_type.h"

#include <utility>

namespace marvolt::engine {
namespace {

// Only these four widen into one another; any other type paired with a different type ends in a
// conflict.
bool is_narrow_numeric(const model::ColumnType& type) {
  return model::is<model::Int>(type) || model::is<model::Long>(type) || model::is<model::Double>(type) ||
         model::is<model::Float>(type);
}

// The common type of two known, non-Nullable types; empty on a conflict.
std::optional<model::ColumnType> combine(const model::ColumnType& a, const model::ColumnType& b) {
  // Equality comes first, so identical types of any kind, structs included, combine to themselves.
  if (a == b) return a;
  const auto* enum_a = model::as<model::Enum>(a);
  const auto* enum_b = model::as<model::Enum>(b);
  if (enum_a != nullptr && enum_b != nullptr) {
    if (model::same_vocabulary(*enum_a, *enum_b)) return a;
    return std::nullopt;
  }
  // Mixing an enum with a plain String loses the vocabulary: the result is String.
  if ((enum_a != nullptr && model::is<model::String>(b)) || (enum_b != nullptr && model::is<model::String>(a))) {
    return model::ColumnType{model::String{}};
  }
  if (is_narrow_numeric(a) && is_narrow_numeric(b)) {
    const auto either = [&](auto probe) { return model::is<decltype(probe)>(a) || model::is<decltype(probe)>(b); };
    // Int with Float gives Double, not Float, and Long with Float gives Double as well.
    if (either(model::Double{}) || either(model::Float{})) return model::ColumnType{model::Double{}};
    if (either(model::Long{})) return model::ColumnType{model::Long{}};
    return model::ColumnType{model::Int{}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<model::ColumnType> common_branch_type(std::span<const std::optional<model::ColumnType>> types) {
  std::optional<model::ColumnType> common;
  for (const auto& type : types) {
    if (!type) continue;
    // The stripped type is stored, so the result is never Nullable even when every entry was.
    const model::ColumnType& bare = model::strip_nullable(*type);
    if (!common) {
      common = bare;
      continue;
    }
    // The first conflict decides the whole fold: later entries are not looked at.
    auto combined = combine(*common, bare);
    if (!combined) return std::nullopt;
    common = std::move(combined);
  }
  return common;
}

}  // namespace marvolt::engine
