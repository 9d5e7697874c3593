/*
 * Checks the statement walk: how each Python form of assignment binds a name to a frame or to an
 * unknown value, and what it records in the analysis context. That context covers bindings,
 * dialects, binding sites, assigned names, legacy alias names and instances of module classes.
 * Further tests cover which statements and clauses are walked for column checks, a function's
 * first return slot and declared return, the isolation of nested functions, columns counted in
 * code points, and the nesting guard. Sources mark ranges with `$name[|...|]`, read back through
 * a->mark, and carry `# expect:` lines that expect_diagnostics checks.
 */
#include "analyser/engine/walk/statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace statements_test {
namespace {

using testing::analyse;
using testing::at;
using testing::expect_diagnostics;
using testing::names;

// Orders is the frame schema throughout, and Conn is a plain module class for the instance test.
constexpr std::string_view SCHEMAS = R"py(
class Orders(Schema):
    id: int
    amount: double
    status: string

class Conn:
    pass
)py";


// Renders each recorded site with at, in recording order, so the list can be compared directly
// with marks read from the source.
std::vector<std::string> binding_sites(const AnalysisContext& ctx) {
  std::vector<std::string> out;
  for (const auto& site : ctx.binding_sites) out.push_back(at(site.name, site.range));
  return out;
}

TEST(CheckStmt, AssignmentRebindsAndLogsBindingSites) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    $first[|df|] = df[['id', 'amount']]
    $x[|x|] = $y[|y|] = df
    df = 1
    a, b = df, df
    c.attr = df
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  // There are three sites: df from the subscript, then x and y from the chained assignment, in
  // target order. The plain value 1, the tuple and the attribute add none.
  ASSERT_EQ(ctx.binding_sites.size(), 3u);
  EXPECT_EQ(names(ctx.binding_sites[0].frame), (std::vector<std::string>{"id", "amount"}));
  // x takes the frame df held at that point, which is the frame recorded at the first site.
  EXPECT_EQ(ctx.bindings.at("x"), ctx.binding_sites[0].frame);
  // Columns picked out of a frame keep its library, and x takes df's; df = 1 drops df's.
  EXPECT_FALSE(ctx.dialects.contains("df"));
  EXPECT_EQ(ctx.dialects.at("x"), model::FrameDialect::Spark);
  EXPECT_EQ(binding_sites(ctx), (std::vector<std::string>{at("df", a->mark("first")), at("x", a->mark("x")),
                                                         at("y", a->mark("y"))}));
  // `df = 1` leaves df holding an unknown value, not its earlier frame.
  EXPECT_FALSE(scope_get_value(ctx, "df").has_value());
  // Neither a tuple target nor an attribute is bound; tuple elements are assigned names.
  EXPECT_FALSE(ctx.bindings.contains("a"));
  EXPECT_FALSE(ctx.bindings.contains("b"));
  EXPECT_TRUE(ctx.assigned_names.contains("a"));
  EXPECT_TRUE(ctx.assigned_names.contains("b"));
  EXPECT_FALSE(ctx.assigned_names.contains("c"));
}

TEST(CheckStmt, ReassignmentWithoutAFrameLeavesAnUnknownValue) {
  // Each name holds a frame first, then is assigned again, in each way Python assigns, a value
  // that gives none: a column the helper added is not reported afterwards.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def add_reference(frame):
    return frame.withColumn('reference', lit(1))

def f(df: SparkFrame[Orders], t: SparkFrame[Orders], loop: SparkFrame[Orders], w: SparkFrame[Orders],
      walrus: SparkFrame[Orders], aug: SparkFrame[Orders], ann: SparkFrame[Orders], rows: list, p: str):
    df = add_reference(df)
    df.select(col('reference'), df.reference)
    df['reference']
    t, other = add_reference(t), 1
    t['reference']
    for loop in rows:
        loop['reference']
    with open(p) as w:
        w['reference']
    if (walrus := add_reference(walrus)) is not None:
        walrus['reference']
    aug += add_reference(aug)
    aug['reference']
    ann: SparkFrame = add_reference(ann)
    ann['reference']
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  // Every form must leave the name assigned but holding neither a value nor a dialect. other,
  // which was given 1, is checked alongside the rest.
  for (const std::string_view name : {"df", "t", "other", "loop", "w", "walrus", "aug", "ann"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(scope_get_value(ctx, name).has_value());
    EXPECT_FALSE(binding_dialect(ctx, name).has_value());
    EXPECT_TRUE(is_assigned_name(ctx, name));
  }
  // No assignment here produced a frame, so no binding site is recorded.
  EXPECT_TRUE(ctx.binding_sites.empty());
}

TEST(CheckStmt, ReassignmentToAFrameStillRebinds) {
  // The helper returns its argument with no annotation, so each call gives an unknown value. That
  // is why df['amount'] and orders['zz'] draw nothing after such a call, while a later frame
  // assignment binds df again.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
orders: SparkFrame[Orders] = load()

def add_reference(frame):
    return frame

def f(df: SparkFrame[Orders], old: DataFrame[Orders]):
    df = df.select('id')
    df[[|'amount'|]]  # expect: D0030 "Column 'amount' does not exist on inferred schema [id]."
    df = add_reference(df)
    df['amount']
    $again[|df|] = old.select('status')
    df[[|'id'|]]  # expect: D0030 "Column 'id' does not exist on inferred schema [status]."
    old = add_reference(old)
    orders[[|'zz'|]]  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    orders = add_reference(orders)
    orders['zz']
    with df.select('status') as w:
        w[[|'id'|]]  # expect: D0030 "Column 'id' does not exist on inferred schema [status]."
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  EXPECT_EQ(names(ctx.bindings.at("df")), (std::vector<std::string>{"status"}));
  // Bound again after the unknown value, from a legacy source.
  ASSERT_EQ(ctx.binding_sites.size(), 3u);
  // The middle site is df bound from old.select; the last is the with target w.
  EXPECT_EQ(at(ctx.binding_sites[1].name, ctx.binding_sites[1].range), at("df", a->mark("again")));
  // An unknown value drops the legacy mark and hides the module variable of the same name.
  EXPECT_EQ(ctx.legacy_alias_names, (NameSet{"df", "w"}));
  // old and orders each ended on a helper call.
  EXPECT_FALSE(scope_get_value(ctx, "old").has_value());
  EXPECT_FALSE(scope_get_value(ctx, "orders").has_value());
}

TEST(CheckStmt, MethodChainRebindsTheName) {
  // A chained call on df rebinds it to the inferred [id] frame with Spark dialect, and a with
  // target takes the dialect of its context expression. Both are recorded as sites in walk order.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    $df[|df|] = df.select('id')
    df.select([|'amount'|])  # expect: D0030 "Column 'amount' does not exist on inferred schema [id]."
    with df.select('id') as $s[|s|]:
        pass
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  EXPECT_EQ(names(ctx.bindings.at("df")), (std::vector<std::string>{"id"}));
  EXPECT_EQ(ctx.dialects.at("df"), model::FrameDialect::Spark);
  EXPECT_EQ(ctx.dialects.at("s"), model::FrameDialect::Spark);
  ASSERT_EQ(ctx.binding_sites.size(), 2u);
  EXPECT_EQ(at(ctx.binding_sites[0].name, ctx.binding_sites[0].range), at("df", a->mark("df")));
  EXPECT_EQ(at(ctx.binding_sites[1].name, ctx.binding_sites[1].range), at("s", a->mark("s")));
}

TEST(CheckStmt, AssignmentKeepsTheLegacyMarkOfTheSource) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(old: DataFrame[Orders], df: SparkFrame[Orders]):
    x = old
    y = df
    old = df
)py"));
  const auto& ctx = a->ctx();
  // The legacy mark follows the source: x copies it from old and y gets none from a Spark frame.
  // old, assigned from df, takes Spark and is not in the set afterwards.
  EXPECT_EQ(ctx.legacy_alias_names, (NameSet{"x"}));
  EXPECT_EQ(ctx.dialects.at("old"), model::FrameDialect::Spark);
}

TEST(CheckStmt, InstancesOfModuleClasses) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    c = Conn()
    d = conn.Conn()
    e, g = Conn()
)py"));
  // Only c is recorded, because a call through an attribute (conn.Conn) and a tuple target do not
  // count as instances.
  EXPECT_EQ(a->ctx().instance_classes, (NameMap<std::string>{{"c", "Conn"}}));
}

TEST(CheckStmt, SubscriptAssignmentOnSparkFrames) {
  // Subscript assignment checks literal keys against the schema, including each element of a list
  // key. With chained targets, df's key is checked while other's is not reported.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    df[[|'amout'|]] = lit(1)  # expect: D0030 "Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'?"
    df[['id', [|'zz'|]]] = lit(1)  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    df['id'] = lit(1)
    other['x'] = df[[|'y'|]] = 1  # expect: D0030 "Column 'y' does not exist on schema 'Orders'."
)py"));
  expect_diagnostics(*a);
  ASSERT_EQ(a->diagnostics.size(), 3u);
  // The suggestion holds the bare name, while the message wraps it in "Did you mean".
  EXPECT_EQ(a->diagnostics[0].suggestion, "amount");
  // Nothing is rebound and nothing is added.
  EXPECT_EQ(a->ctx().bindings.at("df"), a->declared("Orders"));
}

// A module variable whose head is no frame word gives a frame of no known library: neither
// library's subscript assignment applies to it.
TEST(CheckStmt, SubscriptAssignmentWithUnknownDialect) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
held: Optional[Orders]

def f(df: SparkFrame[Orders]):
    y = held
    y['zz'] = 1
    y[['zz']] = 1
    y[name] = 1
)py"));
  expect_diagnostics(*a);
  // y holds Orders' columns but has no dialect, so none of its three assignments is checked.
  EXPECT_FALSE(a->ctx().dialects.contains("y"));
  EXPECT_EQ(names(a->ctx().bindings.at("y")), (std::vector<std::string>{"id", "amount", "status"}));
}

// A generic function's frame has the library its return annotation declares.
TEST(CheckStmt, SubscriptAssignmentOnAGenericResult) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def keep[T](frame: SparkFrame[T]) -> SparkFrame[T]:
    return frame

def f(df: SparkFrame[Orders]):
    y = keep(df)
    y[[|'zz'|]] = 1  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    y[[[|'zz'|]]] = 1  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    y[name] = 1
)py"));
  // y[name] draws nothing because its key is not a literal.
  expect_diagnostics(*a);
  EXPECT_EQ(a->ctx().dialects.at("y"), model::FrameDialect::Spark);
  EXPECT_EQ(names(a->ctx().bindings.at("y")), (std::vector<std::string>{"id", "amount", "status"}));
}

TEST(CheckStmt, BranchesLoopsAndFlatScope) {
  // The walk covers the if, elif and while conditions, the loop iterable, every branch and else
  // clause, an augmented assignment, raise with its cause, and assert with its message.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(a: SparkFrame[Orders], b: SparkFrame[Orders], cond: bool):
    if a[[|'c1'|]]:  # expect: D0030 "Column 'c1' does not exist on schema 'Orders'."
        df = a[['id']]
    elif b[[|'c2'|]]:  # expect: D0030 "Column 'c2' does not exist on schema 'Orders'."
        df = a[['amount']]
    else:
        df = b
    for row in a[[|'c3'|]]:  # expect: D0030 "Column 'c3' does not exist on schema 'Orders'."
        a[[|'c4'|]]  # expect: D0030 "Column 'c4' does not exist on schema 'Orders'."
    else:
        a[[|'c5'|]]  # expect: D0030 "Column 'c5' does not exist on schema 'Orders'."
    while b[[|'c6'|]]:  # expect: D0030 "Column 'c6' does not exist on schema 'Orders'."
        a[[|'c7'|]]  # expect: D0030 "Column 'c7' does not exist on schema 'Orders'."
    else:
        a[[|'c8'|]]  # expect: D0030 "Column 'c8' does not exist on schema 'Orders'."
    total += a[[|'c9'|]]  # expect: D0030 "Column 'c9' does not exist on schema 'Orders'."
    raise a[[|'d1'|]] from b[[|'d2'|]]  # expect: D0030 "Column 'd1' does not exist on schema 'Orders'." D0030 "Column 'd2' does not exist on schema 'Orders'."
    assert a[[|'d3'|]], b[[|'d4'|]]  # expect: D0030 "Column 'd3' does not exist on schema 'Orders'." D0030 "Column 'd4' does not exist on schema 'Orders'."
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  // After the if, df holds the frame of the last branch walked.
  EXPECT_EQ(ctx.bindings.at("df"), a->declared("Orders"));
  // The loop target is assigned but bound to no frame. total, augmented with no earlier
  // assignment, still counts as assigned.
  EXPECT_TRUE(ctx.assigned_names.contains("row"));
  EXPECT_FALSE(ctx.bindings.contains("row"));
  EXPECT_TRUE(ctx.assigned_names.contains("total"));
}

TEST(CheckStmt, WithTryAndClassBodies) {
  // Each with item is walked, so the third is checked even though it has no target. The except
  // clause's type expression is not walked, so df['never'] draws nothing, but its body, else and
  // finally are walked.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders], p: str):
    with open(p) as fh, df[['id']] as $sel[|sel|], df[[|'w1'|]]:  # expect: D0030 "Column 'w1' does not exist on schema 'Orders'."
        sel[[|'ib'|]]  # expect: D0030 "Column 'ib' does not exist on inferred schema [id]. Did you mean 'id'?"
    try:
        df[[|'t1'|]]  # expect: D0030 "Column 't1' does not exist on schema 'Orders'."
    except (df['never']) as err:
        df[[|'t2'|]]  # expect: D0030 "Column 't2' does not exist on schema 'Orders'."
    else:
        df[[|'t3'|]]  # expect: D0030 "Column 't3' does not exist on schema 'Orders'."
    finally:
        df[[|'t4'|]]  # expect: D0030 "Column 't4' does not exist on schema 'Orders'."
    class Local:
        df[[|'k1'|]]  # expect: D0030 "Column 'k1' does not exist on schema 'Orders'."
        z = df
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  // fh comes from open rather than a frame, so it is assigned but unbound. sel takes the selected
  // frame and is the first site.
  EXPECT_FALSE(ctx.bindings.contains("fh"));
  EXPECT_TRUE(ctx.assigned_names.contains("fh"));
  EXPECT_EQ(names(ctx.bindings.at("sel")), (std::vector<std::string>{"id"}));
  EXPECT_EQ(ctx.dialects.at("sel"), model::FrameDialect::Spark);
  ASSERT_FALSE(ctx.binding_sites.empty());
  EXPECT_EQ(at(ctx.binding_sites[0].name, ctx.binding_sites[0].range), at("sel", a->mark("sel")));
  EXPECT_TRUE(ctx.assigned_names.contains("err"));
  EXPECT_TRUE(ctx.assigned_names.contains("Local"));
  // The class body is walked in the function's own scope.
  EXPECT_TRUE(ctx.bindings.contains("z"));
}

TEST(CheckStmt, SkippedStatements) {
  // None of these statements is walked for column checks, so the four subscripts draw nothing, and
  // the imports add no assigned names.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    match df['m1']:
        case 1:
            df['m2']
    del df['m3']
    import os
    from x import y
    global g
    type T = df['m4']
    pass
)py"));
  expect_diagnostics(*a);
  EXPECT_FALSE(a->ctx().assigned_names.contains("os"));
  EXPECT_FALSE(a->ctx().assigned_names.contains("y"));
}

TEST(CheckStmt, FirstReturnSlot) {
  // first_return keeps the frame of the first return in f that yields one. The bare return and
  // return 1 are passed over, and inner's return belongs to inner, so the slot holds df[['id']].
  // That return alone draws D0050, since return df matches the declaration.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders], c: bool) -> SparkFrame[Orders]:
    def inner(x: SparkFrame[Orders]):
        return x
    if c:
        return
    if c:
        return 1
    if c:
        return df[['id']]  # expect: D0050 "Return type mismatch with declared schema 'Orders'. Missing in body: [amount, status]; extra in body: []."
    return df
)py"));
  expect_diagnostics(*a);
  const auto& first = a->function("f").first_return;
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(names(*first), (std::vector<std::string>{"id"}));
}

TEST(CheckStmt, NestedFunctionsAreIsolated) {
  // A nested function is walked with its own scope. x in inner is checked against its own
  // annotation, while df, n2 and n3 draw nothing there, and inner_only and Deeper never reach f.
  // inner and untyped become assigned names in f, and inner's return does not fill f's first
  // return slot.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    outer = df
    def inner(x: PandasFrame[Orders], y):
        x[[|'n1'|]]  # expect: D0030 "Column 'n1' does not exist on schema 'Orders'."
        df['n2']
        inner_only = x
        class Deeper:
            pass
        return x
    async def untyped():
        df['n3']
    outer[[|'n4'|]]  # expect: D0030 "Column 'n4' does not exist on schema 'Orders'."
    inner_only['n5']
)py"));
  expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  EXPECT_TRUE(ctx.assigned_names.contains("inner"));
  EXPECT_TRUE(ctx.assigned_names.contains("untyped"));
  EXPECT_FALSE(ctx.assigned_names.contains("inner_only"));
  EXPECT_FALSE(ctx.assigned_names.contains("Deeper"));
  EXPECT_FALSE(ctx.bindings.contains("inner_only"));
  EXPECT_FALSE(a->function("f").first_return.has_value());
  // Only the outer function's own records reach navigation.
  ASSERT_EQ(ctx.column_references.size(), 1u);
  EXPECT_EQ(ctx.column_references[0].name, "n4");
  ASSERT_EQ(ctx.binding_sites.size(), 1u);
  EXPECT_EQ(ctx.binding_sites[0].name, "outer");
}

TEST(CheckStmt, DeclaredReturn) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def named(df: SparkFrame[Orders]) -> PandasFrame[Orders]:
    pass
def missing(df: SparkFrame[Orders]) -> SparkFrame[Missing]:
    pass
def picked(df: SparkFrame[Orders]) -> Optional[SparkFrame[Pick[Orders, 'id']]]:
    pass
def bare(df: SparkFrame[Orders]) -> SparkFrame:
    pass
def none(df: SparkFrame[Orders]):
    pass
)py"));
  // Finds the top-level def with that name and builds its declared return from the frame parameter
  // annotations; a name that is not found gives an empty optional.
  const auto declared_of = [&](std::string_view function) {
    for (const auto* stmt : a->module.body) {
      const auto* def = stmt->as<python::FunctionDef>();
      if (def != nullptr && def->name.text == function) {
        return declared_return(model::frame_param_annotations(*def), a->schemas);
      }
    }
    return std::optional<DeclaredReturn>{};
  };
  // named keeps its Pandas library. An undeclared schema, a bare SparkFrame and a missing
  // annotation all give nothing. The Optional around picked is seen through, and Pick narrows
  // Orders to id with Spark as the library.
  EXPECT_EQ(declared_of("named"), (DeclaredReturn{a->declared("Orders"), model::FrameDialect::Pandas}));
  EXPECT_FALSE(declared_of("missing").has_value());
  ASSERT_TRUE(declared_of("picked").has_value());
  EXPECT_EQ(names(declared_of("picked")->shape), (std::vector<std::string>{"id"}));
  EXPECT_EQ(declared_of("picked")->dialect, model::FrameDialect::Spark);
  EXPECT_FALSE(declared_of("bare").has_value());
  EXPECT_FALSE(declared_of("none").has_value());
}

TEST(CheckStmt, ColumnsCountedInCodePoints) {
  // "\xC3\xA9" (e acute) is two bytes and "\xF0\x9F\x98\x80" (an emoji) four; columns count code
  // points. Line 10: 4 spaces, "x = '" (5), the two characters, "'; df[" (6) put the literal at
  // column 18; it is 5 code points long with its quotes.
  const auto a = analyse(testing::with_prelude(SCHEMAS, 
      "def f(df: SparkFrame[Orders]):\n"
      "    x = '\xC3\xA9\xF0\x9F\x98\x80'; df['zz\xC3\xA9']\n"));
  ASSERT_EQ(a->diagnostics.size(), 1u);
  EXPECT_EQ(a->diagnostics[0].message, "Column 'zz\xC3\xA9' does not exist on schema 'Orders'.");
  // The range ends at 18 + 5 = 23 on the same line.
  EXPECT_EQ(a->diagnostics[0].range, (model::SourceRange{10, 18, 10, 23}));
}

TEST(CheckStmt, ByteOrderMarkIsNotCountedOnTheFirstLine) {
  // The mark is not counted. 44 code points precede the literal on the first line: 30 for the
  // header, 6 for " x = '", 2 for the two characters and 6 for "'; df[". So the literal spans
  // columns 45 to 50, counted the same way as in the test above.
  const auto a = analyse("\xEF\xBB\xBF" "def f(df: SparkFrame[Orders]): x = '\xC3\xA9\xF0\x9F\x98\x80'; df['zz\xC3\xA9']\n" +
                         std::string(SCHEMAS));
  ASSERT_EQ(a->diagnostics.size(), 1u);
  EXPECT_EQ(a->diagnostics[0].range, (model::SourceRange{1, 45, 1, 50}));
}

TEST(CheckStmt, DeepBlockNestingStaysWithinTheGuard) {
  // The parser refuses nesting beyond its own limit; within it, the walk still reaches the
  // innermost statements or stops quietly at its guard.
  std::string source = std::string(SCHEMAS) + "def f(df: SparkFrame[Orders]):\n";
  std::string indent = "    ";
  // Ninety ifs, each indented one space more than the last, put df['zz'] ninety blocks deep.
  for (int i = 0; i < 90; ++i) {
    source += indent + "if x:\n";
    indent += " ";
  }
  source += indent + "df['zz']\n";
  const auto a = analyse(source);
  // There must be exactly one finding, and walk_nesting must be back at zero after the walk, so
  // the depth counter is unwound.
  ASSERT_EQ(a->diagnostics.size(), 1u);
  EXPECT_EQ(a->ctx().walk_nesting, 0u);
}

}  // namespace
}  // namespace statements_test
}  // namespace marvolt::engine
