#include "analyser/engine/frame_source.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/analyser/engine/engine_fixture.h"

namespace marvolt::engine {
namespace {

using model::FrameDialect;

constexpr std::string_view FIXTURE = R"py(
class Orders(Schema):
    id: int

def f(sdf: SparkFrame[Orders], pdf: PandasFrame[Orders], old: DataFrame[Orders], oldp: DataFrame[Orders],
      spark: SparkFrame[Orders]):
    pass
)py";

TEST(ClassifyFrameSource, Rules) {
  struct Case {
    std::string expression;
    FrameSource want;
  };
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
  };
  const auto a = testing::analyse(FIXTURE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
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

TEST(ClassifyFrameSource, LongChainsAnswerQuicklyAndSafely) {
  const auto a = testing::analyse(FIXTURE);
  for (const std::string step : {".toPandas()", ".select('a')", ".x", ".createDataFrame(rows)", "[0]"}) {
    SCOPED_TRACE(step);
    std::string source = "sdf";
    for (int i = 0; i < 100'000; ++i) source += step;
    auto parsed = python::parse_module(source + "\n");
    ASSERT_TRUE(std::holds_alternative<python::Module>(parsed));
    const auto* value = std::get<python::Module>(parsed).body.front()->as<python::ExprStmt>()->value;
    EXPECT_EQ(classify_frame_source(*value, a->ctx()), FrameSource{});
  }
  // A chain within the limit is followed to its root.
  std::string source = "sdf";
  for (uint32_t i = 0; i < MAX_WALK_DEPTH / 2; ++i) source += ".toPandas()";
  auto parsed = python::parse_module(source + "\n");
  const auto* value = std::get<python::Module>(parsed).body.front()->as<python::ExprStmt>()->value;
  EXPECT_EQ(classify_frame_source(*value, a->ctx()), (FrameSource{FrameDialect::Pandas, false}));
}

}  // namespace
}  // namespace marvolt::engine
