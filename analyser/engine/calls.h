// Calls of module functions: argument frames compared with the schemas their parameters declare
// (D0051), the type parameters of generic functions inferred from the arguments of one call, and
// the frame a generic return annotation then stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// What the type parameters of a generic function stand for at one call: name -> schema of the
// context's table.
using TypeParamBindings = NameMap<const model::SchemaDecl*>;

// Compares the frame passed as `arg` (already evaluated: `arg_frame`) with the schema `param`'s
// annotation names; reports D0051 at the argument when their column sets differ.
void check_call_arguments(const python::Expr& arg, const std::optional<model::FrameShape>& arg_frame,
                          const model::ParamSymbol& param, AnalysisContext& ctx, Findings& findings);

// Unifies the parameters (the first one skipped when `skip_first`, a method's self) with the
// positional arguments of one call and returns what each type parameter stands for.
TypeParamBindings bind_type_params(std::span<const model::ParamSymbol> params,
                                   std::span<const std::string_view> type_params, python::ExprList args,
                                   bool skip_first, AnalysisContext& ctx, Findings& findings);

// The frame a generic return annotation stands for under `bindings`; none when it cannot tell.
std::optional<model::FrameShape> resolve_generic_return(const python::Expr& annotation,
                                                        std::span<const std::string_view> type_params,
                                                        const TypeParamBindings& bindings,
                                                        const AnalysisContext& ctx);

}  // namespace marvolt::engine
