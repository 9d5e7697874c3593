/*
 * Tests expression evaluation: column checks and projections through subscripts and `loc`,
 * warnings for attributes of the other dialect, frames from class and module annotations, and
 * which expressions yield frames. It also covers comprehension names hiding frames, how call
 * arguments are evaluated and paired, and the depth guard on very long chains. Most tests read the
 * bindings, findings and references left in `f`'s context.
 */
#include "analyser/engine/walk/eval.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace eval_test {
namespace {

using testing::analyse;
using testing::expect_diagnostics;
using testing::names;

// This `Orders` has a `status` column, and `People` is used by no test here.
constexpr std::string_view SCHEMAS = R"py(
class Orders(Schema):
    id: int
    amount: double
    status: string

class People(Schema):
    name: string
    age: int
)py";


// A list of literals projects columns in order, keeping an unknown one with no type. A single
// literal or a tuple binds nothing, and the tuple's names go unchecked. References: `id` and `zz`
// from `x`, `id` from `y`, `amout` from `w`, for 4 in all.
TEST(EvalSubscript, ChecksNamesAndProjectsListsOfLiterals) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    x = df[['id', [|'zz'|]]]  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    y = df['id']
    z = df[('id', 'nope')]
    w = df[[|'amout'|]]  # expect: D0030 "Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'?"
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  ASSERT_TRUE(ctx.bindings.contains("x"));
  const auto* projected = model::as<model::Inferred>(ctx.bindings.at("x"));
  ASSERT_NE(projected, nullptr);
  ASSERT_EQ(projected->columns.size(), 2u);
  EXPECT_EQ(projected->columns[0].name, "id");
  EXPECT_EQ(projected->columns[0].column_type, model::ColumnType{model::Int{}});
  EXPECT_EQ(projected->columns[1].name, "zz");
  EXPECT_FALSE(projected->columns[1].column_type.has_value());
  EXPECT_FALSE(ctx.bindings.contains("y"));
  EXPECT_FALSE(ctx.bindings.contains("z"));
  const auto& d = a->diagnostics;
  ASSERT_EQ(d.size(), 2u);
  EXPECT_FALSE(d[0].suggestion.has_value());
  EXPECT_EQ(d[1].suggestion, "amount");
  EXPECT_EQ(d[1].severity, model::Severity::Error);
  // One reference per literal checked, found or not, with the literal's range.
  EXPECT_EQ(ctx.column_references.size(), 4u);
}

// The projection does not remove repeated names.
TEST(EvalSubscript, DuplicatesAreKeptInProjections) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    x = df[['id', 'id']]
)py"));
  expect_diagnostics(*a);
  EXPECT_EQ(names(a->ctx().bindings.at("x")), (std::vector<std::string>{"id", "id"}));
}

// A column is checked only for `loc[:, name]`, meaning a full slice and exactly one column. `loc`
// on a Spark frame is a dialect warning.
TEST(EvalSubscript, LocColumnOnPandasFrames) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(pdf: PandasFrame[Orders], df: SparkFrame[Orders]):
    pdf.loc[:, [|'amout'|]]  # expect: D0030 "Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'?"
    pdf.loc[:, 'amount']
    pdf.loc[1:, 'nope']
    pdf.loc[:, 'a', 'b']
    df.[|loc|][:, 'nope']  # expect: D0091 "'loc' is a pandas-only DataFrame attribute but the receiver is a SparkFrame."
)py"));
  expect_diagnostics(*a);
}

TEST(EvalAttribute, CrossDialectAttributes) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(pdf: PandasFrame[Orders], df: SparkFrame[Orders], old: DataFrame[Orders], bare: SparkFrame):
    pdf.[|rdd|]  # expect: D0091 "'rdd' is a Spark-only DataFrame attribute but the receiver is a PandasFrame."
    df.[|shape|]  # expect: D0091 "'shape' is a pandas-only DataFrame attribute but the receiver is a SparkFrame."
    pdf.columns
    df.columns
    pdf.toDF
    old.loc
    bare.loc
    other.loc
    print(df.[|T|], pdf.[|write|])  # expect: D0091 "'T' is a pandas-only DataFrame attribute but the receiver is a SparkFrame." D0091 "'write' is a Spark-only DataFrame attribute but the receiver is a PandasFrame."
    x = df
    x.[|values|]  # expect: D0091 "'values' is a pandas-only DataFrame attribute but the receiver is a SparkFrame."
    y = old
    y.iloc
)py"));
  // A legacy `DataFrame`, a bare `SparkFrame` or an unknown receiver is never warned. The dialect
  // follows `x = df` through the assignment.
  expect_diagnostics(*a);
  for (const auto& d : a->diagnostics) {
    EXPECT_EQ(d.severity, model::Severity::Warning);
    EXPECT_EQ(d.min_mode, model::TypeCheckingMode::Basic);
    EXPECT_FALSE(d.suggestion.has_value());
  }
}

TEST(EvalAttribute, ClassAttributeAnnotatedWithASchema) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
class Tables:
    orders: SparkFrame[Orders]
    other: SparkFrame[Missing]

def f(df: SparkFrame[Orders]):
    x = Tables.orders
    x[[|'zz'|]]  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    y = Tables.other
)py"));
  expect_diagnostics(*a);
  // A class attribute annotated with a known schema yields that declared frame, and an unknown
  // schema yields nothing.
  EXPECT_EQ(a->ctx().bindings.at("x"), a->declared("Orders"));
  EXPECT_FALSE(a->ctx().bindings.contains("y"));
}

TEST(EvalExpr, ConditionalExpressionsNeverYieldFrames) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(a: SparkFrame[Orders], b: SparkFrame[Orders], flag: bool):
    x = a if flag else b
    y = (z := a)
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  EXPECT_FALSE(ctx.bindings.contains("x"));
  // A walrus yields its value's frame, but its target holds no frame afterwards.
  EXPECT_TRUE(ctx.bindings.contains("y"));
  EXPECT_FALSE(ctx.bindings.contains("z"));
  EXPECT_FALSE(scope_get_value(ctx, "z").has_value());
  EXPECT_TRUE(ctx.assigned_names.contains("z"));
}

// The condition `b9` is reported before the branches. A nested format-spec field, a lambda body, a
// t-string and a slice bound are not checked, so they are not reported.
TEST(EvalExpr, EverySubExpressionIsVisited) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders], flag: bool):
    print(df[[|'a1'|]])  # expect: D0030 "Column 'a1' does not exist on schema 'Orders'."
    x = not df[[|'a2'|]] or df[[|'a3'|]]  # expect: D0030 "Column 'a2' does not exist on schema 'Orders'." D0030 "Column 'a3' does not exist on schema 'Orders'."
    x = -df[[|'a4'|]] + df[[|'a5'|]]  # expect: D0030 "Column 'a4' does not exist on schema 'Orders'." D0030 "Column 'a5' does not exist on schema 'Orders'."
    x = df[[|'a6'|]] < df[[|'a7'|]]  # expect: D0030 "Column 'a6' does not exist on schema 'Orders'." D0030 "Column 'a7' does not exist on schema 'Orders'."
    x = {df[[|'a8'|]]: df[[|'a9'|]], **df[[|'b1'|]]}  # expect: D0030 "Column 'a8' does not exist on schema 'Orders'." D0030 "Column 'a9' does not exist on schema 'Orders'." D0030 "Column 'b1' does not exist on schema 'Orders'."
    x = [df[[|'b2'|]], (df[[|'b3'|]],), {df[[|'b4'|]]}, *df[[|'b5'|]]]  # expect: D0030 "Column 'b2' does not exist on schema 'Orders'." D0030 "Column 'b3' does not exist on schema 'Orders'." D0030 "Column 'b4' does not exist on schema 'Orders'." D0030 "Column 'b5' does not exist on schema 'Orders'."
    x = f"{df[[|'b6'|]]!r:>{df['b7']}}"  # expect: D0030 "Column 'b6' does not exist on schema 'Orders'."
    x = df[[|'b8'|]] if df[[|'b9'|]] else df[[|'c1'|]]  # expect: D0030 "Column 'b9' does not exist on schema 'Orders'." D0030 "Column 'b8' does not exist on schema 'Orders'." D0030 "Column 'c1' does not exist on schema 'Orders'."
    x = obj.method(df[[|'c2'|]], key=df[[|'c3'|]])  # expect: D0030 "Column 'c2' does not exist on schema 'Orders'." D0030 "Column 'c3' does not exist on schema 'Orders'."
    x = lambda: df['c4']
    x = t"{df['c5']}"
    x = df[1:df['c6']]
)py"));
  expect_diagnostics(*a);
}

// A comprehension target named `df` hides the parameter inside that comprehension, including its
// conditions. The iterable is evaluated outside, so `qq` is reported, and `df` is the frame again
// afterwards.
TEST(EvalExpr, ComprehensionNamesHideFrames) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders], frames: list):
    x = [df['zz'] for df in frames]
    y = [df.loc for df in frames]
    z = {k: df['zz'] for k, (df, *rest) in frames if df['zz']}
    w = [[df['zz'] for df in inner] for df in frames if df['zz']]
    df[[|'after'|]]  # expect: D0030 "Column 'after' does not exist on schema 'Orders'."
    v = [row for row in df[[|'qq'|]]]  # expect: D0030 "Column 'qq' does not exist on schema 'Orders'."
    u = (df[[|'elt'|]] for other in frames)  # expect: D0030 "Column 'elt' does not exist on schema 'Orders'."
)py"));
  expect_diagnostics(*a);
  // Hidden names are cleared once each comprehension ends.
  EXPECT_TRUE(a->ctx().comprehension_names.empty());
}

// `x2` sits in the outer comprehension, whose `df` is still hidden after the inner one ends.
TEST(EvalExpr, NestedComprehensionReusingANameKeepsItHiddenUntilTheOuterEnds) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders], frames: list):
    w = [([df['x1'] for df in inner], df['x2']) for df in frames]
)py"));
  expect_diagnostics(*a);
}

TEST(EvalCall, ArgumentsAreEvaluatedOnce) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def helper(x: SparkFrame[Orders]) -> SparkFrame[Orders]:
    return x

def generic[T](x: int) -> SparkFrame[T]:
    return x

def f(df: SparkFrame[Orders]):
    r = helper(df[[|'m1'|]], key=df[[|'m2'|]])  # expect: D0030 "Column 'm1' does not exist on schema 'Orders'." D0030 "Column 'm2' does not exist on schema 'Orders'."
    g = generic(df[[|'m3'|]])  # expect: D0030 "Column 'm3' does not exist on schema 'Orders'."
    h = helper(df)
)py"));
  // Each argument's column is reported once, keyword arguments included, even for the generic
  // call.
  expect_diagnostics(*a);
  // A module function without type parameters yields no frame at a call.
  EXPECT_FALSE(a->ctx().bindings.contains("h"));
  // None of these calls yields a frame, so nothing is logged.
  EXPECT_TRUE(a->ctx().expression_frames.empty());
}

TEST(EvalCall, FrameValuedCallsAreLogged) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    x = $call[|df.select('id')|]
    n = df.count()
    print(df.show())
    y = $outer[|$inner[|df.select('id', 'amount')|].select('amount')|]
)py"));
  // `count()` and `show()` yield no frame, so only the three selects are logged.
  expect_diagnostics(*a);
  const auto& frames = a->ctx().expression_frames;
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].range, a->mark("call"));
  EXPECT_EQ(names(frames[0].frame), (std::vector<std::string>{"id"}));
  // A chain is evaluated from the inside out: the inner call is logged first.
  EXPECT_EQ(frames[1].range, a->mark("inner"));
  EXPECT_EQ(frames[2].range, a->mark("outer"));
  EXPECT_EQ(names(frames[2].frame), (std::vector<std::string>{"amount"}));
  EXPECT_EQ(a->ctx().bindings.at("x"), frames[0].frame);
}

TEST(EvalCall, LocalAssignmentHidesModuleFunction) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def helper(x: SparkFrame[Orders]) -> SparkFrame[Orders]:
    return x

def f(df: SparkFrame[Orders]):
    helper = make()
    helper(df[[|'zz'|]])  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    (other := 1)
)py"));
  // `helper` now names a local value, yet its argument is still checked. A walrus in a statement
  // records its target as assigned.
  expect_diagnostics(*a);
  EXPECT_TRUE(a->ctx().assigned_names.contains("other"));
}

TEST(EvalCall, ModuleFrameVariables) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
orders: List[Orders]
unknown: List[Nope]

def f(df: SparkFrame[Orders]):
    orders[[|'zz'|]]  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    unknown['zz']
    x = orders
)py"));
  expect_diagnostics(*a);
  // A module variable annotated with a known schema acts as that declared frame, and an unknown
  // schema disables the check.
  EXPECT_EQ(a->ctx().bindings.at("x"), a->declared("Orders"));
}

TEST(EvalCall, PairCallArguments) {
  auto parsed = python::parse_module(R"py(
def f(a, /, b, *rest, c, **kw): ...
def g(a, /, b, *, c): ...
def h(a, b): ...
f(x, y, z1, z2, b=w, c=v, d=u, **m)
g(x, y, z, a=p, d=q)
h(x, y, z)
)py");
  const auto& module = std::get<python::Module>(parsed);
  const auto symbols = model::collect_module_symbols(module);
  // Each pairing is shown as argument->parameter, with "kw" marking a keyword. The index is the
  // position in the call's positional list or keyword list.
  const auto pairs_of = [&](size_t statement, std::string_view function) {
    const auto& call = *module.body[statement]->as<python::ExprStmt>()->value->as<python::Call>();
    std::vector<std::string> out;
    for (const auto& p : pair_call_arguments(call, symbols.functions.at(std::string(function)))) {
      const auto& argument = *p.argument->as<python::Name>();
      out.push_back(std::string(argument.id) + "->" + std::string(p.param->name) + (p.is_keyword ? "(kw " : "(") +
                    std::to_string(p.index) + ")");
    }
    return out;
  };
  // `b=w` is not paired because `b` is already filled positionally, so `c=v` is keyword 1 and
  // `d=u` keyword 2, falling to `**kw`. `**m` pairs with nothing.
  EXPECT_EQ(pairs_of(3, "f"), (std::vector<std::string>{"x->a(0)", "y->b(1)", "z1->rest(2)", "z2->rest(3)",
                                                         "v->c(kw 1)", "u->kw(kw 2)"}));
  // A keyword-only parameter ends the positional pairing; a positional-only name given by keyword
  // and an unknown keyword find no `**` parameter.
  EXPECT_EQ(pairs_of(4, "g"), (std::vector<std::string>{"x->a(0)", "y->b(1)"}));
  // The extra positional argument pairs with nothing.
  EXPECT_EQ(pairs_of(5, "h"), (std::vector<std::string>{"x->a(0)", "y->b(1)"}));
}

// Flat chains that the parser builds as trees 100,000 levels deep: the walk stops at its depth
// guard instead of exhausting the stack.
TEST(EvalDepth, LongFlatChainsDoNotExhaustTheStack) {
  struct Case {
    std::string name;
    std::string expression;
  };
  // Builds `first` followed by `count` copies of `step`.
  const auto repeat = [](std::string_view first, std::string_view step, size_t count) {
    std::string out(first);
    for (size_t i = 0; i < count; ++i) out += step;
    return out;
  };
  const std::vector<Case> cases = {
      {"sum", repeat("df", " + df", 100'000)},
      {"method chain", repeat("df", ".select('a')", 100'000)},
      {"attribute chain", repeat("df", ".a", 100'000)},
      {"subscript chain", repeat("df", "['a']", 100'000)},
      {"call chain", repeat("df", "()", 100'000)},
      {"comparison", repeat("df", " < df", 100'000)},
      {"boolean", repeat("df", " and df", 100'000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = analyse(testing::with_prelude(SCHEMAS, "def f(df: SparkFrame[Orders]):\n    x = " + c.expression + "\n    df['zz']\n"));
    // The statement after the chain is still walked.
    ASSERT_EQ(a->diagnostics.empty(), false);
    EXPECT_EQ(a->diagnostics.back().message, "Column 'zz' does not exist on schema 'Orders'.");
    // The nesting counter returns to zero after the guard stops a walk.
    EXPECT_EQ(a->ctx().walk_nesting, 0u);
  }
}

}  // namespace
}  // namespace eval_test
}  // namespace marvolt::engine
