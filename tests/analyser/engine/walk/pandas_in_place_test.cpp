#include "analyser/engine/walk/pandas_in_place.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace pandas_in_place_test {
namespace {

using testing::analyse;
using testing::expect_diagnostics;
using testing::names;

constexpr std::string_view SCHEMAS = R"py(
class Orders(Schema):
    id: int
    amount: double
    status: string

class Slim(Schema):
    id: int
    amount: double
)py";

TEST(PandasInPlace, SubscriptAssignmentOnPandasFrames) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(pdf: PandasFrame[Orders], x: PandasFrame[Orders]):
    pdf['new'] = pdf['id'] + 1
    pdf['id'] = 'text'
    x['zz'] = x[[|'zz'|]]  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  const auto* columns = model::as<model::Inferred>(ctx.bindings.at("pdf"));
  ASSERT_NE(columns, nullptr);
  EXPECT_EQ(names(ctx.bindings.at("pdf")), (std::vector<std::string>{"id", "amount", "status", "new"}));
  // The column keeps its place and takes the value's type; the other columns keep theirs, and an
  // arithmetic value has no type.
  EXPECT_EQ(columns->columns[0].column_type, model::ColumnType{model::String{}});
  EXPECT_EQ(columns->columns[1].column_type, model::ColumnType{model::Double{}});
  EXPECT_FALSE(columns->columns[3].column_type.has_value());
  EXPECT_EQ(ctx.dialects.at("pdf"), model::FrameDialect::Pandas);
  EXPECT_EQ(names(ctx.bindings.at("x")), (std::vector<std::string>{"id", "amount", "status", "zz"}));
  // No binding site for a column assignment.
  EXPECT_TRUE(ctx.binding_sites.empty());
}

// "a: Int, b: ?" for the frame `name` holds, "unknown" when it holds none.
std::string held_columns(const AnalysisContext& ctx, std::string_view name) {
  const auto frame = scope_get_value(ctx, name);
  if (!frame) return "unknown";
  return testing::show_columns(model::frame_columns(*frame, *ctx.schemas));
}

struct HeldCase {
  const char* name;
  std::string body;
  std::string want;  // the columns `tb` holds afterwards (held_columns)
};

// Each body walked in f, which takes a pandas frame `tb`, a Spark frame `sp` and plain values.
void expect_held_columns(const std::vector<HeldCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = analyse(testing::module_with_function(
        SCHEMAS, "def f(tb: PandasFrame[Orders], sp: SparkFrame[Orders], other: int, label: str, n: int, flag: bool):\n",
        c.body));
    EXPECT_TRUE(a->diagnostics.empty());
    EXPECT_EQ(held_columns(a->ctx(), "tb"), c.want);
  }
}

TEST(PandasInPlace, IndexerAssignmentOnPandasFrames) {
  const std::string orders = "id: Int, amount: Double, status: String";
  expect_held_columns({
      {"loc with a mask adds the column", "tb.loc[tb['amount'] > 0, 'big'] = 1", orders + ", big: ?"},
      {"loc with a bare slice", "tb.loc[:, \"big\"] = v", orders + ", big: ?"},
      {"iloc", "tb.iloc[0, 'big'] = 1", orders + ", big: ?"},
      {"at", "tb.at[0, 'big'] = 'x'", orders + ", big: ?"},
      {"a column the frame has keeps its type", "tb.loc[:, 'amount'] = 'x'", orders},
      {"the same label twice adds it once", "tb.loc[:, 'big'] = 1\ntb.at[1, 'big'] = 2", orders + ", big: ?"},
      {"each target of a chain", "tb.loc[:, 'big'] = tb.at[0, 'small'] = 1", orders + ", big: ?, small: ?"},
      {"a variable label", "tb.loc[:, label] = 1", "unknown"},
      {"a list of labels", "tb.loc[:, ['big', 'small']] = 1", "unknown"},
      {"a position", "tb.iloc[:, 3] = 1", "unknown"},
      {"an f-string label", "tb.loc[:, f'big{n}'] = 1", "unknown"},
      {"three indices", "tb.loc[0, 1, 'big'] = 1", "unknown"},
      {"rows only leave the columns", "tb.loc[tb['amount'] > 0] = 0", orders},
      {"another indexer", "tb.iat[0, 1] = 1\ntb.xs[0, 'big'] = 1", orders},
      {"a Spark frame has no indexers", "sp.loc[:, 'big'] = 1\ntb = sp", orders},
      {"a name holding no frame", "other.loc[:, 'big'] = 1", orders},
  });
}

// The column an indexer assignment adds is no finding afterwards; a misspelling of it still is.
TEST(PandasInPlace, IndexerAssignmentThenColumnUse) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(tb: PandasFrame[Orders], sp: SparkFrame[Orders], label: str):
    tb.loc[tb["amount"] > 0, "big"] = 1
    tb["big"]
    tb[[|"bigg"|]]  # expect: D0030 "Column 'bigg' does not exist on inferred schema [id, amount, status, big]. Did you mean 'big'?"
    tb.loc[:, label] = 0
    tb["anything"]
    sp.loc[:, "big"] = 1
    sp[[|"big"|]]  # expect: D0030 "Column 'big' does not exist on schema 'Orders'."
)py"));
  expect_diagnostics(*a);
}

// pandas adds the columns a label names; a label that is neither a string literal nor a list of
// them names columns that cannot be known here, so the frame is dropped rather than kept without them. Spark frames take
// no item assignment and keep theirs.
TEST(PandasInPlace, ItemAssignmentLabelsOnPandasFrames) {
  const std::string orders = "id: Int, amount: Double, status: String";
  expect_held_columns({
      {"a string literal adds the column", "tb['big'] = 1", orders + ", big: Int"},
      {"a string literal the frame has keeps its place", "tb['id'] = 'x'",
       "id: String, amount: Double, status: String"},
      {"a variable label", "tb[label] = 1", "unknown"},
      {"an f-string label", "tb[f'amt_{n}'] = tb['amount'] * n", "unknown"},
      {"a call label", "tb[make_label()] = 1", "unknown"},
      {"a list of literals adds the columns the frame lacks", "tb[['big', 'small']] = 1",
       orders + ", big: ?, small: ?"},
      {"a listed column the frame has keeps its place and type", "tb[['amount', 'big']] = v",
       orders + ", big: ?"},
      {"a list of the frame's own columns", "tb[['id', 'status']] = v", orders},
      {"a label listed twice is added once", "tb[['big', 'big']] = 1", orders + ", big: ?"},
      {"an empty list", "tb[[]] = v", orders},
      {"a list with a variable", "tb[['big', label]] = 1", "unknown"},
      {"a list with an f-string", "tb[['big', f'amt_{n}']] = 1", "unknown"},
      {"a list with a computed label", "tb[['big', label + 'x']] = 1", "unknown"},
      {"a list with an unpacked list", "tb[['big', *cols]] = 1", "unknown"},
      {"a tuple of literals is one label", "tb[('big', 'small')] = 1", "unknown"},
      {"a list held in a variable", "cols = ['big', 'small']\ntb[cols] = 1", "unknown"},
      {"a position", "tb[0] = 1", "unknown"},
      {"a slice sets rows only", "tb[1:3] = 0", orders},
      {"a later literal does not bring the frame back", "tb[label] = 1\ntb['big'] = 1", "unknown"},
      {"a Spark frame keeps its columns", "sp[label] = 1\ntb = sp", orders},
  });
}

// Columns made in a loop under computed labels are read later without a finding; a string-literal
// label, or a list of them, still adds its columns, and a misspelling of one is still reported.
TEST(PandasInPlace, ItemAssignmentThenColumnUse) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(tb: PandasFrame[Orders], other: PandasFrame[Orders]):
    for i in range(3):
        tb[f"amt_{i}"] = tb["amount"] * i
    tb["amt_1"]
    tb[["amt_0", "amt_2"]]
    other["big"] = 1
    other["big"]
    other[[|"bigg"|]]  # expect: D0030 "Column 'bigg' does not exist on inferred schema [id, amount, status, big]. Did you mean 'big'?"
    other[["lo", "hi"]] = other[["amount", "amount"]]
    other["lo"] + other["hi"]
    other[[|"loo"|]]  # expect: D0030 "Column 'loo' does not exist on inferred schema [id, amount, status, big, lo, hi]. Did you mean 'lo'?"
)py"));
  expect_diagnostics(*a);
}


const std::string ORDERS = "id: Int, amount: Double, status: String";

// A method called with inplace=True leaves the name holding what the same call gives without it;
// where that is no frame, or the call names columns other than by literals, nothing is known.
TEST(PandasInPlace, MethodsCalledInPlace) {
  expect_held_columns({
      {"drop(columns=[...])", "tb.drop(columns=['status'], inplace=True)", "id: Int, amount: Double"},
      {"drop(columns='c')", "tb.drop(columns='status', inplace=True)", "id: Int, amount: Double"},
      {"drop along axis 1", "tb.drop(['status', 'id'], axis=1, inplace=True)", "amount: Double"},
      {"rename", "tb.rename(columns={'status': 'state'}, inplace=True)", "id: Int, amount: Double, state: String"},
      {"set_index", "tb.set_index('id', inplace=True)", "amount: Double, status: String"},
      {"set_index, then reset_index(drop=True)", "tb.set_index(['id'], inplace=True)\ntb.reset_index(drop=True, inplace=True)",
       "amount: Double, status: String"},
      {"the value of an assignment", "x = tb.drop(columns=['status'], inplace=True)", "id: Int, amount: Double"},
      {"the value of an annotated assignment", "x: None = tb.drop(columns=['status'], inplace=True)",
       "id: Int, amount: Double"},
      {"reset_index moves the index into columns", "tb.reset_index(inplace=True)", "unknown"},
      {"a method that gives no frame", "tb.sort_values('amount', inplace=True)", "unknown"},
      {"inplace given by a variable", "tb.drop(columns=['status'], inplace=flag)", "unknown"},
      {"drop of a variable", "tb.drop(columns=label, inplace=True)", "unknown"},
      {"drop of a list holding a variable", "tb.drop(columns=['status', label], inplace=True)", "unknown"},
      {"drop along an axis held in a variable", "tb.drop('status', axis=n, inplace=True)", "unknown"},
      {"rename by a mapping in a variable", "tb.rename(columns=mapping, inplace=True)", "unknown"},
      {"rename of a variable", "tb.rename(columns={label: 'state'}, inplace=True)", "unknown"},
      {"set_index of a variable", "tb.set_index(label, inplace=True)", "unknown"},
  });
}

// insert adds a column as item assignment does, pop and del remove one, and a list of literals
// assigned to columns names them in order; a form whose effect cannot be read leaves nothing known.
TEST(PandasInPlace, InsertPopDelAndColumns) {
  expect_held_columns({
      {"insert at a position", "tb.insert(1, 'label', 'x')", "id: Int, label: String, amount: Double, status: String"},
      {"insert by keywords", "tb.insert(loc=0, column='big', value=tb['amount'])",
       "big: Double, id: Int, amount: Double, status: String"},
      {"insert at a computed position", "tb.insert(len(tb.columns), 'big', 1)", ORDERS + ", big: Int"},
      {"insert of a column the frame has", "tb.insert(0, 'id', 'x')", "id: String, amount: Double, status: String"},
      {"insert under a variable", "tb.insert(0, label, 1)", "unknown"},
      {"pop", "tb.pop('status')", "id: Int, amount: Double"},
      {"pop as an assigned value", "y = tb.pop('status')", "id: Int, amount: Double"},
      {"pop of a variable", "tb.pop(label)", "unknown"},
      {"del", "del tb['status']", "id: Int, amount: Double"},
      {"del of two items", "del tb['status'], tb['id']", "amount: Double"},
      {"del of a variable", "del tb[label]", "unknown"},
      {"columns = list", "tb.columns = ['a', 'b', 'c']", "a: Int, b: Double, c: String"},
      {"columns = tuple", "tb.columns = ('a', 'b', 'c')", "a: Int, b: Double, c: String"},
      {"columns after an insert", "tb.insert(0, 'ref', 'x')\ntb.columns = ['r', 'a', 'b', 'c']",
       "r: String, a: Int, b: Double, c: String"},
      {"columns of another count", "tb.columns = ['a', 'b']", "unknown"},
      {"columns from a variable", "tb.columns = labels", "unknown"},
      {"columns computed", "tb.columns = [c.upper() for c in tb.columns]", "unknown"},
      {"columns holding a variable", "tb.columns = ['a', label, 'c']", "unknown"},
  });
}

// What stays as it was: Spark frames (immutable: these forms change nothing there), names holding
// no frame, inplace=False, and in-place methods that keep the columns.
TEST(PandasInPlace, FormsThatLeaveTheColumns) {
  expect_held_columns({
      {"a Spark frame", "sp.insert(0, 'big', 1)\nsp.pop('id')\ndel sp['id']\nsp.columns = ['a', 'b', 'c']\n"
       "sp.drop(columns=['status'], inplace=True)\nsp.drop(columns=label, inplace=flag)\ntb = sp", ORDERS},
      {"a name holding no frame", "other.pop('id')\ndel other['id']\nother.columns = ['a']", ORDERS},
      {"inplace=False", "tb.drop(columns=['status'], inplace=False)", ORDERS},
      {"drop of rows in place", "tb.drop([0, 1], inplace=True)", ORDERS},
      {"drop_duplicates in place", "tb.drop_duplicates(inplace=True)", ORDERS},
      {"an attribute other than columns", "tb.index = ['a', 'b', 'c']", ORDERS},
  });
  // A column the frame lacks leaves the frame itself: its findings still name the schema.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(tb: PandasFrame[Orders]):
    tb.pop("nope")
    del tb["nope"]
    tb[[|"nope"|]]  # expect: D0030 "Column 'nope' does not exist on schema 'Orders'."
)py"));
  expect_diagnostics(*a);
}

// The expression value of an in-place call stays what it was: set_index gives no frame, drop the
// frame without the columns. Only the receiver's name changes.
TEST(PandasInPlace, TheCallsValueIsUnchanged) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(tb: PandasFrame[Orders], sp: PandasFrame[Orders]):
    x = tb.set_index("id", inplace=True)
    y = sp.drop(columns=["status"], inplace=True)
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  EXPECT_EQ(held_columns(ctx, "tb"), "amount: Double, status: String");
  EXPECT_EQ(held_columns(ctx, "x"), "unknown");
  EXPECT_EQ(held_columns(ctx, "sp"), "id: Int, amount: Double");
  EXPECT_EQ(held_columns(ctx, "y"), "id: Int, amount: Double");
  EXPECT_EQ(ctx.dialects.at("tb"), model::FrameDialect::Pandas);
}

// Correct functions that change their frame in place are returned without a finding; a column
// read after it was dropped in place is reported, and the arguments of an in-place call are
// checked once, on the frame before the change.
TEST(PandasInPlace, ChangesThenColumnUse) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def slim(tb: PandasFrame[Orders]) -> PandasFrame[Slim]:
    tb.drop(columns=["status"], inplace=True)
    return tb

def renamed(tb: PandasFrame[Orders]) -> PandasFrame[Slim]:
    tb.insert(2, "ref", tb["id"])
    tb.rename(columns={"ref": "reference"}, inplace=True)
    tb["reference"]
    tb.pop("reference")
    del tb["status"]
    return tb

def positional(tb: PandasFrame[Orders]) -> PandasFrame[Slim]:
    tb.set_index("status", inplace=True)
    tb.columns = ["id", "amount"]
    return tb

def f(tb: PandasFrame[Orders]):
    tb.set_index([|"stat"|], inplace=True)  # expect: D0030 "Column 'stat' does not exist on schema 'Orders'."
    tb.drop(columns=["amount"], inplace=True)
    tb[[|"amount"|]]  # expect: D0030 "Column 'amount' does not exist on inferred schema [id, status]."
    return tb
)py"));
  expect_diagnostics(*a);
}

}  // namespace
}  // namespace pandas_in_place_test
}  // namespace marvolt::engine
