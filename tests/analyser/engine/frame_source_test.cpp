/*
 * Tests classify_frame_source, which decides from an expression and a walked function's context
 * whether a frame comes from pandas or Spark, and whether it comes from a DataFrame annotation. It
 * also checks that the walk then applies that library's method forms and column rules. Each test
 * analyses a fixture with testing::analyse. It then either classifies a separately parsed
 * expression against f's context, or compares the diagnostics and the frame bound to out.
 */
#include "analyser/engine/frame_source.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/analyser/engine/engine_fixture.h"

namespace marvolt::engine {
namespace {

using model::FrameDialect;

// Schemas, and frames declared outside a function body that keep the library of their
// declaration: module variables, class attributes, results of calls whose return annotation is
// generic.
constexpr std::string_view DECLARATIONS = R"py(
class Orders(Schema):
    id: int

class Sub(Schema):
    f1: int

class Wide(Schema):
    id: int
    inner: Sub

tbl: PandasFrame[Wide]
stbl: SparkFrame[Wide]
otbl: DataFrame[Wide]
anon: Optional[Wide]

class Holder:
    tbl: PandasFrame[Wide]
    stbl: SparkFrame[Wide]

class Maker:
    def same[T](self, x: PandasFrame[T]) -> PandasFrame[T]: ...

def same[T](x: PandasFrame[T]) -> PandasFrame[T]:
    return x

def spark_same[T](x: SparkFrame[T]) -> SparkFrame[T]:
    return x
)py";

// f gives each annotation its own parameter: Spark and pandas frames, two DataFrame ones, a
// SparkFrame under the name spark, and a Maker instance for the generic method cases.
std::string fixture() {
  return std::string(DECLARATIONS) + R"py(
def f(sdf: SparkFrame[Orders], pdf: PandasFrame[Orders], old: DataFrame[Orders], oldp: DataFrame[Orders],
      spark: SparkFrame[Orders], m: Maker):
    pass
)py";
}

TEST(ClassifyFrameSource, Rules) {
  struct Case {
    std::string expression;
    FrameSource want;
  };
  // A DataFrame annotation classifies as Spark with the second member set; that flag survives
  // select and filter but is cleared once toPandas makes the frame pandas. toPandas needs a
  // classified receiver, so on the unknown x it gives no source. A conditional whose branches
  // differ gives no source either.
  const std::vector<Case> cases = {
      {"sdf", {FrameDialect::Spark, false}},
      {"pdf", {FrameDialect::Pandas, false}},
      {"old", {FrameDialect::Spark, true}},
      {"unknown", {}},
      {"sdf.a.b", {FrameDialect::Spark, false}},
      {"(x := pdf)", {FrameDialect::Pandas, false}},
      {"old.select('a').filter(x)", {FrameDialect::Spark, true}},
      {"sdf.toPandas()", {FrameDialect::Pandas, false}},
      {"pdf.toPandas()", {FrameDialect::Pandas, false}},
      {"old.toPandas()", {FrameDialect::Pandas, false}},
      {"x.toPandas()", {}},
      {"sdf.toPandas().toPandas()", {FrameDialect::Pandas, false}},
      {"pd.DataFrame(rows)", {FrameDialect::Pandas, false}},
      {"other.DataFrame(rows)", {}},
      {"pd.DataFrame", {}},
      {"spark.read.format('csv').load(p)", {FrameDialect::Spark, false}},
      {"spark.read.parquet(p)", {FrameDialect::Spark, false}},
      {"session.read.parquet(p)", {}},
      {"spark.createDataFrame(rows)", {FrameDialect::Spark, false}},
      {"s.createDataFrame(rows)", {}},
      {"s.createDataFrame(rows, schema=sdf)", {FrameDialect::Spark, false}},
      {"s.createDataFrame(pdf)", {FrameDialect::Spark, false}},
      {"s.createDataFrame(rows, schema=SomeSchema)", {FrameDialect::Spark, false}},
      {"s.createDataFrame(rows, schema='a int')", {}},
      {"s.createDataFrame(rows, schema=pdf)", {FrameDialect::Spark, false}},
      {"load()", {}},
      {"sdf[['a']]", {FrameDialect::Spark, false}},
      {"pdf[['a', 'b']]", {FrameDialect::Pandas, false}},
      {"pdf['a'][0:3]", {FrameDialect::Pandas, false}},
      {"old[['a']].select('a')", {FrameDialect::Spark, true}},
      {"pdf[['a']].toPandas()", {FrameDialect::Pandas, false}},
      {"unknown[['a']]", {}},
      {"load()[['a']]", {}},
      {"(sdf if c else pdf)", {}},
      {"tbl", {FrameDialect::Pandas, false}},
      {"stbl", {FrameDialect::Spark, false}},
      {"otbl", {FrameDialect::Spark, true}},
      {"anon", {}},
      {"tbl[['id']].x", {FrameDialect::Pandas, false}},
      {"Holder.tbl", {FrameDialect::Pandas, false}},
      {"Holder.stbl.select('id')", {FrameDialect::Spark, false}},
      {"Holder.other", {}},
      {"same(sdf)", {FrameDialect::Pandas, false}},
      {"spark_same(pdf)", {FrameDialect::Spark, false}},
      {"same(pdf).toPandas()", {FrameDialect::Pandas, false}},
      {"m.same(pdf)", {FrameDialect::Pandas, false}},
      {"m.missing(pdf)", {}},
      {"print(pdf)", {}},
  };
  // A generic call takes its library from its return annotation, not from its argument: same(sdf)
  // is pandas and spark_same(pdf) is Spark. createDataFrame on an unknown receiver is Spark when
  // its first argument is a frame or when it has a schema keyword, except that a string schema
  // gives no source.
  const auto a = testing::analyse(fixture());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    // Each expression is parsed as a module of its own, so its names resolve only through the
    // context of f passed to classify_frame_source.
    auto parsed = python::parse_module(c.expression + "\n");
    ASSERT_TRUE(std::holds_alternative<python::Module>(parsed));
    const auto* value = std::get<python::Module>(parsed).body.front()->as<python::ExprStmt>()->value;
    EXPECT_EQ(classify_frame_source(*value, a->ctx()), c.want);
  }
}

// `spark.read.toPandas()` falls through the toPandas rule to the reader rule.
TEST(ClassifyFrameSource, ReaderAfterFailedToPandas) {
  const auto a = testing::analyse(R"py(
class Orders(Schema):
    id: int

def f(df: PandasFrame[Orders]):
    pass
)py");
  // f binds no name spark here, so the Spark result comes from the form spark.read itself, after
  // toPandas on that unclassified receiver gives nothing.
  auto parsed = python::parse_module("spark.read.toPandas()\n");
  const auto* value = std::get<python::Module>(parsed).body.front()->as<python::ExprStmt>()->value;
  EXPECT_EQ(classify_frame_source(*value, a->ctx()), (FrameSource{FrameDialect::Spark, false}));
}

// Columns picked out of a pandas frame take the pandas forms of rename, drop and merge, as the
// frame itself does; picked out of a Spark frame they keep Spark's.
TEST(ClassifyFrameSource, SubscriptsKeepTheLibraryForLaterMethods) {
  struct Case {
    const char* name;
    const char* expression;
    std::string want;  // the frame `out = <expression>` binds
    std::string diagnostics = "";
  };
  // A positional drop without axis=1 drops rows in pandas, so both columns stay, while merge adds
  // the other frame's column d. On the Spark subscript, rename is reported as pandas-only and out
  // shows none.
  const Case cases[] = {
      {"pandas drop of columns", "cells[['a', 'b']].drop(columns=['b'])", "inferred [a: Int]"},
      {"pandas drop along the columns", "cells[['a', 'b']].drop('b', axis=1)", "inferred [a: Int]"},
      {"pandas rename", "cells[['a', 'b']].rename(columns={'b': 'c'})", "inferred [a: Int, c: String]"},
      {"pandas merge", "cells[['a', 'b']].merge(more, on='a')", "inferred [a: Int, b: String, d: Long]"},
      {"pandas drop of rows keeps the columns", "cells[['a', 'b']].drop('b')", "inferred [a: Int, b: String]"},
      {"Spark drop", "sdf[['a', 'b']].drop('b')", "inferred [a: Int]"},
      {"Spark has no rename", "sdf[['a', 'b']].rename(columns={'b': 'c'})", "none",
       "D0091 `sdf[['a', 'b']].rename` 'rename' is a pandas-only DataFrame method but the receiver is a "
       "SparkFrame. Use '.withColumnRenamed(...)' instead \xE2\x80\x94 note arg shape differs. [withColumnRenamed]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expression is appended after `out = ` on the last line of f, so its frame is what bound
    // reads for out.
    const auto a = testing::analyse(std::string(R"py(
class Cells(Schema):
    a: int
    b: string

class More(Schema):
    a: int
    d: long

def f(cells: PandasFrame[Cells], more: PandasFrame[More], sdf: SparkFrame[Cells]):
    out = )py") + c.expression + "\n");
    EXPECT_EQ(testing::show_diagnostics(*a), c.diagnostics);
    EXPECT_EQ(testing::bound(*a, "out"), c.want);
  }
}

// The false findings of treating them as Spark frames: a returned selection compared with its
// schema, and a pandas method on it reported as pandas-only.
TEST(ClassifyFrameSource, SubscriptsOfPandasFramesReturnedAndRenamed) {
  // In f the drop leaves exactly Slim's column a, so the return draws no finding. In g the unknown
  // label is checked against the two picked columns, and the marked range covers only the string
  // "bb" with its quotes.
  const auto a = testing::analyse(R"py(
class Cells(Schema):
    a: int
    b: string

class Slim(Schema):
    a: int

def f(cells: PandasFrame[Cells]) -> PandasFrame[Slim]:
    return cells[["a", "b"]].drop(columns=["b"])

def g(cells: PandasFrame[Cells]) -> PandasFrame[Slim]:
    cells[["a", "b"]].drop(columns=[[|"bb"|]])  # expect: D0030 "Column 'bb' does not exist on inferred schema [a, b]. Did you mean 'b'?"
    return cells[["a", "b"]].rename(columns={"b": "c"}).drop(columns=["c"])

def h(sdf: SparkFrame[Cells]):
    return sdf[["a"]].set_index("a")  # expect: D0091 "'set_index' is a pandas-only DataFrame method but the receiver is a SparkFrame."
)py");
  testing::expect_diagnostics(*a);
}

// What the library decides for such a frame and for a local bound from it: pandas labels are
// whole names, pandas forms with unreadable labels give no frame, and a method of the other
// library is reported, as for a parameter of the same annotation.
TEST(ClassifyFrameSource, DeclarationsOutsideTheBodyKeepTheirLibrary) {
  struct Case {
    const char* name;
    std::string body;
    std::string diagnostics;
    std::optional<std::string> out = std::nullopt;  // when given, the frame `out` holds afterwards
  };
  // A pandas label is a whole name, so 'inner.f9' is reported against Wide as one column. On the
  // Spark stbl, the same text is read as a path into Sub, and the message names f9 and suggests
  // f1.
  const std::string inner_f9 = "D0030 `\"inner.f9\"` Column 'inner.f9' does not exist on schema 'Wide'.\n";
  const std::vector<Case> cases = {
      {"a module variable", R"(out = tbl[["inner.f9"]])", inner_f9},
      {"a module variable has no struct paths", R"(out = tbl[["inner.f1"]])",
       "D0030 `\"inner.f1\"` Column 'inner.f1' does not exist on schema 'Wide'.\n"},
      {"a local bound from a module variable", "t = tbl\nout = t[[\"inner.f9\"]]", inner_f9},
      {"a class attribute, bound", "t = Holder.tbl\nout = t[[\"inner.f9\"]]", inner_f9},
      {"a generic call's result, bound", "t = same(df)\nout = t[[\"inner.f9\"]]", inner_f9},
      {"a generic method's result, bound", "t = m.same(df)\nout = t[[\"inner.f9\"]]", inner_f9},
      {"a module variable dropping unreadable labels", "out = tbl.drop(columns=cols)", "", "none"},
      {"a class attribute dropping unreadable labels", "out = Holder.tbl.drop(columns=cols)", "", "none"},
      {"a generic call's result dropping unreadable labels", "out = same(df).drop(cols, axis=1)", "", "none"},
      {"a pandas module variable has no Spark methods", "out = tbl.withColumnRenamed(\"id\", \"k\")",
       "D0091 `tbl.withColumnRenamed` 'withColumnRenamed' is a Spark-only DataFrame method but the receiver is a "
       "PandasFrame. Use '.rename(...)' instead \xE2\x80\x94 note arg shape differs. [rename]\n"},
      {"a Spark module variable reads paths", R"(out = stbl[["inner.f9"]])",
       "D0030 `\"inner.f9\"` Column 'f9' does not exist on schema 'Sub'. Did you mean 'f1'? [f1]\n"},
      {"a legacy module variable is exempt from the library check", "out = otbl.set_index(\"id\")", ""},
      {"an undeclared library reads paths", R"(out = anon[["inner.f1"]])", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every body runs in f with df a PandasFrame[Wide], m a Maker and cols a plain list. As a
    // result, drop with cols has no readable labels and leaves out as none without a finding.
    const auto a = testing::analyse(testing::module_with_function(
        DECLARATIONS, "def f(df: PandasFrame[Wide], m: Maker, cols: list):\n", c.body));
    // anon has no library, so inner.f1 is read as a path into Sub and exists. otbl's DataFrame
    // annotation exempts set_index from the pandas-only report.
    EXPECT_EQ(testing::show_diagnostics(*a), c.diagnostics);
    if (c.out) {
      EXPECT_EQ(testing::bound(*a, "out"), *c.out);
    }
  }
}

TEST(ClassifyFrameSource, LongChainsAnswerQuicklyAndSafely) {
  const auto a = testing::analyse(fixture());
  // Each step is repeated 100'000 times after sdf. For every step, even toPandas, which classifies
  // as pandas on a short chain, the expected result is the empty FrameSource.
  for (const std::string step : {".toPandas()", ".select('a')", ".x", ".createDataFrame(rows)", "[0]"}) {
    SCOPED_TRACE(step);
    std::string source = "sdf";
    for (int i = 0; i < 100'000; ++i) source += step;
    auto parsed = python::parse_module(source + "\n");
    ASSERT_TRUE(std::holds_alternative<python::Module>(parsed));
    const auto* value = std::get<python::Module>(parsed).body.front()->as<python::ExprStmt>()->value;
    EXPECT_EQ(classify_frame_source(*value, a->ctx()), FrameSource{});
  }
  // A chain on an instance of a module class, whose every step asks for that class's method.
  std::string on_instance = "m";
  for (int i = 0; i < 100'000; ++i) on_instance += ".same(x)";
  auto instance_chain = python::parse_module(on_instance + "\n");
  ASSERT_TRUE(std::holds_alternative<python::Module>(instance_chain));
  const auto* chain = std::get<python::Module>(instance_chain).body.front()->as<python::ExprStmt>()->value;
  // At this length the chain expects no source, although a single m.same(pdf) classifies as
  // pandas.
  EXPECT_EQ(classify_frame_source(*chain, a->ctx()), FrameSource{});
  // A chain within the limit is followed to its root.
  std::string source = "sdf";
  // The toPandas step that gave no source at 100'000 repetitions gives pandas at half of
  // MAX_WALK_DEPTH, so the empty results above come from the chains' length.
  for (uint32_t i = 0; i < MAX_WALK_DEPTH / 2; ++i) source += ".toPandas()";
  auto parsed = python::parse_module(source + "\n");
  const auto* value = std::get<python::Module>(parsed).body.front()->as<python::ExprStmt>()->value;
  EXPECT_EQ(classify_frame_source(*value, a->ctx()), (FrameSource{FrameDialect::Pandas, false}));
}

}  // namespace
}  // namespace marvolt::engine
