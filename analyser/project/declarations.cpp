#include "analyser/project/declarations.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "analyser/model/rules.h"
#include "analyser/engine/messages.h"
#include "analyser/engine/statements.h"
#include "analyser/model/schema_expr.h"
#include "platform/python/ast_readers.h"

namespace marvolt::project {
namespace {

// The head the deprecated alias is spelled with, and the one it is rewritten to.
constexpr std::string_view DEPRECATED_HEAD = "DataFrame";
constexpr std::string_view SPARK_HEAD = "SparkFrame";

// "DataFrame[Orders]" becomes "SparkFrame[Orders]"; a text that does not begin with the head
// (an Optional[...] wrapper) is offered as its own rewrite.
std::string rewritten_annotation(std::string_view annotation) {
  if (annotation.starts_with(DEPRECATED_HEAD)) {
    return std::string(SPARK_HEAD) + std::string(annotation.substr(DEPRECATED_HEAD.size()));
  }
  return std::string(annotation);
}

bool is_type_param(std::span<const std::string_view> type_params, std::string_view name) {
  return std::find(type_params.begin(), type_params.end(), name) != type_params.end();
}

bool is_generic_expression(const python::Expr& expr, std::span<const std::string_view> type_params,
                           const model::SchemaTable& table) {
  const auto names = model::combinator_schema_names(expr);
  const bool names_a_type_param =
      std::any_of(names.begin(), names.end(), [&](std::string_view name) { return is_type_param(type_params, name); });
  const bool all_known = std::all_of(names.begin(), names.end(), [&](std::string_view name) {
    return is_type_param(type_params, name) || model::find_schema_by_name(table, name) != nullptr;
  });
  return names_a_type_param && all_known;
}

engine::Diagnostic signature_diagnostic(std::string_view code, std::string message, model::Severity severity,
                                        text::ByteRange range, std::string_view text,
                                        const python::LineIndex& index) {
  return engine::make_diagnostic(code, std::move(message), range.start, range.end, text, index, severity);
}

}  // namespace

void check_schema_columns(const model::SchemaTable& own, const model::SchemaTable& context_schemas,
                          std::string_view text, const python::LineIndex& index,
                          std::vector<engine::Diagnostic>& diagnostics) {
  for (const auto& schema : own) {
    for (const auto& column : model::schema_columns(schema)) {
      const auto resolution = model::resolve_column_type(column, context_schemas);
      const auto issue = model::column_resolution_issue(resolution, *column.annotation, text);
      if (!issue) continue;
      diagnostics.push_back(engine::make_diagnostic(issue->code, issue->message, issue->range.start, issue->range.end,
                                                    text, index, model::Severity::Error));
    }
  }
}

void check_signature_annotations(std::span<const model::AnnotatedParam> params,
                                 std::span<const std::string_view> type_params,
                                 const model::SchemaTable& context_schemas, std::string_view text,
                                 const python::LineIndex& index, std::vector<engine::Diagnostic>& diagnostics) {
  for (const auto& param : params) {
    const text::ByteRange range = param.annotation_expr->range;
    const std::string_view written = python::range_text(text, range);
    const auto& annotation = param.annotation;
    const std::string_view head = model::frame_head_label(annotation);
    if (annotation.is_dataframe_alias) {
      const std::string rewrite = rewritten_annotation(written);
      diagnostics.push_back(signature_diagnostic(model::D0090, engine::deprecated_frame_alias(written, rewrite),
                                                 model::Severity::Warning, range, text, index));
    }
    if (const auto* named = std::get_if<model::NamedSchema>(&annotation.kind)) {
      if (model::find_schema_by_name(context_schemas, named->name) != nullptr ||
          is_type_param(type_params, named->name)) {
        continue;
      }
      const std::string name(named->name);
      diagnostics.push_back(signature_diagnostic(
          model::D0020, engine::unknown_schema_reference(name, std::string(head) + "[" + name + "]"),
          model::Severity::Error, range, text, index));
      continue;
    }
    if (const auto* expression = std::get_if<model::SchemaExpression>(&annotation.kind)) {
      if (is_generic_expression(*expression->expr, type_params, context_schemas)) continue;
      for (auto& issue : model::validate_schema_expr(*expression->expr, context_schemas, text)) {
        diagnostics.push_back(engine::make_diagnostic(issue.code, std::move(issue.message), issue.range.start,
                                                      issue.range.end, text, index, model::Severity::Error));
      }
      continue;
    }
    if (std::holds_alternative<model::UnsupportedSchema>(annotation.kind)) {
      diagnostics.push_back(signature_diagnostic(model::D0021, engine::schema_not_bare_name(head, written),
                                                 model::Severity::Error, range, text, index));
    }
  }
}

std::optional<engine::DeclaredReturn> declared_return_frame(std::span<const model::AnnotatedParam> params,
                                                            const model::SchemaTable& context_schemas) {
  // The walk's own reading of the return annotation, so that both agree by construction.
  return engine::declared_return(params, context_schemas);
}

std::vector<std::string_view> function_type_param_names(const python::FunctionDef& def) {
  std::vector<std::string_view> names;
  for (const auto& param : def.type_params) {
    if (param.kind == python::TypeParamKind::TypeVar) names.push_back(param.name.text);
  }
  return names;
}

}  // namespace marvolt::project
