// The short text beside a declared column in completion lists and the outline: its type label,
// or what kept its annotation from being a type. Hovers write the same names in their own marks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analyser/model/schema.h"

namespace marvolt::navigation {

// What a column's annotation names: a type's column_type_label with no note, a nested schema's
// name with " (nested)", or an unknown name with " (unresolved)".
struct ColumnTypeName {
  std::string name;
  std::string_view note;
};

// By resolve_column_type against `schemas`; nothing for an invalid annotation or enum vocabulary.
std::optional<ColumnTypeName> column_type_name(const model::SchemaColumn& column, const model::SchemaTable& schemas);

// The name and its note; "(unresolved)" for an invalid annotation or enum vocabulary.
std::string column_detail(const model::SchemaColumn& column, const model::SchemaTable& schemas);

}  // namespace marvolt::navigation
