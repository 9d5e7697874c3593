/*
 * Tests the check that flags a DataFrame method belonging only to the library other than the
 * receiver's declared one. classify_dialect_method looks the name up in SPARK_ONLY_METHODS or
 * PANDAS_ONLY_METHODS, depending on the receiver. It returns the library label, the counterpart to
 * suggest, and whether the counterpart's arguments match; dialect_hint_text turns that into the
 * tail of the message. End-to-end tests then analyse functions to check the D0091 diagnostics
 * produced, including their text, ranges and suggestions. They also check the cases that stay
 * silent and that the flagged call is still evaluated.
 */
#include "analyser/engine/dialect_methods.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace {

using model::FrameDialect;

TEST(DialectMethods, TablesHaveTheirMembersOnce) {
  // The set size counts distinct names only, while front and back fix where each table begins and
  // ends.
  EXPECT_EQ(std::set<std::string_view>(SPARK_ONLY_METHODS.begin(), SPARK_ONLY_METHODS.end()).size(), 43u);
  EXPECT_EQ(std::set<std::string_view>(PANDAS_ONLY_METHODS.begin(), PANDAS_ONLY_METHODS.end()).size(), 30u);
  EXPECT_EQ(SPARK_ONLY_METHODS.front(), "withColumn");
  EXPECT_EQ(SPARK_ONLY_METHODS.back(), "storageLevel");
  EXPECT_EQ(PANDAS_ONLY_METHODS.front(), "assign");
  EXPECT_EQ(PANDAS_ONLY_METHODS.back(), "T");
}

TEST(DialectMethods, Classification) {
  struct Case {
    FrameDialect receiver;
    std::string_view method;
    DialectMismatch want;
  };
  // A pandas receiver calling a Spark-only name is labelled Spark, and a Spark receiver calling a
  // pandas-only name is labelled pandas. Names native to the receiver, and names differing only in
  // case, give a value-initialised DialectMismatch.
  const Case cases[] = {
      {FrameDialect::Pandas, "toPandas", {"Spark", "copy", CounterpartState::SameShape}},
      {FrameDialect::Pandas, "withColumn", {"Spark", "assign", CounterpartState::ShapeDiffers}},
      {FrameDialect::Pandas, "withColumns", {"Spark", "assign", CounterpartState::ShapeDiffers}},
      {FrameDialect::Pandas, "selectExpr", {"Spark", "eval", CounterpartState::ShapeDiffers}},
      {FrameDialect::Pandas, "withColumnRenamed", {"Spark", "rename", CounterpartState::ShapeDiffers}},
      {FrameDialect::Pandas, "withColumnsRenamed", {"Spark", "rename", CounterpartState::ShapeDiffers}},
      {FrameDialect::Pandas, "show", {"Spark", "", CounterpartState::NoCounterpart}},
      {FrameDialect::Pandas, "storageLevel", {"Spark", "", CounterpartState::NoCounterpart}},
      {FrameDialect::Pandas, "assign", {}},
      {FrameDialect::Pandas, "select", {}},
      {FrameDialect::Spark, "groupby", {"pandas", "groupBy", CounterpartState::SameShape}},
      {FrameDialect::Spark, "merge", {"pandas", "join", CounterpartState::ShapeDiffers}},
      {FrameDialect::Spark, "assign", {"pandas", "withColumn", CounterpartState::ShapeDiffers}},
      {FrameDialect::Spark, "rename", {"pandas", "withColumnRenamed", CounterpartState::ShapeDiffers}},
      {FrameDialect::Spark, "pivot", {"pandas", "", CounterpartState::Exempt}},
      {FrameDialect::Spark, "melt", {"pandas", "", CounterpartState::Exempt}},
      {FrameDialect::Spark, "T", {"pandas", "", CounterpartState::NoCounterpart}},
      {FrameDialect::Spark, "copy", {"pandas", "", CounterpartState::NoCounterpart}},
      {FrameDialect::Spark, "withColumn", {}},
      {FrameDialect::Spark, "GroupBy", {}},
      {FrameDialect::Pandas, "ToPandas", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method));
    const auto got = classify_dialect_method(c.receiver, c.method);
    EXPECT_EQ(got.state, c.want.state);
    // For Exempt results only the state is compared, not the label or counterpart.
    if (c.want.state != CounterpartState::Exempt) {
      EXPECT_EQ(got.library_label, c.want.library_label);
      EXPECT_EQ(got.counterpart, c.want.counterpart);
    }
  }
}

TEST(DialectMethods, EveryTableMemberIsClassifiedOnTheOtherLibrary) {
  for (const auto name : SPARK_ONLY_METHODS) {
    SCOPED_TRACE(std::string(name));
    EXPECT_NE(classify_dialect_method(FrameDialect::Pandas, name).state, CounterpartState::Exempt);
  }
  for (const auto name : PANDAS_ONLY_METHODS) {
    SCOPED_TRACE(std::string(name));
    // Every pandas-only name except pivot and melt is flagged on a Spark receiver; those two are
    // Exempt. No Spark-only name is Exempt on a pandas receiver.
    const bool exempt = name == "pivot" || name == "melt";
    EXPECT_EQ(classify_dialect_method(FrameDialect::Spark, name).state == CounterpartState::Exempt, exempt);
  }
}

TEST(DialectMethods, HintTexts) {
  // SameShape yields a plain suggestion, and ShapeDiffers appends a note that the argument shape
  // differs. The other two states give an empty hint, so those messages end right after the
  // receiver type.
  EXPECT_EQ(dialect_hint_text("copy", CounterpartState::SameShape), " Use '.copy(...)' instead.");
  EXPECT_EQ(dialect_hint_text("assign", CounterpartState::ShapeDiffers),
            " Use '.assign(...)' instead \xE2\x80\x94 note arg shape differs.");
  EXPECT_EQ(dialect_hint_text("x", CounterpartState::NoCounterpart), "");
  EXPECT_EQ(dialect_hint_text("x", CounterpartState::Exempt), "");
}

TEST(DialectMethods, MethodFormBothWays) {
  const auto w = testing::analyse(testing::with_schemas(R"py(
def f(df: SparkFrame[Orders], pdf: PandasFrame[Orders]):
    a = pdf.withColumn("x", pdf["id"])  # expect: D0091 "'withColumn' is a Spark-only DataFrame method but the receiver is a PandasFrame. Use '.assign(...)' instead — note arg shape differs."
    b = pdf.toPandas()  # expect: D0091 "'toPandas' is a Spark-only DataFrame method but the receiver is a PandasFrame. Use '.copy(...)' instead."
    c = df.groupby("id")  # expect: D0091 "'groupby' is a pandas-only DataFrame method but the receiver is a SparkFrame. Use '.groupBy(...)' instead."
    d = df.merge(pdf)  # expect: D0091 "'merge' is a pandas-only DataFrame method but the receiver is a SparkFrame. Use '.join(...)' instead — note arg shape differs."
    pdf.show()  # expect: D0091 "'show' is a Spark-only DataFrame method but the receiver is a PandasFrame."
    pdf.createOrReplaceTempView("v")  # expect: D0091 "'createOrReplaceTempView' is a Spark-only DataFrame method but the receiver is a PandasFrame."
    df.pivot("id")
    df.melt(["id"])
    df.GroupBy("id")
    pdf.Pivot("id")
    df.rename(columns={"id": "key"})  # expect: D0091 "'rename' is a pandas-only DataFrame method but the receiver is a SparkFrame. Use '.withColumnRenamed(...)' instead — note arg shape differs."
)py"));
  testing::expect_diagnostics(*w);
  // There are seven D0091 findings, in source order. pivot and melt are exempt, and GroupBy and
  // Pivot differ in case from the table entries, so nothing is reported for them.
  ASSERT_EQ(w->diagnostics.size(), 7u);
  EXPECT_EQ(w->diagnostics[0].suggestion, "assign");
  EXPECT_EQ(w->diagnostics[0].severity, model::Severity::Warning);
  EXPECT_EQ(w->diagnostics[0].min_mode, model::TypeCheckingMode::Basic);
  EXPECT_EQ(w->diagnostics[1].suggestion, "copy");
  EXPECT_EQ(w->diagnostics[2].suggestion, "groupBy");
  EXPECT_EQ(w->diagnostics[3].suggestion, "join");
  // show and createOrReplaceTempView have no counterpart, so no suggestion is stored.
  EXPECT_EQ(w->diagnostics[4].suggestion, std::nullopt);
  EXPECT_EQ(w->diagnostics[5].suggestion, std::nullopt);
  EXPECT_EQ(w->diagnostics[6].suggestion, "withColumnRenamed");
}

TEST(DialectMethods, RangeCoversReceiverAndMethodName) {
  const auto w = testing::analyse(testing::with_schemas(R"py(
def f(pdf: PandasFrame[Orders]):
    pdf.head(3).show(5)
)py"));
  ASSERT_EQ(w->diagnostics.size(), 1u);
  const auto& range = w->diagnostics[0].range;
  // "    pdf.head(3).show" on the last line: from the receiver's start to the end of `show`.
  EXPECT_EQ(range.start_line, range.end_line);
  // In "    pdf.head(3).show" the receiver starts after four spaces, at column 5. The sixteen
  // characters through show end at column 21, and the head call raises nothing.
  EXPECT_EQ(range.start_column, 5u);
  EXPECT_EQ(range.end_column, 21u);
}

TEST(DialectMethods, NoCheckWithoutKnownLibraryOrOnLegacyNames) {
  const auto w = testing::analyse(testing::with_schemas(R"py(
def f(old: DataFrame[Orders], df: SparkFrame[Orders]):
    old.groupby("id")
    old.select("id").assign(x=1)
    other = make()
    other.groupby("id")
    df.withColumn("x", df.id)
)py"));
  // old is a legacy DataFrame name, other has no known library, and withColumn is native on a
  // SparkFrame, so none of these calls yields D0091.
  std::vector<std::string> codes;
  for (const auto& d : w->diagnostics) codes.emplace_back(d.code);
  // Only the deprecated annotation itself is reported.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "D0091"), 0);
}

TEST(DialectMethods, TheCallStillEvaluates) {
  const auto w = testing::analyse(testing::with_schemas(R"py(
def f(pdf: PandasFrame[Orders]):
    a = pdf.toDF("x", "y")  # expect: D0091 "'toDF' is a Spark-only DataFrame method but the receiver is a PandasFrame."
    b = pdf.cache()  # expect: D0091 "'cache' is a Spark-only DataFrame method but the receiver is a PandasFrame."
)py"));
  testing::expect_diagnostics(*w);
  // Despite the warnings, toDF still gives a frame with the two listed columns, and cache keeps
  // the declared Orders shape.
  EXPECT_EQ(testing::bound(*w, "a"), "inferred [x: Int, y: Double]");
  EXPECT_EQ(testing::bound(*w, "b"), "declared Orders");
}

}  // namespace
}  // namespace marvolt::engine
