/*
 * Tests how the engine classifies combine methods and join-type text, and what frame shape and
 * findings it gives for Spark unions, set operations, joins and pandas merge/join. Most tests
 * analyse a Python snippet built on a schema prelude and check its findings against the snippet's
 * own `# expect:` annotations. They then compare the shape bound to a variable, written as
 * "declared X", "inferred [name: Type, ...]" with `?` marking nullable, or "none" when no shape is
 * given. Table-driven tests wrap each case in SCOPED_TRACE so a failure names its case.
 */
#include "analyser/engine/walk/joins.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace {

// Method names match case-sensitively: "Join" and "unionbyname" fall to Other, as does the empty
// name. unionAll counts as Union, merge as Join, and subtract, intersect, intersectAll and
// exceptAll all as SetOperation.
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
    // SCOPED_TRACE takes a std::string, so the string_view is copied for the trace label.
    SCOPED_TRACE(std::string(c.method));
    EXPECT_EQ(combine_method_kind(c.method), c.want);
  }
}

// Unlike method names, join text ignores case and underscores: "LEFT_OUTER", "l_e_f_t" and
// "LeftSemi" all resolve. Semi and anti joins both become LeftOnly. "right_anti", "cross", unknown
// text such as "lefty", and the empty string fall back to Inner, so prefixes do not match.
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

// A and B share `id` and `y`, but `y` is nullable only in A; C has exactly A's names in another
// order, which tests that unions compare names as sets.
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


// a.union(c) raises nothing despite the reordered columns. Each D0040 lists, receiver first, the
// names missing on each side, and the result stays the receiver's declared schema even on mismatch
// ("u" is A, "s" is B). unionByName is silent whenever allowMissingColumns is True, given by
// keyword or position, or is not a literal (flag). In those cases the result is every name from
// both sides, all nullable. When a positional False and a keyword True are both given, the result
// is the same as for True.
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
  // Checks the findings against the `# expect:` annotations in the snippet, so the lines without
  // one, such as `same`, `ia`, `e`, `m1`..`m4`, `none` and `bare`, must raise nothing.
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
  // A non-frame argument or no argument gives no shape and no finding.
  EXPECT_EQ(testing::bound(*w, "none"), "none");
  EXPECT_EQ(testing::bound(*w, "bare"), "none");
}

// The finding's range covers only the other frame. In "    return a.union(b)", `b` is the 20th
// character, so start_column 20 and end_column 21 span one character, with columns counted from 1
// and the end exclusive.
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

// Keys given as names appear once, taking the left side's type. Non-key columns become nullable on
// the side an outer join may leave unmatched: right's `z` for left joins, left's `x` for right
// joins, and both for full or outer. Semi and anti keep only A's columns. "cross", an unknown
// `mode` variable, no keys and crossJoin all give the inner shape, with the shared names once.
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
  // No `# expect:` lines appear here, so this requires that no finding is raised, not even for the
  // undefined `mode`.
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
  // A non-frame right side or no arguments gives no shape.
  EXPECT_EQ(testing::bound(*w, "not_frame"), "none");
  EXPECT_EQ(testing::bound(*w, "no_args"), "none");
  EXPECT_EQ(testing::bound(*w, "crossed"), "inferred [id: Int, x: String, y: Long?, z: Double]");
}

// Each missing key gets one D0060 per side where it is absent. For ["z", "nope"], `z` exists only
// on B, so it is reported on the left alone, while `nope` is reported on both sides. An empty key
// list still gives the same shape as the other key-name joins.
TEST(Joins, MissingJoinKeysAndTheirReferences) {
  const auto w = testing::analyse(testing::with_prelude(PRELUDE, R"py(
def f(a: SparkFrame[A], b: SparkFrame[B]):
    one = a.join(b, "x")  # expect: D0060 "Join key 'x' does not exist on the right side (schema 'B')."
    two = a.join(b, ["z", "nope"])  # expect: D0060 "Join key 'z' does not exist on the left side (schema 'A')." # expect: D0060 "Join key 'nope' does not exist on the left side (schema 'A')." # expect: D0060 "Join key 'nope' does not exist on the right side (schema 'B')."
    empty = a.join(b, [])
)py"));
  testing::expect_diagnostics(*w);
  // Index 0 is `one`'s right-side finding; indices 1 to 3 follow key order, then left before
  // right.
  ASSERT_EQ(w->diagnostics.size(), 4u);
  // In key order, left before right for each key.
  EXPECT_NE(w->diagnostics[1].message.find("'z'"), std::string::npos);
  EXPECT_NE(w->diagnostics[2].message.find("left side"), std::string::npos);
  EXPECT_NE(w->diagnostics[3].message.find("right side"), std::string::npos);
  // One reference per key, on the left frame, found or not.
  std::vector<std::string> references;
  // Each column reference is shown as its name plus the frame it was recorded against; all three
  // land on A, including `nope`, which exists nowhere.
  for (const auto& r : w->ctx().column_references) references.push_back(r.name + " on " + testing::show_frame(r.frame));
  EXPECT_EQ(references, (std::vector<std::string>{"x on declared A", "z on declared A", "nope on declared A"}));
  // The result keeps the keys once, from the left frame.
  EXPECT_EQ(testing::bound(*w, "one"), "inferred [id: Int, x: String, y: Long?, z: Double]");
  EXPECT_EQ(testing::bound(*w, "empty"), "inferred [id: Int, x: String, y: Long?, z: Double]");
}

// In "    return a.join(b, 'x')" the opening quote is the 22nd character, so columns 22 to 25 (end
// exclusive) span the three characters 'x' including its quotes. The recorded reference covers the
// same three characters.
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

// pandas merge reads its positional arguments as right, how, on, so "left" is a how and "id" a
// key. Without keys, the shared names `id` and `y` act as keys, which is why `left` has no
// suffixes and only `z` turns nullable. Calling merge on a SparkFrame gives D0091 and no shape.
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
  // `y`, on both sides and not a key, appears on each side with its suffix.
  EXPECT_EQ(testing::bound(*w, "keyed"), "inferred [id: Int, x: String, y_x: Long?, y_y: Long, z: Double]");
  EXPECT_EQ(testing::bound(*w, "named"), "inferred [id: Int, x: String?, y_x: Long?, y_y: Long, z: Double]");
  EXPECT_EQ(testing::bound(*w, "spark"), "none");
}

// Beside PRELUDE's A and B: D shares no name with A, and E has the name A's `y` takes as a left
// suffix.
constexpr std::string_view MORE_SCHEMAS = R"py(
class D(Schema):
    w: string

class E(Schema):
    id: int
    y: long
    y_x: long
)py";

// A frame of A whose library nothing records.
testing::Prebind unknown_library_frame() {
  // The prebind binds `u` to A's declared shape with no library recorded (the nullopt). It relies
  // on the module defining A, which the PRELUDE in expect_pandas_combinations does.
  return [](AnalysisContext& ctx, const model::SchemaTable& schemas) {
    scope_bind(ctx, "u", model::FrameShape{model::Declared{model::find_schema_by_name(schemas, "A")}}, std::nullopt);
  };
}

// One table row for the pandas tests: the expression is analysed as `out = <expr>`.
struct CombineCase {
  // Label shown by SCOPED_TRACE when the case fails.
  std::string_view name;
  std::string_view expr;  // bound to `out`
  std::string_view want_frame;
  // Expected text of show_diagnostics: one newline-terminated line per finding, in the form code,
  // quoted source, message. Empty means no finding.
  std::string_view want_findings;
};

// Each case gets a fresh analysis of both schema preludes and a function whose parameters p, q, d,
// e, sfx and key the expressions may use. Bodies::Walked and the prebind for `u` apply to every
// case, so cases share no state.
void expect_pandas_combinations(std::span<const CombineCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto w = testing::analyse(
        testing::module_with_function(std::string(PRELUDE) + std::string(MORE_SCHEMAS),
                                      "def f(p: PandasFrame[A], q: PandasFrame[B], d: PandasFrame[D], "
                                      "e: PandasFrame[E], sfx: str, key: str):\n",
                                      "out = " + std::string(c.expr)),
        testing::Bodies::Walked, unknown_library_frame());
    EXPECT_EQ(testing::bound(*w, "out"), c.want_frame);
    EXPECT_EQ(testing::show_diagnostics(*w), c.want_findings);
  }
}

// A and B share `id` and `y`; A's `y` is nullable, B's is not.
TEST(Joins, PandasMergeGivesPandasColumns) {
  // Default suffixes are _x and _y. A None or empty suffix keeps that side's name, but both empty
  // gives no shape. Only names at the same position in left_on and right_on become keys: for
  // ["id","y"] against ["id","z"], `id` is a key and `y` is suffixed. A missing or absent key
  // leaves `id` shared, so it is suffixed too. p.merge(e) gives "none" because A's `y` would
  // become `y_x`, which E already has. An indicator adds a column of unknown type last and must
  // not clash with an existing name.
  const CombineCase cases[] = {
      {"a shared name that is not a key takes the default suffixes", "p.merge(q, on=\"id\")",
       "inferred [id: Int, x: String, y_x: Long?, y_y: Long, z: Double]", ""},
      {"a receiver of unknown library merges as pandas does", "u.merge(q, on=\"id\")",
       "inferred [id: Int, x: String, y_x: Long?, y_y: Long, z: Double]", ""},
      {"suffixes as a tuple", "p.merge(q, on=\"id\", suffixes=(\"_l\", \"_r\"))",
       "inferred [id: Int, x: String, y_l: Long?, y_r: Long, z: Double]", ""},
      {"suffixes as a list, None and empty keeping a side's name", "p.merge(q, on=\"id\", suffixes=[None, \"_r\"])",
       "inferred [id: Int, x: String, y: Long?, y_r: Long, z: Double]", ""},
      {"suffixes in their place among the positional arguments",
       "p.merge(q, \"inner\", \"id\", None, None, False, False, False, (\"_a\", \"_b\"))",
       "inferred [id: Int, x: String, y_a: Long?, y_b: Long, z: Double]", ""},
      {"a left merge makes the right side's columns nullable, keys aside", "p.merge(q, \"left\", [\"id\"])",
       "inferred [id: Int, x: String, y_x: Long?, y_y: Long?, z: Double?]", ""},
      {"without keys the shared names are the keys, never made nullable", "p.merge(q, how=\"outer\")",
       "inferred [id: Int, x: String?, y: Long?, z: Double?]", ""},
      {"a cross merge has no keys", "p.merge(q, how=\"cross\")",
       "inferred [id_x: Int, x: String, y_x: Long?, id_y: Int, y_y: Long, z: Double]", ""},
      {"left_on and right_on of one name make it a key", "p.merge(q, left_on=\"id\", right_on=\"id\")",
       "inferred [id: Int, x: String, y_x: Long?, y_y: Long, z: Double]", ""},
      {"only a name at the same place in left_on and right_on is a key",
       "p.merge(q, left_on=[\"id\", \"y\"], right_on=[\"id\", \"z\"])",
       "inferred [id: Int, x: String, y_x: Long?, y_y: Long, z: Double]", ""},
      {"keys of different names keep both columns and leave the shared ones suffixed",
       "p.merge(q, left_on=\"x\", right_on=\"z\")",
       "inferred [id_x: Int, x: String, y_x: Long?, id_y: Int, y_y: Long, z: Double]", ""},
      {"an on naming a missing column is reported on both sides", "p.merge(q, on=\"nope\")",
       "inferred [id_x: Int, x: String, y_x: Long?, id_y: Int, y_y: Long, z: Double]",
       "D0060 `\"nope\"` Join key 'nope' does not exist on the left side (schema 'A').\n"
       "D0060 `\"nope\"` Join key 'nope' does not exist on the right side (schema 'B').\n"},
      {"an index merge", "p.merge(q, left_index=True, right_index=True)", "none", ""},
      {"a right_index in its place", "p.merge(q, \"inner\", None, \"id\", None, False, True)", "none", ""},
      {"three suffixes", "p.merge(q, on=\"id\", suffixes=(\"_a\", \"_b\", \"_c\"))", "none", ""},
      {"suffixes in a variable", "p.merge(q, on=\"id\", suffixes=sfx)", "none", ""},
      {"a suffix that is not a literal", "p.merge(q, on=\"id\", suffixes=(sfx, \"_r\"))", "none", ""},
      {"no suffix for a shared name", "p.merge(q, on=\"id\", suffixes=(\"\", None))", "none", ""},
      {"suffixes that give a name twice", "p.merge(e, on=\"id\")", "none", ""},
      {"an on that is not a literal", "p.merge(q, on=key)", "none", ""},
      {"an empty on", "p.merge(q, on=[])", "none", ""},
      {"on with left_on", "p.merge(q, on=\"id\", left_on=\"id\", right_on=\"id\")", "none", ""},
      {"left_on without right_on", "p.merge(q, left_on=\"id\")", "none", ""},
      {"left_on and right_on of different lengths", "p.merge(q, left_on=[\"id\", \"y\"], right_on=[\"id\"])", "none",
       ""},
      {"a left_on that is not a literal", "p.merge(q, left_on=key, right_on=\"id\")", "none", ""},
      {"a cross merge with keys", "p.merge(q, how=\"cross\", on=\"id\")", "none", ""},
      {"nothing shared to merge on", "p.merge(d)", "none", ""},
      {"an indicator adds _merge last", "p.merge(q, on=\"id\", indicator=True)",
       "inferred [id: Int, x: String, y_x: Long?, y_y: Long, z: Double, _merge: ?]", ""},
      {"an indicator named by a string", "p.merge(q, on=\"id\", indicator=\"came_from\")",
       "inferred [id: Int, x: String, y_x: Long?, y_y: Long, z: Double, came_from: ?]", ""},
      {"no indicator", "p.merge(q, on=\"id\", indicator=False)",
       "inferred [id: Int, x: String, y_x: Long?, y_y: Long, z: Double]", ""},
      {"an indicator that is not a literal", "p.merge(q, on=\"id\", indicator=flag)", "none", ""},
      {"an indicator named as a column the merge gives", "p.merge(q, on=\"id\", indicator=\"x\")", "none", ""},
  };
  // The test table converts implicitly to the span parameter.
  expect_pandas_combinations(cases);
}

// pandas join matches `on` against the right index, so every right column stays, suffixed where
// shared, and only the left side is checked for the key. With the default left join, every right
// column becomes nullable. With inner, none does. With outer, everything except the left key `x`
// does. Shared names with no usable suffix, a non-literal argument, cross with a key, or a suffix
// that recreates a name (E's `y_x`) give no shape.
TEST(Joins, PandasJoinMatchesOnAgainstTheRightIndex) {
  const CombineCase cases[] = {
      {"every column of both sides, the shared ones suffixed, the right nullable",
       "p.join(q, on=\"id\", lsuffix=\"_l\", rsuffix=\"_r\")",
       "inferred [id_l: Int, x: String, y_l: Long?, id_r: Int?, y_r: Long?, z: Double?]", ""},
      {"the key is looked up on the left side alone", "p.join(q, on=\"x\", lsuffix=\"_l\", rsuffix=\"_r\")",
       "inferred [id_l: Int, x: String, y_l: Long?, id_r: Int?, y_r: Long?, z: Double?]", ""},
      {"a key missing on the left", "p.join(q, on=[\"nope\"], rsuffix=\"_r\")",
       "inferred [id: Int, x: String, y: Long?, id_r: Int?, y_r: Long?, z: Double?]",
       "D0060 `\"nope\"` Join key 'nope' does not exist on the left side (schema 'A').\n"},
      {"arguments in their places, an inner join", "p.join(q, None, \"inner\", \"_l\", \"_r\")",
       "inferred [id_l: Int, x: String, y_l: Long?, id_r: Int, y_r: Long, z: Double]", ""},
      {"an outer join leaves the key as it is", "p.join(q, \"x\", \"outer\", \"_l\", \"_r\")",
       "inferred [id_l: Int?, x: String, y_l: Long?, id_r: Int?, y_r: Long?, z: Double?]", ""},
      {"nothing shared needs no suffix", "p.join(d)", "inferred [id: Int, x: String, y: Long?, w: String?]", ""},
      {"shared names without suffixes", "p.join(q)", "none", ""},
      {"shared names with both suffixes empty", "p.join(q, lsuffix=\"\", rsuffix=None)", "none", ""},
      {"a suffix that is not a literal", "p.join(q, lsuffix=sfx, rsuffix=\"_r\")", "none", ""},
      {"an on that is not a literal", "p.join(q, on=key, rsuffix=\"_r\")", "none", ""},
      {"a cross join with a key", "p.join(q, on=\"id\", how=\"cross\", rsuffix=\"_r\")", "none", ""},
      {"suffixes that give a name twice", "p.join(e, rsuffix=\"_x\")", "none", ""},
  };
  expect_pandas_combinations(cases);
}

// Condition columns are looked up on both schemas. A close name gets a "Did you mean" suggestion,
// while a distant one like `qqqq` gets none. `col("z")` resolves through B alone. Dotted names
// need aliases registered with `.alias(...)`, and each unknown alias is reported separately. A key
// list mixing a name with col(...) is treated as a condition, so both sides keep all their
// columns.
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
  // The first finding is `wrong`'s, and its suggestion field holds the bare name "id".
  ASSERT_GE(w->diagnostics.size(), 1u);
  EXPECT_EQ(w->diagnostics[0].suggestion, "id");
}

// Once `a.alias("l")` and `b.alias("r")` register, "l.id" and "r.id" resolve, and a bad column is
// reported against that alias's schema alone. An unregistered prefix like "q" is reported as the
// whole dotted name against both schemas.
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
  // Only the two aliases bound in the snippet are registered, returned in sorted order.
  EXPECT_EQ(sorted_alias_names(w->ctx()), (std::vector<std::string>{"l", "r"}));
}

// Left's `id` is an Int and Right's a Long, so a result's `id` type shows which side survived a
// drop. Joined is the declared return schema the results are checked against.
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
  // Dropping left.id after a left join leaves Right's `id`, now `Long?`, and D0083 reports the
  // nullable `id` and `z` against Joined. drop(left.id, right.dt) removes one column from each
  // side in a single call. After left.where(...), drop(left.id) still removes the Int `id`. In the
  // self-join, drop(left.id) leaves one Int `id`, and D0050 reports `z` missing. drop("id")
  // removes both `id` columns.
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
    // The body returns `out`, so every case is also checked against the declared Joined return
    // type; that check raises the D0050 and D0083 findings.
    const std::string body = "out = " + std::string(c.joined) + "\nreturn out";
    const auto w = testing::analyse(testing::module_with_function(
        SIDES_PRELUDE, "def f(left: SparkFrame[Left], right: SparkFrame[Right]) -> SparkFrame[Joined]:\n", body));
    EXPECT_EQ(testing::bound(*w, "out"), c.want_frame);
    EXPECT_EQ(testing::show_diagnostics(*w), c.want_findings);
  }
}

}  // namespace
}  // namespace marvolt::engine
