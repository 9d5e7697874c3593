// Column annotations: the readers that turn an annotation expression of a schema class (or of an
// inline dictionary schema) into a column type: bare type words, decimal calls, Map/Array/Optional
// subscripts, enum vocabularies, and schema names expanded into Struct types. Nothing here reports
// a finding; an unreadable annotation is simply of unknown type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analyser/model/schema.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::model {

// A schema name used as a column type is expanded into a Struct only below this nesting depth;
// at it and deeper the Struct has no fields. The ancestor walk takes at most this many base names.
inline constexpr uint32_t MAX_SCHEMA_NESTING = 24;

// Annotations nested deeper than this (Map, Array, Optional and schema levels counted together)
// read as unknown, so that no annotation can exhaust the stack.
inline constexpr uint32_t MAX_ANNOTATION_DEPTH = 256;

// The most type nodes (counted as a tree, shared nodes counted at every place they appear) that
// one expansion of schemas into Struct types may produce. Schemas that refer to themselves more
// than once would otherwise grow exponentially with the nesting depth; beyond the budget the
// expansion nests less deeply (the innermost Structs are left without fields). A schema that
// refers to itself once always expands the full MAX_SCHEMA_NESTING levels.
inline constexpr uint64_t SCHEMA_EXPANSION_BUDGET = 100'000;

// The column type of an annotation expression, or empty for unknown. `depth` is the schema
// nesting depth of the annotation, 0 for an outermost annotation. A schema name of the table
// expands (below MAX_SCHEMA_NESTING) into a Struct of that schema's columns, whose columns are
// built first when they were not yet. Expanded Structs share nodes, and one call produces at
// most SCHEMA_EXPANSION_BUDGET tree nodes of expansion.
std::optional<ColumnType> parse_column_annotation(const python::Expr& annotation, const SchemaTable& table,
                                                  uint32_t depth);

// The type of a bare type word ("int", "float" -> Double, "decimal" -> Decimal(10, 0), "map",
// "array" and "struct" in any ASCII case, ...); empty for every other text.
std::optional<ColumnType> parse_type_name(std::string_view word);

// The outcome of reading an annotation as an enum vocabulary.
struct NotEnumForm {
  bool operator==(const NotEnumForm&) const = default;
};
// NotEnumForm; or the Enum type, wrapped in one Nullable per enclosing Optional[...]; or why the
// vocabulary is refused.
using EnumVocabularyRead = std::variant<NotEnumForm, ColumnType, EnumVocabularyError>;

// Reads enum['a', 'b'] (inside any number of Optional[...]): the entries are the slice's tuple
// elements, or the slice alone; the first entry that is not a str literal gives NonLiteralValue;
// then no value gives EmptyVocabulary and a repeated value DuplicateValue.
EnumVocabularyRead parse_enum_vocabulary(const python::Expr& annotation);

// The fixed message of each vocabulary error, as reported under D0011.
std::string enum_vocabulary_message(const EnumVocabularyError& error);

// One StructField per column, in order: the column's name and its annotation read at depth + 1
// (absent type when unreadable). `depth` is the nesting depth of the schema owning the columns.
std::vector<StructField> convert_struct_fields(std::span<const SchemaColumn> columns, const SchemaTable& table,
                                               uint32_t depth);

}  // namespace marvolt::model
