/*
 * Tests how calls are handled during the walk. The covered areas are schema checks of arguments
 * against parameter annotations, binding type parameters from arguments, resolving generic return
 * types, the frames kept per argument so each argument is evaluated once, `transform` checks, and
 * the body-byte budget spent when a function body is evaluated on a frame. Most tests analyse
 * Python source built on the shared prelude plus `Reordered`. They then compare the findings with
 * the `# expect:` markers at the `[|...|]` ranges, or the frame each name ends up bound to. A few
 * tests call the engine functions directly on a context whose bodies were not walked.
 */
#include "analyser/engine/walk/calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser/engine/walk/eval.h"
#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace calls_test {
namespace {

using testing::analyse;
using testing::bound;
using testing::expect_diagnostics;

// Orders with its columns the other way round.
constexpr std::string_view REORDERED = R"py(
class Reordered(Schema):
    amount: double
    id: int
)py";

// `Reordered` goes ahead of the test's own source, so every function in that source can annotate
// with it alongside the prelude's schemas.
std::string with_schemas(std::string_view rest) { return testing::with_schemas(std::string(REORDERED) + std::string(rest)); }

// `take(r)` is silent because only column names are compared, not their order. In `pairs`, `b=u`
// is not checked because `b` is already filled positionally, `d=o` falls to `**kw`, and the extra
// argument in `take(o, u)` pairs with nothing.
TEST(CheckCallArguments, ComparesColumnNamesAtEachPairedArgument) {
  const auto a = analyse(with_schemas(R"py(
def take(df: SparkFrame[Orders]):
    return df

def take_pandas(df: PandasFrame[Orders]):
    return df

def take_legacy(df: Optional[DataFrame[Orders]]):
    return df

def pairs(a: SparkFrame[Users], /, b: SparkFrame[Orders], *rest: SparkFrame[Orders], c: SparkFrame[Users], **kw: SparkFrame[Users]):
    return b

def f(o: SparkFrame[Orders], u: SparkFrame[Users], r: SparkFrame[Reordered]):
    take(r)
    take([|u|])  # expect: D0051 "Argument schema mismatch for parameter 'df': expected SparkFrame[Orders], got schema 'Users'. Missing: [amount]; extra: [name]."
    take(df=[|u|])  # expect: D0051 "Argument schema mismatch for parameter 'df': expected SparkFrame[Orders], got schema 'Users'. Missing: [amount]; extra: [name]."
    take([|o.select("id")|])  # expect: D0051 "Argument schema mismatch for parameter 'df': expected SparkFrame[Orders], got inferred schema [id]. Missing: [amount]; extra: []."
    take_pandas([|u|])  # expect: D0051 "Argument schema mismatch for parameter 'df': expected PandasFrame[Orders], got schema 'Users'. Missing: [amount]; extra: [name]."
    take_legacy([|u|])  # expect: D0051 "Argument schema mismatch for parameter 'df': expected DataFrame[Orders], got schema 'Users'. Missing: [amount]; extra: [name]."
    pairs(u, [|u|], o, [|u|], b=u, c=[|o|], d=[|o|])  # expect: D0051 "Argument schema mismatch for parameter 'b': expected SparkFrame[Orders], got schema 'Users'. Missing: [amount]; extra: [name]." D0051 "Argument schema mismatch for parameter 'rest': expected SparkFrame[Orders], got schema 'Users'. Missing: [amount]; extra: [name]." D0051 "Argument schema mismatch for parameter 'c': expected SparkFrame[Users], got schema 'Orders'. Missing: [name]; extra: [amount]." D0051 "Argument schema mismatch for parameter 'kw': expected SparkFrame[Users], got schema 'Orders'. Missing: [name]; extra: [amount]."
    take(o, u)
)py"));
  // Every call without an `# expect:` marker must produce no finding.
  expect_diagnostics(*a);
}

// A bare frame, a `Merge`, an unknown schema name, a non-frame annotation, a type parameter and an
// argument that is not a frame each skip the comparison, so no findings are expected.
TEST(CheckCallArguments, OnlyAKnownSchemaAndAKnownFrameAreCompared) {
  const auto a = analyse(with_schemas(R"py(
def bare(df: SparkFrame):
    return df

def merged(df: SparkFrame[Merge[Orders, Users]]):
    return df

def unknown_name(df: SparkFrame[Nothing]):
    return df

def plain(df: int):
    return df

def generic[T](df: SparkFrame[T]) -> SparkFrame[T]:
    return df

def f(o: SparkFrame[Orders], u: SparkFrame[Users]):
    bare(u)
    merged(o)
    unknown_name(u)
    plain(u)
    generic(u)
    take_nothing = bare(not_a_frame)
)py"));
  expect_diagnostics(*a);
}

// The frame each name is left bound to in f.
struct Bound {
  // The local variable to look up in `f`.
  const char* name;
  // The frame as shown: "declared X", "inferred [...]" or "none".
  std::string_view want;
};

void expect_bound(const testing::Analysis& analysis, std::span<const Bound> cases) {
  for (const auto& c : cases) {
    // Labels each failure with the variable it concerns.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bound(analysis, c.name), c.want);
  }
}

// Generic helpers whose parameters carry `T` inside frames, `type[...]`, containers and
// `Optional`. Their bodies just return the argument, so the bound frame comes from the annotated
// return type.
constexpr std::string_view GENERICS = R"py(
def same[T](a: SparkFrame[T], b: SparkFrame[T]) -> SparkFrame[T]:
    return a

def same3[T](a: SparkFrame[T], b: SparkFrame[T], c: SparkFrame[T]) -> SparkFrame[T]:
    return a

def of_class[T](s: type[T]) -> SparkFrame[T]:
    return s

def of_class_upper[T](s: Type[T]) -> SparkFrame[T]:
    return s

def of_list[T](frames: list[SparkFrame[T]]) -> SparkFrame[T]:
    return frames

def of_set[T](frames: Set[SparkFrame[T]]) -> SparkFrame[T]:
    return frames

def of_iterable[T](frames: Iterable[PandasFrame[T]]) -> SparkFrame[T]:
    return frames

def of_tuple[T](frames: tuple[SparkFrame[T], ...]) -> SparkFrame[T]:
    return frames

def of_pair[T, U](pair: Tuple[SparkFrame[T], SparkFrame[U]]) -> SparkFrame[Merge[T, U]]:
    return pair

def of_dict[T](frames: dict[str, SparkFrame[T]]) -> SparkFrame[T]:
    return frames

def of_mapping_of_lists[T](frames: Mapping[str, List[SparkFrame[T]]]) -> SparkFrame[T]:
    return frames

def of_optional[T](frame: Optional[SparkFrame[T]]) -> SparkFrame[T]:
    return frame

def of_optional_plain[T](frame: Optional[T]) -> SparkFrame[T]:
    return frame

def merge2[T, U](a: SparkFrame[T], b: SparkFrame[U]) -> SparkFrame[Merge[T, U]]:
    return a

def merge_with_concrete[T](a: SparkFrame[T]) -> SparkFrame[Merge[T, Users]]:
    return a

def concrete[T](a: SparkFrame[T]) -> SparkFrame[Orders]:
    return a

def no_return[T](a: SparkFrame[T]):
    return a

def unknown_head[T](frames: Frozen[SparkFrame[T]]) -> SparkFrame[T]:
    return frames
)py";

// Only declared schemas bind `T`. `same(o, u)` conflicts and stays unbound even though a third
// argument agrees again. An inferred frame neither binds nor conflicts, so
// `inferred_does_not_bind` takes Orders from `o`. A plain variable, keyword arguments, `None`, an
// unknown container head such as `Frozen` and a return type without `T` all leave no frame.
TEST(BindTypeParams, BindsFromFramesClassesAndContainers) {
  auto a = analyse(with_schemas(std::string(GENERICS) + R"py(
def f(o: SparkFrame[Orders], u: SparkFrame[Users], p: PandasFrame[Users], frames: list, more: dict):
    same_ok = same(o, o)
    conflict = same(o, u)
    conflict_stays = same3(o, u, o)
    inferred_does_not_bind = same(o.select("id"), o)
    by_class = of_class(Orders)
    by_class_upper = of_class_upper(Users)
    by_unknown_class = of_class(Nothing)
    listed = of_list([o, o])
    listed_conflict = of_list([o, u])
    listed_variable = of_list(frames)
    listed_tuple = of_list((u,))
    setted = of_set({o})
    iterated = of_iterable([p])
    tupled = of_tuple((u, u, u))
    tupled_conflict = of_tuple((u, o))
    paired = of_pair((o, u))
    paired_short = of_pair([u])
    dicted = of_dict({"a": o, **more})
    dicted_mapping = of_dict({"a": o, **u})
    nested = of_mapping_of_lists({"a": [u, u]})
    optional = of_optional(o)
    optional_none = of_optional(None)
    optional_plain = of_optional_plain(u)
    keywords_only = same(a=o, b=o)
    concrete_return = concrete(o)
    without_return = no_return(o)
    other_head = unknown_head([o])
)py"));
  expect_diagnostics(*a);
  // `dicted` ignores `**more`, which is not a frame, but `**u` is a dict value and conflicts with
  // `o`. `paired_short` binds only `T`, so the merge keeps only Users' columns.
  const Bound cases[] = {
      {"same_ok", "declared Orders"},
      {"conflict", "none"},
      {"conflict_stays", "none"},
      {"inferred_does_not_bind", "declared Orders"},
      {"by_class", "declared Orders"},
      {"by_class_upper", "declared Users"},
      {"by_unknown_class", "none"},
      {"listed", "declared Orders"},
      {"listed_conflict", "none"},
      {"listed_variable", "none"},
      {"listed_tuple", "declared Users"},
      {"setted", "declared Orders"},
      {"iterated", "declared Users"},
      {"tupled", "declared Users"},
      {"tupled_conflict", "none"},
      {"paired", "inferred [id: Int, amount: Double, name: String]"},
      {"paired_short", "inferred [id: Int, name: String]"},
      {"dicted", "declared Orders"},
      {"dicted_mapping", "none"},
      {"nested", "declared Users"},
      {"optional", "declared Orders"},
      {"optional_none", "none"},
      {"optional_plain", "declared Users"},
      {"keywords_only", "none"},
      {"concrete_return", "none"},
      {"without_return", "none"},
      {"other_head", "none"},
  };
  expect_bound(*a, cases);
}

// The merged frame lists the first schema's columns, then the second's columns that are not
// already present. `merge2(r, o)` gives amount and id only, since Orders adds no new name. One
// unbound side yields the other side alone. A merge with a concrete schema yields none.
TEST(ResolveGenericReturn, MergeOfTypeParametersKeepsTheFirstSchemasColumns) {
  auto a = analyse(with_schemas(std::string(GENERICS) + R"py(
def f(o: SparkFrame[Orders], u: SparkFrame[Users], r: SparkFrame[Reordered]):
    both = merge2(o, u)
    reversed = merge2(u, o)
    shared_types = merge2(r, o)
    first_only = merge2(o, 5)
    second_only = merge2(5, u)
    neither = merge2(5, 6)
    with_concrete = merge_with_concrete(o)
)py"));
  const Bound cases[] = {
      {"both", "inferred [id: Int, amount: Double, name: String]"},
      {"reversed", "inferred [id: Int, name: String, amount: Double]"},
      {"shared_types", "inferred [amount: Double, id: Int]"},
      {"first_only", "inferred [id: Int, amount: Double]"},
      {"second_only", "inferred [id: Int, name: String]"},
      {"neither", "none"},
      {"with_concrete", "none"},
  };
  expect_bound(*a, cases);
}

// Each `zz` and `yy` is reported once even though the argument is checked and also used for
// binding. `r` is bound from `o`, since the inferred first argument does not bind.
TEST(BindTypeParams, EachArgumentIsReportedAndLoggedOnce) {
  const auto a = analyse(with_schemas(std::string(GENERICS) + R"py(
def f(o: SparkFrame[Orders]):
    r = $call[|same($arg[|o.select([|"zz"|])|], o)|]  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    s = of_list([o.select([|"yy"|])])  # expect: D0030 "Column 'yy' does not exist on schema 'Orders'."
)py"));
  expect_diagnostics(*a);
  EXPECT_EQ(bound(*a, "r"), "declared Orders");
  const auto& frames = a->ctx().expression_frames;
  // Guards the indexing below.
  ASSERT_GE(frames.size(), 2u);
  // The argument's frame is logged before the call's frame, because evaluation runs from the
  // inside out.
  EXPECT_EQ(frames[0].range, a->mark("arg"));
  EXPECT_EQ(frames[1].range, a->mark("call"));
  // The select of `s`'s list and nothing more: `s` itself is no frame.
  EXPECT_EQ(frames.size(), 3u);
  // Each column reference is recorded once as well.
  EXPECT_EQ(testing::covered_references(*a), "zz@\"zz\", yy@\"yy\"");
}

// g(g(...g(o)...)): each level binds T from the frame its argument yielded once; forty levels
// evaluated twice each would take 2^40 evaluations.
TEST(BindTypeParams, NestedGenericCallsBindAtEveryLevel) {
  // Evaluating each level twice would double the work per level, so this runs only if each
  // argument is evaluated once.
  std::string nested = "o.select([|\"zz\"|])";
  for (int level = 0; level < 40; ++level) nested = "same(" + nested + ", o)";
  const auto a = analyse(with_schemas(std::string(GENERICS) + "def f(o: SparkFrame[Orders]):\n    deep = " + nested +
                                      R"py(  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    inner = of_list([of_list([of_list([o])])])
)py"));
  expect_diagnostics(*a);
  // The innermost select is inferred and does not bind, so every level binds `T` from its second
  // argument `o`.
  EXPECT_EQ(bound(*a, "deep"), "declared Orders");
  EXPECT_EQ(bound(*a, "inner"), "declared Orders");
  // The select's `zz` is recorded once despite forty enclosing calls.
  EXPECT_EQ(testing::covered_references(*a), "zz@\"zz\"");
  // The select, the forty calls of `deep`, the three of `inner`.
  EXPECT_EQ(a->ctx().expression_frames.size(), 44u);
}

// What one evaluation of an expression leaves behind.
struct Evaluated {
  // The frame as `testing::show_frame` renders it.
  std::string frame;
  std::vector<Diagnostic> diagnostics;
  std::vector<std::string> references;
  size_t binding_sites = 0;
  size_t expression_frames = 0;
  // Defaulted equality lets two evaluations be compared field by field in one assertion.
  bool operator==(const Evaluated&) const = default;
};

// GoogleTest calls this to print an `Evaluated` in failure messages. Only the frame and counts are
// printed, not the findings themselves.
void PrintTo(const Evaluated& e, std::ostream* os) {
  *os << e.frame << ", " << e.diagnostics.size() << " findings, " << e.references.size() << " references, "
      << e.binding_sites << " binding sites, " << e.expression_frames << " expression frames";
}

// Runs `evaluate` on a copy of f's context and records what it leaves.
template <class Evaluate>
Evaluated evaluated_by(const testing::Analysis& a, Evaluate evaluate) {
  // A copy, so each evaluation starts from the same state and the analysis's own context is left
  // unchanged.
  AnalysisContext ctx = a.ctx();
  std::vector<Diagnostic> diagnostics;
  // Findings are collected into the local vector rather than the analysis's list.
  Findings findings{a.source(), a.index, diagnostics};
  Evaluated out;
  out.frame = testing::show_frame(evaluate(ctx, findings));
  out.diagnostics = std::move(diagnostics);
  out.references = testing::references(ctx);
  out.binding_sites = ctx.binding_sites.size();
  out.expression_frames = ctx.expression_frames.size();
  return out;
}

// The frames kept for an argument against evaluating the argument and each of its elements by
// itself: the kept ones are what the unifier used to compute by evaluating them again.
void expect_kept_as_evaluated(const testing::Analysis& a, const python::Expr& argument, const ArgumentFrames& kept) {
  // Recursive: the argument's own frame is compared first, then each element's kept frame against
  // evaluating that element alone.
  SCOPED_TRACE(a.covered(argument.range));
  const auto alone = evaluated_by(a, [&](AnalysisContext& ctx, Findings& f) { return eval_expr(argument, ctx, f); });
  EXPECT_EQ(testing::show_frame(kept.frame), alone.frame);
  std::vector<const python::Expr*> elements;
  // Only list, tuple and set displays and dict values (including `**` operands) have elements. Any
  // other expression must have no kept elements.
  if (const auto* list = argument.as<python::List>()) elements.assign(list->elements.begin(), list->elements.end());
  if (const auto* tuple = argument.as<python::Tuple>()) elements.assign(tuple->elements.begin(), tuple->elements.end());
  if (const auto* set = argument.as<python::Set>()) elements.assign(set->elements.begin(), set->elements.end());
  if (argument.as<python::Dict>() != nullptr) elements = dict_display_values(argument);
  // Checked before indexing, so a count mismatch stops this level.
  ASSERT_EQ(kept.elements.size(), elements.size());
  for (size_t i = 0; i < elements.size(); ++i) expect_kept_as_evaluated(a, *elements[i], kept.elements[i]);
}

// The bodies are not walked, so the assigned values are evaluated only by the two runs here. Each
// run must leave identical frames, findings, references, binding sites and logged frames.
TEST(EvalArgumentFrames, LeavesWhatEvaluatingTheArgumentLeavesAndKeepsTheElementsFrames) {
  const auto a = analyse(with_schemas(R"py(
def f(o: SparkFrame[Orders], u: SparkFrame[Users], m: dict):
    name = o
    call = o.select("id", "zz")
    plain = 5
    listed = [o, u.select("name"), 3, o["yy"]]
    tupled = (o, (u, [o]))
    setted = {u}
    dicted = {"a": o, u["kk"]: u, **m}
    nested = [{"k": [o, (u,)]}, []]
    empty = []
)py"),
                         testing::Bodies::NotWalked);
  for (const char* name : {"name", "call", "plain", "listed", "tupled", "setted", "dicted", "nested", "empty"}) {
    SCOPED_TRACE(name);
    const python::Expr* argument = testing::assigned_value(*a, name);
    ASSERT_NE(argument, nullptr);
    ArgumentFrames kept;
    const auto by_kept = evaluated_by(*a, [&](AnalysisContext& ctx, Findings& f) {
      // The lambda stores the kept frames for the element check below and returns the argument's
      // own frame.
      kept = eval_argument_frames(*argument, ctx, f);
      return kept.frame;
    });
    const auto plain = evaluated_by(*a, [&](AnalysisContext& ctx, Findings& f) { return eval_expr(*argument, ctx, f); });
    EXPECT_EQ(by_kept, plain);
    expect_kept_as_evaluated(*a, *argument, kept);
  }
}

TEST(BindTypeParam, AConflictLeavesTheNameUnboundForTheWholeCall) {
  const auto a = analyse(with_schemas("def f(o: SparkFrame[Orders]):\n    pass\n"), testing::Bodies::NotWalked);
  const auto& orders = a->schema("Orders");
  const auto& users = a->schema("Users");
  TypeParamBindings bindings;
  TypeParamConflicts conflicts;
  // Binding the same schema twice keeps the binding.
  bind_type_param("T", orders, bindings, conflicts);
  bind_type_param("T", orders, bindings, conflicts);
  EXPECT_EQ(bindings.at("T"), &orders);
  // A different schema removes the binding and records the name as conflicting.
  bind_type_param("T", users, bindings, conflicts);
  EXPECT_FALSE(bindings.contains("T"));
  EXPECT_TRUE(conflicts.contains("T"));
  // Once a name conflicts, even the first schema no longer binds it.
  bind_type_param("T", orders, bindings, conflicts);
  EXPECT_FALSE(bindings.contains("T"));
}

// Values come in source order with the `**` operand `y` in its place. Keys are not included, and a
// non-dict display yields none.
TEST(DictDisplayValues, ValuesInOrderMappingsIncluded) {
  auto a = analyse(with_schemas(R"py(
def f(o: SparkFrame[Orders]):
    d = {"a": x, **y, "b": z}
    n = [x]
)py"));
  std::vector<std::string> values;
  for (const auto* value : dict_display_values(*testing::assigned_value(*a, "d"))) values.push_back(a->covered(value->range));
  EXPECT_EQ(values, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_TRUE(dict_display_values(*testing::assigned_value(*a, "n")).empty());
}

// The receiver is compared with the schema of the function's first parameter. `Reordered` passes
// because only names count.
TEST(CheckTransformCall, ComparesTheReceiverWithTheFirstParametersSchema) {
  const auto a = analyse(with_schemas(R"py(
def clean(df: SparkFrame[Orders]):
    return df

def f(o: SparkFrame[Orders], u: SparkFrame[Users], r: SparkFrame[Reordered]):
    ok = r.transform(clean)
    wrong = [|u|].transform(clean)  # expect: D0073 "transform('clean') expects a DataFrame matching schema 'Orders', but the receiver (schema 'Users') does not. Missing: [amount]; extra: [name]."
    chained = [|o.select("id")|].transform(clean)  # expect: D0073 "transform('clean') expects a DataFrame matching schema 'Orders', but the receiver (inferred schema [id]) does not. Missing: [amount]; extra: []."
)py"));
  expect_diagnostics(*a);
}

// An enum column where a parameter's schema declares a string: nothing to report, as for any
// column the schema names.
TEST(CheckTransformCall, AnEnumColumnWhereAStringIsDeclared) {
  // The same enum-for-string leniency holds for an ordinary argument (`take(t)`). The select drops
  // `id`, which is what gets reported.
  const auto a = analyse(R"py(
class Tickets(Schema):
    id: int
    status: enum['open', 'closed']

class TextStatus(Schema):
    id: int
    status: string

def clean(df: SparkFrame[TextStatus]):
    return df

def take(df: SparkFrame[TextStatus]):
    return df

def f(t: SparkFrame[Tickets]):
    cleaned = t.transform(clean)
    taken = take(t)
    wrong = [|t.select("status")|].transform(clean)  # expect: D0073 "transform('clean') expects a DataFrame matching schema 'TextStatus', but the receiver (inferred schema [status]) does not. Missing: [id]; extra: []."
)py");
  expect_diagnostics(*a);
}

// The frame flows through the function body: `return 1` yields no frame and is skipped, so the
// select is used. A keyword-only parameter cannot receive the receiver, giving none. A
// positional-only one can.
TEST(EvalFunctionOnFrame, TheFirstReturnThatYieldsAFrameInWalkOrder) {
  auto a = analyse(with_schemas(R"py(
def two_returns(df, flag):
    if flag:
        return 1
    if flag:
        return df.select("id")
    return df

def keyword_only(*, df):
    return df

def positional_only(df, /, other):
    return df.select("amount")

def body_findings(df):
    return df.select("zz")

def f(o: SparkFrame[Orders]):
    first = o.transform(two_returns)
    keyword = o.transform(keyword_only)
    positional = o.transform(positional_only)
    quiet = o.transform(body_findings)
)py"));
  expect_diagnostics(*a);
  EXPECT_EQ(bound(*a, "first"), "inferred [id: Int]");
  EXPECT_EQ(bound(*a, "keyword"), "none");
  EXPECT_EQ(bound(*a, "positional"), "inferred [amount: Double]");
  // The body's own findings and references stay in the body.
  EXPECT_EQ(bound(*a, "quiet"), "inferred [zz: ?]");
  EXPECT_EQ(testing::covered_references(*a), "");
}

// t1 transforms with t2, ..., t8 with t9, which selects: applying t1 nests bodies nine deep.
std::string transform_chain() {
  // Each `tN` returns `df.transform(tN+1)`, so applying `tN` nests 10 - N bodies.
  std::string text;
  for (int i = 1; i <= 8; ++i) {
    text += "def t" + std::to_string(i) + "(df):\n    return df.transform(t" + std::to_string(i + 1) + ")\n\n";
  }
  return text + "def t9(df):\n    return df.select(\"id\")\n";
}

TEST(EvalFunctionOnFrame, BodiesNestEightDeep) {
  auto a = analyse(with_schemas(transform_chain() + R"py(
def f(o: SparkFrame[Orders]):
    nine = o.transform(t1)
    eight = o.transform(t2)
)py"));
  // Nine nested bodies exceed the nesting limit, so no frame comes back. Eight still reach `t9`'s
  // select.
  EXPECT_EQ(bound(*a, "nine"), "none");
  EXPECT_EQ(bound(*a, "eight"), "inferred [id: Int]");
}

// Functions r0 ... r{count-1} that each apply the next one `fan_out` times (the last one applies
// r0 again when `ring`, else `leaf`), returning the last application.
std::string fan_out_functions(int count, int fan_out, bool ring) {
  // `leaf` selects `id`, so a fully evaluated chain yields `[id: Int]`.
  std::string text = "def leaf(df: SparkFrame[Orders]):\n    return df.select(\"id\")\n\n";
  for (int i = 0; i < count; ++i) {
    // The last function applies `r0` again when `ring`, making the recursion unbounded; otherwise
    // it applies `leaf`.
    const std::string next = i + 1 < count ? "r" + std::to_string(i + 1) : (ring ? "r0" : "leaf");
    text += "def r" + std::to_string(i) + "(df: SparkFrame[Orders]):\n";
    // `fan_out - 1` assignments plus the return give `fan_out` applications of `next` per body.
    for (int k = 1; k < fan_out; ++k) text += "    x" + std::to_string(k) + " = df.transform(" + next + ")\n";
    text += "    return df.transform(" + next + ")\n\n";
  }
  return text;
}

// The bytes the body of the module function `name` spans, as the budget charges them.
uint32_t body_bytes(const testing::Analysis& a, std::string_view name) {
  // The span runs from the first statement's start to the last statement's end, excluding the
  // `def` line. A missing name fails the test and returns 0.
  for (const auto* stmt : a.module.body) {
    const auto* def = stmt->as<python::FunctionDef>();
    if (def != nullptr && def->name.text == name) return def->body.back()->range.end - def->body.front()->range.start;
  }
  ADD_FAILURE() << "no function " << name;
  return 0;
}

// Every body of these fixtures is far smaller than this: a budget spent to within it is spent.
constexpr uint32_t LARGEST_BODY = 1024;

TEST(EvalFunctionOnFrame, OneBudgetOfBodyBytesPerWalkedFunction) {
  struct Case {
    const char* name;
    int count;
    int fan_out;
    bool ring;
    // Whether every application fits in the budget.
    std::string_view want;  // the frame of the application of r0
    bool within_budget;
  };
  const Case cases[] = {
      // One application of r0, then 2 + 4 + ... + 32 of r1 ... r5 and 64 of leaf: within the budget.
      {"fan-out 2, 6 deep", 6, 2, false, "inferred [id: Int]", true},
      // 10^8 applications without a budget; its end comes long before r0's own return.
      {"fan-out 10, 8 deep", 8, 10, false, "none", false},
      {"ring of 10 with fan-out 10", 10, 10, true, "none", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = analyse(with_schemas(fan_out_functions(c.count, c.fan_out, c.ring) + R"py(
def g(o: SparkFrame[Orders]):
    before = o.transform(leaf)
    applied = o.transform(r0)
    after = o.transform(leaf)

def h(o: SparkFrame[Orders]):
    fresh = o.transform(leaf)
)py"));
    // `before` is evaluated first and must be unaffected by the cases.
    EXPECT_EQ(bound(*a, "before", "g"), "inferred [id: Int]");
    EXPECT_EQ(bound(*a, "applied", "g"), c.want);
    // The dereference requires that the walk of `g` recorded a spend.
    const uint32_t spent = *a->ctx("g").evaluated_body_bytes;
    if (c.within_budget) {
      // Every application evaluated, each body charged its size.
      uint32_t applied = 0;
      uint32_t applications = 1;
      // `applications` is the number of times `r_i` runs: 1, 2, 4, ..., 32 for the first case.
      // After the loop it is 2^6 = 64, the number of `leaf` applications.
      for (int i = 0; i < c.count; ++i, applications *= static_cast<uint32_t>(c.fan_out)) {
        applied += applications * body_bytes(*a, "r" + std::to_string(i));
      }
      // The two extra `leaf` bodies are those of `before` and `after`.
      EXPECT_EQ(spent, applied + (applications + 2) * body_bytes(*a, "leaf"));
      EXPECT_EQ(bound(*a, "after", "g"), "inferred [id: Int]");
    } else {
      // Spending never passes the limit and stops within one body of it.
      EXPECT_LE(spent, MAX_EVALUATED_BODY_BYTES);
      EXPECT_GT(spent, MAX_EVALUATED_BODY_BYTES - LARGEST_BODY);
    }
    // Another top-level function starts with a budget of its own.
    EXPECT_EQ(bound(*a, "fresh", "h"), "inferred [id: Int]");
    // `h` is charged only for its single `leaf` body.
    EXPECT_EQ(*a->ctx("h").evaluated_body_bytes, body_bytes(*a, "leaf"));
  }
}

// Helpers that apply the next one twice down to a leaf of many statements: far fewer bodies than
// the budget's bytes allow of small ones, but 2^6 leaves of 200 statements are too large.
TEST(EvalFunctionOnFrame, TheBudgetCountsTheSizeOfTheBodies) {
  // Six levels of fan-out 2 give 64 leaf applications. Each one becomes `big` below, whose 200
  // statements make 64 copies exceed the budget.
  std::string text = fan_out_functions(6, 2, false);
  text += "def big(df):\n";
  for (int k = 0; k < 200; ++k) text += "    df = df.withColumn(\"c" + std::to_string(k) + "\", F.lit(1))\n";
  text += "    return df\n";
  // 18 is the length of "df.transform(leaf)", so each such call becomes `df.transform(big)`.
  std::string::size_type at = 0;
  while ((at = text.find("df.transform(leaf)", at)) != std::string::npos) text.replace(at, 18, "df.transform(big)");
  auto a = analyse(with_schemas(text + R"py(
def g(o: SparkFrame[Orders]):
    applied = o.transform(r0)

def h(o: SparkFrame[Orders]):
    once = o.transform(big)
)py"));
  EXPECT_EQ(bound(*a, "applied", "g"), "none");
  EXPECT_LE(*a->ctx("g").evaluated_body_bytes, MAX_EVALUATED_BODY_BYTES);
  // The budget runs out before another `big` body can be charged.
  EXPECT_GT(*a->ctx("g").evaluated_body_bytes, MAX_EVALUATED_BODY_BYTES - body_bytes(*a, "big"));
  const auto once = scope_get_value(a->ctx("h"), "once");
  ASSERT_TRUE(once);
  // Orders' two columns plus the 200 added by `withColumn`.
  EXPECT_EQ(testing::names(*once).size(), 202u);
}

TEST(EvalFunctionOnFrame, NestedFunctionsShareTheBudgetOfTheirFunction) {
  // `inner` is never called. Its body is walked inside `g`, and its applications of `r0` are
  // charged to `g`.
  auto a = analyse(with_schemas(fan_out_functions(8, 10, false) + R"py(
def g(o: SparkFrame[Orders]):
    def inner(p: SparkFrame[Orders]):
        spent = p.transform(r0)
    after = o.transform(leaf)
)py"));
  EXPECT_GT(*a->ctx("g").evaluated_body_bytes, MAX_EVALUATED_BODY_BYTES - LARGEST_BODY);
  EXPECT_LE(*a->ctx("g").evaluated_body_bytes, MAX_EVALUATED_BODY_BYTES);
}

}  // namespace
}  // namespace calls_test
}  // namespace marvolt::engine
