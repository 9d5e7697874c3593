// How the engine's column helpers read a call: the function's name whether it is called by a
// plain name (`col(...)`) or as an attribute (`F.col(...)`, `x.alias(...)`). A topic of its own
// because projections, column-method arguments and enum checks all ask it the same way.
#pragma once

#include <optional>
#include <string_view>

#include "platform/python/ast.h"

namespace marvolt::engine {

// The callee's identifier for a plain-name callee, or the attribute's name for an attribute
// callee; empty for any other callee. The view borrows from the parsed module.
std::optional<std::string_view> call_function_name(const python::Call& call);

// The call when `expr` is a call whose callee is the plain name `name` (not an attribute).
const python::Call* plain_call_of(const python::Expr& expr, std::string_view name);

// The call when `expr` is a call whose callee is an attribute named `name` (any receiver).
const python::Call* method_call_of(const python::Expr& expr, std::string_view name);

// The first positional argument's string-literal value; empty without arguments or when the
// first argument is not a string literal.
std::optional<std::string_view> first_string_argument(const python::Call& call);

}  // namespace marvolt::engine
