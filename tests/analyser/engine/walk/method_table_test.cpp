/*
 * Tests the engine's table of DataFrame methods. Each test builds a small Python module on the
 * shared prelude, analyses it, and then reads back three things: how each assigned call was
 * handled ("handled: ...", "handled: none" or "not handled"), the frame each name is bound to, and
 * the findings raised. grouped_names seeds the scope with grouped frames before the walk, for code
 * that uses `g`, `pg`, `pv` or `gc` without defining them. expect_calls runs a list of one-call
 * cases, each in its own analysis.
 */
#include "analyser/engine/walk/method_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace method_table_test {
namespace {

// status is Optional, so it shows as `String?` in inferred frames; the fillna and dropna cases
// below depend on that nullability being removed.
constexpr std::string_view PRELUDE = R"py(
class Orders(Schema):
    id: int
    amount: double
    status: Optional[string]

class Conn:
    def fetch(self) -> int:
        return 1
)py";


// `g` holds Spark data grouped by id, `pg` pandas data grouped by id, `pv` pivoted data.
testing::Prebind grouped_names() {
  // Runs before the body is walked, so the names it binds are already in scope when the test
  // source refers to them.
  return [](AnalysisContext& ctx, const model::SchemaTable& schemas) {
    const model::FrameShape orders{model::Declared{model::find_schema_by_name(schemas, "Orders")}};
    // As the bound strings in GroupedCountAndPivot show, the third flag marks the grouping as
    // pivoted and the fourth as pandas; `pv` sets only the first of them.
    scope_bind(ctx, "g", model::FrameShape{model::Grouped{{"id"}, orders, false, false}}, model::FrameDialect::Spark);
    scope_bind(ctx, "pg", model::FrameShape{model::Grouped{{"id"}, orders, false, true}}, model::FrameDialect::Pandas);
    scope_bind(ctx, "pv", model::FrameShape{model::Grouped{{"id"}, orders, true, false}}, model::FrameDialect::Spark);
    // The key list includes `count`, which is not an Orders column; its count() result lists
    // `count` once, after the real keys.
    scope_bind(ctx, "gc", model::FrameShape{model::Grouped{{"status", "count", "id"}, orders, false, false}},
               model::FrameDialect::Spark);
  };
}

TEST(MethodTable, SchemaPreservingMethods) {
  // The table is compared as a set, so a repeated entry would shrink it below 18 and fail here.
  const auto preserving = schema_preserving_methods();
  const std::set<std::string_view> names(preserving.begin(), preserving.end());
  EXPECT_EQ(names.size(), 18u);
  for (const auto name : preserving) EXPECT_TRUE(is_schema_preserving_method(name)) << name;
  EXPECT_FALSE(is_schema_preserving_method("select"));
  // The lookup is case-sensitive: "Sort" is rejected, and so are the empty name and a method like
  // select that changes the columns.
  EXPECT_FALSE(is_schema_preserving_method("Sort"));
  EXPECT_FALSE(is_schema_preserving_method(""));

  // Each of them gives the receiver's frame back, on either library.
  std::string body = "\ndef f(df: SparkFrame[Orders], pdf: PandasFrame[Orders]):\n";
  // One function holds two assignments per method, one on each library, each called with the
  // argument 1. A single analysis covers all 36 calls.
  for (const auto name : preserving) {
    body += "    s_" + std::string(name) + " = df." + std::string(name) + "(1)\n";
    body += "    p_" + std::string(name) + " = pdf." + std::string(name) + "(1)\n";
  }
  auto w = testing::analyse(testing::with_prelude(PRELUDE, body));
  for (const auto name : preserving) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(testing::outcome_of(*w, "s_" + std::string(name)), "handled: declared Orders");
    EXPECT_EQ(testing::outcome_of(*w, "p_" + std::string(name)), "handled: declared Orders");
  }
}

// Spark's row, count and display methods all give no frame. On pandas, head, take, tail and first
// keep the frame; show, collect and printSchema are flagged as Spark-only; count and explain give
// no frame without a finding.
TEST(MethodTable, RowsCountsAndDisplays) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders], pdf: PandasFrame[Orders]):
    s_head = df.head(2)
    s_take = df.take(2)
    s_tail = df.tail(2)
    s_first = df.first()
    s_show = df.show()
    s_count = df.count()
    s_collect = df.collect()
    s_explain = df.explain()
    s_schema = df.printSchema()
    s_summary = df.summary()
    s_describe = df.describe("id")
    p_head = pdf.head(2)
    p_take = pdf.take([0])
    p_tail = pdf.tail(2)
    p_first = pdf.first("1D")
    p_show = pdf.show()  # expect: D0091 "'show' is a Spark-only DataFrame method but the receiver is a PandasFrame."
    p_count = pdf.count()
    p_collect = pdf.collect()  # expect: D0091 "'collect' is a Spark-only DataFrame method but the receiver is a PandasFrame."
    p_explain = pdf.explain()
    p_schema = pdf.printSchema()  # expect: D0091 "'printSchema' is a Spark-only DataFrame method but the receiver is a PandasFrame."
)py"));
  testing::expect_diagnostics(*w);
  for (const auto* name :
       {"s_head", "s_take", "s_tail", "s_first", "s_show", "s_count", "s_collect", "s_explain", "s_schema", "s_summary",
        "s_describe", "p_show", "p_count", "p_collect", "p_explain", "p_schema"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::outcome_of(*w, name), "handled: none");
  }
  // These four are the pandas calls that return rows of the same frame, so they are bound to
  // Orders and not just handled.
  for (const auto* name : {"p_head", "p_take", "p_tail", "p_first"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::outcome_of(*w, name), "handled: declared Orders");
    EXPECT_EQ(testing::bound(*w, name), "declared Orders");
  }
}

// A grouped count gives the keys plus `count: Long`, on either library. A count after a pivot
// gives no frame. pivot keeps the grouping and marks it pivoted, whatever its argument. A pivot on
// an ungrouped frame gives no frame.
TEST(MethodTable, GroupedCountAndPivot) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders]):
    counted = g.count()
    pandas_counted = pg.count()
    pivoted_count = pv.count()
    count_keys = gc.count()
    p = g.pivot("status")
    p_count = p.count()
    p_missing = g.pivot("statuz")  # expect: D0030 "Column 'statuz' does not exist on schema 'Orders'. Did you mean 'status'?"
    p_far = g.pivot("qqqqqq")  # expect: D0030 "Column 'qqqqqq' does not exist on schema 'Orders'."
    p_var = g.pivot(column)
    p_none = g.pivot()
    p_pandas = pg.pivot("id")
    ungrouped = df.pivot("id")
)py"),
                         testing::Bodies::Walked, grouped_names());
  testing::expect_diagnostics(*w);
  // Example: grouped by id, `count()` gives `[id: Int, count: Long]`. `id` keeps its Orders type,
  // and the new column is always Long.
  EXPECT_EQ(testing::bound(*w, "counted"), "inferred [id: Int, count: Long]");
  EXPECT_EQ(testing::bound(*w, "pandas_counted"), "inferred [id: Int, count: Long]");
  EXPECT_EQ(testing::bound(*w, "pivoted_count"), "none");
  EXPECT_EQ(testing::bound(*w, "count_keys"), "inferred [status: String?, id: Int, count: Long]");
  EXPECT_EQ(testing::bound(*w, "p"), "grouped [id] of declared Orders pivoted");
  EXPECT_EQ(testing::bound(*w, "p_count"), "none");
  EXPECT_EQ(testing::bound(*w, "p_missing"), "grouped [id] of declared Orders pivoted");
  EXPECT_EQ(testing::bound(*w, "p_var"), "grouped [id] of declared Orders pivoted");
  EXPECT_EQ(testing::bound(*w, "p_none"), "grouped [id] of declared Orders pivoted");
  EXPECT_EQ(testing::bound(*w, "p_pandas"), "grouped [id] of declared Orders pivoted pandas");
  EXPECT_EQ(testing::outcome_of(*w, "ungrouped"), "handled: none");
  // The pivot column is never logged for navigation.
  EXPECT_TRUE(w->ctx().column_references.empty());
  // Findings come in source order: a near miss such as `statuz` carries the suggestion "status",
  // while `qqqqqq` is too far from every column to get one.
  ASSERT_EQ(w->diagnostics.size(), 2u);
  EXPECT_EQ(w->diagnostics[0].suggestion, "status");
  EXPECT_EQ(w->diagnostics[1].suggestion, std::nullopt);
}

TEST(MethodTable, PivotFindingCoversTheLiteral) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders]):
    return g.pivot('nope')
)py"),
                               testing::Bodies::Walked, grouped_names());
  ASSERT_EQ(w->diagnostics.size(), 1u);
  // The range covers the literal with both quotes. `'nope'` is six characters, and 26 − 20 = 6, so
  // the end column is exclusive.
  EXPECT_EQ(w->diagnostics[0].range.start_column, 20u);
  EXPECT_EQ(w->diagnostics[0].range.end_column, 26u);
}

// sum and mean are only handled on grouped data. On a plain frame the table passes them over, and
// there is no finding.
TEST(MethodTable, GroupedShortcutsNeedGroupedData) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders]):
    ungrouped_sum = df.sum("amount")
    ungrouped_mean = df.mean()
    grouped_sum = g.sum("amount")
)py"),
                         testing::Bodies::Walked, grouped_names());
  EXPECT_EQ(testing::outcome_of(*w, "ungrouped_sum"), "not handled");
  EXPECT_EQ(testing::outcome_of(*w, "ungrouped_mean"), "not handled");
  EXPECT_NE(testing::outcome_of(*w, "grouped_sum"), "not handled");
}

// toDF renames by position and keeps each column's type. A name past the last column gets an
// unknown type: in `four`, `d` has no source column. With no names the frame is unchanged.
TEST(MethodTable, ToDF) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders], names: list):
    two = df.toDF("a", "b")
    four = df.toDF("a", "b", "c", "d")
    same = df.toDF()
    starred = df.toDF(*names)
    variable = df.toDF(name)
    mixed = df.toDF("a", name)
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::bound(*w, "two"), "inferred [a: Int, b: Double]");
  EXPECT_EQ(testing::bound(*w, "four"), "inferred [a: Int, b: Double, c: String?, d: ?]");
  // If any name is not a literal, the positions cannot be matched, so the result is no frame and
  // not the receiver's frame.
  EXPECT_EQ(testing::bound(*w, "same"), "declared Orders");
  // The names are unknown: no frame rather than the receiver's.
  testing::expect_outcomes(*w, {
      {"starred", "handled: none"},
      {"variable", "handled: none"},
      {"mixed", "handled: none"},
  });
}

// alias always gives back the receiver's frame. Only a literal name is entered into the join
// aliases, so `v` adds nothing.
TEST(MethodTable, AliasRegistersLiteralNamesOnly) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders]):
    o = df.alias("o")
    v = df.alias(name)
)py"));
  EXPECT_EQ(testing::bound(*w, "o"), "declared Orders");
  EXPECT_EQ(testing::bound(*w, "v"), "declared Orders");
  EXPECT_EQ(sorted_alias_names(w->ctx()), std::vector<std::string>{"o"});
  EXPECT_EQ(testing::show_frame(w->ctx().join_aliases.at("o")), "declared Orders");
}

// fillna removes nullability from every column (status becomes String), whether it is given a
// scalar or a dict. Misspelt dict keys and misspelt subset entries are each reported. toPandas and
// merge are checked against the receiver's library.
TEST(MethodTable, NullabilityAndRowMethods) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders], pdf: PandasFrame[Orders]):
    filled = df.fillna(0)
    filled_dict = df.fillna({"amount": 0, "nope": 1}, subset=["amout"])  # expect: D0030 "Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'?" # expect: D0030 "Column 'nope' does not exist on schema 'Orders'."
    replaced = df.replace("a", "b", subset=["status"])
    replaced_missing = df.replace("a", "b", subset="statuz")  # expect: D0030 "Column 'statuz' does not exist on schema 'Orders'. Did you mean 'status'?"
    sampled = df.sampleBy("status", {"a": 0.5})
    observed = df.observe("metrics", count)
    s_pandas = df.toPandas()
    p_pandas = pdf.toPandas()  # expect: D0091 "'toPandas' is a Spark-only DataFrame method but the receiver is a PandasFrame. Use '.copy(...)' instead."
    merged = df.merge(pdf, "left")  # expect: D0091 "'merge' is a pandas-only DataFrame method but the receiver is a SparkFrame. Use '.join(...)' instead — note arg shape differs."
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::bound(*w, "filled"), "inferred [id: Int, amount: Double, status: String]");
  EXPECT_EQ(testing::bound(*w, "filled_dict"), "inferred [id: Int, amount: Double, status: String]");
  EXPECT_EQ(testing::bound(*w, "replaced"), "declared Orders");
  EXPECT_EQ(testing::bound(*w, "sampled"), "declared Orders");
  EXPECT_EQ(testing::bound(*w, "observed"), "declared Orders");
  EXPECT_EQ(testing::bound(*w, "s_pandas"), "declared Orders");
  // After the Spark-only finding, the pandas toPandas call is left unhandled, while merge on Spark
  // is handled with no frame.
  EXPECT_EQ(testing::outcome_of(*w, "p_pandas"), "not handled");
  EXPECT_EQ(testing::outcome_of(*w, "merged"), "handled: none");
}

// In the column-argument methods, a misspelt select column stays in the result with an unknown
// type. filter and where report bad columns but keep the declared frame. A missing name in Spark's
// drop is skipped silently. An aggregate that cannot be read leaves just the keys.
TEST(MethodTable, ColumnArgumentMethods) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders], pdf: PandasFrame[Orders]):
    selected = df.select("id", "amout")  # expect: D0030 "Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'?"
    with_column = df.withColumn("x", thing).withColumnRenamed("x", "y")
    filtered = df.filter(col("nope") > 1).where("amount > 1")  # expect: D0030 "Column 'nope' does not exist on schema 'Orders'."
    deduplicated = df.dropDuplicates(subset=["qqqq"])  # expect: D0030 "Column 'qqqq' does not exist on schema 'Orders'."
    no_nulls = df.dropna()
    spark_drop = df.drop("nope", "status")
    grouped = df.groupBy("id")
    counted = df.groupBy("id").count()
    pivot_counted = df.groupBy("id").pivot("status").count()
    pandas_grouped = pdf.groupby("id")
    pandas_counted = pdf.groupby("id").count()
    expressions = df.selectExpr("id", "amount * 2 AS total")
    unpivoted = df.unpivot(["id"], ["amount"], "k", "v")
    melted = df.melt(["id"], ["amount"], "k", "v")
    aggregated = df.groupBy("id").agg(count)
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::bound(*w, "selected"), "inferred [id: Int, amout: ?]");
  EXPECT_EQ(testing::bound(*w, "with_column"), "inferred [id: Int, amount: Double, status: String?, y: ?]");
  EXPECT_EQ(testing::bound(*w, "filtered"), "declared Orders");
  EXPECT_EQ(testing::bound(*w, "deduplicated"), "declared Orders");
  EXPECT_EQ(testing::bound(*w, "no_nulls"), "inferred [id: Int, amount: Double, status: String]");
  // `nope` is not in Orders, so only `status` is removed, and no finding is raised for the missing
  // name.
  EXPECT_EQ(testing::bound(*w, "spark_drop"), "inferred [id: Int, amount: Double]");
  EXPECT_EQ(testing::bound(*w, "grouped"), "grouped [id] of declared Orders");
  EXPECT_EQ(testing::bound(*w, "counted"), "inferred [id: Int, count: Long]");
  EXPECT_EQ(testing::bound(*w, "pivot_counted"), "none");
  EXPECT_EQ(testing::bound(*w, "pandas_grouped"), "grouped [id] of declared Orders pandas");
  EXPECT_EQ(testing::bound(*w, "pandas_counted"), "inferred [id: Int, count: Long]");
  EXPECT_EQ(testing::bound(*w, "expressions"), "inferred [id: Int, total: ?]");
  // unpivot and melt keep the id columns, add the key column as String, and add the value column
  // with the type of the melted column (amount: Double).
  EXPECT_EQ(testing::bound(*w, "unpivoted"), "inferred [id: Int, k: String, v: Double]");
  EXPECT_EQ(testing::bound(*w, "melted"), "inferred [id: Int, k: String, v: Double]");
  EXPECT_EQ(testing::outcome_of(*w, "aggregated"), "handled: inferred [id: Int]");
}

// pandas rename is read only through `columns=`; the positional dict form is not handled. drop
// without an axis drops rows. Spark receivers of pandas-only methods are flagged and left
// unhandled.
TEST(MethodTable, PandasColumnMethods) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(pdf: PandasFrame[Orders], df: SparkFrame[Orders]):
    renamed = pdf.rename(columns={"id": "key"})
    renamed_positional = pdf.rename({"id": "key"})
    spark_rename = df.rename(columns={"id": "key"})  # expect: D0091 "'rename' is a pandas-only DataFrame method but the receiver is a SparkFrame. Use '.withColumnRenamed(...)' instead — note arg shape differs."
    assigned = pdf.assign(total=1)
    spark_assign = df.assign(total=1)  # expect: D0091 "'assign' is a pandas-only DataFrame method but the receiver is a SparkFrame. Use '.withColumn(...)' instead — note arg shape differs."
    dropped_rows = pdf.drop("id")
    dropped_list = pdf.drop(columns=["id", "status"])
    dropped_one = pdf.drop(columns="amount")
    dropped_var = pdf.drop(columns=cols)
    copied = pdf.copy()
    typed = pdf.astype(str)
    spark_reshape = df.set_index("id")  # expect: D0091 "'set_index' is a pandas-only DataFrame method but the receiver is a SparkFrame."
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::bound(*w, "renamed"), "inferred [key: Int, amount: Double, status: String?]");
  testing::expect_outcomes(*w, {
      {"renamed_positional", "not handled"},
      {"spark_rename", "not handled"},
      {"spark_assign", "not handled"},
  });
  // Only the prefix, 34 characters long, is compared, so the type given to the assigned `total`
  // column is not fixed by this test.
  EXPECT_EQ(testing::outcome_of(*w, "assigned").substr(0, 34), "handled: inferred [id: Int, amount");
  EXPECT_EQ(testing::bound(*w, "dropped_rows"), "declared Orders");
  EXPECT_EQ(testing::bound(*w, "dropped_list"), "inferred [amount: Double]");
  EXPECT_EQ(testing::bound(*w, "dropped_one"), "inferred [id: Int, status: String?]");
  // A non-literal `columns=` cannot say which columns go, so the result is no frame.
  EXPECT_EQ(testing::bound(*w, "dropped_var"), "none");
  testing::expect_outcomes(*w, {
      {"copied", "not handled"},
      {"typed", "not handled"},
      {"spark_reshape", "not handled"},
  });
}

struct CallCase {
  // Label shown by SCOPED_TRACE when the case fails.
  const char* name;
  // Python expression placed after `out = ` inside the function body.
  std::string call;
  std::string want;         // the frame `out` is bound to
  std::string diagnostics;  // show_diagnostics
};

// Each case's call bound to `out` in a function of a pandas frame `pdf` and a Spark frame `df` of
// Orders, and of plain values `cols`, `which` and `label`.
void expect_calls(const std::vector<CallCase>& cases) {
  // Each case gets a fresh analysis, so bindings and findings from one case cannot leak into the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = testing::analyse(testing::module_with_function(
        PRELUDE, "def f(pdf: PandasFrame[Orders], df: SparkFrame[Orders], cols: list, which: int, label: str):\n",
        "out = " + c.call));
    EXPECT_EQ(testing::bound(*w, "out"), c.want);
    EXPECT_EQ(testing::show_diagnostics(*w), c.diagnostics);
  }
}

// pandas drop(labels, axis=...) drops columns along axis 1 exactly as drop(columns=labels) does,
// and rows along axis 0, which is also the default.
TEST(MethodTable, PandasDropAlongAnAxis) {
  // The expected show_diagnostics line for any case that misspells `id`: code, source text,
  // message and suggestion, ending in a newline.
  const std::string unknown_id =
      "D0030 `\"idd\"` Column 'idd' does not exist on schema 'Orders'. Did you mean 'id'? [id]\n";
  // A misspelt label is reported and then leaves the columns as they were. A list holding a
  // variable still reports its literal misspelling, yet gives no frame. An unreadable axis gives
  // no frame, because the call could drop either rows or columns.
  const std::vector<CallCase> cases = {
      {"axis=1", "pdf.drop(\"id\", axis=1)", "inferred [amount: Double, status: String?]", ""},
      {"axis='columns'", "pdf.drop(\"id\", axis=\"columns\")", "inferred [amount: Double, status: String?]", ""},
      {"a list of labels", "pdf.drop([\"id\", \"status\"], axis=1)", "inferred [amount: Double]", ""},
      {"labels by keyword", "pdf.drop(labels=[\"id\"], axis=1)", "inferred [amount: Double, status: String?]", ""},
      {"a misspelt label", "pdf.drop(\"idd\", axis=1)", "inferred [id: Int, amount: Double, status: String?]",
       unknown_id},
      {"a misspelt label in a list", "pdf.drop([\"idd\", \"status\"], axis=\"columns\")",
       "inferred [id: Int, amount: Double]", unknown_id},
      // Labels that are not all literals remove columns unknown here: no frame rather than one that
      // keeps them, whatever the spelling; along the rows the columns stay.
      {"a variable along the columns", "pdf.drop(cols, axis=1)", "none", ""},
      {"a variable along axis='columns'", "pdf.drop(cols, axis=\"columns\")", "none", ""},
      {"a variable by columns=", "pdf.drop(columns=cols)", "none", ""},
      {"a list holding a variable", "pdf.drop(columns=[\"idd\", label])", "none", unknown_id},
      {"a variable along the rows", "pdf.drop(cols)", "declared Orders", ""},
      {"a variable by index=", "pdf.drop(index=cols)", "declared Orders", ""},
      {"a rename to a variable", "pdf.rename(columns={\"id\": label})", "none", ""},
      {"a rename from a variable", "pdf.rename(columns={label: \"id\"})", "none", ""},
      {"a rename of literals", "pdf.rename(columns={\"id\": \"key\"})",
       "inferred [key: Int, amount: Double, status: String?]", ""},
      {"columns= decides whatever the axis", "pdf.drop(columns=\"id\", axis=0)",
       "inferred [amount: Double, status: String?]", ""},
      {"no axis drops rows", "pdf.drop(\"id\")", "declared Orders", ""},
      {"axis=0 drops rows", "pdf.drop(\"idd\", axis=0)", "declared Orders", ""},
      {"axis='index' drops rows", "pdf.drop(\"id\", axis=\"index\")", "declared Orders", ""},
      {"axis='rows' drops rows", "pdf.drop(\"id\", axis=\"rows\")", "declared Orders", ""},
      {"an axis that cannot be read", "pdf.drop(\"id\", axis=which)", "none", ""},
      {"Spark's drop takes no axis", "df.drop(\"idd\", \"id\")", "inferred [amount: Double, status: String?]", ""},
  };
  // Each case is analysed in its own module with its own `out`.
  expect_calls(cases);
}

// The corpus's form: a frame returned after dropping along the columns matches a schema without
// them.
TEST(MethodTable, PandasDropAlongColumnsThenReturn) {
  // A column drop returns a frame that matches Slim. A row drop keeps `id`, so the return is
  // reported as a mismatch. A drop of unread columns leaves no frame to compare, in place or not,
  // so no finding is raised.
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
class Slim(Schema):
    amount: double
    status: Optional[string]

def f(pdf: PandasFrame[Orders]) -> PandasFrame[Slim]:
    return pdf.drop("id", axis=1)

def g(pdf: PandasFrame[Orders]) -> PandasFrame[Slim]:
    return pdf.drop(["id"], axis="columns")

def rows(pdf: PandasFrame[Orders]) -> PandasFrame[Slim]:
    return [|pdf.drop(0)|]  # expect: D0050 "Return type mismatch with declared schema 'Slim'. Missing in body: []; extra in body: [id]."

def unread(pdf: PandasFrame[Orders], cols: list) -> PandasFrame[Slim]:
    pdf = pdf.drop(columns=cols)
    return pdf

def unread_in_place(pdf: PandasFrame[Orders], cols: list) -> PandasFrame[Slim]:
    pdf.drop(cols, axis=1, inplace=True)
    return pdf
)py"));
  testing::expect_diagnostics(*w);
}

// pandas filter picks columns by label, as the list subscript does for the labels the frame has;
// a label it lacks is passed over without a finding, and nothing reads the arguments as a
// condition (Spark's filter, which takes one, is a column-argument method).
TEST(MethodTable, PandasFilterPicksLabels) {
  // Example: `items=["status", "nope", "id"]` keeps status and id in that order and skips `nope`,
  // giving `[status: String?, id: Int]`. If no listed label exists, the result is the empty frame
  // `[]`, not no frame. like, regex, mixed forms and non-literal items all give no frame.
  const std::vector<CallCase> cases = {
      {"items in the listed order, a missing label passed over",
       "pdf.filter(items=[\"status\", \"nope\", \"id\"])", "inferred [status: String?, id: Int]", ""},
      {"a list as the first argument", "pdf.filter([\"amount\"])", "inferred [amount: Double]", ""},
      {"items as a tuple", "pdf.filter(items=(\"amount\", \"id\"))", "inferred [amount: Double, id: Int]", ""},
      {"no listed label the frame has", "pdf.filter(items=[\"nope\"])", "inferred []", ""},
      {"along the columns", "pdf.filter(items=[\"id\"], axis=1)", "inferred [id: Int]", ""},
      {"along axis='columns'", "pdf.filter([\"id\"], axis=\"columns\")", "inferred [id: Int]", ""},
      {"axis=None is the columns", "pdf.filter([\"id\"], None, None, None)", "inferred [id: Int]", ""},
      {"along the rows", "pdf.filter(items=[\"nope\"], axis=0)", "declared Orders", ""},
      {"along axis='index'", "pdf.filter(items=[0], axis=\"index\")", "declared Orders", ""},
      {"along axis='rows' by a pattern", "pdf.filter(like=\"2024\", axis=\"rows\")", "declared Orders", ""},
      {"an axis that cannot be read", "pdf.filter(items=[\"id\"], axis=which)", "none", ""},
      {"like", "pdf.filter(like=\"am\")", "none", ""},
      {"regex", "pdf.filter(regex=\"^a\")", "none", ""},
      {"like in its place", "pdf.filter(None, \"am\")", "none", ""},
      {"items and like together", "pdf.filter(items=[\"id\"], like=\"am\")", "none", ""},
      {"no labels at all", "pdf.filter()", "none", ""},
      {"items in a variable", "pdf.filter(items=cols)", "none", ""},
      {"items holding a variable", "pdf.filter(items=[\"id\", label])", "none", ""},
      {"a string is not a condition", "pdf.filter(\"amonut > 1\")", "none", ""},
      {"a column expression is not a condition", "pdf.filter(col(\"nope\") > 1)", "none", ""},
  };
  expect_calls(cases);
}

// The picked labels are references to their columns, for navigation; a passed-over label is none.
TEST(MethodTable, PandasFilterLabelsAreReferences) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(pdf: PandasFrame[Orders]):
    out = pdf.filter(items=["status", "nope", "id"])
)py"));
  // Only the labels that were picked are recorded, each paired with its literal text; the skipped
  // `nope` is left out.
  EXPECT_EQ(testing::covered_references(*w), "status@\"status\", id@\"id\"");
}

// A dict held in a variable, or a starred list, hides the column names. These calls are still
// handled, but they bind no frame.
TEST(MethodTable, UnknownDictionaryArgumentsGiveNoFrame) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders], mapping: dict, cols: list):
    with_columns = df.withColumns(mapping)
    renamed = df.withColumnsRenamed(mapping)
    dropped = df.drop(*cols)
)py"));
  testing::expect_outcomes(*w, {
      {"with_columns", "handled: none"},
      {"renamed", "handled: none"},
      {"dropped", "handled: none"},
  });
}

// Names outside the table, a wrong-case name such as GroupBy, pandas query, and a receiver that is
// not a frame are all left unhandled, and none of them raises a finding.
TEST(MethodTable, UnknownNamesAreNotHandled) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders], pdf: PandasFrame[Orders]):
    view = df.createOrReplaceTempView("v")
    wrong_case = df.GroupBy("id")
    unknown = df.frobnicate()
    queried = pdf.query("id > 1")
    not_frame = thing.select("id")
)py"));
  for (const auto* name : {"view", "wrong_case", "unknown", "queried", "not_frame"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::outcome_of(*w, name), "not handled");
  }
  // Being unhandled never produces a diagnostic.
  EXPECT_TRUE(w->diagnostics.empty());
}

}  // namespace
}  // namespace method_table_test
}  // namespace marvolt::engine
