// The short text beside a declared column in completion lists and the outline: its type label,
// or what kept its annotation from being a type.
#pragma once

#include <string>

#include "analyser/model/schema.h"

namespace marvolt::navigation {

// By resolve_column_type against `schemas`: a type gives its column_type_label; a schema name
// "{name} (nested)" with the schema's name; an unknown name "{name} (unresolved)"; an invalid
// annotation or enum vocabulary "(unresolved)".
std::string column_detail(const model::SchemaColumn& column, const model::SchemaTable& schemas);

}  // namespace marvolt::navigation
