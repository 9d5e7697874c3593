#include "analyser/engine/dispatcher.h"

#include <cassert>

#include "analyser/engine/eval.h"

namespace marvolt::engine {

// TODO(dispatcher): the special forms and the general method table replace this body. Until
// they exist every call goes back to the evaluator, after the receiver has been evaluated as the
// general path does first, so that frame operations inside the receiver chain are still checked.
MethodCallOutcome eval_method_call(const python::Expr& call, AnalysisContext& ctx, std::string_view text,
                                   const python::LineIndex& index, std::vector<Diagnostic>& diagnostics) {
  const auto* payload = call.as<python::Call>();
  assert(payload != nullptr && payload->func->as<python::Attribute>() != nullptr);
  if (payload == nullptr) return NotHandled{};
  const auto* callee = payload->func->as<python::Attribute>();
  if (callee == nullptr) return NotHandled{};
  (void)eval_expr(*callee->value, ctx, text, index, diagnostics);
  return NotHandled{};
}

}  // namespace marvolt::engine
