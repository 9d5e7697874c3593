/*
 * Tests the dispatcher's handling of calls: reader chains, broadcast, special forms, method chains
 * and receivers that are not frames. Each test checks whether a call was handled and with what
 * frame, or the findings and bindings the call leaves.
 */
#include "analyser/engine/walk/dispatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace {

// Reader chains ending in `load`, and `table` even on another receiver, are handled with no frame.
// A non-reader step in the middle of the chain, or a chain with no terminal read, is not handled.
TEST(Dispatcher, ReadersGiveNoFrame) {
  auto w = testing::analyse(testing::with_schemas(R"py(
def f(df: SparkFrame[Orders], path: str):
    plain = spark.read.parquet(path)
    chained = spark.read.format("csv").option("header", True).options(sep=";").schema(s).load(path)
    table = spark.table("orders")
    through_other = spark.read.format("csv").where(x).load(path)
    not_reader = spark.read.format("csv")
    name_table = catalog.table("t")
)py"));
  testing::expect_diagnostics(*w);
  testing::expect_outcomes(*w, {
      {"plain", "handled: none"},
      {"chained", "handled: none"},
      {"table", "handled: none"},
      {"name_table", "handled: none"},
      {"through_other", "not handled"},
      {"not_reader", "not handled"},
  });
}

// With no argument the call is not handled. With a non-frame argument it is handled but yields no
// frame.
TEST(Dispatcher, BroadcastGivesItsArgumentsFrame) {
  auto w = testing::analyse(testing::with_schemas(R"py(
def f(df: SparkFrame[Orders], c: SparkFrame[Users]):
    b = F.broadcast(c)
    joined = df.join(F.broadcast(c), "id")
    empty = F.broadcast()
    other = F.broadcast(5)
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::bound(*w, "b"), "declared Users");
  EXPECT_EQ(testing::bound(*w, "joined"), "inferred [id: Int, amount: Double, name: String]");
  EXPECT_EQ(testing::outcome_of(*w, "empty"), "not handled");
  EXPECT_EQ(testing::outcome_of(*w, "other"), "handled: none");
}

// These outcomes come from special-form handling rather than method lookup: `cast` to a frame
// type, `na.fill` keeping the columns, `sql` inferring the selected column with an unknown type,
// and `transform` of an unknown function giving none.
TEST(Dispatcher, SpecialFormsComeFirst) {
  auto w = testing::analyse(testing::with_schemas(R"py(
def f(df: SparkFrame[Orders], conn: Conn):
    cast = df.cast(SparkFrame[Orders])
    column_cast = df.amount.cast("int")
    na = df.na.fill(0)
    sql = spark.sql("select id from t")
    transformed = df.transform(step)
    created = spark.createDataFrame(rows)
    method = conn.missing()
)py"));
  testing::expect_outcomes(*w, {
      {"cast", "handled: declared Orders"},
      {"column_cast", "not handled"},
      {"na", "handled: inferred [id: Int, amount: Double]"},
      {"sql", "handled: inferred [id: ?]"},
      {"transformed", "handled: none"},
      {"created", "not handled"},
      {"method", "handled: none"},
  });
}

// `na` and `transform` on a pandas frame raise no dialect finding.
TEST(Dispatcher, SpecialFormsAreNotDialectChecked) {
  const auto w = testing::analyse(testing::with_schemas(R"py(
def f(pdf: PandasFrame[Orders]):
    pdf.na.fill(0)
    pdf.transform(step)
)py"));
  EXPECT_TRUE(w->diagnostics.empty());
}

// The left join makes Users' `name` nullable (`who: String?`). `toDF("a")` keeps one column
// renamed. Nine logged frames come from six calls in `out` and three in `bad`.
TEST(Dispatcher, ChainsFollowTheFrameCallByCall) {
  auto w = testing::analyse(testing::with_schemas(R"py(
def f(df: SparkFrame[Orders], c: SparkFrame[Users]):
    out = df.alias("o").join(c, "id", "left").toDF("key", "amt", "who").limit(10).crossJoin(c).distinct()
    bad = df.join(c, "nope").union(df).toDF("a")  # expect: D0060 "Join key 'nope' does not exist on the left side (schema 'Orders')." # expect: D0060 "Join key 'nope' does not exist on the right side (schema 'Users')." # expect: D0040 "union between inferred schema [id, amount, name] and schema 'Orders': schemas differ. Missing in schema 'Orders': [name]; missing in inferred schema [id, amount, name]: []."
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::bound(*w, "out"), "inferred [key: Int, amt: Double, who: String?, id: Int, name: String]");
  EXPECT_EQ(testing::bound(*w, "bad"), "inferred [a: Int]");
  EXPECT_EQ(sorted_alias_names(w->ctx()), std::vector<std::string>{"o"});
  // Every call of the chain that yields a frame is logged once.
  EXPECT_EQ(w->ctx().expression_frames.size(), 9u);
}

// With no frame to follow, the methods are not handled and nothing is reported.
TEST(Dispatcher, ReceiverThatIsNoFrame) {
  auto w = testing::analyse(testing::with_schemas(R"py(
def f(df: SparkFrame[Orders]):
    x = unknown.groupby("id")
    y = unknown.withColumn("a", 1)
)py"));
  EXPECT_EQ(testing::outcome_of(*w, "x"), "not handled");
  EXPECT_EQ(testing::outcome_of(*w, "y"), "not handled");
  EXPECT_TRUE(w->diagnostics.empty());
}

// The join inside the unknown method's argument still reports its keys.
TEST(Dispatcher, ArgumentsOfUnknownMethodsAreStillEvaluated) {
  const auto w = testing::analyse(testing::with_schemas(R"py(
def f(df: SparkFrame[Orders], c: SparkFrame[Users]):
    df.frobnicate(df.join(c, "nope"))  # expect: D0060 "Join key 'nope' does not exist on the left side (schema 'Orders')." # expect: D0060 "Join key 'nope' does not exist on the right side (schema 'Users')."
)py"));
  testing::expect_diagnostics(*w);
}

TEST(Dispatcher, LongChainsDoNotExhaustTheStack) {
  // Twenty thousand nested calls go past the walk's depth limit.
  std::string chain = "df";
  for (int i = 0; i < 20000; ++i) chain += ".limit(1)";
  auto w = testing::analyse(testing::with_schemas("\ndef f(df: SparkFrame[Orders]):\n    out = " + chain + "\n"));
  // Too deep to follow: no frame, no crash.
  EXPECT_EQ(testing::bound(*w, "out"), "none");
}

}  // namespace
}  // namespace marvolt::engine
