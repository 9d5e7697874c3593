/*
 * Checks how the walk dispatches pandas reshaping and window calls: melt, pivot_table, stack and
 * unstack, reset_index, set_index, and agg on rolling or resample. Each case expression is added
 * as the one statement of f after PRELUDE. run_cases analyses that source twice: once with bodies
 * not walked, to read the dispatch outcome recorded for r, and once in full, to render the
 * findings. A case passes only when both the outcome string and the rendered findings match
 * exactly, so an empty diagnostics field requires the walk to report nothing.
 */
#include "analyser/engine/walk/pandas_reshape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/analyser/engine/engine_fixture.h"

namespace marvolt::engine {
namespace pandas_reshape_test {
namespace {

// The source stops at the header of f, so the line run_cases adds becomes its body. Orders mixes a
// string column with nullable columns: the window cases rely on the string column to decline, and
// the melt and pivot cases rely on the nullable ones. Sales holds only numeric and bool columns.
constexpr std::string_view PRELUDE = R"py(
class Orders(Schema):
    id: int
    amount: double
    status: Optional[string]
    qty: Optional[int]

class Sales(Schema):
    k: int
    y: Optional[double]
    flag: bool

def f(df: SparkFrame[Orders], pdf: PandasFrame[Orders], sales: PandasFrame[Sales]):
)py";

// name labels the SCOPED_TRACE, expr is the right side of r's assignment, and outcome is compared
// with outcome_of. diagnostics defaults to empty, which means the full walk must report nothing.
struct Case {
  const char* name;
  const char* expr;
  const char* outcome;
  const char* diagnostics = "";
};

// Each case is the call assigned to r in f: its dispatch outcome on the frames f takes (a call
// made in place changes its receiver in the walk) and the findings of the walk.
void run_cases(std::span<const Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For example "pdf.stack()" becomes the line "    r = pdf.stack()", and the four-space indent
    // places it inside f.
    const std::string source = std::string(PRELUDE) + "    r = " + c.expr + "\n";
    auto unwalked = testing::analyse(source, testing::Bodies::NotWalked);
    EXPECT_EQ(testing::outcome_of(*unwalked, "r"), c.outcome) << c.expr;
    // As the expected strings show, each finding renders as its code, the quoted source text, the
    // message and, when a name is suggested, the suggestion in brackets, one finding per line.
    EXPECT_EQ(testing::show_diagnostics(*testing::analyse(source)), c.diagnostics) << c.expr;
  }
}

TEST(PandasReshape, Melt) {
  // The inferred frame lists the id columns, then the variable and value columns. In defaults the
  // value column is Double? because value_vars mix amount (Double) and qty (Int?); with amount
  // alone it is Double. Missing names are reported and dropped. When id_vars or value_vars is
  // absent, a name is held in a variable, or the arguments are positional, the outcome is none.
  const Case cases[] = {
      {"defaults", "pdf.melt(id_vars='id', value_vars=['amount', 'qty'])",
       "handled: inferred [id: Int, variable: String, value: Double?]"},
      {"named columns, tuple values", "pdf.melt(id_vars=['id'], value_vars=('amount',), var_name='k', value_name='v')",
       "handled: inferred [id: Int, k: String, v: Double]"},
      {"a missing id is reported and left out", "pdf.melt(id_vars=['idd', 'id'], value_vars=['amount', 'zz'])",
       "handled: inferred [id: Int, variable: String, value: Double]",
       "D0030 `'idd'` Column 'idd' does not exist on schema 'Orders'. Did you mean 'id'? [id]\n"
       "D0030 `'zz'` Column 'zz' does not exist on schema 'Orders'.\n"},
      {"value_vars missing: nothing checked", "pdf.melt(id_vars='nope')", "handled: none"},
      {"id_vars missing", "pdf.melt(value_vars=['nope'])", "handled: none"},
      {"var_name a variable: nothing checked", "pdf.melt(id_vars='nope', value_vars=['amount'], var_name=name)",
       "handled: none"},
      {"value_vars a variable", "pdf.melt(id_vars='id', value_vars=cols)", "handled: none"},
      {"positional arguments are not read", "pdf.melt(['id'], ['amount'])", "handled: none"},
  };
  run_cases(cases);
}

TEST(PandasReshape, PivotTable) {
  // Only the value columns survive: mean turns qty into Double, sum keeps Int?, and count gives
  // Long. A list of functions, an unknown function, several values with columns, a missing value
  // name, or no values all give none. Names are still checked when several values stop the result,
  // while index or columns held in variables are passed over.
  const Case cases[] = {
      {"mean by default", "pdf.pivot_table(values='qty', index='id', columns='status')",
       "handled: inferred [qty: Double]"},
      {"sum keeps the type", "pdf.pivot_table(values='qty', index='id', columns='status', aggfunc='sum')",
       "handled: inferred [qty: Int?]"},
      {"count", "pdf.pivot_table(values=['qty'], index='id', aggfunc='count')", "handled: inferred [qty: Long]"},
      {"a list of functions", "pdf.pivot_table(values='qty', index='id', aggfunc=['sum', 'mean'])", "handled: none"},
      {"an unknown function", "pdf.pivot_table(values='qty', index='id', aggfunc='prod')", "handled: none"},
      {"two values under columns: names checked first",
       "pdf.pivot_table(values=['qty', 'amount'], index='idd', columns='status')", "handled: none",
       "D0030 `'idd'` Column 'idd' does not exist on schema 'Orders'. Did you mean 'id'? [id]\n"},
      {"two values without columns", "pdf.pivot_table(values=['qty', 'amount'], index='id')",
       "handled: inferred [qty: Double, amount: Double]"},
      {"an empty columns list is not given", "pdf.pivot_table(values=['qty', 'amount'], columns=[])",
       "handled: inferred [qty: Double, amount: Double]"},
      {"a missing value column", "pdf.pivot_table(values='amout', index='id')", "handled: none",
       "D0030 `'amout'` Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'? [amount]\n"},
      {"no values", "pdf.pivot_table(index='id')", "handled: none"},
      {"other values are ignored", "pdf.pivot_table(values='qty', index=key, columns=cols)",
       "handled: inferred [qty: Double]"},
  };
  run_cases(cases);
}

TEST(PandasReshape, StackAndUnstack) {
  // Every case here gives none. String level names are checked against the schema, each element of
  // a list included; a level number is not checked.
  const Case cases[] = {
      {"a missing level", "pdf.stack(level='nope')", "handled: none",
       "D0030 `'nope'` Column 'nope' does not exist on schema 'Orders'.\n"},
      {"a list of levels", "pdf.unstack(level=['status', 'zz'])", "handled: none",
       "D0030 `'zz'` Column 'zz' does not exist on schema 'Orders'.\n"},
      {"no level", "pdf.stack()", "handled: none"},
      {"a level number", "pdf.unstack(level=0)", "handled: none"},
  };
  run_cases(cases);
}

TEST(PandasReshape, ResetIndex) {
  // Only a literal drop=True, with inplace absent or literally False, yields a frame, and that
  // frame has Orders' columns in order. inplace=True, or either argument held in a variable, gives
  // none.
  const Case cases[] = {
      {"no arguments", "pdf.reset_index()", "handled: none"},
      {"drop", "pdf.reset_index(drop=True)", "handled: inferred [id: Int, amount: Double, status: String?, qty: Int?]"},
      {"drop, not in place", "pdf.reset_index(drop=True, inplace=False)",
       "handled: inferred [id: Int, amount: Double, status: String?, qty: Int?]"},
      {"drop in place", "pdf.reset_index(drop=True, inplace=True)", "handled: none"},
      {"in place by a variable", "pdf.reset_index(drop=True, inplace=flag)", "handled: none"},
      {"drop by a variable", "pdf.reset_index(drop=flag)", "handled: none"},
  };
  run_cases(cases);
}

TEST(PandasReshape, SetIndex) {
  // Keys are removed from the inferred frame. A missing key is reported and skipped, so ['idd',
  // 'qty'] removes qty alone. append=True, drop=False, or drop or keys held in a variable give
  // none without checking. inplace=True checks the keys but yields no frame.
  const Case cases[] = {
      {"one key", "pdf.set_index('id')", "handled: inferred [amount: Double, status: String?, qty: Int?]"},
      {"two keys", "pdf.set_index(['id', 'status'], drop=True, append=False)",
       "handled: inferred [amount: Double, qty: Int?]"},
      {"a missing key is reported", "pdf.set_index(['idd', 'qty'])",
       "handled: inferred [id: Int, amount: Double, status: String?]",
       "D0030 `'idd'` Column 'idd' does not exist on schema 'Orders'. Did you mean 'id'? [id]\n"},
      {"append: nothing checked", "pdf.set_index('idd', append=True)", "handled: none"},
      {"keep the keys: nothing checked", "pdf.set_index('idd', drop=False)", "handled: none"},
      {"drop by a variable: nothing checked", "pdf.set_index('idd', drop=flag)", "handled: none"},
      {"append by a variable", "pdf.set_index('id', append=flag)", "handled: none"},
      {"keys by a variable", "pdf.set_index(keys)", "handled: none"},
      {"in place: checked, then no frame", "pdf.set_index('idd', inplace=True)", "handled: none",
       "D0030 `'idd'` Column 'idd' does not exist on schema 'Orders'. Did you mean 'id'? [id]\n"},
      {"grouped data", "pdf.groupby('id').set_index('idd')", "handled: none"},
  };
  run_cases(cases);
}

TEST(PandasReshape, WindowAggregations) {
  // Under rolling, every column becomes Double, count included. Under resample, count gives Long
  // and max keeps each column's type. A frame with a string column (Orders), or a receiver with no
  // known frame, yields none.
  const Case cases[] = {
      {"rolling mean", "sales.rolling(3).agg('mean')", "handled: inferred [k: Double, y: Double, flag: Double]"},
      {"rolling count is Double too", "sales.rolling('2s').agg('count')",
       "handled: inferred [k: Double, y: Double, flag: Double]"},
      {"rolling over a string column", "pdf.rolling(3).agg('mean')", "handled: none"},
      {"resample count", "sales.resample('1D').agg('count')", "handled: inferred [k: Long, y: Long, flag: Long]"},
      {"resample max keeps the types", "sales.resample('1D').agg('max')",
       "handled: inferred [k: Int, y: Double?, flag: Bool]"},
      {"resample mean over a string column", "pdf.resample(1.5).agg('mean')", "handled: none"},
      {"a pandas expression without a frame", "pd.DataFrame(data).rolling(3).agg('sum')", "handled: none"},
  };
  run_cases(cases);
}

// When a condition of the window form fails the general path takes the call, and `agg` on the
// window (no frame) is not handled.
TEST(PandasReshape, WindowFormDeclines) {
  // These expect "not handled" rather than "handled: none". The declined forms are first and
  // nunique, resample with on, a period that is a variable or keyword, a list of names, an unknown
  // or absent name, a Spark receiver, and expanding.
  const Case cases[] = {
      {"rolling first", "sales.rolling(3).agg('first')", "not handled"},
      {"rolling nunique", "sales.rolling(3).agg('nunique')", "not handled"},
      {"resample on a column", "sales.resample('1D', on='k').agg('sum')", "not handled"},
      {"a period that is not a literal", "sales.rolling(window).agg('mean')", "not handled"},
      {"no period", "sales.rolling(window=3).agg('mean')", "not handled"},
      {"a list of names", "sales.rolling(3).agg(['mean'])", "not handled"},
      {"an unknown name", "sales.rolling(3).agg('prod')", "not handled"},
      {"no name", "sales.rolling(3).agg()", "not handled"},
      {"a Spark receiver", "df.rolling(3).agg('mean')", "not handled"},
      {"another window", "sales.expanding(3).agg('mean')", "not handled"},
  };
  run_cases(cases);
}

}  // namespace
}  // namespace pandas_reshape_test
}  // namespace marvolt::engine
