// Small readers over the Python syntax tree that the model's topics share: plain names, str
// literals, the elements of a subscript's slice, and byte ranges with their source text. They
// keep the shape tests of annotations, schemas and symbols short and spelled one way.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "analyser/model/ranges.h"
#include "platform/python/ast.h"

namespace marvolt::model {

// The identifier of a plain name expression; empty for any other expression.
std::optional<std::string_view> plain_name(const python::Expr& expr);

// The decoded value of a str literal (implicitly joined parts as one text); empty for bytes,
// f-strings, t-strings and every other expression.
std::optional<std::string_view> string_literal_value(const python::Expr& expr);

// The subscript's value when it is a plain name (the head of Head[...]); empty otherwise.
std::optional<std::string_view> subscript_head(const python::Subscript& subscript);

// The elements of a slice that is a tuple, else the slice alone.
std::vector<const python::Expr*> slice_elements(const python::Expr& slice);

// The text between the range's bounds, clamped to the text.
std::string_view range_text(std::string_view text, text::ByteRange range);

}  // namespace marvolt::model
