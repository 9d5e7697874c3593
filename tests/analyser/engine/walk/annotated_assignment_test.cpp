/*
 * Tests how annotated assignments inside f bind names. The annotation alone decides whether a name
 * gets a frame shape and a dialect. A legacy DataFrame head draws a D0090 warning carrying a
 * rewrite suggestion, and an unknown or non-bare schema draws an error and leaves the name
 * unbound. Each test analyses a module built on a schema prelude and checks its diagnostics
 * against the marked spans and `# expect:` comments. It then inspects the context's bindings,
 * dialects, assigned names, legacy alias names and binding sites.
 */
#include <gtest/gtest.h>

#include <string>

#include "analyser/engine/walk/statements.h"
#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace {

using testing::analyse;
using testing::at;
using testing::expect_diagnostics;
using testing::names;
using testing::with_schemas;

// `$x` labels the marked target span that a->mark("x") returns, so the first binding site can be
// compared with it; the other marks cover the annotations that carry the diagnostics.
TEST(AnnotatedAssignment, DeprecatedHeadIsReportedWithItsRewrite) {
  const auto a = analyse(with_schemas(R"py(
def f(df: SparkFrame[Orders]):
    $x[|x|]: [|DataFrame[Orders]|] = load()  # expect: D0090 "'DataFrame[Orders]' is a deprecated alias for 'SparkFrame[Orders]', slated for removal in a future marvolt v2.0. Rewrite as 'SparkFrame[Orders]', or run `marvolt check --deprecation-report` to inventory remaining sites."
    o: [|Optional[DataFrame[Orders]]|] = None  # expect: D0090 "'Optional[DataFrame[Orders]]' is a deprecated alias for 'Optional[DataFrame[Orders]]', slated for removal in a future marvolt v2.0. Rewrite as 'Optional[DataFrame[Orders]]', or run `marvolt check --deprecation-report` to inventory remaining sites."
    b: [|DataFrame|] = f()  # expect: D0090 "'DataFrame' is a deprecated alias for 'SparkFrame', slated for removal in a future marvolt v2.0. Rewrite as 'SparkFrame', or run `marvolt check --deprecation-report` to inventory remaining sites."
    s: [|DataFrame[ Orders ]|]  # expect: D0090 "'DataFrame[ Orders ]' is a deprecated alias for 'SparkFrame[ Orders ]', slated for removal in a future marvolt v2.0. Rewrite as 'SparkFrame[ Orders ]', or run `marvolt check --deprecation-report` to inventory remaining sites."
)py"));
  expect_diagnostics(*a);
  const auto& d = a->diagnostics;
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].suggestion, "SparkFrame[Orders]");
  EXPECT_EQ(d[0].severity, model::Severity::Warning);
  EXPECT_EQ(d[0].min_mode, model::TypeCheckingMode::Basic);
  EXPECT_EQ(d[1].suggestion, "Optional[DataFrame[Orders]]");
  EXPECT_EQ(d[2].suggestion, "SparkFrame");
  const auto& ctx = a->ctx();
  // x gets the declared Orders shape and the Spark dialect even though its annotation used the
  // legacy head.
  EXPECT_EQ(ctx.bindings.at("x"), a->declared("Orders"));
  EXPECT_EQ(ctx.dialects.at("x"), model::FrameDialect::Spark);
  // o (through Optional) and s (annotated with no value) also enter the legacy alias set.
  EXPECT_TRUE(ctx.legacy_alias_names.contains("x"));
  EXPECT_TRUE(ctx.legacy_alias_names.contains("o"));
  EXPECT_TRUE(ctx.legacy_alias_names.contains("s"));
  // A bare DataFrame annotation names no schema, so b is only recorded as assigned, not bound.
  EXPECT_FALSE(ctx.bindings.contains("b"));
  EXPECT_TRUE(ctx.assigned_names.contains("b"));
  ASSERT_FALSE(ctx.binding_sites.empty());
  EXPECT_EQ(at(ctx.binding_sites[0].name, ctx.binding_sites[0].range), at("x", a->mark("x")));
}

// The value's type is ignored. y binds although its value is 1, and n stays unbound although its
// value is a frame. x's SparkFrame has no schema, so x does not bind.
TEST(AnnotatedAssignment, OnlyTheAnnotationDecidesTheBinding) {
  const auto a = analyse(with_schemas(R"py(
def f(df: SparkFrame[Orders], p: str):
    x: SparkFrame = df
    y: PandasFrame[Orders] = 1
    z: Optional[SparkFrame[Orders]] = df[[|'zz'|]]  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    n: int = df
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  EXPECT_FALSE(ctx.bindings.contains("x"));
  EXPECT_EQ(ctx.bindings.at("y"), a->declared("Orders"));
  EXPECT_EQ(ctx.dialects.at("y"), model::FrameDialect::Pandas);
  EXPECT_EQ(ctx.dialects.at("z"), model::FrameDialect::Spark);
  EXPECT_FALSE(ctx.bindings.contains("n"));
  EXPECT_TRUE(ctx.assigned_names.contains("x"));
  EXPECT_TRUE(ctx.assigned_names.contains("n"));
  // Only y and z give binding sites. z binds even though its value draws D0030, because the value
  // is still checked.
  EXPECT_EQ(ctx.binding_sites.size(), 2u);
}

// Every annotation here names an unknown or non-bare schema, so none of the four names binds, even
// when the value is a frame.
TEST(AnnotatedAssignment, UnknownAndUnsupportedSchemas) {
  const auto a = analyse(with_schemas(R"py(
def f(df: SparkFrame[Orders]):
    x: [|PandasFrame[Missing]|] = df[[|'v'|]]  # expect: D0030 "Column 'v' does not exist on schema 'Orders'." D0020 "Unknown schema 'Missing' referenced in PandasFrame[Missing]. Declare it as a class extending Schema."
    y: [|SparkFrame[Foo[Bar]]|] = 1  # expect: D0021 "SparkFrame schema must be a bare name; got 'SparkFrame[Foo[Bar]]'. Subscripted/complex schema expressions are not supported."
    z: [|[|DataFrame[Missing]|]|]  # expect: D0090 "'DataFrame[Missing]' is a deprecated alias for 'SparkFrame[Missing]', slated for removal in a future marvolt v2.0. Rewrite as 'SparkFrame[Missing]', or run `marvolt check --deprecation-report` to inventory remaining sites." D0020 "Unknown schema 'Missing' referenced in DataFrame[Missing]. Declare it as a class extending Schema."
    w: [|[|DataFrame[1]|]|]  # expect: D0090 "'DataFrame[1]' is a deprecated alias for 'SparkFrame[1]', slated for removal in a future marvolt v2.0. Rewrite as 'SparkFrame[1]', or run `marvolt check --deprecation-report` to inventory remaining sites." D0021 "DataFrame schema must be a bare name; got 'DataFrame[1]'. Subscripted/complex schema expressions are not supported."
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  EXPECT_FALSE(ctx.bindings.contains("x"));
  EXPECT_FALSE(ctx.bindings.contains("y"));
  EXPECT_FALSE(ctx.bindings.contains("z"));
  EXPECT_FALSE(ctx.bindings.contains("w"));
  // Diagnostics other than the deprecation warning are errors, and among them only D0030 may carry
  // a suggestion.
  for (const auto& d : a->diagnostics) {
    if (d.code == "D0090") continue;
    EXPECT_EQ(d.severity, model::Severity::Error);
    EXPECT_FALSE(d.suggestion.has_value() && d.code != "D0030") << d.message;
  }
}

// Pick keeps the listed columns that exist, so x gets just id and 'nope' is reported. A dict
// literal gives its keys as columns in order. A Pick over an unknown schema leaves z unbound.
TEST(AnnotatedAssignment, SchemaExpressions) {
  const auto a = analyse(with_schemas(R"py(
def f(df: SparkFrame[Orders]):
    x: SparkFrame[Pick[Orders, 'id', [|'nope'|]]] = df  # expect: D0030 "Column 'nope' does not exist on schema 'Orders'."
    y: PandasFrame[{'a': int, 'b': string}]
    z: SparkFrame[Pick[[|Unknown|], 'id']]  # expect: D0020 "Unknown schema 'Unknown'. Declare it as a class extending Schema."
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  ASSERT_TRUE(ctx.bindings.contains("x"));
  EXPECT_EQ(names(ctx.bindings.at("x")), (std::vector<std::string>{"id"}));
  EXPECT_EQ(names(ctx.bindings.at("y")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ctx.dialects.at("y"), model::FrameDialect::Pandas);
  EXPECT_FALSE(ctx.bindings.contains("z"));
  EXPECT_EQ(ctx.binding_sites.size(), 2u);
}

// Attribute and subscript targets neither bind nor count as assigned, and their values are still
// checked. A class annotation records the instance class, while an unknown class only marks the
// name assigned.
TEST(AnnotatedAssignment, OtherTargetsAndClassInstances) {
  const auto a = analyse(with_schemas(R"py(
def f(df: SparkFrame[Orders]):
    self.df: DataFrame[Missing] = df[[|'v'|]]  # expect: D0030 "Column 'v' does not exist on schema 'Orders'."
    conn: Conn = make()
    other: Unknown = make()
    items[0]: SparkFrame[Orders] = df
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  EXPECT_EQ(ctx.instance_classes, (NameMap<std::string>{{"conn", "Conn"}}));
  EXPECT_TRUE(ctx.assigned_names.contains("other"));
  EXPECT_FALSE(ctx.assigned_names.contains("self"));
  EXPECT_TRUE(ctx.binding_sites.empty());
}

}  // namespace
}  // namespace marvolt::engine
