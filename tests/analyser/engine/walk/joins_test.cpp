#include "analyser/engine/walk/joins.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace {

TEST(Joins, CombineMethodKinds) {
  struct Case {
    std::string_view method;
    MethodCombineKind want;
  };
  const Case cases[] = {
      {"union", MethodCombineKind::Union},
      {"unionAll", MethodCombineKind::Union},
      {"unionByName", MethodCombineKind::UnionByName},
      {"subtract", MethodCombineKind::SetOperation},
      {"intersect", MethodCombineKind::SetOperation},
      {"intersectAll", MethodCombineKind::SetOperation},
      {"exceptAll", MethodCombineKind::SetOperation},
      {"join", MethodCombineKind::Join},
      {"merge", MethodCombineKind::Join},
      {"crossJoin", MethodCombineKind::CrossJoin},
      {"Join", MethodCombineKind::Other},
      {"unionbyname", MethodCombineKind::Other},
      {"select", MethodCombineKind::Other},
      {"", MethodCombineKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method));
    EXPECT_EQ(combine_method_kind(c.method), c.want);
  }
}

TEST(Joins, JoinTypes) {
  struct Case {
    std::string_view how;
    JoinHow want;
  };
  const Case cases[] = {
      {"left", JoinHow::Left},
      {"LEFT_OUTER", JoinHow::Left},
      {"leftouter", JoinHow::Left},
      {"right", JoinHow::Right},
      {"right_outer", JoinHow::Right},
      {"full", JoinHow::Full},
      {"FULL_OUTER", JoinHow::Full},
      {"outer", JoinHow::Full},
      {"inner", JoinHow::Inner},
      {"cross", JoinHow::Inner},
      {"", JoinHow::Inner},
      {"left_semi", JoinHow::LeftOnly},
      {"semi", JoinHow::LeftOnly},
      {"LeftSemi", JoinHow::LeftOnly},
      {"left_anti", JoinHow::LeftOnly},
      {"anti", JoinHow::LeftOnly},
      {"right_anti", JoinHow::Inner},
      {"l_e_f_t", JoinHow::Left},
      {"lefty", JoinHow::Inner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how));
    EXPECT_EQ(join_how_from_text(c.how), c.want);
  }
}

constexpr std::string_view PRELUDE = R"py(
class A(Schema):
    id: int
    x: string
    y: Optional[long]

class B(Schema):
    id: int
    y: long
    z: double

class C(Schema):
    y: Optional[long]
    x: string
    id: int
)py";


TEST(Joins, UnionsCompareNameSets) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(a: SparkFrame[A], b: SparkFrame[B], c: SparkFrame[C], flag: bool):
    same = a.union(c)
    u = a.union(b)  # expect: D0040 "union between schema 'A' and schema 'B': schemas differ. Missing in schema 'B': [x]; missing in schema 'A': [z]."
    ua = a.unionAll(b)  # expect: D0040 "unionAll between schema 'A' and schema 'B': schemas differ. Missing in schema 'B': [x]; missing in schema 'A': [z]."
    s = b.subtract(a)  # expect: D0040 "subtract between schema 'B' and schema 'A': schemas differ. Missing in schema 'A': [z]; missing in schema 'B': [x]."
    i = a.intersect(b)  # expect: D0040 "intersect between schema 'A' and schema 'B': schemas differ. Missing in schema 'B': [x]; missing in schema 'A': [z]."
    ia = a.intersectAll(c)
    e = a.exceptAll(c)
    n = a.unionByName(b)  # expect: D0040 "unionByName between schema 'A' and schema 'B': schemas differ. Missing in schema 'B': [x]; missing in schema 'A': [z]."
    nf = a.unionByName(b, allowMissingColumns=False)  # expect: D0040 "unionByName between schema 'A' and schema 'B': schemas differ. Missing in schema 'B': [x]; missing in schema 'A': [z]."
    np = a.unionByName(b, False)  # expect: D0040 "unionByName between schema 'A' and schema 'B': schemas differ. Missing in schema 'B': [x]; missing in schema 'A': [z]."
    m1 = a.unionByName(b, allowMissingColumns=True)
    m2 = a.unionByName(b, True)
    m3 = a.unionByName(b, allowMissingColumns=flag)
    m4 = a.unionByName(b, False, allowMissingColumns=True)
    none = a.union(5)
    bare = a.union()
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::bound(*w, "same"), "declared A");
  EXPECT_EQ(testing::bound(*w, "u"), "declared A");
  EXPECT_EQ(testing::bound(*w, "s"), "declared B");
  EXPECT_EQ(testing::bound(*w, "ia"), "declared A");
  EXPECT_EQ(testing::bound(*w, "n"), "declared A");
  const std::string all_nullable = "inferred [id: Int?, x: String?, y: Long?, z: Double?]";
  EXPECT_EQ(testing::bound(*w, "m1"), all_nullable);
  EXPECT_EQ(testing::bound(*w, "m2"), all_nullable);
  EXPECT_EQ(testing::bound(*w, "m3"), all_nullable);
  EXPECT_EQ(testing::bound(*w, "m4"), all_nullable);
  EXPECT_EQ(testing::bound(*w, "none"), "none");
  EXPECT_EQ(testing::bound(*w, "bare"), "none");
}

TEST(Joins, UnionFindingCoversTheOtherFrame) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(a: SparkFrame[A], b: SparkFrame[B]):
    return a.union(b)
)py"));
  ASSERT_EQ(w->diagnostics.size(), 1u);
  const auto& d = w->diagnostics[0];
  EXPECT_EQ(d.code, "D0040");
  EXPECT_EQ(d.severity, model::Severity::Error);
  EXPECT_EQ(d.suggestion, std::nullopt);
  EXPECT_EQ(d.range.start_column, 20u);
  EXPECT_EQ(d.range.end_column, 21u);
}

TEST(Joins, JoinResultsByType) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(a: SparkFrame[A], b: SparkFrame[B]):
    inner = a.join(b, "id")
    keys_left = a.join(b, ["id", "y"], "left")
    full = a.join(b, on="id", how="FULL_OUTER")
    right = a.join(b, "id", how="right")
    outer_kw = a.join(b, "id", "outer")
    semi = a.join(b, "id", "left_semi")
    anti = a.join(b, on="id", how="anti")
    cross_text = a.join(b, "id", "cross")
    no_keys = a.join(b)
    how_var = a.join(b, "id", mode)
    tuple_keys = a.join(b, ("id", "y"))
    not_frame = a.join(5, "id")
    no_args = a.join()
    crossed = a.crossJoin(b)
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::bound(*w, "inner"), "inferred [id: Int, x: String, y: Long?, z: Double]");
  EXPECT_EQ(testing::bound(*w, "keys_left"), "inferred [id: Int, x: String, y: Long?, z: Double?]");
  EXPECT_EQ(testing::bound(*w, "full"), "inferred [id: Int, x: String?, y: Long?, z: Double?]");
  EXPECT_EQ(testing::bound(*w, "right"), "inferred [id: Int, x: String?, y: Long?, z: Double]");
  EXPECT_EQ(testing::bound(*w, "outer_kw"), "inferred [id: Int, x: String?, y: Long?, z: Double?]");
  EXPECT_EQ(testing::bound(*w, "semi"), "inferred [id: Int, x: String, y: Long?]");
  EXPECT_EQ(testing::bound(*w, "anti"), "inferred [id: Int, x: String, y: Long?]");
  EXPECT_EQ(testing::bound(*w, "cross_text"), "inferred [id: Int, x: String, y: Long?, z: Double]");
  EXPECT_EQ(testing::bound(*w, "no_keys"), "inferred [id: Int, x: String, y: Long?, z: Double]");
  EXPECT_EQ(testing::bound(*w, "how_var"), "inferred [id: Int, x: String, y: Long?, z: Double]");
  // A tuple is a condition: no key-based de-duplication.
  EXPECT_EQ(testing::bound(*w, "tuple_keys"), "inferred [id: Int, x: String, y: Long?, id: Int, y: Long, z: Double]");
  EXPECT_EQ(testing::bound(*w, "not_frame"), "none");
  EXPECT_EQ(testing::bound(*w, "no_args"), "none");
  EXPECT_EQ(testing::bound(*w, "crossed"), "inferred [id: Int, x: String, y: Long?, z: Double]");
}

TEST(Joins, MissingJoinKeysAndTheirReferences) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(a: SparkFrame[A], b: SparkFrame[B]):
    one = a.join(b, "x")  # expect: D0060 "Join key 'x' does not exist on the right side (schema 'B')."
    two = a.join(b, ["z", "nope"])  # expect: D0060 "Join key 'z' does not exist on the left side (schema 'A')." # expect: D0060 "Join key 'nope' does not exist on the left side (schema 'A')." # expect: D0060 "Join key 'nope' does not exist on the right side (schema 'B')."
    empty = a.join(b, [])
)py"));
  testing::expect_diagnostics(*w);
  ASSERT_EQ(w->diagnostics.size(), 4u);
  // In key order, left before right for each key.
  EXPECT_NE(w->diagnostics[1].message.find("'z'"), std::string::npos);
  EXPECT_NE(w->diagnostics[2].message.find("left side"), std::string::npos);
  EXPECT_NE(w->diagnostics[3].message.find("right side"), std::string::npos);
  // One reference per key, on the left frame, found or not.
  std::vector<std::string> references;
  for (const auto& r : w->ctx().column_references) references.push_back(r.name + " on " + testing::show_frame(r.frame));
  EXPECT_EQ(references, (std::vector<std::string>{"x on declared A", "z on declared A", "nope on declared A"}));
  // The result keeps the keys once, from the left frame.
  EXPECT_EQ(testing::bound(*w, "one"), "inferred [id: Int, x: String, y: Long?, z: Double]");
  EXPECT_EQ(testing::bound(*w, "empty"), "inferred [id: Int, x: String, y: Long?, z: Double]");
}

TEST(Joins, JoinKeyRangeIsTheLiteral) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(a: SparkFrame[A], b: SparkFrame[B]):
    return a.join(b, 'x')
)py"));
  ASSERT_EQ(w->diagnostics.size(), 1u);
  EXPECT_EQ(w->diagnostics[0].range.start_column, 22u);
  EXPECT_EQ(w->diagnostics[0].range.end_column, 25u);
  ASSERT_EQ(w->ctx().column_references.size(), 1u);
  EXPECT_EQ(w->ctx().column_references[0].range.end - w->ctx().column_references[0].range.start, 3u);
}

TEST(Joins, PandasMergeReadsHowSecondAndOnThird) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(p: PandasFrame[A], q: PandasFrame[B], s: SparkFrame[A]):
    left = p.merge(q, "left")
    keyed = p.merge(q, "inner", "id")
    named = p.merge(q, how="right", on="id")
    missing = p.merge(q, on="nope")  # expect: D0060 "Join key 'nope' does not exist on the left side (schema 'A')." # expect: D0060 "Join key 'nope' does not exist on the right side (schema 'B')."
    spark = s.merge(q, "left")  # expect: D0091 "'merge' is a pandas-only DataFrame method but the receiver is a SparkFrame. Use '.join(...)' instead — note arg shape differs."
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::bound(*w, "left"), "inferred [id: Int, x: String, y: Long?, z: Double?]");
  EXPECT_EQ(testing::bound(*w, "keyed"), "inferred [id: Int, x: String, y: Long?, z: Double]");
  EXPECT_EQ(testing::bound(*w, "named"), "inferred [id: Int, x: String?, y: Long?, z: Double]");
  EXPECT_EQ(testing::bound(*w, "spark"), "none");
}

TEST(Joins, ConditionNames) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(a: SparkFrame[A], b: SparkFrame[B]):
    same = a.join(b, a.id == b.id)
    wrong = a.join(b, a.idd == b.id)  # expect: D0030 "Column 'idd' does not exist on schema 'A' or schema 'B'. Did you mean 'id'?"
    far = a.join(b, col("qqqq") == b.id)  # expect: D0030 "Column 'qqqq' does not exist on schema 'A' or schema 'B'."
    right_only = a.join(b, col("z") > 1)
    right_suggested = a.join(b, col("zz") > 1)  # expect: D0030 "Column 'zz' does not exist on schema 'A' or schema 'B'. Did you mean 'z'?"
    scope = a.join(b, col("l.id") == col("r.id"))  # expect: D0030 "Alias 'l' is not in scope on this join. No `.alias(...)` bindings have been registered." # expect: D0030 "Alias 'r' is not in scope on this join. No `.alias(...)` bindings have been registered."
    mixed = a.join(b, ["id", col("y")])
)py"));
  testing::expect_diagnostics(*w);
  // A condition keeps both sides' columns.
  EXPECT_EQ(testing::bound(*w, "same"), "inferred [id: Int, x: String, y: Long?, id: Int, y: Long, z: Double]");
  EXPECT_EQ(testing::bound(*w, "mixed"), "inferred [id: Int, x: String, y: Long?, id: Int, y: Long, z: Double]");
  ASSERT_GE(w->diagnostics.size(), 1u);
  EXPECT_EQ(w->diagnostics[0].suggestion, "id");
}

TEST(Joins, ConditionNamesThroughAliases) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(a: SparkFrame[A], b: SparkFrame[B]):
    l = a.alias("l")
    r = b.alias("r")
    ok = l.join(r, col("l.id") == col("r.id"))
    bad = l.join(r, col("l.id") == col("r.zz"))  # expect: D0030 "Column 'zz' does not exist on alias 'r' (schema 'B'). Did you mean 'z'?"
    other = l.join(r, col("q.id") == col("r.id"))  # expect: D0030 "Column 'q.id' does not exist on schema 'A' or schema 'B'."
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(sorted_alias_names(w->ctx()), (std::vector<std::string>{"l", "r"}));
}

constexpr std::string_view SIDES_PRELUDE = R"py(
class Left(Schema):
    id: int
    dt: date
    x: string

class Right(Schema):
    id: long
    dt: date
    z: double

class Joined(Schema):
    id: int
    dt: date
    x: string
    z: double
)py";

// A join on a condition keeps a name both sides have twice; a drop through one side's column
// removes that side's occurrence only, a drop by name every one. The types tell which side's
// `id` is left: Left's is an Int, Right's a Long.
TEST(Joins, ConditionKeepsBothKeysUntilOneSideIsDropped) {
  struct Case {
    std::string_view name;
    std::string_view joined;  // the expression bound to `out` and returned as Joined
    std::string_view want_frame;
    std::string_view want_findings;
  };
  const Case cases[] = {
      {"dropping the right side's column through an attribute",
       "left.join(right, left.id == right.id, \"inner\").drop(right.id)",
       "inferred [id: Int, dt: Date, x: String, dt: Date, z: Double]", ""},
      {"dropping the right side's column through a subscript",
       "left.join(right, left[\"id\"] == right[\"id\"]).drop(right[\"id\"])",
       "inferred [id: Int, dt: Date, x: String, dt: Date, z: Double]", ""},
      {"dropping the left side's column keeps the right one, nullable after a left join",
       "left.join(right, left.id == right.id, \"left\").drop(left.id)",
       "inferred [dt: Date, x: String, id: Long?, dt: Date?, z: Double?]",
       "D0083 `out` Column 'id' is nullable in the body, but schema 'Joined' declares it non-nullable.\n"
       "D0083 `out` Column 'z' is nullable in the body, but schema 'Joined' declares it non-nullable.\n"},
      {"two keys joined with & and both dropped from the right side",
       "left.join(right, (left.id == right.id) & (left.dt == right.dt)).drop(right.id).drop(right.dt)",
       "inferred [id: Int, dt: Date, x: String, z: Double]", ""},
      {"one drop call with both sides' columns",
       "left.join(right, left.id == right.id).drop(left.id, right.dt)",
       "inferred [dt: Date, x: String, id: Long, z: Double]", ""},
      {"sides joined under aliases are still told apart",
       "left.alias(\"l\").join(right.alias(\"r\"), col(\"l.id\") == col(\"r.id\")).drop(right.id)",
       "inferred [id: Int, dt: Date, x: String, dt: Date, z: Double]", ""},
      {"a side read through a method is the one of unknown side",
       "left.where(\"x > 1\").join(right, left.id == right.id).drop(left.id)",
       "inferred [dt: Date, x: String, id: Long, dt: Date, z: Double]", ""},
      {"a frame joined with itself keeps its right side's column",
       "left.alias(\"a\").join(left.alias(\"b\"), col(\"a.id\") == col(\"b.id\")).drop(left.id)",
       "inferred [dt: Date, x: String, id: Int, dt: Date, x: String]",
       "D0050 `out` Return type mismatch with declared schema 'Joined'. Missing in body: [z]; extra in body: [].\n"},
      {"a drop by name removes both sides' columns",
       "left.join(right, left.id == right.id).drop(\"id\")",
       "inferred [dt: Date, x: String, dt: Date, z: Double]",
       "D0050 `out` Return type mismatch with declared schema 'Joined'. Missing in body: [id]; extra in body: [].\n"},
      {"a join on a name keeps it once, as before",
       "left.join(right, on=\"id\")",
       "inferred [id: Int, dt: Date, x: String, z: Double]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const std::string body = "out = " + std::string(c.joined) + "\nreturn out";
    const auto w = testing::analyse(testing::module_with_function(
        SIDES_PRELUDE, "def f(left: SparkFrame[Left], right: SparkFrame[Right]) -> SparkFrame[Joined]:\n", body));
    EXPECT_EQ(testing::bound(*w, "out"), c.want_frame);
    EXPECT_EQ(testing::show_diagnostics(*w), c.want_findings);
  }
}

}  // namespace
}  // namespace marvolt::engine
