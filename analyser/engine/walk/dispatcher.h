// The method dispatcher: every call whose callee is an attribute (`receiver.method(...)`) comes
// here first. It decides, by the method's name and by what the receiver is, which frame the call
// produces and runs the checks that belong to the method; a call it does not know goes back to
// the expression evaluator.
#pragma once

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// The call is the dispatcher's; `frame` is its value, empty when that is not a frame the
// analyser can describe (a row, a count, a writer, an unknown shape).
struct Handled {
  std::optional<model::FrameShape> frame;
  bool operator==(const Handled&) const = default;
};
// The call is not the dispatcher's; the evaluator goes on with its own rules.
struct NotHandled {
  bool operator==(const NotHandled&) const = default;
};
using MethodCallOutcome = std::variant<Handled, NotHandled>;

// Dispatches one method call. Requires: `call` is a Call expression whose callee is an
// Attribute. The receiver and the arguments are evaluated here (with eval_expr) as the method
// needs; findings are appended to `findings` in the order the checks run.
MethodCallOutcome eval_method_call(const python::Expr& call, AnalysisContext& ctx, Findings& findings);

}  // namespace marvolt::engine
