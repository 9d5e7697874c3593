/*
 * Evaluates calls the dispatcher recognises by their shape, each returning a Handled that carries
 * a frame or none. Several forms first run eval_expr on the receiver or an inner expression, so
 * the checks along that chain still add to `findings`; eval_sql_text and eval_class_method do not
 * evaluate the receiver. A frame comes from a named schema (cast, transform's declared return, a
 * class method's return), from the receiver (na methods, transform's body) or from the select-list
 * names of a SQL literal. Schemas are looked up in ctx.schemas and functions and classes in
 * ctx.module_symbols; only eval_create_data_frame can decline, through an empty optional.
 */
#include "analyser/engine/walk/call_shapes.h"

#include <utility>

#include "analyser/engine/columns/sql_text.h"
#include "analyser/engine/frame_source.h"
#include "analyser/engine/columns/sql_text.h"
#include "analyser/engine/frames/column_method_args.h"
#include "analyser/engine/frames/projection.h"
#include "analyser/engine/walk/calls.h"
#include "analyser/engine/walk/eval.h"
#include "analyser/model/messages.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/rules.h"
#include "analyser/model/symbols.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

// The schema of the table that a frame annotation `Head[S]` names; null for any other annotation
// or an unknown name.
const model::SchemaDecl* annotated_schema(const python::Expr* annotation, const AnalysisContext& ctx) {
  // A null annotation gives no schema.
  if (annotation == nullptr) return nullptr;
  const auto parsed = model::parse_frame_annotation(*annotation);
  // Only a NamedSchema kind counts; an inline schema expression or an unsupported form gives null
  // here.
  const auto* named = parsed ? std::get_if<model::NamedSchema>(&parsed->kind) : nullptr;
  if (named == nullptr) return nullptr;
  return model::find_schema_by_name(*ctx.schemas, named->name);
}

}  // namespace

Handled eval_schema_cast(const MethodCallView& view, AnalysisContext& ctx, Findings& findings) {
  (void)eval_expr(*view.callee.value, ctx, findings);
  // args[0] is read without a check, so only calls with at least one positional argument may be
  // routed here.
  const python::Expr& argument = *view.call.args[0];
  const auto annotation = model::parse_frame_annotation(argument);
  const auto* named = annotation ? std::get_if<model::NamedSchema>(&annotation->kind) : nullptr;
  // An argument that is not Head[S] gives no frame and no finding.
  if (named == nullptr) return Handled{};
  if (const auto* schema = model::find_schema_by_name(*ctx.schemas, named->name)) {
    return Handled{model::declared_frame(*schema)};
  }
  // Only a named but unknown schema reports D0020, at the argument's range rather than the call's.
  findings.add(model::D0020, model::unknown_cast_schema(named->name, model::frame_head_label(*annotation)), argument.range);
  return Handled{};
}

Handled eval_na_method(const MethodCallView& view, AnalysisContext& ctx, Findings& findings) {
  const auto* na = view.callee.value->as<python::Attribute>();
  // `view.callee.value` is X.na; its own value is X, the frame that the method works on.
  if (na == nullptr) return Handled{};
  auto frame = eval_expr(*na->value, ctx, findings);
  if (!frame) return Handled{};
  check_subset_kwarg(view.call.keywords, *frame, ctx, findings);
  if (view.method == "fill") check_column_value_dict(python::positional_arg(view.call.args, 0), *frame, ctx, findings);
  // replace keeps X's frame unchanged; every other method name falls through and loses Nullable.
  if (view.method == "replace") return Handled{std::move(frame)};
  return Handled{drop_column_nullability(*frame, *ctx.schemas)};
}

Handled eval_sql_text(const MethodCallView& view, AnalysisContext& /*ctx*/, Findings& /*findings*/) {
  // Table names are not resolved against views: the query's own select list decides the columns.
  const auto query = python::string_literal_value(python::positional_arg(view.call.args, 0));
  if (!query) return Handled{};
  const auto columns = analyze_sql_query(*query);
  if (!columns) return Handled{};
  // The names are copied into owned strings; inferred_from_names gives the columns no types.
  return Handled{model::inferred_from_names(std::vector<std::string>(columns->begin(), columns->end()))};
}

Handled eval_transform(const MethodCallView& view, AnalysisContext& ctx, Findings& findings) {
  const python::Expr& receiver = *view.callee.value;
  auto input = eval_expr(receiver, ctx, findings);
  const python::Expr* applied = python::positional_arg(view.call.args, 0);
  // Only a plain name is looked up, so anything plain_name rejects gives no frame.
  const auto name = applied != nullptr ? python::plain_name(*applied) : std::nullopt;
  if (!name) return Handled{};
  const auto* function = model::find_function_symbol(*ctx.module_symbols, *name);
  if (function == nullptr) return Handled{};
  // The first parameter is compared only when it exists and the receiver produced a frame;
  // check_transform_call reports against the receiver's range.
  if (!function->params.empty() && input) {
    if (const auto* expected = annotated_schema(function->params.front().annotation, ctx)) {
      check_transform_call(*input, *expected, *name, receiver.range, findings);
    }
  }
  // A declared return schema takes precedence over evaluating the body, even when the receiver has
  // no frame.
  if (const auto* declared = annotated_schema(function->returns, ctx)) return Handled{model::declared_frame(*declared)};
  if (!input) return Handled{};
  const auto* def = function->def_stmt->as<python::FunctionDef>();
  if (def == nullptr) return Handled{};
  // The receiver's dialect is passed on, so the body is evaluated under the library the receiver
  // comes from.
  const auto dialect = classify_frame_source(receiver, ctx).dialect;
  return Handled{eval_function_on_frame(*def, std::move(*input), dialect, ctx, findings)};
}

std::optional<Handled> eval_create_data_frame(const MethodCallView& view, AnalysisContext& ctx, Findings& findings) {
  // A `schema=` keyword counts only when classify_frame_source gives it the Spark dialect; its
  // frame then takes precedence over the data argument.
  if (const auto* schema = python::keyword_value(view.call.keywords, "schema");
      schema != nullptr && classify_frame_source(*schema, ctx).dialect == model::FrameDialect::Spark) {
    auto frame = eval_expr(*schema, ctx, findings);
    // When a Spark schema gives no frame, the call declines outright and the data argument is not
    // tried.
    if (!frame) return std::nullopt;
    return Handled{std::move(frame)};
  }
  const python::Expr* data = python::positional_arg(view.call.args, 0);
  if (data == nullptr || classify_frame_source(*data, ctx).dialect != model::FrameDialect::Pandas) return std::nullopt;
  auto frame = eval_expr(*data, ctx, findings);
  if (!frame) return std::nullopt;
  return Handled{std::move(frame)};
}

Handled eval_class_method(const MethodCallView& view, std::string_view class_name, AnalysisContext& ctx,
                          Findings& findings) {
  // The receiver is not evaluated here; an unknown class gives no frame.
  const auto owner = ctx.module_symbols->classes.find(class_name);
  if (owner == ctx.module_symbols->classes.end()) return Handled{};
  const auto method = owner->second.methods.find(view.method);
  if (method == owner->second.methods.end()) return Handled{};
  const model::FunctionSymbol& symbol = method->second;
  // Type parameters are bound before the return annotation is checked, so findings from binding
  // are reported even when the method has no return annotation.
  const auto bindings =
      bind_method_type_params(symbol.params, symbol.type_params, view.call.args, ctx, findings);
  if (symbol.returns == nullptr) return Handled{};
  // The return annotation is resolved with the bindings substituted for its type parameters.
  return Handled{resolve_generic_return(*symbol.returns, symbol.type_params, bindings, ctx)};
}

}  // namespace marvolt::engine
