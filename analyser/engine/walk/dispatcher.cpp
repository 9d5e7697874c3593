/*
 * Routes each `receiver.method(...)` call: a fixed sequence of shape tests picks out schema casts,
 * `.na` fill/drop/replace, `sql`, `transform`, Spark reader calls, `createDataFrame`, `broadcast`,
 * methods of module classes and rolling/resample aggregations, each handed to its own evaluator.
 * The first test that applies decides, so `sql` or `transform` is claimed by its form whatever the
 * receiver. Only the createDataFrame and window-aggregation evaluators may decline, letting the
 * later tests run; whatever no form takes goes to eval_frame_method, which evaluates the receiver
 * as a frame.
 */
#include "analyser/engine/walk/dispatcher.h"

#include <array>
#include <cassert>
#include <string>

#include "analyser/engine/method_args.h"
#include "analyser/engine/walk/eval.h"
#include "analyser/engine/walk/method_table.h"
#include "analyser/engine/walk/pandas_reshape.h"
#include "analyser/engine/walk/call_shapes.h"
#include "analyser/model/frame_annotation.h"

namespace marvolt::engine {
namespace {

template <size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (const auto candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 9> READER_METHODS = {"csv",  "orc",  "xml",   "json",   "text",
                                                            "load", "jdbc", "table", "parquet"};
constexpr std::array<std::string_view, 4> READER_SETTINGS = {"format", "option", "options", "schema"};

// `spark.read`, possibly followed by format/option/options/schema calls. The walk only descends,
// so it ends on every tree.
bool is_reader_chain(const python::Expr& receiver) {
  const python::Expr* expr = &receiver;
  for (;;) {
    // Walks inward from the outermost call through each setting's receiver; the chain counts only
    // if the first attribute reached is `.read`, as in spark.read.format("csv").option(...).
    if (const auto* attribute = expr->as<python::Attribute>()) return attribute->attr.text == "read";
    const auto* call = expr->as<python::Call>();
    const auto* setting = call != nullptr ? call->func->as<python::Attribute>() : nullptr;
    if (setting == nullptr || !is_one_of(setting->attr.text, READER_SETTINGS)) return false;
    expr = setting->value;
  }
}

bool is_reader_call(const MethodCallView& view) {
  if (!is_one_of(view.method, READER_METHODS)) return false;
  if (is_reader_chain(*view.callee.value)) return true;
  // `table` is also accepted directly on a bare name, as in spark.table(...).
  return view.method == "table" && view.callee.value->as<python::Name>() != nullptr;
}

bool is_schema_cast(const MethodCallView& view) {
  if (view.method != "cast" || view.call.args.empty()) return false;
  // Only the first argument is parsed, and only an annotation naming a schema counts as a cast
  // here.
  const auto annotation = model::parse_frame_annotation(*view.call.args[0]);
  return annotation && std::holds_alternative<model::NamedSchema>(annotation->kind);
}

bool is_na_method(const MethodCallView& view) {
  if (view.method != "fill" && view.method != "drop" && view.method != "replace") return false;
  const auto* na = view.callee.value->as<python::Attribute>();
  // The receiver must itself be an `.na` attribute, as in df.na.fill(0).
  return na != nullptr && na->attr.text == "na";
}

bool is_window_aggregation(const MethodCallView& view) {
  if (view.method != "agg") return false;
  const auto* inner = view.callee.value->as<python::Call>();
  const auto* window = inner != nullptr ? inner->func->as<python::Attribute>() : nullptr;
  // Example: df.rolling(3).agg(...), whose receiver is a call of an attribute named rolling or
  // resample.
  return window != nullptr && (window->attr.text == "rolling" || window->attr.text == "resample");
}

// The calls recognised by their shape before the receiver is evaluated as a frame, in their fixed
// order. Empty: no form applies (or the applicable ones declined).
std::optional<MethodCallOutcome> eval_special_form(const MethodCallView& view, AnalysisContext& ctx,
                                                   Findings& findings) {
  if (is_schema_cast(view)) return eval_schema_cast(view, ctx, findings);
  if (is_na_method(view)) return eval_na_method(view, ctx, findings);
  if (view.method == "sql") return eval_sql_text(view, ctx, findings);
  if (view.method == "transform") return eval_transform(view, ctx, findings);
  // Reader calls are taken with no frame, so no later test and no frame method sees them.
  if (is_reader_call(view)) return Handled{};
  if (view.method == "createDataFrame") {
    if (auto created = eval_create_data_frame(view, ctx, findings)) return *created;
  }
  // broadcast(x) yields its first argument's frame; one without arguments falls through to the
  // later tests.
  if (view.method == "broadcast" && !view.call.args.empty()) {
    return Handled{eval_expr(*view.call.args[0], ctx, findings)};
  }
  if (const auto class_name = expr_class_name(*view.callee.value, ctx)) {
    return eval_class_method(view, std::string(*class_name), ctx, findings);
  }
  if (is_window_aggregation(view)) {
    if (auto aggregated = eval_window_aggregation(view, ctx, findings)) return *aggregated;
  }
  return std::nullopt;
}

}  // namespace

MethodCallOutcome eval_method_call(const python::Expr& call, AnalysisContext& ctx, Findings& findings) {
  const auto* payload = call.as<python::Call>();
  assert(payload != nullptr && payload->func->as<python::Attribute>() != nullptr);
  // The checks behind the assert make a wrong node answer NotHandled where the assert is compiled
  // out.
  if (payload == nullptr) return NotHandled{};
  const auto* callee = payload->func->as<python::Attribute>();
  if (callee == nullptr) return NotHandled{};
  const MethodCallView view{call, *payload, *payload->func, *callee, callee->attr.text};
  // An empty outcome from the special forms means the receiver is next evaluated as a frame.
  if (auto decided = eval_special_form(view, ctx, findings)) return std::move(*decided);
  return eval_frame_method(view, ctx, findings);
}

}  // namespace marvolt::engine
