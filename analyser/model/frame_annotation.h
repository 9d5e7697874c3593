// Frame annotations: SparkFrame, PandasFrame and the deprecated DataFrame, bare or subscripted by
// a schema name, a schema expression or something unreadable. This topic classifies them, lists
// the frame-annotated parameters and return of a function (which decides whether the function is
// analysed at all) and renders the short labels used in messages and navigation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/python/ast.h"

namespace marvolt::model {

// The head alone, without a schema.
struct BareFrame {
  bool operator==(const BareFrame&) const = default;
};
// The head subscripted by a plain name (not looked up here).
struct NamedSchema {
  std::string_view name;  // borrowed from the module
  bool operator==(const NamedSchema&) const = default;
};
// The head subscripted by a dictionary literal or a Merge/Pick/Omit subscript.
struct SchemaExpression {
  const python::Expr* expr = nullptr;  // never null: the subscript's slice
  bool operator==(const SchemaExpression&) const = default;
};
// The head subscripted by anything else.
struct UnsupportedSchema {
  const python::Expr* expr = nullptr;  // never null: the subscript's slice
  bool operator==(const UnsupportedSchema&) const = default;
};
using FrameAnnotationKind = std::variant<BareFrame, NamedSchema, SchemaExpression, UnsupportedSchema>;

struct FrameAnnotation {
  FrameAnnotationKind kind;
  bool is_pandas = false;           // head "PandasFrame"
  bool is_dataframe_alias = false;  // head "DataFrame"; at most one flag is set ("SparkFrame": none)
  bool operator==(const FrameAnnotation&) const = default;
};

// One frame-annotated parameter of a function, or its frame-annotated return.
struct AnnotatedParam {
  FrameAnnotation annotation;
  const python::Expr* annotation_expr = nullptr;  // never null: as written, Optional[...] included
  std::optional<std::string_view> name;           // the parameter; empty for the return
  bool operator==(const AnnotatedParam&) const = default;
};

// The flags of a frame head word (exact spelling), kind BareFrame; empty for any other word.
// The symbol table keeps only the head word of an annotated variable, and this reads it.
std::optional<FrameAnnotation> frame_head(std::string_view word);

// Strips any number of Optional[...] (a plain-name head only), then reads the frame head (exact
// spelling) and its slice; empty when the expression is not a frame annotation.
std::optional<FrameAnnotation> parse_frame_annotation(const python::Expr& annotation);

// Exactly "Merge", "Pick" or "Omit".
bool is_schema_combinator_name(std::string_view name);

// The frame-annotated parameters (positional-only, ordinary, then keyword-only, each in written
// order; *args and **kwargs never), then the return when it is frame-annotated. Empty when the
// function is not typed.
std::vector<AnnotatedParam> frame_param_annotations(const python::FunctionDef& def);

// "DataFrame" when is_dataframe_alias, else "PandasFrame" when is_pandas, else "SparkFrame".
std::string_view frame_head_label(const FrameAnnotation& annotation);

// The head alone, "Head[Name]", "Head[…]" (U+2026) or "Head[?]" by kind.
std::string frame_kind_label(const FrameAnnotation& annotation);

}  // namespace marvolt::model
