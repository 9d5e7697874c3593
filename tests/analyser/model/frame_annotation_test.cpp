/*
 * Tests how frame annotations are recognised. Each case loads a small Python source with the
 * fixture, takes the annotation of a name or of a function's parameters, and renders the result as
 * a compact string. The cases fix which heads are accepted, that Optional may wrap a frame at any
 * depth, and how a schema argument is sorted into named, expression or unsupported.
 */
#include "analyser/model/frame_annotation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/python/ast_readers.h"
#include "tests/analyser/model/model_fixture.h"

namespace marvolt::model {
namespace {

using fixture::load;

// "kind flags label", the kind's payload in parentheses: the schema name, or the slice's text.
std::string show_annotation(const std::optional<FrameAnnotation>& annotation, std::string_view text) {
  // An annotation that is not recognised as a frame prints as "none".
  if (!annotation) return "none";
  std::string out;
  // Only the branch for the alternative the kind holds assigns `out`. Expression and unsupported
  // kinds print the source slice of their argument.
  if (std::holds_alternative<BareFrame>(annotation->kind)) out = "bare";
  if (const auto* named = std::get_if<NamedSchema>(&annotation->kind)) out = "named(" + std::string(named->name) + ")";
  if (const auto* expression = std::get_if<SchemaExpression>(&annotation->kind)) {
    out = "expression(" + std::string(python::range_text(text, expression->expr->range)) + ")";
  }
  if (const auto* unsupported = std::get_if<UnsupportedSchema>(&annotation->kind)) {
    out = "unsupported(" + std::string(python::range_text(text, unsupported->expr->range)) + ")";
  }
  if (annotation->is_pandas) out += " pandas";
  if (annotation->is_dataframe_alias) out += " alias";
  // The label comes last, for example "named(Orders) pandas PandasFrame[Orders]".
  return out + " " + frame_kind_label(*annotation);
}

TEST(ParseFrameAnnotation, KindsFlagsAndLabels) {
  struct Case {
    const char* annotation;
    const char* want;
  };
  // Heads are case-sensitive and must be bare names: a dotted head, a dotted Optional or a quoted
  // annotation gives none. Merge, Pick, Omit and dict literals are expressions with an elided
  // label. Lowercase or dotted combinators, string, dotted or called schemas, and two arguments
  // are unsupported, shown as `[?]`.
  const Case cases[] = {
      {"SparkFrame", "bare SparkFrame"},
      {"PandasFrame", "bare pandas PandasFrame"},
      {"DataFrame", "bare alias DataFrame"},
      {"SparkFrame[Orders]", "named(Orders) SparkFrame[Orders]"},
      {"PandasFrame[Orders]", "named(Orders) pandas PandasFrame[Orders]"},
      {"DataFrame[Orders]", "named(Orders) alias DataFrame[Orders]"},
      {"Optional[SparkFrame[Orders]]", "named(Orders) SparkFrame[Orders]"},
      {"Optional[Optional[SparkFrame[Orders]]]", "named(Orders) SparkFrame[Orders]"},
      {"Optional[DataFrame]", "bare alias DataFrame"},
      {"SparkFrame[Optional[Orders]]", "unsupported(Optional[Orders]) SparkFrame[?]"},
      {"PandasFrame[Pick[Orders, 'id']]", "expression(Pick[Orders, 'id']) pandas PandasFrame[\xE2\x80\xA6]"},
      {"SparkFrame[{}]", "expression({}) SparkFrame[\xE2\x80\xA6]"},
      {"SparkFrame[{'id': int}]", "expression({'id': int}) SparkFrame[\xE2\x80\xA6]"},
      {"SparkFrame[Merge[A, B]]", "expression(Merge[A, B]) SparkFrame[\xE2\x80\xA6]"},
      {"DataFrame[Omit[A, 'x']]", "expression(Omit[A, 'x']) alias DataFrame[\xE2\x80\xA6]"},
      {"SparkFrame[merge[A, B]]", "unsupported(merge[A, B]) SparkFrame[?]"},
      {"SparkFrame[m.Merge[A, B]]", "unsupported(m.Merge[A, B]) SparkFrame[?]"},
      {"SparkFrame['Orders']", "unsupported('Orders') SparkFrame[?]"},
      {"SparkFrame[schemas.Orders]", "unsupported(schemas.Orders) SparkFrame[?]"},
      {"SparkFrame[A, B]", "unsupported(A, B) SparkFrame[?]"},
      {"SparkFrame[Orders()]", "unsupported(Orders()) SparkFrame[?]"},
      {"sparkframe", "none"},
      {"Sparkframe[Orders]", "none"},
      {"pd.DataFrame", "none"},
      {"'SparkFrame[Orders]'", "none"},
      {"typing.Optional[SparkFrame]", "none"},
      {"Optional[int]", "none"},
      {"Optional", "none"},
      {"List[SparkFrame]", "none"},
      {"SparkFrame()", "none"},
      {"m.SparkFrame[Orders]", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    // Each annotation becomes a one-line module `x: <annotation>`, so its text and ranges come
    // from that module.
    auto f = load(std::string("x: ") + c.annotation + "\n");
    EXPECT_EQ(show_annotation(parse_frame_annotation(fixture::annotation_of(*f, "x")), f->module.text), c.want);
  }
}

std::string show_params(const std::vector<AnnotatedParam>& params, std::string_view text) {
  std::string out;
  for (const AnnotatedParam& param : params) {
    if (!out.empty()) out += ", ";
    // A parameter without a name is the return annotation, printed as "return".
    out += std::string(param.name.value_or("return")) + "=" +
           std::string(python::range_text(text, param.annotation_expr->range)) + " (" + frame_kind_label(param.annotation) +
           ")";
  }
  return out;
}

TEST(FrameParamAnnotations, ParametersThenReturn) {
  auto f = load(R"py(
def f(a: SparkFrame[A], /, b: int, *rest: SparkFrame[B], c: PandasFrame, **kw: SparkFrame) -> SparkFrame[C]: ...
def g(x: Optional[DataFrame[A]], y) -> int: ...
def h(x, y: int) -> None: ...
def k(s: SparkFrame[S], t: SparkFrame[S] = None): ...
def r() -> PandasFrame[Merge[A, B]]: ...
)py");
  const std::string_view text = f->module.text;
  // *rest and **kw are left out, even though both carry frame annotations. Positional-only and
  // keyword-only parameters are kept, and parameters come before the return annotation.
  EXPECT_EQ(show_params(frame_param_annotations(fixture::function_of(*f, "f")), text),
            "a=SparkFrame[A] (SparkFrame[A]), c=PandasFrame (PandasFrame), return=SparkFrame[C] (SparkFrame[C])");
  // The unannotated y and the non-frame int return are dropped; Optional is peeled in the label.
  EXPECT_EQ(show_params(frame_param_annotations(fixture::function_of(*f, "g")), text),
            "x=Optional[DataFrame[A]] (DataFrame[A])");
  EXPECT_TRUE(frame_param_annotations(fixture::function_of(*f, "h")).empty());
  // A default of None does not remove t.
  EXPECT_EQ(show_params(frame_param_annotations(fixture::function_of(*f, "k")), text),
            "s=SparkFrame[S] (SparkFrame[S]), t=SparkFrame[S] (SparkFrame[S])");
  EXPECT_EQ(show_params(frame_param_annotations(fixture::function_of(*f, "r")), text),
            "return=PandasFrame[Merge[A, B]] (PandasFrame[\xE2\x80\xA6])");
}

TEST(FrameAnnotation, HeadLabelsAndCombinatorNames) {
  EXPECT_EQ(frame_head_label(FrameAnnotation{BareFrame{}, false, false}), "SparkFrame");
  EXPECT_EQ(frame_head_label(FrameAnnotation{BareFrame{}, true, false}), "PandasFrame");
  EXPECT_EQ(frame_head_label(FrameAnnotation{BareFrame{}, false, true}), "DataFrame");
  // Combinator names must match exactly, case included.
  for (std::string_view name : {"Merge", "Pick", "Omit"}) EXPECT_TRUE(is_schema_combinator_name(name)) << name;
  for (std::string_view name : {"merge", "MERGE", "Merged", "", "Optional"}) {
    EXPECT_FALSE(is_schema_combinator_name(name)) << name;
  }
}

}  // namespace
}  // namespace marvolt::model
