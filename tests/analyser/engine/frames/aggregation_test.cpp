/*
 * Tests how aggregation calls shape frames. Most cases bind `r = <expr>` inside a function f whose
 * parameters are typed by the prelude schemas, analyse the module, and compare two strings: the
 * rendering of r's frame and the rendered findings. The cases cover the Spark-style agg path, the
 * pandas string and dict forms, the grouped shortcut methods, and direct calls to the classifier
 * of pandas agg arguments. A death test fills the process-wide synthetic name pool to its cap in a
 * child process. It then checks that names past the cap are used as written and that the cap
 * notice is the only output on standard error.
 */
#include "analyser/engine/frames/aggregation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "platform/python/ast.h"
#include "tests/analyser/engine/engine_fixture.h"

namespace marvolt::engine {
namespace {

// The prelude ends with the header of f, so any line appended after it needs four spaces of indent
// to join f's body. df and pdf share Orders but differ in frame kind. sales supplies a schema
// whose columns are all numeric or bool, for the pandas reductions.
constexpr std::string_view PRELUDE = R"py(
class Address(Schema):
    city: string

class Orders(Schema):
    id: int
    amount: double
    status: Optional[string]
    qty: Optional[int]
    price: decimal(12, 2)
    tags: Array[string]
    address: Address

class Sales(Schema):
    k: int
    x: long
    y: Optional[double]
    flag: bool

def f(df: SparkFrame[Orders], pdf: PandasFrame[Orders], sales: PandasFrame[Sales]):
)py";

// Both fields are text. frame is the rendering of r's bound frame, and the cases expect "none"
// when no frame is inferred. diagnostics holds one line per finding and is empty when there is
// none.
struct Run {
  std::string frame;
  std::string diagnostics;
};

// The frame `r = <expr>` binds in f, and the findings of the line.
Run run(std::string_view expr) {
  // The four spaces make the assignment the single statement of f's body, so the findings all come
  // from this one line.
  const auto analysis = testing::analyse(std::string(PRELUDE) + "    r = " + std::string(expr) + "\n");
  return {testing::bound(*analysis, "r"), testing::show_diagnostics(*analysis)};
}

// diagnostics defaults to empty, so a case that expects no findings can leave it out.
struct Case {
  const char* name;
  const char* expr;
  const char* frame;
  const char* diagnostics = "";
};

// SCOPED_TRACE labels any failure with the case name, and the expression streamed after each
// EXPECT shows which input mismatched. Both comparisons run even when the first one fails.
void run_cases(std::span<const Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Run got = run(c.expr);
    EXPECT_EQ(got.frame, c.frame) << c.expr;
    EXPECT_EQ(got.diagnostics, c.diagnostics) << c.expr;
  }
}

// Spark-style agg yields the grouping keys, then one column per aliased aggregate; an unaliased
// aggregate adds no column but its column arguments are still checked. On an ungrouped pandas
// frame a bare string is read as a column name, so 'sum' becomes an untyped column. Pivoted data
// yields no frame but keeps the checks.
TEST(Aggregation, SelectLikePath) {
  const Case cases[] = {
      {"aliased aggregate, unaliased one adds nothing",
       "df.groupBy('id').agg(F.sum('amount').alias('total'), F.max('qty'))", "inferred [id: Int, total: Double]"},
      {"unaliased aggregate still checked", "df.groupBy('id').agg(F.max('qtty'))", "inferred [id: Int]",
       "D0030 `'qtty'` Column 'qtty' does not exist on schema 'Orders'. Did you mean 'qty'? [qty]\n"},
      {"a column already present adds nothing; a name is typed from the source",
       "df.groupBy('id').agg(col('id'), 'amount')", "inferred [id: Int, amount: Double]"},
      {"an alias taken twice", "df.groupBy('id').agg(F.col('amount').alias('id'))", "inferred [id: Int]"},
      {"ungrouped frame", "df.agg(F.max('amount').alias('m'))", "inferred [m: Double]"},
      {"posexplode", "df.groupBy('id').agg(F.posexplode('tags'))", "inferred [id: Int, pos: Int, col: String]"},
      {"pivoted data: no frame, checks still run", "df.groupBy('id').pivot('status').agg(F.sum('amout'))", "none",
       "D0030 `'amout'` Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'? [amount]\n"},
      {"ungrouped pandas frame reads the name as a column", "pdf.agg('sum')", "inferred [sum: ?]"},
      {"ungrouped pandas frame, a column of that name", "pdf.agg('amount')", "inferred [amount: Double]"},
      {"expr strings checked on the source", "df.groupBy('id').agg(F.expr('max(amout)').alias('m'))",
       "inferred [id: Int, m: ?]",
       "D0030 `'max(amout)'` Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'? [amount]\n"},
      {"operators checked on the source", "df.groupBy('id').agg((col('status') * 2).alias('s'))",
       "inferred [id: Int, s: ?]",
       "D0081 `col('status') * 2` Arithmetic operator applied to a non-numeric (String?) column. Spark coerces or "
       "errors here; cast it explicitly if intended.\n"},
      {"pivoted pandas data takes this path", "pdf.groupby('id').pivot('status').agg(F.sum('amout'))", "none",
       "D0030 `'amout'` Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'? [amount]\n"},
  };
  run_cases(cases);
}

// A pandas grouped agg with a function name types every non-key column by that function. For
// example, 'mean' on sales turns x (long) and flag (bool) into Double while k stays Int. A string
// column under mean or np.sum, a list, a lambda, no argument or an unknown name gives no frame.
TEST(Aggregation, PandasPath) {
  const Case cases[] = {
      {"mean over numeric columns", "sales.groupby('k').agg('mean')",
       "inferred [k: Int, x: Double, y: Double, flag: Double]"},
      {"mean with a string column", "pdf.groupby('id').agg('mean')", "none"},
      {"count", "pdf.groupby('status').agg('count')",
       "inferred [status: String?, id: Long, amount: Long, qty: Long, price: Long, tags: Long, address: Long]"},
      {"max keeps each type", "sales.groupby('k').agg('max')", "inferred [k: Int, x: Long, y: Double?, flag: Bool]"},
      {"an unknown name", "sales.groupby('k').agg('prod')", "none"},
      {"no argument", "sales.groupby('k').agg()", "none"},
      {"a list of names", "sales.groupby('k').agg(['sum', 'mean'])", "none"},
      {"a lambda", "sales.groupby('k').agg(lambda s: s.sum())", "none"},
      {"a function object", "sales.groupby('k').agg(np.sum)", "inferred [k: Int, x: ?, y: ?, flag: ?]"},
      {"a builtin", "sales.groupby('k').agg(sum)", "inferred [k: Int, x: ?, y: ?, flag: ?]"},
      {"a function object over a string column", "pdf.groupby('id').agg(np.sum)", "none"},
      {"a name that is not checked as a column", "sales.groupby('k').agg(F.sum('nope'))", "none"},
  };
  run_cases(cases);
}

// Each literal key is checked against the source schema and typed by its function. A key equal to
// the grouping key adds no column, and a repeated key adds one column each time. Any non-literal
// key or double-star entry makes the result unknown and suppresses every check, so 'zz' goes
// unreported there.
TEST(Aggregation, PandasDictForm) {
  const Case cases[] = {
      {"typed per function, missing key reported",
       "pdf.groupby('id').agg({'amount': 'sum', 'status': 'nunique', 'qty': 'mean', 'zz': 'sum'})",
       "inferred [id: Int, amount: Double, status: Long, qty: Double]",
       "D0030 `'zz'` Column 'zz' does not exist on schema 'Orders'.\n"},
      {"grouping keys checked, not repeated; repeated keys repeat",
       "pdf.groupby('id').agg({'id': 'count', 'amount': 'sum', 'amount': 'max'})",
       "inferred [id: Int, amount: Double, amount: Double]"},
      {"a function that is not a name, an unknown name", "pdf.groupby('id').agg({'amount': np.sum, 'qty': 'prod'})",
       "inferred [id: Int, amount: ?, qty: ?]"},
      {"several functions for a column: keys checked first", "pdf.groupby('id').agg({'amout': ['min', 'max']})",
       "none", "D0030 `'amout'` Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'? [amount]\n"},
      {"a tuple of functions", "pdf.groupby('id').agg({'amount': ('min', 'max')})", "none"},
      {"a key that is not a literal: nothing checked", "pdf.groupby('id').agg({name: 'sum', 'zz': 'sum'})", "none"},
      {"a double-star entry", "pdf.groupby('id').agg({**aggs})", "none"},
      {"empty", "pdf.groupby('id').agg({})", "none"},
  };
  run_cases(cases);
}

// Shortcut methods name their columns "fn(arg)" and type them by the function. sum widens Int and
// Int? to Long, avg gives Double for numbers and a decimal for a decimal, and max and min drop one
// Nullable layer. A name given twice yields one column, non-string arguments are skipped, and '*'
// gives an untyped column.
TEST(Aggregation, GroupedShortcuts) {
  const Case cases[] = {
      {"a name twice", "df.groupBy('id').sum('amount', 'amount')", "inferred [id: Int, sum(amount): Double]"},
      {"no names", "df.groupBy('id').sum()", "inferred [id: Int]"},
      {"sum of Int and of Nullable Int", "df.groupBy('status').sum('id', 'qty')",
       "inferred [status: String?, sum(id): Long, sum(qty): Long]"},
      {"sum of a decimal, of a string", "df.groupBy('id').sum('price', 'status')",
       "inferred [id: Int, sum(price): Decimal(10, 0), sum(status): ?]"},
      {"avg of a decimal", "df.groupBy('id').avg('price', 'qty')",
       "inferred [id: Int, avg(price): Decimal(10, 0), avg(qty): Double]"},
      {"mean is named avg", "df.groupBy('id').mean('amount')", "inferred [id: Int, avg(amount): Double]"},
      {"max drops one Nullable layer", "df.groupBy('id').max('status', 'tags')",
       "inferred [id: Int, max(status): String, max(tags): array<String>]"},
      {"min of a nested column", "df.groupBy('id').min('address.city')",
       "inferred [id: Int, min(address.city): String]"},
      {"a missing column", "df.groupBy('id').mean('amout')", "inferred [id: Int]",
       "D0030 `'amout'` Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'? [amount]\n"},
      {"a missing nested column", "df.groupBy('id').max('address.cty')", "inferred [id: Int]",
       "D0030 `'address.cty'` Column 'cty' does not exist on schema 'Address'. Did you mean 'city'? [city]\n"},
      {"other arguments skipped", "df.groupBy('id').min(column, 'qty')", "inferred [id: Int, min(qty): Int]"},
      {"the wildcard is no column", "df.groupBy('id').sum('*')", "inferred [id: Int, sum(*): ?]"},
      {"pivoted data: no frame, checks still run", "df.groupBy('id').pivot('status').sum('amout')", "none",
       "D0030 `'amout'` Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'? [amount]\n"},
      {"pandas grouped data: no frame, nothing checked", "pdf.groupby('id').sum('amout')", "none"},
  };
  run_cases(cases);
}

// The cases show the rules. A single string literal of a known name, with implicit concatenation
// joined and case kept, is AggSingle. A non-empty list or tuple made only of known names is
// AggList. Anything else, including 'size', 'prod', bytes, f-strings, an empty list or a list with
// a non-literal, is shown as "other".
TEST(Aggregation, ClassifyPandasAggArg) {
  struct ClassifyCase {
    const char* expr;
    const char* want;
  };
  const ClassifyCase cases[] = {
      {"'median'", "single median"}, {"'me' 'an'", "single mean"}, {"'Median'", "other"},
      {"'size'", "other"},           {"['min', 'max']", "list"},   {"('nunique',)", "list"},
      {"[]", "other"},               {"['min', x]", "other"},      {"['min', 'prod']", "other"},
      {"np.sum", "other"},           {"b'sum'", "other"},          {"f'sum'", "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    // The expression is parsed alone as a module; the value of its first and only expression
    // statement is the node under test.
    auto parsed = python::parse_module(std::string(c.expr) + "\n");
    ASSERT_TRUE(std::holds_alternative<python::Module>(parsed));
    const auto* expr = std::get<python::Module>(parsed).body.front()->as<python::ExprStmt>()->value;
    const PandasAggArg got = classify_pandas_agg_arg(*expr);
    std::string shown = "other";
    if (const auto* single = std::get_if<AggSingle>(&got)) shown = "single " + std::string(single->name);
    if (std::holds_alternative<AggList>(got)) shown = "list";
    EXPECT_EQ(shown, c.want);
  }
}

// Fills the pool of this process to its cap and checks what follows; exits with the number of
// failed checks, each also written to standard error (where the notice goes).
[[noreturn]] void fill_pool_and_check(testing::Analysis& analysis) {
  int failures = 0;
  // Checks report through the exit code and standard error, because the parent of EXPECT_EXIT sees
  // only the child's exit status and its stderr.
  const auto check = [&](bool ok, const char* what) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "failed: %s\n", what);
  };
  // This name is interned before the pool fills, so its data pointer can be compared later with a
  // lookup of the same text.
  const auto early = intern_synthetic_name("sum(early)");
  check(early.has_value(), "a first name is pooled");
  // The count starts at one to include early. The loop interns fresh names until interning fails,
  // and the bound i <= SYNTHETIC_POOL_CAP ends it even if the cap is never hit. With the cap of
  // 10000 that the notice reports, 9999 names succeed, the next fails, and pooled ends at 10000.
  size_t pooled = 1;
  for (size_t i = 0; i <= SYNTHETIC_POOL_CAP && intern_synthetic_name("n" + std::to_string(i)); ++i) ++pooled;
  check(pooled == SYNTHETIC_POOL_CAP, "the pool takes exactly its cap");
  const auto again = intern_synthetic_name("sum(early)");
  // Equal data pointers show that, past the cap, looking up a name that is already pooled still
  // returns the stored text rather than a new copy.
  check(again && early && again->data() == early->data(), "a pooled name is still the pooled text");
  // A full pool returns an empty result for new text, and the following check shows the refusal
  // repeats.
  check(!intern_synthetic_name("sum(late)"), "a new name is not pooled");
  check(!intern_synthetic_name("sum(later)"), "nor is the next");

  // Past the cap an aggregation's names are used as they are, each kept.
  const auto& body = analysis.function("f").def->body;
  const auto* call = body.back()->as<python::ExprStmt>()->value->as<python::Call>();
  std::vector<Diagnostic> diagnostics;
  Findings findings{analysis.source(), analysis.index, diagnostics};
  // The grouped shape is built by hand with key id over the declared Orders schema, because g is
  // not a parameter of f and has no frame of its own.
  const model::FrameShape grouped{model::Grouped{{"id"}, analysis.declared("Orders"), false, false}};
  const auto frame = synthetic_column_name("sum", call->args, grouped, analysis.ctx(), findings);
  // sum(qty) is Long because sum widens the nullable Int qty, as in the grouped shortcut cases.
  check(testing::show_frame(frame) == "inferred [id: Int, sum(amount): Double, sum(qty): Long]",
        "unpooled names are used as they are");
  check(diagnostics.empty(), "no finding");
  // std::_Exit does not flush streams, so stderr is flushed first. The exit code is the failure
  // count, so any failed check breaks ExitedWithCode(0).
  std::fflush(stderr);
  std::_Exit(failures);
}

// The pool is process-wide and never emptied, so the cap is reached in a process of its own.
TEST(AggregationDeathTest, SyntheticNamePoolCap) {
  // The "threadsafe" style re-executes the test binary to run only this test in the child, so the
  // child fills a pool of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the body not walked, the child itself analyses the last statement through
  // synthetic_column_name.
  auto analysis = testing::analyse(std::string(PRELUDE) + "    g.sum('amount', 'qty')\n", testing::Bodies::NotWalked);
  // The anchored regex requires stderr to be exactly the cap notice, so any "failed:" line written
  // by a check also fails the match.
  EXPECT_EXIT(fill_pool_and_check(*analysis), ::testing::ExitedWithCode(0),
              "^marvolt: synthetic pool reached cap 10000, further synthetics will not be pooled\n$");
}

}  // namespace
}  // namespace marvolt::engine
