// Calls of module functions: argument frames compared with the schemas their parameters declare
// (D0051), the type parameters of generic functions inferred from the arguments of one call, the
// frame a generic return annotation then stands for, and a user function applied to a frame
// (`X.transform(f)`: its input compared with f's first parameter, D0073, and its body evaluated).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// The greatest `depth` of a context made to evaluate a user function's body on a frame.
inline constexpr uint32_t MAX_FUNCTION_EVAL_DEPTH = 8;

// The most source text of user-function bodies evaluated on a frame while one top-level function
// is walked, in bytes (the count is shared by its context and every context made for it). The
// depth limit alone still lets functions that transform each other with a fan-out of ten
// evaluate 10^8 bodies. A count of bodies would not bound the time either: helpers that apply
// each other twice reach a leaf of thousands of statements 2^depth times within a few hundred
// bodies. The size of a body bounds the syntax its evaluation visits, so this budget bounds the
// time; past it a call yields no frame.
inline constexpr uint32_t MAX_EVALUATED_BODY_BYTES = 256 * 1024;

// What the type parameters of a generic function stand for at one call: name -> schema of the
// context's table.
using TypeParamBindings = NameMap<const model::SchemaDecl*>;

// Type parameters that met two different schemas during one call; never bound again in it.
using TypeParamConflicts = NameSet;

// The names one column set lacks and holds beyond another, each in ascending byte order.
struct ColumnSetDifference {
  std::set<std::string> missing;  // expected names absent from the actual set
  std::set<std::string> extra;    // actual names absent from the expected set
  bool empty() const { return missing.empty() && extra.empty(); }
};
ColumnSetDifference column_set_difference(const std::vector<std::string>& expected,
                                          const std::vector<std::string>& actual);

// Compares the frame passed as `arg` (already evaluated: `arg_frame`, empty when unknown) with
// the schema `param`'s frame annotation names (Head[S], S a schema of the table); reports D0051 at
// the argument when their column name sets differ. Any other annotation, an unknown schema or an
// unknown frame checks nothing.
void check_call_arguments(const python::Expr& arg, const std::optional<model::FrameShape>& arg_frame,
                          const model::ParamSymbol& param, AnalysisContext& ctx, Findings& findings);

// What one argument of a call yields, kept for the unifier: the argument's own frame and, for a
// list, set or tuple display, each element's (for a dict display, each value's), nested alike.
// The unifier of a module function's call reads these instead of evaluating the arguments again:
// evaluating each argument twice doubles the work at every level of nested generic calls.
struct ArgumentFrames {
  std::optional<model::FrameShape> frame;
  std::vector<ArgumentFrames> elements;  // display elements (dict values) in order; else empty
};

// Evaluates `argument` exactly as eval_expr does (the same findings, logs and order, the same
// nesting guard, beyond which nothing is kept) and keeps what the unifier reads.
ArgumentFrames eval_argument_frames(const python::Expr& argument, AnalysisContext& ctx, Findings& findings);

// The type parameters of a module function at one call, from the frames its positional arguments
// yielded when the caller evaluated them (`evaluated`, one entry per argument of `args`). The
// parameters are unified with the positional arguments pairwise by position whatever the
// parameter kinds (keyword arguments take no part). Evaluates nothing, reports nothing.
TypeParamBindings bind_function_type_params(std::span<const model::ParamSymbol> params,
                                            std::span<const std::string_view> type_params, python::ExprList args,
                                            std::span<const ArgumentFrames> evaluated, AnalysisContext& ctx);

// The type parameters of a method of a module class at one call: as bind_function_type_params,
// with the first parameter (the instance) skipped. No one has evaluated the arguments, so an
// argument is evaluated where an annotation asks for its frame, reporting and logging as any
// other evaluation.
TypeParamBindings bind_method_type_params(std::span<const model::ParamSymbol> params,
                                          std::span<const std::string_view> type_params, python::ExprList args,
                                          AnalysisContext& ctx, Findings& findings);

// Binds `name` to `schema` unless it is in conflict; a name already bound to a schema of another
// name is unbound and put into the conflict set.
void bind_type_param(std::string_view name, const model::SchemaDecl& schema, TypeParamBindings& bindings,
                     TypeParamConflicts& conflicts);

// The value expressions of a dict display's items in order (a `**mapping` item gives its
// mapping); empty for any other expression.
std::vector<const python::Expr*> dict_display_values(const python::Expr& expr);

// The frame a generic return annotation stands for under `bindings`: Head[T] with T bound gives
// Declared of its schema; Head[Inner[T, U, ...]] with type parameters only gives the columns of
// the bound ones in order (a name already taken keeps the first schema's column); anything else,
// a concrete schema name included, gives none.
std::optional<model::FrameShape> resolve_generic_return(const python::Expr& annotation,
                                                        std::span<const std::string_view> type_params,
                                                        const TypeParamBindings& bindings,
                                                        const AnalysisContext& ctx);

// Compares the receiver of `receiver.transform(function)` with the schema of the function's first
// parameter; reports D0073 at `receiver_range` when their column name sets differ.
void check_transform_call(const model::FrameShape& receiver, const model::SchemaDecl& schema,
                          std::string_view function, text::ByteRange receiver_range, Findings& findings);

// Evaluates the body of `def` with its first positional parameter bound to `frame` (of `dialect`,
// empty when unknown) in a child context one level deeper than `ctx`, and returns the frame of the
// first return statement, in walk order, that yields one. The body's findings and navigation logs
// are dropped: they are reported when the function itself is walked (`findings` lends only its
// text and line index). The body's size in bytes (first statement's start to last statement's
// end) is charged to the walked top-level function before the evaluation. None past
// MAX_FUNCTION_EVAL_DEPTH, when the body does not fit in what is left of
// MAX_EVALUATED_BODY_BYTES (nothing is charged then), or without a positional parameter.
std::optional<model::FrameShape> eval_function_on_frame(const python::FunctionDef& def, model::FrameShape frame,
                                                        std::optional<model::FrameDialect> dialect,
                                                        const AnalysisContext& ctx, const Findings& findings);

}  // namespace marvolt::engine
