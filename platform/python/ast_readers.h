// Small readers over the syntax tree that the analyser's topics share: plain names, str literals,
// arguments of a call by position or keyword name, the head and elements of a subscript, the bare
// slice, the source text of a range, and the direct children of an expression. One spelling
// each, beside the tree they read, so that the shape tests of annotations, schemas, symbols and
// frame methods, and the walks over expressions, stay short.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/python/ast.h"
#include "platform/text/byte_range.h"

namespace marvolt::python {

// The identifier of a plain name expression; empty for any other expression.
std::optional<std::string_view> plain_name(const Expr& expr);

// The decoded value of a str literal (implicitly joined parts as one text); empty for bytes,
// f-strings, t-strings and every other expression. The pointer form also answers empty for null.
std::optional<std::string_view> string_literal_value(const Expr& expr);
std::optional<std::string_view> string_literal_value(const Expr* expr);

// The positional argument at `position`; null past the end.
const Expr* positional_arg(ExprList args, size_t position);

// The value of the first keyword argument named exactly `name` (a `**mapping` entry never
// matches); null when there is none.
const Expr* keyword_value(std::span<const Keyword> keywords, std::string_view name);

// The value of the first keyword argument named `name` (keyword_value), else the positional
// argument at `position`; null when there is neither.
const Expr* named_or_positional_arg(const Call& call, std::string_view name, size_t position);

// The subscript's value when it is a plain name (the head of Head[...]); empty otherwise.
std::optional<std::string_view> subscript_head(const Subscript& subscript);

// The elements of a slice that is a tuple, else the slice alone.
std::vector<const Expr*> slice_elements(const Expr& slice);

// Whether the expression is a slice with no bounds and no step: the `:` of `x[:, "a"]`, which
// takes every row.
bool is_bare_slice(const Expr& expr);

// The text between the range's bounds, each clamped to the text (an inverted range is empty).
std::string_view range_text(std::string_view text, text::ByteRange range);

// Calls `visit` once for each direct child expression of `expr`, in the order the node holds them
// (the source's, but a conditional's test comes first and a call's keyword arguments follow its
// positional ones), absent ones (a bare `yield`, a slice bound, a dict's `**` key) skipped: an
// attribute's or subscript's value and then its slice; a call's callee, arguments and keyword
// values; every operand, element, dict key and value; a comprehension's element (key and value),
// then each generator's target, iterable and conditions; a lambda's defaults, then its body; a
// named expression's target and value; the expressions of an f-string's or t-string's fields,
// those inside format specifications included. Names and literals have none. It never descends
// further, so walks over trees of any depth stay with the caller's own guard.
void for_each_child_expression(const Expr& expr, const std::function<void(const Expr&)>& visit);

}  // namespace marvolt::python
