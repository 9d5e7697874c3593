/*
 * Tests the column checks against frames from one analysed fixture: whether listed names exist on
 * declared, inferred and aliased schemas, and how dotted names are read as struct paths or alias
 * paths. It also covers wildcard names, which are never looked up or recorded, and walking
 * attribute and subscript chains. Finally it covers the rule that a pandas label is one whole name
 * while Spark reads it as a path. The Checks helper runs checks on the fixture function's context
 * with expressions parsed separately. Each parse replaces the text and line index that earlier
 * expressions point into, so an expression must be used before the next parse. The later tests
 * analyse whole modules and compare the diagnostics they produce.
 */
#include "analyser/engine/columns/columns.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analyser/engine/walk/eval.h"
#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace {

using testing::analyse;
using testing::at;
using testing::references;

// People nests Address as a struct and holds an array column. The parameter 'inferred' picks two
// People columns, so its frame is the inferred schema [address, name] rather than a declared one.
constexpr std::string_view FIXTURE = R"py(
class Address(Schema):
    city: string
    street: string

class People(Schema):
    name: string
    age: int
    address: Address
    tags: Array[string]

class Orders(Schema):
    id: int
    amount: double

def f(df: SparkFrame[People], orders: SparkFrame[Orders], inferred: SparkFrame[Pick[People, 'address', 'name']]):
    pass
)py";

// Runs the checks on a context of the fixture's function, with the literals of `calls` (a Python
// text whose string literals are the mentions, each optionally rooted at the name before it).
struct Checks {
  // One analysis per Checks object; ctx() hands out its first function's context, where df, orders
  // and inferred are bound.
  std::unique_ptr<testing::Analysis> analysis = analyse(FIXTURE);
  // Owns the module most recently parsed by expr(); the mentions, expressions and ranges given to
  // the checks refer to its text.
  python::Module extra;
  std::vector<Diagnostic> diagnostics;
  // Line index of extra.text, rebuilt on each parse, which Findings uses to turn byte ranges into
  // line and column ranges.
  python::LineIndex index;

  AnalysisContext& ctx() { return analysis->functions.front().context; }

  // Parses `source` (kept alive by the run) and returns its first expression statement's value.
  const python::Expr& expr(std::string_view source) {
    auto parsed = python::parse_module(source);
    // std::get throws std::bad_variant_access when the text does not parse, so a bad case fails
    // with an exception.
    extra = std::move(std::get<python::Module>(parsed));
    index = python::build_line_index(extra.text);
    // Precondition: the source's first statement is an expression statement.
    return *extra.body.front()->as<python::ExprStmt>()->value;
  }

  // One mention per string literal of a list display `source`.
  void check(std::string_view source, const model::FrameShape& frame,
             std::optional<std::string_view> variable = std::nullopt) {
    // Precondition: source is a list display whose elements are all string literals.
    const auto& list = *expr(source).as<python::List>();
    std::vector<ColumnMention> mentions;
    for (const auto* element : list.elements) {
      // The range is the literal's, quotes included: in "['nam', 'nmae', 'name']" the first
      // mention covers bytes 1 to 6.
      mentions.push_back({element->as<python::StringLiteral>()->value, variable, element->range});
    }
    Findings findings{extra.text, index, diagnostics};
    check_column_exists(mentions, frame, ctx(), findings);
    // Only after this are the diagnostics' ranges in line and column form, as the range
    // comparisons below need.
    findings.convert_ranges();
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& d : diagnostics) out.push_back(d.message);
    return out;
  }
};

// With no mentions, nothing is reported or recorded. The empty text and fresh index go unused
// because no range is converted.
TEST(CheckColumnExists, EmptyListRecordsNothing) {
  Checks run;
  Findings findings{"", run.index, run.diagnostics};
  check_column_exists({}, run.analysis->declared("People"), run.ctx(), findings);
  EXPECT_TRUE(run.diagnostics.empty());
  EXPECT_TRUE(run.ctx().column_references.empty());
}

TEST(CheckColumnExists, MissingNamesWithAndWithoutSuggestion) {
  Checks run;
  const auto people = run.analysis->declared("People");
  // 'nam' is reported with 'name' suggested, 'nmae' is reported with no suggestion, and the
  // correct 'name' gives no finding.
  run.check("['nam', 'nmae', 'name']", people);
  EXPECT_EQ(run.messages(), (std::vector<std::string>{
                                "Column 'nam' does not exist on schema 'People'. Did you mean 'name'?",
                                "Column 'nmae' does not exist on schema 'People'.",
                            }));
  ASSERT_EQ(run.diagnostics.size(), 2u);
  EXPECT_EQ(run.diagnostics[0].suggestion, "name");
  EXPECT_EQ(run.diagnostics[0].code, "D0030");
  EXPECT_EQ(run.diagnostics[0].severity, model::Severity::Error);
  EXPECT_EQ(run.diagnostics[0].range, (model::SourceRange{1, 2, 1, 7}));
  EXPECT_FALSE(run.diagnostics[1].suggestion.has_value());
  // Every mention is recorded, found or not, with the literal's range and the frame.
  EXPECT_EQ(references(run.ctx()), (std::vector<std::string>{"nam@1-6", "nmae@8-14", "name@16-22"}));
  EXPECT_EQ(run.ctx().column_references[2].frame, people);
}

// The variable chooses the frame a mention is checked against. 'orders' is bound to Orders, so
// 'id' is found there and nothing is reported. 'unbound' names nothing, so the passed People frame
// is used and 'id' is reported.
TEST(CheckColumnExists, FrameVariables) {
  Checks run;
  const auto people = run.analysis->declared("People");
  run.check("['id']", people, "orders");
  run.check("['id']", people, "unbound");
  EXPECT_EQ(run.messages(), (std::vector<std::string>{"Column 'id' does not exist on schema 'People'."}));
  EXPECT_EQ(run.ctx().column_references[0].frame, run.analysis->declared("Orders"));
  EXPECT_EQ(run.ctx().column_references[1].frame, people);
}

// A missing field is reported against Address, and a segment below the string column 'city'
// against the nested struct. The backticked name is one whole name, missing on People; all four
// mentions are still recorded.
TEST(CheckColumnExists, NestedPaths) {
  Checks run;
  const auto people = run.analysis->declared("People");
  run.check("['address.city', 'address.zip', 'address.city.x', '`address.city`']", people);
  EXPECT_EQ(run.messages(), (std::vector<std::string>{
                                "Column 'zip' does not exist on schema 'Address'.",
                                "Column 'x' does not exist on the nested struct.",
                                "Column 'address.city' does not exist on schema 'People'.",
                            }));
  EXPECT_EQ(run.ctx().column_references.size(), 4u);
}

// A struct of an inferred frame has no schema name, so its missing field is reported against the
// nested struct, here without a suggestion.
TEST(CheckColumnExists, MissingStructField) {
  Checks run;
  const model::FrameShape frame{model::Inferred{{
      {model::ColumnType{model::Struct{{{"street", model::TypeRef(model::ColumnType{model::String{}})}}}}, "address"},
  }}};
  run.check("['address.city', 'address.street']", frame);
  EXPECT_EQ(run.messages(), (std::vector<std::string>{"Column 'city' does not exist on the nested struct."}));
  ASSERT_EQ(run.diagnostics.size(), 1u);
  EXPECT_FALSE(run.diagnostics[0].suggestion.has_value());
}

TEST(CheckColumnExists, AliasPaths) {
  Checks run;
  const auto people = run.analysis->declared("People");
  register_join_alias(run.ctx(), "o", run.analysis->declared("Orders"));
  register_join_alias(run.ctx(), "address", run.analysis->declared("Orders"));
  // 'o.x.y' has three segments and is not read through the alias, so its root 'o' is missing on
  // People. The real nested column 'address.city' wins over the alias of the same name. Backticks
  // keep 'o.amount' one name, and 'p' is no alias.
  run.check("['o.amount', 'o.amout', 'o.x.y', 'address.city', 'p.name', '`o.amount`']", people);
  EXPECT_EQ(run.messages(),
            (std::vector<std::string>{
                "Column 'amout' does not exist on alias 'o' (schema 'Orders'). Did you mean 'amount'?",
                "Column 'o' does not exist on schema 'People'.",
                "Column 'p' does not exist on schema 'People'.",
                "Column 'o.amount' does not exist on schema 'People'.",
            }));
  EXPECT_EQ(run.diagnostics[0].suggestion, "amount");
  const auto& refs = run.ctx().column_references;
  ASSERT_EQ(refs.size(), 6u);
  // The alias frame is recorded with the whole dotted name; a real nested column wins.
  EXPECT_EQ(refs[0].name, "o.amount");
  EXPECT_EQ(refs[0].frame, run.analysis->declared("Orders"));
  EXPECT_EQ(refs[3].name, "address.city");
  EXPECT_EQ(refs[3].frame, people);
  // Navigation reads the column after the alias off the reference, as the check judged it.
  std::vector<std::optional<std::string>> aliased;
  std::vector<std::string> columns;
  for (const auto& ref : refs) {
    aliased.push_back(ref.aliased_column);
    columns.emplace_back(referenced_column(ref));
  }
  // aliased_column is set only where the two-segment alias reading was taken, even for the missing
  // 'amout'. Otherwise referenced_column returns the whole name as written.
  EXPECT_EQ(aliased, (std::vector<std::optional<std::string>>{"amount", "amout", std::nullopt, std::nullopt,
                                                              std::nullopt, std::nullopt}));
  EXPECT_EQ(columns, (std::vector<std::string>{"amount", "amout", "o.x.y", "address.city", "p.name", "`o.amount`"}));
}

// Wildcards are skipped before any lookup, whether bare, on a struct, on an alias or on an unknown
// root; a repeated '*' changes nothing.
TEST(CheckColumnExists, WildcardsAreNeverLookedUp) {
  Checks run;
  register_join_alias(run.ctx(), "o", run.analysis->declared("Orders"));
  run.check("['*', 'address.*', 'o.*', 'nope.*', 'nam', '*']", run.analysis->declared("People"));
  // The misspelt name beside them is still reported, and is the only one recorded.
  EXPECT_EQ(run.messages(),
            (std::vector<std::string>{"Column 'nam' does not exist on schema 'People'. Did you mean 'name'?"}));
  // In the list text, 'nam' with its quotes spans bytes 36 to 41.
  EXPECT_EQ(references(run.ctx()), (std::vector<std::string>{"nam@36-41"}));
}

// Every finding about a name that does not exist says which name, as written, whatever its
// message says; the other findings name none.
TEST(CheckColumnExists, FindingsNameWhatIsUnknown) {
  const auto a = analyse(R"py(
class Address(Schema):
    city: string

class People(Schema):
    name: string
    status: enum['open', 'closed']
    address: Address

def f(df: SparkFrame[People], other: SparkFrame[People]):
    df.select('nme')
    df.select('address.ctiy')
    df.select(col('address').getField('ctiy'))
    df.join(other, col('zz') == other.name)
    df.join(other, col('l.name') == other.name)
    df.filter('nme > 1')
    df.withColumn('status', F.lit('opn'))
    df.join(other, 'nope')
    df.alias('p').select('p.nme')
)py");
  std::vector<std::string> got;
  for (const auto& diagnostic : a->diagnostics) {
    got.push_back(std::string(diagnostic.code) + " " + diagnostic.unknown_name.value_or("(none)"));
  }
  // A missing nested field names its last segment, and a missing alias root its first, 'l'. An
  // enum value not in the enum gives D0084 naming the value, and the D0060 findings name nothing.
  EXPECT_EQ(got, (std::vector<std::string>{"D0030 nme", "D0030 ctiy", "D0030 ctiy", "D0030 zz", "D0030 l",
                                           "D0030 nme", "D0084 opn", "D0060 (none)", "D0060 (none)", "D0030 nme"}))
      << testing::show_diagnostics(*a);
}

// Spark's wildcard where real code writes it, through the whole walk: never reported, never a
// column of a projected frame, while a misspelt name beside it still is.
TEST(CheckColumnExists, WildcardsThroughTheWalk) {
  const auto a = analyse(R"py(
class Address(Schema):
    city: string

class People(Schema):
    name: string
    age: int
    address: Address

class Orders(Schema):
    id: int
    amount: double

def f(df: SparkFrame[People], orders: SparkFrame[Orders]):
    joined = df.select(df["*"], orders["amount"])
    joined.select('anything')
    counted = df.select(col("*"), F.count("*").alias("n"))
    counted.select('name', 'n', [|'nme'|])  # expect: D0030 "Column 'nme' does not exist on inferred schema [name, age, address, n]. Did you mean 'name'?"
    df.select('*', [|'nam'|])  # expect: D0030 "Column 'nam' does not exist on schema 'People'. Did you mean 'name'?"
    df.select(F.count('*'), col([|'agee'|]))  # expect: D0030 "Column 'agee' does not exist on schema 'People'. Did you mean 'age'?"
    df.select(['*', [|'nam'|]])  # expect: D0030 "Column 'nam' does not exist on schema 'People'. Did you mean 'name'?"
    fields = df.select("address.*")
    fields.select('anything')
    aliased = df.alias("p").select("p.*")
    aliased.select('anything')
    df.alias('p').select('p.*', [|'p.nme'|])  # expect: D0030 "Column 'nme' does not exist on alias 'p' (schema 'People'). Did you mean 'name'?"
    df.select(df['address']['*'], df[[|'nam'|]])  # expect: D0030 "Column 'nam' does not exist on schema 'People'. Did you mean 'name'?"
    df.groupBy('name').agg(F.count('*'))
    df.selectExpr('*', 'address.*', [|'nme'|])  # expect: D0030 "Column 'nme' does not exist on schema 'People'. Did you mean 'name'?"
    df['*']
)py");
  // Compares the reported diagnostics with the expect markers written in the source.
  testing::expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  // joined, fields and aliased end up with no bound frame, so the 'anything' selected from them is
  // never reported. counted's col("*") expands to People's columns followed by the alias n.
  EXPECT_FALSE(scope_get_value(ctx, "joined").has_value());
  EXPECT_EQ(testing::names(ctx.bindings.at("counted")), (std::vector<std::string>{"name", "age", "address", "n"}));
  EXPECT_FALSE(scope_get_value(ctx, "fields").has_value());
  EXPECT_FALSE(scope_get_value(ctx, "aliased").has_value());
  // Across the whole walk, no wildcard reaches the recorded references.
  for (const auto& reference : ctx.column_references) {
    EXPECT_FALSE(is_wildcard_column(reference.name)) << reference.name;
  }
}

TEST(IsWildcardColumn, StarAndPathsEndingInDotStar) {
  // '*' or any name ending in '.*' is a wildcard, even '.*' with an empty path; a star elsewhere,
  // inside call text or doubled, is not.
  for (const std::string_view name : {"*", "a.*", "a.b.*", "`a b`.*", ".*"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_wildcard_column(name));
  }
  for (const std::string_view name : {"", "a", "a*", "*.a", "a.*b", "count(*)", "**x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_wildcard_column(name));
  }
}

// Only a name of two segments whose first is a registered alias is handled. A bare name, an
// unknown alias, an empty second segment and three segments all return false and record nothing.
TEST(CheckAliasedColumn, OnlyTwoSegmentAliasPaths) {
  Checks run;
  register_join_alias(run.ctx(), "o", run.analysis->declared("Orders"));
  Findings findings{"x", run.index, run.diagnostics};
  EXPECT_FALSE(check_aliased_column("amount", {0, 1}, run.ctx(), findings));
  EXPECT_FALSE(check_aliased_column("p.amount", {0, 1}, run.ctx(), findings));
  EXPECT_FALSE(check_aliased_column("o.", {0, 1}, run.ctx(), findings));
  EXPECT_FALSE(check_aliased_column("o.a.b", {0, 1}, run.ctx(), findings));
  EXPECT_TRUE(run.ctx().column_references.empty());
  // 'o.id' is taken as an alias path: one reference is recorded and, id being an Orders column,
  // nothing is reported.
  EXPECT_TRUE(check_aliased_column("o.id", {0, 1}, run.ctx(), findings));
  EXPECT_TRUE(run.diagnostics.empty());
  EXPECT_EQ(run.ctx().column_references.size(), 1u);
}

// A chain rooted at a bound frame variable with at least two segments after the root is checked
// segment by segment against the receiver, even when the root names another frame. It is left
// alone for a single segment, an unbound root, a non-struct column, metadata attributes, lambdas,
// conditionals, an integer subscript or a trailing wildcard. An inferred receiver checks the first
// segment only.
TEST(WalkColumnMethodArgs, NestedSchemaPaths) {
  struct Case {
    std::string name;
    std::string argument;
    std::vector<std::string> want;
    std::string receiver = "People";
  };
  const std::vector<Case> cases = {
      {"missing nested field", "df.address.zip", {"Column 'zip' does not exist on schema 'Address'."}},
      {"existing path", "df.address.city", {}},
      {"suggestion", "df.address.cty", {"Column 'cty' does not exist on schema 'Address'. Did you mean 'city'?"}},
      {"subscripts", "df['address']['zip']", {"Column 'zip' does not exist on schema 'Address'."}},
      {"mixed", "df['address'].zip.x", {"Column 'zip' does not exist on schema 'Address'."}},
      {"missing first segment", "df.adress.city", {"Column 'adress' does not exist on schema 'People'. Did you mean 'address'?"}},
      {"single segment left alone", "df.nope", {}},
      {"through a method call", "df.address.zip.isNull()", {"Column 'zip' does not exist on schema 'Address'."}},
      {"inside operators", "(df.address.zip == 1) & ~df.address.x | (df.address.y > 2)",
       {"Column 'zip' does not exist on schema 'Address'.",
        "Column 'x' does not exist on schema 'Address'.", "Column 'y' does not exist on schema 'Address'."}},
      {"call arguments and lists", "f(df.address.x, k=[df.address.y])",
       {"Column 'x' does not exist on schema 'Address'.", "Column 'y' does not exist on schema 'Address'."}},
      {"other frame's path checked against the receiver", "orders.address.zip",
       {"Column 'zip' does not exist on schema 'Address'."}},
      {"orders path on People receiver", "orders.amount.x", {"Column 'amount' does not exist on schema 'People'."}},
      {"unbound root", "other.address.zip", {}},
      {"non-nested column stops", "df.tags.x", {}},
      {"inferred receiver checks the first segment only", "inferred.address.zip", {}, "inferred"},
      {"inferred receiver missing first", "inferred.adress.zip",
       {"Column 'adress' does not exist on inferred schema [address, name]. Did you mean 'address'?"}, "inferred"},
      {"metadata: columns", "df.columns.x", {}},
      {"metadata: dtypes", "df.dtypes['a']", {}},
      {"metadata: schema", "df.schema.fields", {}},
      {"metadata subscript is a column", "df['schema'].x", {"Column 'schema' does not exist on schema 'People'."}},
      {"not visited", "lambda: df.address.zip", {}},
      {"not visited conditional", "df.address.zip if c else 1", {}},
      {"broken chain", "df.address[0].zip", {}},
      {"subscript index is walked", "x[df.address.zip]", {"Column 'zip' does not exist on schema 'Address'."}},
      {"path ending in a wildcard", "df['adress']['*']", {}},
      {"path ending in a dotted wildcard", "df.adress['city.*']", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Checks run;
    // The 'inferred' row uses the frame bound to that parameter; every other row uses the declared
    // schema it names.
    const model::FrameShape receiver = c.receiver == "inferred" ? run.ctx().bindings.at("inferred")
                                                                 : run.analysis->declared(c.receiver);
    const python::Expr& argument = run.expr(c.argument + "\n");
    Findings findings{run.extra.text, run.index, run.diagnostics};
    walk_column_method_args(argument, receiver, run.ctx(), findings);
    EXPECT_EQ(run.messages(), c.want);
    // The walk reports, but it never records references.
    EXPECT_TRUE(run.ctx().column_references.empty());
  }
}

// The range covers the missing segment alone. In 'df.address.cty', 'cty' spans bytes 11 to 14,
// which become columns 12 to 15. In the subscript form, 'zip' with its quotes spans bytes 14 to
// 19, which become columns 15 to 20.
TEST(WalkColumnMethodArgs, RangeIsTheMissingSegment) {
  Checks run;
  const python::Expr& argument = run.expr("df.address.cty\n");
  Findings findings{run.extra.text, run.index, run.diagnostics};
  walk_column_method_args(argument, run.analysis->declared("People"), run.ctx(), findings);
  findings.convert_ranges();
  ASSERT_EQ(run.diagnostics.size(), 1u);
  EXPECT_EQ(run.diagnostics[0].range, (model::SourceRange{1, 12, 1, 15}));
  EXPECT_EQ(run.diagnostics[0].suggestion, "city");
  run.diagnostics.clear();
  const python::Expr& subscripts = run.expr("df['address']['zip']\n");
  // A second Findings is built over the newly parsed text and its index.
  Findings subscript_findings{run.extra.text, run.index, run.diagnostics};
  walk_column_method_args(subscripts, run.analysis->declared("People"), run.ctx(), subscript_findings);
  subscript_findings.convert_ranges();
  ASSERT_EQ(run.diagnostics.size(), 1u);
  EXPECT_EQ(run.diagnostics[0].range, (model::SourceRange{1, 15, 1, 20}));
}

TEST(WalkColumnMethodArgs, DeepArgumentsStopAtTheGuard) {
  Checks run;
  std::string source = "df.address.zip";
  // 100,001 operands nest the additions far deeper than MAX_WALK_DEPTH.
  for (int i = 0; i < 100'000; ++i) source += " + df.address.zip";
  const python::Expr& argument = run.expr(source + "\n");
  Findings findings{run.extra.text, run.index, run.diagnostics};
  walk_column_method_args(argument, run.analysis->declared("People"), run.ctx(), findings);
  // Only the operands within the guard are reached.
  EXPECT_LE(run.diagnostics.size(), MAX_WALK_DEPTH);
  EXPECT_FALSE(run.diagnostics.empty());
  // The walk's nesting count is back to zero afterwards, so a later walk on this context starts
  // from the top.
  EXPECT_EQ(run.ctx().walk_nesting, 0u);
}

TEST(RecordColumnReferences, OneCopyPerPairButNoWildcard) {
  Checks run;
  const std::pair<std::string_view, text::ByteRange> pairs[] = {{"a", {1, 2}}, {"*", {2, 3}}, {"zz", {3, 7}}, {"a.*", {7, 9}}};
  // Each pair is recorded once, in order, with the given frame. '*' and 'a.*' are dropped, and
  // nothing is looked up, so 'zz' is recorded although Orders lacks it.
  record_column_references(pairs, run.analysis->declared("Orders"), run.ctx());
  EXPECT_EQ(references(run.ctx()), (std::vector<std::string>{"a@1-2", "zz@3-7"}));
  EXPECT_EQ(run.ctx().column_references[1].frame, run.analysis->declared("Orders"));
}

// pandas reads a label as one whole name: read_csv names a repeated header "G.1" and
// json_normalize a nested field "address.city". Spark keeps reading references as paths.
TEST(CheckColumnExists, PandasLabelsAreWholeNames) {
  constexpr std::string_view PRELUDE = R"py(
class Address(Schema):
    city: string

class Player(Schema):
    G: long
    name: string
    address: Address
)py";
  struct Case {
    const char* name;
    std::string body;         // after `t = pdf.rename(columns={"name": "G.1"})`
    std::string diagnostics;  // show_diagnostics
  };
  // The rename turns 'name' into 'G.1', so t is the inferred schema [G, G.1, address] that these
  // messages name.
  const std::string on_t = "does not exist on inferred schema [G, G.1, address].";
  // On the pandas frames, every way of naming a label takes 'G.1' whole, and so finds it. A
  // backticked or '*' label is then just a missing name, and pdf has no struct path. On sdf, a
  // dotted name is a path and backticks quote a segment.
  const std::vector<Case> cases = {
      {"a subscript", R"(x = t["G.1"])", ""},
      {"a list label", R"(x = t[["G", "G.1"]])", ""},
      {"a drop along the columns", R"(x = t.drop(["G.1"], axis=1))", ""},
      {"a drop by columns=", R"(x = t.drop(columns="G.1"))", ""},
      {"set_index", R"(x = t.set_index("G.1"))", ""},
      {"groupby", R"(x = t.groupby("G.1"))", ""},
      {"a subset", R"(x = t.drop_duplicates(subset=["G.1"]))", ""},
      {".loc", R"(x = t.loc[:, "G.1"])", ""},
      {"a label inside an argument is typed whole", R"(x = t.assign(y=t["G.1"] + 1))",
       "D0081 `t[\"G.1\"] + 1` Arithmetic operator applied to a non-numeric (String) column. Spark coerces or "
       "errors here; cast it explicitly if intended.\n"},
      {"a label assigned, then read", "t[\"a.b\"] = 1\nx = t[\"a.b\"]", ""},
      {"a misspelt dotted label", R"(x = t["G.2"])", "D0030 `\"G.2\"` Column 'G.2' " + on_t + " Did you mean 'G.1'? [G.1]\n"},
      {"backticks belong to the label", R"(x = t["`G.1`"])", "D0030 `\"`G.1`\"` Column '`G.1`' " + on_t + "\n"},
      {"a wildcard is a label too", R"(x = t["*"])", "D0030 `\"*\"` Column '*' " + on_t + " Did you mean 'G'? [G]\n"},
      {"no struct path on a pandas schema", R"(x = pdf["address.city"])",
       "D0030 `\"address.city\"` Column 'address.city' does not exist on schema 'Player'.\n"},
      {"a misspelt dotted label in a list", R"(x = t[["G", "G.2"]])",
       "D0030 `\"G.2\"` Column 'G.2' " + on_t + " Did you mean 'G.1'? [G.1]\n"},
      {"Spark reads a path", R"(x = sdf.select("address.city"))", ""},
      {"Spark reports a missing nested column", R"(x = sdf.select("address.zip"))",
       "D0030 `\"address.zip\"` Column 'zip' does not exist on schema 'Address'.\n"},
      {"Spark's backticks quote a segment", R"(x = sdf.select("`G.1`"))",
       "D0030 `\"`G.1`\"` Column 'G.1' does not exist on schema 'Player'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = analyse(testing::module_with_function(
        PRELUDE, "def f(pdf: PandasFrame[Player], sdf: SparkFrame[Player]):\n",
        "t = pdf.rename(columns={\"name\": \"G.1\"})\n" + c.body));
    EXPECT_EQ(testing::show_diagnostics(*w), c.diagnostics);
  }
}

// What a pandas label names is typed as one name too, and its reference says how it was read.
TEST(CheckColumnExists, PandasLabelsAreTypedAndLoggedWhole) {
  // The rename gives the struct column the whole name 'a.b', keeping its struct type for x.
  const auto w = analyse(testing::with_prelude(R"py(
class Address(Schema):
    city: string

class Player(Schema):
    address: Address
)py", R"py(
def f(pdf: PandasFrame[Player], sdf: SparkFrame[Player]):
    t = pdf.rename(columns={"address": "a.b"})
    x = t[["a.b"]]
    y = pdf["address.city"] + 1  # expect: D0030 "Column 'address.city' does not exist on schema 'Player'."
    z = sdf.select("address.city")
)py"));
  testing::expect_diagnostics(*w);
  EXPECT_EQ(testing::bound(*w, "x"), "inferred [a.b: struct<city: String>]");
  std::vector<std::string> readings;
  for (const auto& reference : w->ctx().column_references) {
    readings.push_back(reference.name + (reference.reading == LabelReading::WholeName ? " whole" : " path"));
  }
  // The reading follows the frame: the rename key, t's label and pdf's subscript are whole names,
  // while sdf's select is a path.
  EXPECT_EQ(readings, (std::vector<std::string>{"address whole", "a.b whole", "address.city whole",
                                                "address.city path"}));
}

TEST(IsFrameMetadataAttribute, ExactNames) {
  // Matching is exact and case-sensitive: 'Schema' and 'column' are not metadata attributes.
  EXPECT_TRUE(is_frame_metadata_attribute("columns"));
  EXPECT_TRUE(is_frame_metadata_attribute("dtypes"));
  EXPECT_TRUE(is_frame_metadata_attribute("schema"));
  EXPECT_FALSE(is_frame_metadata_attribute("Schema"));
  EXPECT_FALSE(is_frame_metadata_attribute("column"));
}

}  // namespace
}  // namespace marvolt::engine
