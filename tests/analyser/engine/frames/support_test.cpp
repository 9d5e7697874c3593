/*
 * Tests the support helpers of the frame engine: keyword readers, pandas aggregation classes,
 * reductions of pandas frames and group-count frames. It also tests the column checks that
 * describe, sampleBy and observe make when walked. Keyword readers run on calls parsed straight
 * from source text. Reductions and group counts run on hand-built inferred frames with an empty
 * schema table. The last two tests analyse functions over PRELUDE and compare findings, recorded
 * references and bound frames.
 */
#include "analyser/engine/frames/support.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/python/ast.h"
#include "platform/python/ast_readers.h"
#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace support_test {
namespace {

using model::ColumnType;

// status is a nullable string, so arithmetic on it is reported. x and id are short names that the
// misspellings 'xx' and 'idd' resolve to.
constexpr std::string_view PRELUDE = R"py(
class Orders(Schema):
    id: int
    amount: double
    status: Optional[string]
    x: int
)py";


// A single aggregation prints its name, a list prints "list" and any other form prints "other";
// nullopt gives empty text.
std::string show_agg(const std::optional<PandasAggArg>& arg) {
  if (!arg) return "";
  if (const auto* single = std::get_if<AggSingle>(&*arg)) return "aggfunc=" + std::string(single->name);
  return std::holds_alternative<AggList>(*arg) ? "aggfunc=list" : "aggfunc=other";
}

// Every keyword reader on the call's keywords, as space-separated answers.
std::string read_keywords(std::span<const python::Keyword> keywords, std::string_view text) {
  std::vector<std::string> answers;
  if (const auto* columns = find_keyword(keywords, "columns")) {
    // The columns value is printed as its source text, taken from the parsed module through its
    // range.
    answers.push_back("columns=" + std::string(python::range_text(text, columns->value->range)));
  }
  if (columns_dict_kwarg(keywords) != nullptr) answers.push_back("dict");
  if (columns_list_kwarg(keywords) != nullptr) answers.push_back("list");
  if (drop_kwarg_is_true(keywords)) answers.push_back("drop");
  if (is_inplace(keywords)) answers.push_back("inplace");
  if (const auto agg = find_aggfunc_arg(keywords)) answers.push_back(show_agg(agg));
  std::string out;
  for (const auto& answer : answers) out += (out.empty() ? "" : " ") + answer;
  return out;
}

// columns is found only by its exact keyword name, and **kwargs are ignored. Only a literal dict
// or list counts as dict or list; a tuple is neither. drop needs literal True, while inplace holds
// for anything but literal False. An aggfunc string counts as single only for a known aggregation,
// so 'prod' reads as other.
TEST(Support, KeywordReaders) {
  struct Case {
    const char* call;
    const char* want;
  };
  const Case cases[] = {
      {"m()", ""},
      {"m(columns={'a': 'b'})", "columns={'a': 'b'} dict"},
      {"m(columns=['a'])", "columns=['a'] list"},
      {"m(columns=('a',))", "columns=('a',)"},
      {"m(columns=mapping)", "columns=mapping"},
      {"m(**columns)", ""},
      {"m(**opts, columns=['b'])", "columns=['b'] list"},
      {"m(Columns={'a': 'b'})", ""},
      {"m(drop=True)", "drop"},
      {"m(drop=False)", ""},
      {"m(drop=flag)", ""},
      {"m(drop=1)", ""},
      {"m(inplace=True)", "inplace"},
      {"m(inplace=flag)", "inplace"},
      {"m(inplace=None)", "inplace"},
      {"m(inplace=False)", ""},
      {"m(aggfunc='sum')", "aggfunc=sum"},
      {"m(aggfunc=['min', 'max'])", "aggfunc=list"},
      {"m(aggfunc=np.sum)", "aggfunc=other"},
      {"m(aggfunc='prod')", "aggfunc=other"},
      {"m(drop=True, inplace=False, aggfunc='count', columns=[])", "columns=[] list drop aggfunc=count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string text = std::string(c.call) + "\n";
    auto parsed = python::parse_module(text);
    ASSERT_TRUE(std::holds_alternative<python::Module>(parsed));
    const auto& module = std::get<python::Module>(parsed);
    // The call is the value of the expression statement on the first line; the ASSERT below ends
    // the case if that is not a call.
    const auto* call = module.body.front()->as<python::ExprStmt>()->value->as<python::Call>();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(read_keywords(call->keywords, module.text), c.want);
  }
}

// Names match exactly and case-sensitively: mean-like reductions give Double, counting gives Long,
// and sum, min, max, first and last keep the input type. Anything else, including the empty name,
// is no aggregation.
TEST(Support, PandasAggResultType) {
  struct Case {
    const char* name;
    AggResultClass want;
  };
  const Case cases[] = {
      {"mean", AggResultClass::Double},      {"median", AggResultClass::Double},
      {"std", AggResultClass::Double},       {"var", AggResultClass::Double},
      {"count", AggResultClass::Long},       {"nunique", AggResultClass::Long},
      {"sum", AggResultClass::SameAsInput},  {"min", AggResultClass::SameAsInput},
      {"max", AggResultClass::SameAsInput},  {"first", AggResultClass::SameAsInput},
      {"last", AggResultClass::SameAsInput}, {"prod", AggResultClass::NotAnAggregation},
      {"Mean", AggResultClass::NotAnAggregation}, {"size", AggResultClass::NotAnAggregation},
      {"", AggResultClass::NotAnAggregation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pandas_agg_result_type(c.name), c.want);
  }
}

// Wraps a type in Nullable, printed with a trailing ?.
ColumnType nullable(ColumnType inner) { return ColumnType{model::Nullable{model::TypeRef(std::move(inner))}}; }

// mean needs every column numeric, with Bool and Decimal counting as numeric. It gives Double for
// each and drops nullability: b's Long? becomes Double. A string or untyped column gives no frame.
// count gives Long for any type, and sum and last keep each type, unknown included. A
// non-aggregation or an empty frame gives none.
TEST(Support, ReducePandasColumns) {
  const model::SchemaTable no_schemas;
  const auto frame = [](std::vector<model::FrameColumn> columns) {
    return model::FrameShape{model::Inferred{std::move(columns)}};
  };
  const auto numeric = frame({{ColumnType{model::Int{}}, "a"}, {nullable(ColumnType{model::Long{}}), "b"}});
  const auto with_text = frame({{ColumnType{model::Int{}}, "a"}, {ColumnType{model::String{}}, "s"}});
  const auto with_unknown = frame({{ColumnType{model::Int{}}, "a"}, {std::nullopt, "u"}});
  const auto flags = frame({{ColumnType{model::Bool{}}, "f"}, {ColumnType{model::Decimal{12, 2}}, "d"}});
  struct Case {
    const char* name;
    const model::FrameShape& frame;
    const char* reduction;
    const char* want;
  };
  const Case cases[] = {
      {"mean over numbers", numeric, "mean", "inferred [a: Double, b: Double]"},
      {"mean over a string column", with_text, "mean", "none"},
      {"mean over an untyped column", with_unknown, "mean", "none"},
      {"mean over flags and decimals", flags, "mean", "inferred [f: Double, d: Double]"},
      {"count", numeric, "count", "inferred [a: Long, b: Long]"},
      {"count over a string column", with_text, "count", "inferred [a: Long, s: Long]"},
      {"sum keeps the types", numeric, "sum", "inferred [a: Int, b: Long?]"},
      {"last keeps unknown", with_unknown, "last", "inferred [a: Int, u: ?]"},
      {"not an aggregation", numeric, "size", "none"},
      {"no columns", frame({}), "count", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::show_frame(reduce_pandas_columns(c.frame, c.reduction, no_schemas)), c.want);
  }
}

// The keys are listed in order, each typed from the source or ? when missing, and then a Long
// count column is appended. A key named count is left out of the keys, so count appears once, at
// the end.
TEST(Support, GroupCountColumns) {
  const model::SchemaTable no_schemas;
  const model::FrameShape source{model::Inferred{{{ColumnType{model::String{}}, "dept"}, {std::nullopt, "n"}}}};
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* want;
  };
  const Case cases[] = {
      {"a key named count", {"dept", "count"}, "inferred [dept: String, count: Long]"},
      {"a key that is no column", {"count", "nope", "dept"}, "inferred [nope: ?, dept: String, count: Long]"},
      {"no keys", {}, "inferred [count: Long]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::show_frame(group_count_columns(c.keys, source, no_schemas)), c.want);
  }
}

// describe checks each string and col argument and binds no frame. sampleBy checks only its first
// argument, a name or an expression, not the fraction keys or the third argument. It keeps the
// declared frame, even with no arguments. covered_references lists every recorded reference, valid
// ones too, in source order.
TEST(Support, DescribeAndSampleByCheckTheirColumns) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders]):
    described = df.describe("id", [|"amout"|], col([|"statuz"|]))  # expect: D0030 "Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'?" # expect: D0030 "Column 'statuz' does not exist on schema 'Orders'. Did you mean 'status'?"
    sampled = df.sampleBy([|"statuz"|], {"nope": 0.5}, "nope")  # expect: D0030 "Column 'statuz' does not exist on schema 'Orders'. Did you mean 'status'?"
    sampled_expr = df.sampleBy(col("amount") > col([|"idd"|]))  # expect: D0030 "Column 'idd' does not exist on schema 'Orders'. Did you mean 'id'?"
    sampled_none = df.sampleBy()
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::covered_references(*w),
            "id@\"id\", amout@\"amout\", statuz@\"statuz\", statuz@\"statuz\", amount@\"amount\", idd@\"idd\"");
  EXPECT_EQ(testing::bound(*w, "described"), "none");
  EXPECT_EQ(testing::bound(*w, "sampled"), "declared Orders");
  EXPECT_EQ(testing::bound(*w, "sampled_none"), "declared Orders");
}

// observe's first argument is the observation name and is never checked as a column. The remaining
// expressions are checked, including the text inside F.expr, and arithmetic on the nullable string
// status is reported. Only xx and status are recorded as references; the F.expr finding is not
// among them. The frame stays declared Orders, and observe("id") alone checks nothing.
TEST(Support, ObserveSkipsTheNameAndChecksTheRest) {
  auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(df: SparkFrame[Orders]):
    observed = df.observe(
        "metrics",
        F.count(col([|"xx"|])),  # expect: D0030 "Column 'xx' does not exist on schema 'Orders'. Did you mean 'x'?"
        F.expr([|"amout > 1"|]),  # expect: D0030 "Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'?"
        (col("status") + 1).alias("s"),  # expect: D0081 "Arithmetic operator applied to a non-numeric (String?) column. Spark coerces or errors here; cast it explicitly if intended."
    )
    named = df.observe("id")
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::covered_references(*w), "xx@\"xx\", status@\"status\"");
  EXPECT_EQ(testing::bound(*w, "observed"), "declared Orders");
  EXPECT_EQ(testing::bound(*w, "named"), "declared Orders");
}

}  // namespace
}  // namespace support_test
}  // namespace marvolt::engine
