/*
 * Tests the analysis context that the engine builds for each function. It covers how annotated
 * parameters and module variables become frame bindings, dialects and class names. It checks how
 * later binds, unknown values and comprehension names override or hide those bindings, and how
 * child contexts, nesting guards and navigation logs behave. Most tests analyse a small module
 * through the fixture's analyse and with_schemas helpers, then probe and change a function's
 * context with the scope_* and binding_dialect queries to check precedence. The rest parse a
 * statement or build a bare AnalysisContext, to test target handling without a full analysis.
 */
#include "analyser/engine/context.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace {

using testing::analyse;
using testing::with_schemas;

// Every parameter kind appears in one signature: a is positional-only, args and kw are starred,
// and g wraps a frame in Optional. DataFrame[...] counts as Spark but is also recorded as a legacy
// alias. Pick narrows the bound shape to the picked column. A non-frame annotation like Conn goes
// to instance_classes rather than to bindings.
TEST(NewFunctionContext, BindsFrameAnnotatedParameters) {
  const auto a = analyse(with_schemas(R"py(
def f(a: SparkFrame[Orders], /, b: PandasFrame[Orders], c: DataFrame[Orders], d: SparkFrame,
      e: SparkFrame[Missing], g: Optional[PandasFrame[Orders]], *args: SparkFrame[Orders], h: Conn,
      i: SparkFrame[Pick[Orders, 'id']], **kw: SparkFrame[Orders]) -> SparkFrame[Orders]:
    pass
)py"));
  const auto& ctx = a->ctx();
  EXPECT_EQ(ctx.bindings.at("a"), a->declared("Orders"));
  EXPECT_EQ(ctx.dialects.at("a"), model::FrameDialect::Spark);
  EXPECT_EQ(ctx.dialects.at("b"), model::FrameDialect::Pandas);
  EXPECT_EQ(ctx.dialects.at("c"), model::FrameDialect::Spark);
  EXPECT_EQ(ctx.dialects.at("g"), model::FrameDialect::Pandas);
  EXPECT_EQ(ctx.legacy_alias_names, (NameSet{"c"}));
  // A bare frame and an unknown schema give no binding, but the names are assigned.
  EXPECT_FALSE(ctx.bindings.contains("d"));
  EXPECT_FALSE(ctx.dialects.contains("d"));
  EXPECT_FALSE(ctx.bindings.contains("e"));
  EXPECT_FALSE(scope_get_value(ctx, "d").has_value());
  // Starred parameters are never frame parameters.
  EXPECT_FALSE(ctx.bindings.contains("args"));
  EXPECT_FALSE(ctx.bindings.contains("kw"));
  EXPECT_EQ(testing::names(ctx.bindings.at("i")), (std::vector<std::string>{"id"}));
  // Every parameter name is assigned, including the unbound d and e, the starred args and kw, and
  // the non-frame h.
  EXPECT_EQ(ctx.assigned_names, (NameSet{"a", "args", "b", "c", "d", "e", "g", "h", "i", "kw"}));
  EXPECT_EQ(ctx.instance_classes, (NameMap<std::string>{{"h", "Conn"}}));
  // A fresh function context starts at depth zero with all three navigation logs empty.
  EXPECT_EQ(ctx.depth, 0u);
  EXPECT_TRUE(ctx.column_references.empty());
  EXPECT_TRUE(ctx.binding_sites.empty());
  EXPECT_TRUE(ctx.expression_frames.empty());
}

TEST(ScopeBind, ReplacesFrameDialectAndLegacyMark) {
  const auto a = analyse(with_schemas("def f(df: DataFrame[Orders]):\n    pass\n"));
  // new_child_context gives a mutable context that keeps the analysis's tables, so the test can
  // bind names on it directly.
  auto ctx = new_child_context(a->ctx());
  const model::FrameShape orders = a->declared("Orders");
  const model::FrameShape inferred = model::inferred_from_names({"x"});
  scope_bind(ctx, "df", orders, model::FrameDialect::Pandas);
  ctx.legacy_alias_names.emplace("df");
  // Rebinding with no dialect replaces both the shape and the earlier Pandas dialect, and it also
  // drops the legacy mark added just above; the name stays assigned.
  scope_bind(ctx, "df", inferred, std::nullopt);
  EXPECT_EQ(scope_get_value(ctx, "df"), inferred);
  EXPECT_FALSE(binding_dialect(ctx, "df").has_value());
  EXPECT_FALSE(ctx.legacy_alias_names.contains("df"));
  EXPECT_TRUE(is_assigned_name(ctx, "df"));
  // A further bind with a dialect sets it again, so the dialect follows the latest bind.
  scope_bind(ctx, "df", orders, model::FrameDialect::Spark);
  EXPECT_EQ(binding_dialect(ctx, "df"), model::FrameDialect::Spark);
}

TEST(ScopeGetValue, ComprehensionNamesHideBindingsAndDialects) {
  const auto a = analyse(with_schemas("def f(df: SparkFrame[Orders]):\n    pass\n"));
  auto& ctx = a->functions.front().context;
  // Marking df as a comprehension name shadows the parameter, so shape and dialect lookups both
  // come back empty. Once the mark is cleared, the Orders binding and Spark dialect are visible
  // again, which shows the mark hides the binding rather than erasing it.
  ctx.comprehension_names.emplace("df");
  EXPECT_FALSE(scope_get_value(ctx, "df").has_value());
  EXPECT_FALSE(binding_dialect(ctx, "df").has_value());
  EXPECT_TRUE(is_comprehension_name(ctx, "df"));
  ctx.comprehension_names.clear();
  EXPECT_EQ(scope_get_value(ctx, "df"), a->declared("Orders"));
  EXPECT_EQ(binding_dialect(ctx, "df"), model::FrameDialect::Spark);
}

TEST(ScopeGetValue, ModuleVariablesAndLocalPrecedence) {
  const auto a = analyse(with_schemas(R"py(
x: List[Orders]
y: SparkFrame[Unknown]

def f(df: SparkFrame[Orders]):
    pass
)py"));
  auto& ctx = a->functions.front().context;
  // A function sees module-level annotations. x resolves to Orders through its List head. y names
  // a schema the table lacks, so it yields nothing, and the undeclared z also yields nothing.
  EXPECT_EQ(scope_get_value(ctx, "x"), a->declared("Orders"));
  EXPECT_FALSE(scope_get_value(ctx, "y").has_value());
  EXPECT_FALSE(scope_get_value(ctx, "z").has_value());
  const auto local = model::inferred_from_names({"a"});
  // A local bind of the same name takes precedence over the module variable.
  scope_bind(ctx, "x", local, std::nullopt);
  EXPECT_EQ(scope_get_value(ctx, "x"), local);
}

// A module variable keeps the library its head declares until the body binds the name itself.
TEST(BindingDialect, ModuleVariablesKeepTheLibraryOfTheirHead) {
  const auto a = analyse(with_schemas(R"py(
p: PandasFrame[Orders]
s: SparkFrame[Orders]
d: DataFrame[Orders]
x: List[Orders]

def f(df: SparkFrame[Orders]):
    pass
)py"));
  auto& ctx = a->functions.front().context;
  EXPECT_EQ(binding_dialect(ctx, "p"), model::FrameDialect::Pandas);
  EXPECT_EQ(binding_dialect(ctx, "s"), model::FrameDialect::Spark);
  // A DataFrame head at module level reads as Spark, as it does on parameters, while a List head
  // gives a shape but no dialect.
  EXPECT_EQ(binding_dialect(ctx, "d"), model::FrameDialect::Spark);
  EXPECT_EQ(binding_dialect(ctx, "x"), std::nullopt);
  EXPECT_EQ(binding_dialect(ctx, "z"), std::nullopt);
  // A comprehension name hides a module variable's dialect just as it hides a parameter's.
  ctx.comprehension_names.emplace("p");
  EXPECT_EQ(binding_dialect(ctx, "p"), std::nullopt);
  ctx.comprehension_names.clear();
  // Once the body binds p without a dialect, the Pandas head of its module declaration no longer
  // applies.
  scope_bind(ctx, "p", a->declared("Orders"), std::nullopt);
  EXPECT_EQ(binding_dialect(ctx, "p"), std::nullopt);
  scope_bind_unknown(ctx, "s");
  EXPECT_EQ(binding_dialect(ctx, "s"), std::nullopt);
  // scope_bind_unknown takes s out of view entirely, while d, never rebound, still exposes its
  // module declaration with the head as written.
  EXPECT_EQ(module_variable_in_view(ctx, "s"), nullptr);
  EXPECT_EQ(module_variable_in_view(ctx, "d")->head, "DataFrame");
}

TEST(ScopeBindUnknown, DropsTheFrameAndHidesAModuleVariable) {
  const auto a = analyse(with_schemas(R"py(
x: List[Orders]

def f(df: DataFrame[Orders]):
    pass
)py"));
  auto& ctx = a->functions.front().context;
  // These preconditions matter: df starts with a legacy mark and x starts resolving to the
  // module's Orders, so the loop below shows that scope_bind_unknown removed both.
  ASSERT_TRUE(ctx.legacy_alias_names.contains("df"));
  ASSERT_EQ(scope_get_value(ctx, "x"), a->declared("Orders"));
  scope_bind_unknown(ctx, "df");
  scope_bind_unknown(ctx, "x");
  // A parameter and a module variable end up alike: no shape, no dialect and no legacy mark, yet
  // each is still counted as assigned.
  for (const std::string_view name : {"df", "x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(scope_get_value(ctx, name).has_value());
    EXPECT_FALSE(binding_dialect(ctx, name).has_value());
    EXPECT_FALSE(ctx.legacy_alias_names.contains(name));
    EXPECT_TRUE(is_assigned_name(ctx, name));
  }
  // A later frame binds again, over the unknown value.
  scope_bind(ctx, "x", a->declared("Orders"), model::FrameDialect::Spark);
  EXPECT_EQ(scope_get_value(ctx, "x"), a->declared("Orders"));
  EXPECT_EQ(binding_dialect(ctx, "x"), model::FrameDialect::Spark);
  // Binding a frame removes the name from unknown_values, so an unknown mark does not outlive the
  // next bind.
  EXPECT_FALSE(ctx.unknown_values.contains("x"));
}

TEST(ScopeBindUnknown, EveryNameOfATarget) {
  const auto a = analyse(
      with_schemas("def f(a: SparkFrame[Orders], b: SparkFrame[Orders], e: SparkFrame[Orders]):\n    pass\n"));
  auto& ctx = a->functions.front().context;
  // The assignment is parsed rather than analysed, so its targets can go straight to
  // scope_bind_unknown_targets; c and d are not parameters of f.
  auto parsed = python::parse_module("(a, [b, *c]), d.x, e[0] = v\n");
  const auto& module = std::get<python::Module>(parsed);
  for (const auto* target : module.body.front()->as<python::Assign>()->targets) {
    scope_bind_unknown_targets(ctx, *target);
  }
  // Names inside tuples, inside lists and behind a star are all marked unknown, while the
  // attribute target d.x adds nothing.
  EXPECT_EQ(ctx.unknown_values, (NameSet{"a", "b", "c"}));
  EXPECT_FALSE(scope_get_value(ctx, "a").has_value());
  EXPECT_FALSE(scope_get_value(ctx, "b").has_value());
  // A subscript target leaves its owner as it is.
  EXPECT_EQ(scope_get_value(ctx, "e"), a->declared("Orders"));
}

TEST(ScopeGetValue, ModuleVariableWithAnEmptySchemaTable) {
  auto parsed = python::parse_module("x: List[Orders]\n");
  const auto& module = std::get<python::Module>(parsed);
  const model::SchemaTable schemas;
  const auto symbols = model::collect_module_symbols(module);
  AnalysisContext ctx;
  // A default-constructed context needs only these two table pointers for module lookups. With an
  // empty schema table, the List[Orders] variable has nothing to resolve to.
  ctx.schemas = &schemas;
  ctx.module_symbols = &symbols;
  EXPECT_FALSE(scope_get_value(ctx, "x").has_value());
}

TEST(ExprClassName, InstancesAndMethodsThatGiveTheirClass) {
  const auto a = analyse(testing::with_prelude(R"py(
class Orders(Schema):
    id: int
)py", R"py(
class Conn:
    def same(self) -> 'Conn': ...
    def me(self) -> Self: ...
    def named(self) -> Conn: ...
    def other(self) -> int: ...
    def bare(self): ...

def f(df: SparkFrame[Orders], c: Conn):
    d = Conn()
    pass
)py"));
  auto& ctx = a->functions.front().context;
  // The lambda parses one expression statement and asks expr_class_name for its class, copying the
  // result into an owned string before the parsed module goes out of scope.
  const auto class_of = [&](std::string_view source) -> std::optional<std::string> {
    auto parsed = python::parse_module(source);
    const auto& module = std::get<python::Module>(parsed);
    const auto* value = module.body.front()->as<python::ExprStmt>()->value;
    const auto found = expr_class_name(*value, ctx);
    return found ? std::optional<std::string>(std::string(*found)) : std::nullopt;
  };
  EXPECT_EQ(class_of("c"), "Conn");
  // d has no annotation; its class comes from the assignment d = Conn() in the body.
  EXPECT_EQ(class_of("d"), "Conn");
  // A method call yields a class only through a return annotation that names one. The quoted
  // 'Conn', Self and the bare Conn each keep the chain going, so all three links resolve to Conn.
  EXPECT_EQ(class_of("c.same().me().named()"), "Conn");
  // Each of these yields nothing: a non-class return type, no return annotation, an unknown
  // method, a frame parameter, and a direct constructor call, even though the assignment to d did
  // resolve.
  EXPECT_EQ(class_of("c.other()"), std::nullopt);
  EXPECT_EQ(class_of("c.bare()"), std::nullopt);
  EXPECT_EQ(class_of("c.missing()"), std::nullopt);
  EXPECT_EQ(class_of("df"), std::nullopt);
  EXPECT_EQ(class_of("Conn()"), std::nullopt);
  ctx.comprehension_names.emplace("c");
  EXPECT_EQ(class_of("c"), std::nullopt);
  ctx.comprehension_names.clear();
}

TEST(CollectTargetNames, PlainNamesInWrittenOrder) {
  // (f) is only parenthesised, not a tuple, so it counts as a plain name. The attribute and
  // subscript elements are skipped, and the order follows the source.
  auto parsed = python::parse_module("(a, [b, *c]), d.x, e[0], (f)\n");
  const auto& module = std::get<python::Module>(parsed);
  std::vector<std::string_view> found;
  collect_target_names(*module.body.front()->as<python::ExprStmt>()->value, found);
  EXPECT_EQ(found, (std::vector<std::string_view>{"a", "b", "c", "f"}));
}

TEST(MarkAssignedTargets, PlainNamesThroughTuplesListsAndStars) {
  auto parsed = python::parse_module("(a, [b, *c]), d.x, e[0] = v\n");
  const auto& module = std::get<python::Module>(parsed);
  AnalysisContext ctx;
  // The single target here is the outer tuple; the attribute and subscript elements inside it
  // leave d and e unmarked.
  for (const auto* target : module.body.front()->as<python::Assign>()->targets) mark_assigned_targets(ctx, *target);
  EXPECT_EQ(ctx.assigned_names, (NameSet{"a", "b", "c"}));
}

TEST(MarkAssignedTargets, DeeplyNestedTargets) {
  std::string source;
  // These loops build 150 nested one-element tuples; two levels would read ((deep,),),. The parser
  // must accept the source, and the walk must still reach the single name at the bottom.
  for (int i = 0; i < 150; ++i) source += "(";
  source += "deep,";
  for (int i = 0; i < 150; ++i) source += "),";
  source += " = v\n";
  auto parsed = python::parse_module(source);
  ASSERT_TRUE(std::holds_alternative<python::Module>(parsed));
  AnalysisContext ctx;
  mark_assigned_targets(ctx, *std::get<python::Module>(parsed).body.front()->as<python::Assign>()->targets.front());
  EXPECT_EQ(ctx.assigned_names, (NameSet{"deep"}));
}

TEST(JoinAliases, SortedInByteOrder) {
  AnalysisContext ctx;
  EXPECT_TRUE(sorted_alias_names(ctx).empty());
  register_join_alias(ctx, "b", model::inferred_from_names({"x"}));
  register_join_alias(ctx, "a", model::inferred_from_names({"x"}));
  register_join_alias(ctx, "ab", model::inferred_from_names({"x"}));
  register_join_alias(ctx, "\xC3\xA9", model::inferred_from_names({"x"}));
  register_join_alias(ctx, "B", model::inferred_from_names({"x"}));
  // Sorting is by raw bytes, not by letters. B (0x42) sorts before a, a sorts before ab, and the
  // non-ASCII name comes last because its leading byte is above 0x7F.
  EXPECT_EQ(sorted_alias_names(ctx), (std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA9"}));
  // Registering an existing alias replaces its shape rather than adding a second entry.
  register_join_alias(ctx, "a", model::inferred_from_names({"y"}));
  EXPECT_EQ(ctx.join_aliases.at("a"), model::inferred_from_names({"y"}));
}

TEST(NewChildContext, KeepsTablesDepthAndNestingOnly) {
  const auto a = analyse(with_schemas("def f(df: SparkFrame[Orders]):\n    pass\n"));
  auto parent = new_child_context(a->ctx());
  // The parent gets non-default values here, so the child's copies can be told apart from
  // defaults.
  parent.depth = 3;
  parent.walk_nesting = 7;
  parent.assigned_names.emplace("x");
  const auto child = new_child_context(parent);
  EXPECT_EQ(child.schemas, &a->schemas);
  EXPECT_EQ(child.module_symbols, &a->symbols);
  EXPECT_EQ(child.depth, 3u);
  EXPECT_EQ(child.walk_nesting, 7u);
  // The child's per-scope name sets and bindings start empty even though the parent had an
  // assigned name.
  EXPECT_TRUE(child.assigned_names.empty());
  EXPECT_TRUE(child.bindings.empty());
}

TEST(NewChildContext, SharesTheCountOfEvaluatedBodyBytes) {
  const auto a = analyse(with_schemas("def f(df: SparkFrame[Orders]):\n    pass\n"));
  EXPECT_EQ(*a->ctx().evaluated_body_bytes, 0u);
  const auto child = new_child_context(a->ctx());
  const auto grandchild = new_child_context(child);
  *grandchild.evaluated_body_bytes += 40;
  EXPECT_EQ(*a->ctx().evaluated_body_bytes, 40u);
  // A separate context counts for itself.
  EXPECT_EQ(*AnalysisContext{}.evaluated_body_bytes, 0u);
}

TEST(WalkNesting, StopsAtTheLimitAndUnwinds) {
  AnalysisContext ctx;
  ctx.walk_nesting = MAX_WALK_DEPTH - 1;
  {
    // A guard raises walk_nesting only when the count is below MAX_WALK_DEPTH. Starting from
    // MAX-1, the first guard enters and reaches MAX; the second is refused and leaves the count at
    // MAX.
    const WalkNesting last(ctx);
    EXPECT_TRUE(last.entered());
    EXPECT_EQ(ctx.walk_nesting, MAX_WALK_DEPTH);
    const WalkNesting beyond(ctx);
    EXPECT_FALSE(beyond.entered());
    EXPECT_EQ(ctx.walk_nesting, MAX_WALK_DEPTH);
  }
  // On leaving the block, only the guard that entered undoes its increment, so the count returns
  // to MAX-1 rather than MAX-2.
  EXPECT_EQ(ctx.walk_nesting, MAX_WALK_DEPTH - 1);
}

TEST(NavigationLogs, EntriesOnAnEqualFrameShareOneCopy) {
  AnalysisContext ctx;
  const model::FrameShape a{model::Inferred{{{std::nullopt, "id"}, {std::nullopt, "amount"}}}};
  const model::FrameShape b{model::Inferred{{{std::nullopt, "id"}}}};
  const model::FrameShape c{model::Inferred{{{std::nullopt, "c"}}}};
  const model::FrameShape d{model::Inferred{{{std::nullopt, "d"}}}};
  const model::FrameShape e{model::Inferred{{{std::nullopt, "e"}}}};
  log_column_reference(ctx, a, "id", {0, 1});
  // log_binding_site gets a fresh frame equal to a. The assertions below compare the shape members
  // to show that it shares the copy stored by the first entry.
  log_binding_site(ctx, model::FrameShape(a), "x", {2, 3});  // an equal frame, not the same object
  log_column_reference(ctx, b, "id", {4, 5});
  log_expression_frame(ctx, a, {6, 7});
  const auto& refs = ctx.column_references;
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].frame, a);
  EXPECT_EQ(refs[1].frame, b);
  EXPECT_EQ(ctx.binding_sites[0].frame.shape, refs[0].frame.shape);
  EXPECT_EQ(ctx.expression_frames[0].frame.shape, refs[0].frame.shape);
  EXPECT_NE(refs[1].frame.shape, refs[0].frame.shape);
  // Past the frames remembered, an equal frame is copied again, and still reads equal.
  for (const auto* other : {&b, &c, &d, &e}) log_column_reference(ctx, *other, "n", {8, 9});
  log_column_reference(ctx, a, "amount", {10, 11});
  EXPECT_NE(refs.back().frame.shape, refs[0].frame.shape);
  EXPECT_EQ(refs.back().frame, refs[0].frame);
  // A context that keeps no logs records nothing.
  ctx.keeps_logs = false;
  log_column_reference(ctx, a, "id", {12, 13});
  // The seven entries are two from the start, four from the loop and one for amount; the call made
  // with keeps_logs false adds none.
  EXPECT_EQ(refs.size(), 7u);
}

}  // namespace
}  // namespace marvolt::engine
