/*
 * Turns Python frame annotations into FrameAnnotation values and turns those back into labels.
 * parse_frame_annotation peels off Optional layers, lets frame_head turn the head word into the
 * two flags, then lets slice_kind replace the BareFrame kind with a reading of the subscript
 * slice. frame_param_annotations runs this over a function's parameters and return.
 * frame_head_label and frame_kind_label go the other way, from a parsed annotation to the text
 * used in messages.
 */
#include "analyser/model/frame_annotation.h"

#include "platform/python/ast_readers.h"

namespace marvolt::model {
namespace {

using python::Expr;

// Dict literals and Merge/Pick/Omit subscripts become schema expressions. Any other subscript,
// even one whose head names a schema, is unsupported. A plain name becomes a NamedSchema, and
// anything else is unsupported. The subscript test runs before plain_name.
FrameAnnotationKind slice_kind(const Expr& slice) {
  if (slice.as<python::Dict>() != nullptr) return SchemaExpression{&slice};
  if (const auto* subscript = slice.as<python::Subscript>()) {
    const auto head = python::subscript_head(*subscript);
    if (head && is_schema_combinator_name(*head)) return SchemaExpression{&slice};
    return UnsupportedSchema{&slice};
  }
  if (auto name = python::plain_name(slice)) return NamedSchema{*name};
  return UnsupportedSchema{&slice};
}

}  // namespace

std::optional<FrameAnnotation> frame_head(std::string_view word) {
  // SparkFrame sets neither flag, which is why frame_head_label falls back to "SparkFrame" when
  // both are false.
  if (word == "SparkFrame") return FrameAnnotation{BareFrame{}, false, false};
  if (word == "PandasFrame") return FrameAnnotation{BareFrame{}, true, false};
  if (word == "DataFrame") return FrameAnnotation{BareFrame{}, false, true};
  return std::nullopt;
}

std::optional<FrameAnnotation> parse_frame_annotation(const Expr& annotation) {
  const Expr* current = &annotation;
  for (;;) {
    const auto* subscript = current->as<python::Subscript>();
    if (subscript == nullptr) break;
    // Comparing against an optional holding "Optional" makes an empty head stop the loop too. So
    // Optional[Optional[SparkFrame[S]]] unwinds twice to SparkFrame[S].
    if (python::subscript_head(*subscript) != std::optional<std::string_view>("Optional")) break;
    current = subscript->slice;
  }
  // A bare word after unwrapping: BareFrame when it is a frame head, otherwise empty.
  if (auto name = python::plain_name(*current)) return frame_head(*name);
  const auto* subscript = current->as<python::Subscript>();
  if (subscript == nullptr) return std::nullopt;
  const auto head = python::subscript_head(*subscript);
  if (!head) return std::nullopt;
  // The flags come from the head, and the kind is then replaced by the slice's classification. So
  // PandasFrame[Orders] gives NamedSchema{Orders} with is_pandas set.
  auto annotation_read = frame_head(*head);
  if (!annotation_read) return std::nullopt;
  annotation_read->kind = slice_kind(*subscript->slice);
  return annotation_read;
}

bool is_schema_combinator_name(std::string_view name) { return name == "Merge" || name == "Pick" || name == "Omit"; }

std::vector<AnnotatedParam> frame_param_annotations(const python::FunctionDef& def) {
  std::vector<AnnotatedParam> params;
  for (const python::Parameter& param : def.parameters) {
    // *args and **kwargs are skipped even when they carry a frame annotation.
    if (param.kind == python::ParameterKind::VarPositional || param.kind == python::ParameterKind::VarKeyword) {
      continue;
    }
    if (param.annotation == nullptr) continue;
    if (auto annotation = parse_frame_annotation(*param.annotation)) {
      params.push_back(AnnotatedParam{std::move(*annotation), param.annotation, param.name.text});
    }
  }
  // The return goes last and has no name, which is how callers tell it apart from the parameters.
  if (def.returns != nullptr) {
    if (auto annotation = parse_frame_annotation(*def.returns)) {
      params.push_back(AnnotatedParam{std::move(*annotation), def.returns, std::nullopt});
    }
  }
  return params;
}

std::string_view frame_head_label(const FrameAnnotation& annotation) {
  // The alias flag is checked first, so it decides the label if both flags were ever set.
  if (annotation.is_dataframe_alias) return "DataFrame";
  if (annotation.is_pandas) return "PandasFrame";
  return "SparkFrame";
}

std::string frame_kind_label(const FrameAnnotation& annotation) {
  const std::string head(frame_head_label(annotation));
  if (const auto* named = std::get_if<NamedSchema>(&annotation.kind)) {
    return head + "[" + std::string(named->name) + "]";
  }
  if (std::holds_alternative<SchemaExpression>(annotation.kind)) return head + "[\xE2\x80\xA6]";
  if (std::holds_alternative<UnsupportedSchema>(annotation.kind)) return head + "[?]";
  return head;
}

}  // namespace marvolt::model
