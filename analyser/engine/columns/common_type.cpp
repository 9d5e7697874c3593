#include "analyser/engine/columns/common_type.h"

#include <algorithm>

namespace marvolt::engine {
namespace {

bool is_narrow_numeric(const model::ColumnType& type) {
  return model::is<model::Int>(type) || model::is<model::Long>(type) || model::is<model::Double>(type) ||
         model::is<model::Float>(type);
}

// The common type of two known, non-Nullable types; empty on a conflict.
std::optional<model::ColumnType> combine(const model::ColumnType& a, const model::ColumnType& b) {
  if (a == b) return a;
  const auto* enum_a = model::as<model::Enum>(a);
  const auto* enum_b = model::as<model::Enum>(b);
  if (enum_a != nullptr && enum_b != nullptr) {
    if (vocabularies_set_equal(*enum_a, *enum_b)) return a;
    return std::nullopt;
  }
  if ((enum_a != nullptr && model::is<model::String>(b)) || (enum_b != nullptr && model::is<model::String>(a))) {
    return model::ColumnType{model::String{}};
  }
  if (is_narrow_numeric(a) && is_narrow_numeric(b)) {
    const auto either = [&](auto probe) { return model::is<decltype(probe)>(a) || model::is<decltype(probe)>(b); };
    if (either(model::Double{}) || either(model::Float{})) return model::ColumnType{model::Double{}};
    if (either(model::Long{})) return model::ColumnType{model::Long{}};
    return model::ColumnType{model::Int{}};
  }
  return std::nullopt;
}

}  // namespace

bool vocabularies_set_equal(const model::Enum& a, const model::Enum& b) {
  return a.values.size() == b.values.size() && std::all_of(a.values.begin(), a.values.end(), [&](const auto& value) {
           return std::find(b.values.begin(), b.values.end(), value) != b.values.end();
         });
}

std::optional<model::ColumnType> common_branch_type(std::span<const std::optional<model::ColumnType>> types) {
  std::optional<model::ColumnType> common;
  for (const auto& type : types) {
    if (!type) continue;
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
