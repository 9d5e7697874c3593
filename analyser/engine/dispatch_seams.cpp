#include "analyser/engine/dispatch_seams.h"

#include "analyser/engine/eval.h"

namespace marvolt::engine {

// TODO(special forms): the schema cast, df.na, sql, transform, createDataFrame and class-method
// forms replace these bodies. Until then a form that evaluates its receiver still does so, so
// that the checks inside the receiver chain run, and no frame is claimed.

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

// TODO(pandas reshaping): the window aggregations and the reshaping methods replace these.
std::optional<Handled> eval_window_aggregation(const MethodCallView& /*view*/, AnalysisContext& /*ctx*/,
                                               Findings& /*findings*/) {
  return std::nullopt;
}

std::optional<model::FrameShape> eval_pandas_reshape(const MethodCallView& /*view*/,
                                                     const model::FrameShape& /*receiver*/, AnalysisContext& /*ctx*/,
                                                     Findings& /*findings*/) {
  return std::nullopt;
}

// TODO(support): the column checks of describe, sampleBy and observe replace these.
void check_describe_args(python::ExprList /*args*/, const model::FrameShape& /*receiver*/, AnalysisContext& /*ctx*/,
                         Findings& /*findings*/) {}

void check_sample_by_column(python::ExprList /*args*/, const model::FrameShape& /*receiver*/, AnalysisContext& /*ctx*/,
                            Findings& /*findings*/) {}

void check_observe_args(python::ExprList /*args*/, const model::FrameShape& /*receiver*/, AnalysisContext& /*ctx*/,
                        Findings& /*findings*/) {}

// TODO(aggregation): agg and the grouped shortcut aggregations replace these.
std::optional<model::FrameShape> eval_select_like(python::ExprList /*args*/, const model::FrameShape& /*receiver*/,
                                                  AnalysisContext& /*ctx*/, Findings& /*findings*/) {
  return std::nullopt;
}

std::optional<model::FrameShape> synthetic_column_name(std::string_view /*method*/, python::ExprList /*args*/,
                                                       const model::FrameShape& /*grouped*/, AnalysisContext& /*ctx*/,
                                                       Findings& /*findings*/) {
  return std::nullopt;
}

// TODO(SQL strings): the check of SQL expression strings replaces this.
void check_sql_expression_string(std::string_view /*sql*/, uint32_t /*start*/, uint32_t /*end*/,
                                 const model::FrameShape& /*frame*/, Findings& /*findings*/) {}

}  // namespace marvolt::engine
