// Annotated assignments in function bodies (declared with the statement walk in statements.h).

#include <optional>
#include <string>
#include <utility>

#include "analyser/engine/walk/eval.h"
#include "analyser/engine/walk/pandas_in_place.h"
#include "analyser/engine/walk/statements.h"
#include "analyser/model/messages.h"
#include "analyser/model/rules.h"
#include "analyser/model/schema_expr.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

constexpr std::string_view DEPRECATED_HEAD = "DataFrame";

// D0090 for the deprecated head, with the annotation rewritten to the SparkFrame head as the
// suggestion. An annotation that does not begin with the head (Optional[DataFrame[X]]) is
// proposed unchanged.
void report_deprecated_head(std::string_view annotation_text, text::ByteRange range, Findings& findings) {
  std::string rewrite(annotation_text);
  if (annotation_text.starts_with(DEPRECATED_HEAD)) {
    rewrite = "SparkFrame" + std::string(annotation_text.substr(DEPRECATED_HEAD.size()));
  }
  std::string message = model::deprecated_frame_alias(annotation_text, rewrite);
  findings.add(model::D0090, std::move(message), range, std::move(rewrite));
}

void bind_declared(const python::Expr& target, std::string_view name, model::FrameShape frame,
                   const model::FrameAnnotation& annotation, AnalysisContext& ctx) {
  scope_bind(ctx, name, frame, annotation_dialect(annotation));
  if (annotation.is_dataframe_alias) ctx.legacy_alias_names.emplace(name);
  log_binding_site(ctx, frame, name, target.range);
}

// Checks the frame annotation and gives the frame it declares: none for an unknown schema (D0020),
// an inline schema expression that resolves to nothing (its issues reported), an unsupported
// schema form (D0021) or a bare frame annotation.
std::optional<model::FrameShape> declared_frame(const model::FrameAnnotation& annotation,
                                                const python::Expr& annotation_expr, AnalysisContext& ctx,
                                                Findings& findings) {
  const std::string_view annotation_text = python::range_text(findings.text, annotation_expr.range);
  if (annotation.is_dataframe_alias) report_deprecated_head(annotation_text, annotation_expr.range, findings);

  if (const auto* named = std::get_if<model::NamedSchema>(&annotation.kind)) {
    const auto* schema = model::find_schema_by_name(*ctx.schemas, named->name);
    if (schema == nullptr) {
      findings.add(model::D0020, model::unknown_schema_reference(named->name, model::frame_kind_label(annotation)),
                   annotation_expr.range);
      return std::nullopt;
    }
    return model::FrameShape{model::Declared{schema}};
  }
  if (const auto* expression = std::get_if<model::SchemaExpression>(&annotation.kind)) {
    for (auto& issue : model::validate_schema_expr(*expression->expr, *ctx.schemas, findings.text)) {
      findings.add(issue.code, std::move(issue.message), issue.range);
    }
    return model::resolve_schema_expr(*expression->expr, *ctx.schemas);
  }
  if (std::holds_alternative<model::UnsupportedSchema>(annotation.kind)) {
    findings.add(model::D0021, model::schema_not_bare_name(model::frame_head_label(annotation), annotation_text),
                 annotation_expr.range);
  }
  return std::nullopt;
}

}  // namespace

void check_annotated_assignment(const python::Stmt& stmt, AnalysisContext& ctx, Findings& findings) {
  const auto* assignment = stmt.as<python::AnnAssign>();
  if (assignment == nullptr) return;
  // Only the annotation decides the binding: the value is evaluated for its own checks.
  if (assignment->value != nullptr) {
    apply_in_place_call(*assignment->value, eval_expr(*assignment->value, ctx, findings), ctx, findings);
  }
  const auto* target = assignment->target->as<python::Name>();
  if (target == nullptr) return;
  ctx.assigned_names.emplace(target->id);
  // A value assigned under an annotation that declares no frame leaves the name holding nothing
  // known; without a value the annotation alone changes nothing.
  const auto assigned_unknown = [&] {
    if (assignment->value != nullptr) scope_bind_unknown(ctx, target->id);
  };

  const python::Expr& annotation_expr = *assignment->annotation;
  const auto annotation = model::parse_frame_annotation(annotation_expr);
  if (!annotation) {
    assigned_unknown();
    const auto* class_name = annotation_expr.as<python::Name>();
    if (class_name != nullptr && ctx.module_symbols->classes.contains(class_name->id)) {
      ctx.instance_classes.insert_or_assign(std::string(target->id), std::string(class_name->id));
    }
    return;
  }
  auto frame = declared_frame(*annotation, annotation_expr, ctx, findings);
  if (!frame) {
    assigned_unknown();
    return;
  }
  bind_declared(*assignment->target, target->id, std::move(*frame), *annotation, ctx);
}

}  // namespace marvolt::engine
