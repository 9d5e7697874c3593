// Expression evaluation: which frame, if any, a Python expression of a function body produces.
// On the way every sub-expression that may hold a frame operation is visited, so the checks of
// those operations run wherever they are written; subscripts of frame variables are checked as
// column names, calls of module functions are argument-checked and method calls go to the
// dispatcher. Column values have no result here; they are typed separately.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/symbols.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// The frame `expr` produces, or none. Findings go to `findings` in the order found; every call
// whose value is a frame is logged in `ctx.expression_frames`; the target of a named expression
// holds an unknown value afterwards (scope_bind_unknown), whatever its value. Beyond MAX_WALK_DEPTH levels of
// nesting the expression is not visited and yields none.
std::optional<model::FrameShape> eval_expr(const python::Expr& expr, AnalysisContext& ctx, Findings& findings);

// Evaluates a comprehension: each generator's iterable, then its target names are hidden (names
// already hidden by an enclosing comprehension stay hidden and are not released here), then its
// conditions; then the `elements` (one element, or a dict comprehension's key and value); then
// the names hidden here are released, last first.
void eval_comprehension(std::span<const python::Comprehension> generators,
                        std::span<const python::Expr* const> elements, AnalysisContext& ctx, Findings& findings);

// When `expr` is one string literal, or a non-empty list display of string literals only, checks
// those names as columns of `frame` (one mention per literal, no frame variable, the literal's
// range). Any other expression (a tuple, an empty list, a list with another element) checks
// nothing.
void check_column_list_arg(const python::Expr& expr, const model::FrameShape& frame, AnalysisContext& ctx,
                           Findings& findings);

// The frame `frame[index]` selects: only a non-empty list display of string literals yields one,
// an Inferred frame with one column per literal in written order (duplicates kept), each typed
// like the first column of that name (untyped when there is none). Anything else yields none.
std::optional<model::FrameShape> project_subscript_columns(const python::Expr& index, const model::FrameShape& frame,
                                                           const AnalysisContext& ctx);

// Evaluates every positional argument of `call` in order; one entry per argument.
std::vector<std::optional<model::FrameShape>> eval_positional_args(const python::Call& call, AnalysisContext& ctx,
                                                                   Findings& findings);

// Evaluates every keyword argument's value of `call` in order (`**mapping` entries included);
// one entry per keyword argument.
std::vector<std::optional<model::FrameShape>> eval_keyword_values(const python::Call& call, AnalysisContext& ctx,
                                                                  Findings& findings);

// One argument of a module-function call and the parameter it is checked against.
struct ArgumentPairing {
  const python::Expr* argument = nullptr;  // a positional argument, or a keyword argument's value
  const model::ParamSymbol* param = nullptr;
  bool is_keyword = false;
  size_t index = 0;  // position among the call's positional arguments, or among its keywords
  bool operator==(const ArgumentPairing&) const = default;
};

// Pairs the arguments of a call with the parameters of `function`: positional arguments in order
// with positional parameters (a `*args` parameter takes every remaining one; a keyword-only or
// `**` parameter ends the pairing; arguments left over are not paired); then each named keyword
// that does not name a parameter already bound by position, with the positional-or-keyword or
// keyword-only parameter of that name, else the first `**` parameter, else nothing. `**mapping`
// entries are not paired.
std::vector<ArgumentPairing> pair_call_arguments(const python::Call& call, const model::FunctionSymbol& function);

}  // namespace marvolt::engine
