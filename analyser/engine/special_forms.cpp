#include "analyser/engine/special_forms.h"

#include "analyser/engine/eval.h"

namespace marvolt::engine {

// Until the forms are built, a form that evaluates its receiver still does so, so that the checks
// inside the receiver chain run, and no frame is claimed.

Handled eval_schema_cast(const MethodCallView& view, AnalysisContext& ctx, Findings& findings) {
  (void)eval_expr(*view.callee.value, ctx, findings);
  return Handled{};
}

Handled eval_na_method(const MethodCallView& view, AnalysisContext& ctx, Findings& findings) {
  const auto* na = view.callee.value->as<python::Attribute>();
  if (na != nullptr) (void)eval_expr(*na->value, ctx, findings);
  return Handled{};
}

Handled eval_sql_text(const MethodCallView& /*view*/, AnalysisContext& /*ctx*/, Findings& /*findings*/) {
  return Handled{};
}

Handled eval_transform(const MethodCallView& view, AnalysisContext& ctx, Findings& findings) {
  (void)eval_expr(*view.callee.value, ctx, findings);
  return Handled{};
}

std::optional<Handled> eval_create_data_frame(const MethodCallView& /*view*/, AnalysisContext& /*ctx*/,
                                              Findings& /*findings*/) {
  return std::nullopt;
}

Handled eval_class_method(const MethodCallView& /*view*/, std::string_view /*class_name*/, AnalysisContext& /*ctx*/,
                          Findings& /*findings*/) {
  return Handled{};
}

}  // namespace marvolt::engine
