/*
 * Checks declarations before any function body is walked. check_schema_columns resolves each
 * column of a file's own schemas against the schemas in context. check_signature_annotations
 * dispatches on each frame parameter's annotation kind, and function_type_param_names supplies the
 * type variables that let a generic name pass. Both checks add findings through one Findings and
 * convert all ranges at the end. declared_return_frame only forwards to the engine, so the check
 * and the walk read returns the same way.
 */
#include "analyser/project/declarations.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "analyser/model/rules.h"
#include "analyser/engine/walk/statements.h"
#include "analyser/model/messages.h"
#include "analyser/model/schema_expr.h"
#include "analyser/model/symbols.h"
#include "platform/python/ast_readers.h"

namespace marvolt::project {
namespace {

// The head the deprecated alias is spelled with, and the one it is rewritten to.
constexpr std::string_view DEPRECATED_HEAD = "DataFrame";
constexpr std::string_view SPARK_HEAD = "SparkFrame";

// "DataFrame[Orders]" becomes "SparkFrame[Orders]"; a text that does not begin with the head
// (an Optional[...] wrapper) is offered as its own rewrite.
std::string rewritten_annotation(std::string_view annotation) {
  // Example: "DataFrame[Orders]" keeps everything after its 9-byte head and becomes
  // "SparkFrame[Orders]". "Optional[DataFrame[X]]" does not start with the head and comes back
  // unchanged.
  if (annotation.starts_with(DEPRECATED_HEAD)) {
    return std::string(SPARK_HEAD) + std::string(annotation.substr(DEPRECATED_HEAD.size()));
  }
  return std::string(annotation);
}

using model::is_type_param;

// True only when at least one named schema is a type parameter and every other name is a known
// schema. With no names, any_of is false, so such an expression is still validated.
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

}  // namespace

void check_schema_columns(const model::SchemaTable& own, const model::SchemaTable& context_schemas,
                          std::string_view text, const python::LineIndex& index,
                          std::vector<engine::Diagnostic>& diagnostics) {
  // Converted together: a class body written on one line may hold many columns.
  engine::Findings findings{text, index, diagnostics};
  // Only the file's own schemas are checked; context_schemas, which includes imported ones, serves
  // only to resolve names.
  for (const auto& schema : own) {
    for (const auto& column : model::schema_columns(schema)) {
      const auto resolution = model::resolve_column_type(column, context_schemas);
      auto issue = model::column_resolution_issue(resolution, *column.annotation, text);
      // A column with no issue adds nothing.
      if (issue) findings.add(issue->code, std::move(issue->message), issue->range);
    }
  }
  findings.convert_ranges();
}

void check_signature_annotations(std::span<const model::AnnotatedParam> params,
                                 std::span<const std::string_view> type_params,
                                 const model::SchemaTable& context_schemas, std::string_view text,
                                 const python::LineIndex& index, std::vector<engine::Diagnostic>& diagnostics) {
  engine::Findings findings{text, index, diagnostics};
  for (const auto& param : params) {
    // Every finding for this parameter uses the whole annotation's range, including any Optional
    // wrapper.
    const text::ByteRange range = param.annotation_expr->range;
    const std::string_view written = python::range_text(text, range);
    const auto& annotation = param.annotation;
    const std::string_view head = model::frame_head_label(annotation);
    // The deprecation finding does not end the checks; the same parameter can also get a finding
    // for its kind below.
    if (annotation.is_dataframe_alias) {
      const std::string rewrite = rewritten_annotation(written);
      findings.add(model::D0090, model::deprecated_frame_alias(written, rewrite), range);
    }
    if (const auto* named = std::get_if<model::NamedSchema>(&annotation.kind)) {
      // A known schema name or a type parameter of the function is accepted with no finding.
      if (model::find_schema_by_name(context_schemas, named->name) != nullptr ||
          is_type_param(type_params, named->name)) {
        continue;
      }
      const std::string name(named->name);
      findings.add(model::D0020, model::unknown_schema_reference(name, std::string(head) + "[" + name + "]"), range);
      continue;
    }
    if (const auto* expression = std::get_if<model::SchemaExpression>(&annotation.kind)) {
      // A generic expression is skipped; otherwise each validation issue is added with its own
      // range.
      if (is_generic_expression(*expression->expr, type_params, context_schemas)) continue;
      for (auto& issue : model::validate_schema_expr(*expression->expr, context_schemas, text)) {
        findings.add(issue.code, std::move(issue.message), issue.range);
      }
      continue;
    }
    // Kinds not matched above, such as a bare head, add no finding.
    if (std::holds_alternative<model::UnsupportedSchema>(annotation.kind)) {
      findings.add(model::D0021, model::schema_not_bare_name(head, written), range);
    }
  }
  findings.convert_ranges();
}

std::optional<engine::DeclaredReturn> declared_return_frame(std::span<const model::AnnotatedParam> params,
                                                            const model::SchemaTable& context_schemas) {
  // The walk's own reading of the return annotation, so that both agree by construction.
  return engine::declared_return(params, context_schemas);
}

std::vector<std::string_view> function_type_param_names(const python::FunctionDef& def) {
  std::vector<std::string_view> names;
  for (const auto& param : def.type_params) {
    // Only plain type variables are collected, so a name bound by a ParamSpec or TypeVarTuple does
    // not make a schema reference acceptable.
    if (param.kind == python::TypeParamKind::TypeVar) names.push_back(param.name.text);
  }
  return names;
}

}  // namespace marvolt::project
