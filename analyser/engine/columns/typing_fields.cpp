// The operations on types that struct field access and element access need; declared in
// typing.h.
#include <algorithm>
#include <string>
#include <utility>

#include "analyser/engine/columns/typing.h"

namespace marvolt::engine {
namespace {

// Rebuilds `type` with `change` applied to the type inside its Nullable layers, keeping every
// layer. Layers are counted, not recursed into.
template <class Change>
model::ColumnType under_nullable(const model::ColumnType& type, Change change) {
  // Layers are counted in a loop: Nullable(Nullable(Struct)) gives layers 2, the change is applied
  // to the Struct, and the result is wrapped twice again.
  size_t layers = 0;
  const model::ColumnType* core = &type;
  while (const auto* layer = model::as<model::Nullable>(*core)) {
    core = &layer->inner.get();
    ++layers;
  }
  // For a type that is not a struct, each change returns the core unchanged, so the input comes
  // back with its layers intact.
  model::ColumnType result = change(*core);
  for (size_t i = 0; i < layers; ++i) result = model::ColumnType{model::Nullable{std::move(result)}};
  return result;
}

}  // namespace

std::optional<model::ColumnType> struct_field_type(const model::ColumnType& type, std::string_view name) {
  // All Nullable layers are removed first. With duplicate field names, the first one wins.
  const auto* structure = model::as<model::Struct>(model::strip_nullable(type));
  if (structure == nullptr) return std::nullopt;
  const auto field = std::find_if(structure->fields.begin(), structure->fields.end(),
                                  [&](const model::StructField& f) { return f.name == name; });
  if (field == structure->fields.end()) return std::nullopt;
  // A field stored without a type gives empty, the same as a missing field.
  return model::optional_type(field->column_type);
}

model::ColumnType with_struct_field(const model::ColumnType& type, std::string_view name,
                                    std::optional<model::ColumnType> value) {
  return under_nullable(type, [&](const model::ColumnType& core) {
    const auto* structure = model::as<model::Struct>(core);
    if (structure == nullptr) return core;
    // Works on a copy; only the first field with the name is replaced, and later duplicates keep
    // their types.
    model::Struct result = *structure;
    // An unknown value leaves the field in place without a type rather than removing it.
    std::optional<model::TypeRef> slot;
    if (value) slot = model::TypeRef(std::move(*value));
    const auto field = std::find_if(result.fields.begin(), result.fields.end(),
                                    [&](const model::StructField& f) { return f.name == name; });
    if (field != result.fields.end()) {
      field->column_type = std::move(slot);
    } else {
      // A new field goes at the end, after the existing ones.
      result.fields.push_back(model::StructField{std::string(name), std::move(slot)});
    }
    return model::ColumnType{std::move(result)};
  });
}

model::ColumnType drop_struct_fields(const model::ColumnType& type, std::span<const std::string_view> names) {
  return under_nullable(type, [&](const model::ColumnType& core) {
    const auto* structure = model::as<model::Struct>(core);
    if (structure == nullptr) return core;
    model::Struct result;
    for (const auto& field : structure->fields) {
      // Every field whose name is listed is removed, duplicates included; listed names with no
      // field are ignored.
      if (std::find(names.begin(), names.end(), field.name) == names.end()) result.fields.push_back(field);
    }
    return model::ColumnType{std::move(result)};
  });
}

std::optional<model::ColumnType> element_type_of(const model::ColumnType& type) {
  // Only the container's Nullable layers are stripped; the element's own Nullable is kept in the
  // result.
  const auto& core = model::strip_nullable(type);
  if (const auto* array = model::as<model::Array>(core)) return model::optional_type(array->element);
  // A Map's key type is not used.
  if (const auto* map = model::as<model::Map>(core)) return model::optional_type(map->value());
  return std::nullopt;
}

}  // namespace marvolt::engine
