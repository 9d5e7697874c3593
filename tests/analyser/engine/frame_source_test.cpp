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
      {"sdf[['a']]", {}},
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

TEST(ClassifyFrameSource, LongChainsAnswerQuicklyAndSafely) {
  const auto a = testing::analyse(FIXTURE);
  for (const std::string step : {".toPandas()", ".select('a')", ".x", ".createDataFrame(rows)"}) {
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
