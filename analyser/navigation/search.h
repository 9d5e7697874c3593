// The expression under an offset, within one expression: the attribute access whose attribute
// name holds it, or the plain name that holds it; and the schema named under an offset of a
// file's declarations. Callers choose which expressions to search
// (the values of the top-level statements of module functions). Both searches stop at
// MAX_SEARCH_DEPTH levels and find nothing deeper, so a chain of 100,000 calls cannot exhaust
// the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "analyser/model/schema.h"
#include "analyser/navigation/view.h"
#include "platform/python/ast.h"
#include "platform/text/byte_range.h"

namespace marvolt::navigation {

inline constexpr uint32_t MAX_SEARCH_DEPTH = 256;

struct AttributeAt {
  const python::Expr* receiver = nullptr;  // never null: the value before the dot
  text::ByteRange name;                    // the attribute's identifier
};

// Ranges hold their ends (a cursor right after a name still touches it). An attribute access
// whose name holds the offset answers; otherwise its value is searched. Binary operations
// (left, right), subscripts (value, slice), comparisons (left, then each operand) and calls
// (callee, positional arguments, keyword values) are searched in that order, the first result
// winning; every other kind of expression answers nothing.
std::optional<AttributeAt> find_attribute_at_offset(uint32_t offset, const python::Expr& expr);

// The identifier of the plain name that holds the offset, searched through the same kinds as
// above, except that an attribute access searches only its value (its name is no plain name).
std::optional<std::string_view> find_name_at_offset(uint32_t offset, const python::Expr& expr);

// The first schema of the view's table declared in the view's own file whose class name holds the
// offset; null when there is none.
const model::SchemaDecl* schema_class_at(const FileView& view, uint32_t offset);

// The schema named between the brackets of a frame annotation: for each module function and each
// of its frame-annotated parameters and return in order, a subscript whose slice is a plain name
// holding the offset and naming a schema of the table (a name no schema bears lets the search go
// on). Null when there is none.
const model::SchemaDecl* frame_annotation_schema_at(const FileView& view, uint32_t offset);

// Whether `column` of `schema` is declared in the view's own text, so that its annotation's range
// may be compared with a cursor of this file: a column inherited from a class of another file
// carries ranges of that file's text.
bool column_declared_in_view(const FileView& view, const model::SchemaDecl& schema, const model::SchemaColumn& column);

}  // namespace marvolt::navigation
