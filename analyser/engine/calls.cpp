#include "analyser/engine/calls.h"

namespace marvolt::engine {

// TODO(calls): the argument check of module functions replaces this body; until then arguments
// are not compared with parameter schemas.
void check_call_arguments(const python::Expr& /*arg*/, const std::optional<model::FrameShape>& /*arg_frame*/,
                          const model::ParamSymbol& /*param*/, AnalysisContext& /*ctx*/,
                          Findings& /*findings*/) {}

// TODO(calls): the unification of generic parameters replaces this body; until then no type
// parameter is bound, so generic calls yield no frame.
TypeParamBindings bind_type_params(std::span<const model::ParamSymbol> /*params*/,
                                   std::span<const std::string_view> /*type_params*/, python::ExprList /*args*/,
                                   bool /*skip_first*/, AnalysisContext& /*ctx*/, Findings& /*findings*/) {
  return {};
}

// TODO(calls): the resolution of generic return annotations replaces this body.
std::optional<model::FrameShape> resolve_generic_return(const python::Expr& /*annotation*/,
                                                        std::span<const std::string_view> /*type_params*/,
                                                        const TypeParamBindings& /*bindings*/,
                                                        const AnalysisContext& /*ctx*/) {
  return std::nullopt;
}

}  // namespace marvolt::engine
