/*
 * Tests the SQL string helpers. select_expr_alias and select_expr_cast are checked directly on
 * tables of cases. The other tests analyse Python sources whose expect comments and [| |] markers
 * give each expected diagnostic's code, message and range. expect_diagnostics compares these with
 * what the analysis reports. Two tests call check_sql_expression_string and check_expr_sql_strings
 * directly, to reach grouped frames and the walk's depth bound.
 */
#include "analyser/engine/columns/sql_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "analyser/model/rules.h"
#include "analyser/engine/context.h"
#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace sql_strings_test {
namespace {

struct Case {
  const char* name;
  const char* text;
  const char* want;  // "-" for none
};

TEST(SqlStrings, SelectExprAlias) {
  // The alias is the text after the last AS set off by spaces at the top level, outside brackets,
  // square brackets, braces and any quoting. One layer of quotes or backticks and the surrounding
  // blanks are removed. A quote left open yields none; a stray closing bracket does not block the
  // alias.
  const Case cases[] = {
      {"alias", "amount AS total", "total"},
      {"lower case", "amount as total", "total"},
      {"last one wins", "a as b as c", "c"},
      {"backticks", "x AS `t`", "t"},
      {"quotes", "x as \"t\"", "t"},
      {"single quotes and blanks", "x as  'my t'  ", "my t"},
      {"no alias", "amount", "-"},
      {"nothing after", "x AS   ", "-"},
      {"only quotes after", "x AS ``", "-"},
      {"a tab does not delimit", "x\tAS y", "-"},
      {"inside a cast", "CAST(x AS INT)", "-"},
      {"after a cast", "CAST(x AS INT) AS y", "y"},
      {"inside square brackets", "m[x as y]", "-"},
      {"inside braces", "{x as y}", "-"},
      {"inside single quotes", "'x as y'", "-"},
      {"inside double quotes", "\"x as y\"", "-"},
      {"inside backticks", "`x as y`", "-"},
      {"a doubled quote stays inside", "'it''s as y'", "-"},
      {"after a doubled quote", "'it''s' as y", "y"},
      {"a bracket inside quotes does not count", "')' as y", "y"},
      {"a quote left open", "'x as y", "-"},
      {"a stray closing bracket", "x) as y", "y"},
      {"mixed case", "x aS y", "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto alias = select_expr_alias(c.text);
    EXPECT_EQ(alias ? std::string(*alias) : "-", c.want);
  }
}

TEST(SqlStrings, SelectExprCast) {
  // A cast counts only when the whole string, blanks aside, is one CAST call. It is split at the
  // last AS outside inner brackets and quotes. An empty side, anything after the closing bracket,
  // or an unbalanced bracket or quote gives none.
  const Case cases[] = {
      {"a cast", "CAST(k AS STRING)", "k|STRING"},
      {"lower case", "cast(k as string)", "k|string"},
      {"blanks everywhere", "  cast ( k  AS  decimal(10, 2) ) ", "k|decimal(10, 2)"},
      {"an expression is still split", "CAST(a + 1 AS INT)", "a + 1|INT"},
      {"the last as outside inner brackets", "CAST(f(x as y) AS INT)", "f(x as y)|INT"},
      {"an as inside quotes is not the split", "CAST(concat(a, ' as ') AS STRING)", "concat(a, ' as ')|STRING"},
      {"an alias after the cast", "CAST(k AS STRING) AS s", "-"},
      {"two casts", "CAST(a AS INT) + CAST(b AS INT)", "-"},
      {"another function", "castle(k AS INT)", "-"},
      {"no as", "CAST(k)", "-"},
      {"no column", "CAST( AS INT)", "-"},
      {"no type", "CAST(k AS )", "-"},
      {"no bracket", "CAST k AS INT", "-"},
      {"a bracket left open", "CAST(k AS decimal(10, 2)", "-"},
      {"a quote left open", "CAST(k AS 'INT)", "-"},
      {"just the word", "CAST", "-"},
      {"empty", "", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cast = select_expr_cast(c.text);
    EXPECT_EQ(cast ? std::string(cast->column) + "|" + std::string(cast->type) : "-", c.want);
  }
}

using testing::analyse;
using testing::expect_diagnostics;
using testing::references;

// Orders has two enum columns, stage being optional, and note is a string. That is why near misses
// such as nope are offered note.
constexpr std::string_view SCHEMAS = R"py(
class Orders(Schema):
    id: int
    amount: double
    status: enum['open', 'closed', 'archived']
    stage: Optional[enum['new', 'done']]
    note: str
)py";


TEST(SqlStrings, UnknownNamesAreReportedOverTheWholeString) {
  // Unknown names are ranged over the whole string, as the [| |] markers show. Lines without an
  // expect comment carry no expected diagnostic: text after FROM, lambda parameters, :: casts,
  // qualified or quoted names and star forms.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    df.filter([|"amount > 1 AND amonut < 2"|])  # expect: D0030 "Column 'amonut' does not exist on schema 'Orders'. Did you mean 'amount'?"
    df.where([|"amonut > 1 OR amonut < 0"|])  # expect: D0030 "Column 'amonut' does not exist on schema 'Orders'. Did you mean 'amount'?"
    df.selectExpr("amount AS total", [|"Amount"|], "upper(note) AS n")  # expect: D0030 "Column 'Amount' does not exist on schema 'Orders'. Did you mean 'amount'?"
    df.filter([|'status = "opn"'|])  # expect: D0030 "Column 'opn' does not exist on schema 'Orders'."
    df.filter([|"amount > 1; SELECT zzzz"|])  # expect: D0030 "Column 'zzzz' does not exist on schema 'Orders'."
    df.filter("amonut FROM t")
    df.filter("transform(amonut, x -> x)")
    df.filter("amonut::int > 1")
    df.filter("t.amonut > 1 AND `id` = 1 AND \"amount\" > 2")
    df.selectExpr("*", "`*`", "`s.*`", "t.*")
    df.filter("`*` = 'x'")
)py"));
  expect_diagnostics(*a);
  ASSERT_FALSE(a->diagnostics.empty());
  EXPECT_EQ(a->diagnostics[0].suggestion, "amount");
  EXPECT_EQ(a->diagnostics[0].severity, model::Severity::Error);
  EXPECT_TRUE(references(a->ctx()).empty()) << "names inside SQL take no part in navigation";
}

TEST(SqlStrings, EnumLiteralsArePlacedInsideTheString) {
  // When the string's source spells the literal as its value, the range is the literal's own
  // characters. When it does not, as with a doubled quote, an escape or joined parts, the range is
  // the whole string. A value that recurs, such as x for status and stage, is placed at each
  // occurrence in turn.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    df.select(F.expr("status = '[|closd|]'"))  # expect: D0084 "'closd' is not in the enum vocabulary for 'status'. Did you mean 'closed'?"
    df.where("stage = '[|dne|]'")  # expect: D0084 "'dne' is not in the enum vocabulary for 'stage'. Did you mean 'done'?"
    df.filter("note = 'closd' AND status = 'open'")
    df.where("status IN ('open', '[|bogus|]', 'open')")  # expect: D0084 "'bogus' is not in the enum vocabulary for 'status'."
    df.filter("status = '[|x|]' OR stage = '[|x|]'")  # expect: D0084 "'x' is not in the enum vocabulary for 'status'." D0084 "'x' is not in the enum vocabulary for 'stage'."
    df.filter("note = 'héllo' AND status = '[|clösed|]'")  # expect: D0084 "'clösed' is not in the enum vocabulary for 'status'. Did you mean 'closed'?"
    df.filter("""status = '[|closd|]'""")  # expect: D0084 "'closd' is not in the enum vocabulary for 'status'. Did you mean 'closed'?"
    df.filter(r"status = '[|closd|]'")  # expect: D0084 "'closd' is not in the enum vocabulary for 'status'. Did you mean 'closed'?"
    df.filter([|"status = 'it''s'"|])  # expect: D0084 "'it's' is not in the enum vocabulary for 'status'."
    df.filter([|"status = '\x63losd'"|])  # expect: D0084 "'closd' is not in the enum vocabulary for 'status'. Did you mean 'closed'?"
    df.filter([|"status = " "'closd'"|])  # expect: D0084 "'closd' is not in the enum vocabulary for 'status'. Did you mean 'closed'?"
    df.filter([|"status = '[|a|]' AND amonut > 1"|])  # expect: D0030 "Column 'amonut' does not exist on schema 'Orders'. Did you mean 'amount'?" D0084 "'a' is not in the enum vocabulary for 'status'."
    # Only comparisons of enum columns move the search on, so the first 'x' is taken.
    df.filter("amount = '[|x|]' AND stage = 'x'")  # expect: D0084 "'x' is not in the enum vocabulary for 'stage'."
)py"));
  expect_diagnostics(*a);
  ASSERT_FALSE(a->diagnostics.empty());
  EXPECT_EQ(a->diagnostics[0].suggestion, "closed");
}

TEST(SqlStrings, ByteOrderMarkDoesNotShiftTheEnumLiteral) {
  // The schemas follow the function here, so the mark stays the file's first bytes.
  const auto a = analyse(std::string("\xEF\xBB\xBF") + R"py(def f(df: SparkFrame[Orders]): df.filter("status = '[|closd|]'")  # expect: D0084 "'closd' is not in the enum vocabulary for 'status'. Did you mean 'closed'?"
)py" + std::string(SCHEMAS));
  expect_diagnostics(*a);
  ASSERT_EQ(a->diagnostics.size(), 1u);
  // closd starts 52 bytes after the mark. Column 53 therefore shows the mark takes no column, and
  // the five letters end the range at 58.
  EXPECT_EQ(a->diagnostics[0].range, (model::SourceRange{1, 53, 1, 58}));
}

TEST(SqlStrings, ExprCallsAreFoundInColumnExpressions) {
  // Strings are checked as literal arguments of expr calls, even inside when, arithmetic, unary
  // minus, lists and tuples. A variable, no argument, an f-string or bytes is not checked. The
  // calls inside a lambda or a comprehension carry no expected diagnostic.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    q = "amonut"
    df.withColumn("x", F.when(F.expr([|"amonut > 1"|]), 1))  # expect: D0030 "Column 'amonut' does not exist on schema 'Orders'. Did you mean 'amount'?"
    df.withColumns({"x": expr([|"nope"|]) + 1})  # expect: D0030 "Column 'nope' does not exist on schema 'Orders'. Did you mean 'note'?"
    df.select(-F.expr([|"a1"|]), [F.expr([|"a2"|])], (F.expr([|"a3"|]),))  # expect: D0030 "Column 'a1' does not exist on schema 'Orders'." D0030 "Column 'a2' does not exist on schema 'Orders'." D0030 "Column 'a3' does not exist on schema 'Orders'."
    df.select(F.expr(q), F.expr(), F.expr(f"{q}"), F.expr(b"nope"))
    df.select(F.transform(F.col("amount"), lambda v: F.expr("nope")))
    df.select(F.struct(*[F.expr("nope") for _ in range(2)]))
)py"));
  expect_diagnostics(*a);
}

// Grouped data has no columns to check against, but its keys are still the names suggested.
TEST(SqlStrings, GroupedDataHasNoColumns) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[Orders]):
    pass
)py"));
  // A grouped frame over Orders keyed by id, with both flags left false.
  const model::FrameShape grouped{
      model::Grouped{{"id"}, model::FrameRef(a->declared("Orders")), false, false}};
  const std::string text = "x = 'id > 1'\n";
  const auto index = python::build_line_index(text);
  std::vector<Diagnostic> diagnostics;
  Findings findings{text, index, diagnostics};
  // The string's value is passed with bytes 4 to 12 as the range of its quoted form in text, which
  // becomes columns 5 to 13.
  check_sql_expression_string("id > 1", {4, 12}, grouped, a->schemas, findings);
  findings.convert_ranges();
  ASSERT_EQ(diagnostics.size(), 1u);
  // Grouped data offers no columns, so even the key id is unknown, yet the keys still supply the
  // suggestion.
  EXPECT_EQ(diagnostics[0].message, "Column 'id' does not exist on grouped data with keys [id]. Did you mean 'id'?");
  EXPECT_EQ(diagnostics[0].range, (model::SourceRange{1, 5, 1, 13}));
}

// A flat chain of 100,000 operands is a tree as deep: the walk stops at its depth bound instead of
// exhausting the stack, and still checks the calls above the bound.
TEST(SqlStrings, FlatChainStopsAtTheDepthBound) {
  std::string source = "def f(df: SparkFrame[S]):\n    ";
  // Each + nests the sum so far one level deeper, so the tree is about 100,000 levels deep.
  for (int i = 0; i < 100000; ++i) source += "expr('a') + ";
  source += "expr('a')\n";
  const auto f = analyse(source, testing::Bodies::NotWalked);
  std::vector<Diagnostic> diagnostics;
  Findings findings{f->source(), f->index, diagnostics};
  // The checked calls report under this shape, so the number of diagnostics measures how much of
  // the chain was walked.
  check_expr_sql_strings(testing::last_expr(*f), model::inferred_from_names({}), f->ctx(), findings);
  EXPECT_GT(diagnostics.size(), 0u);
  // More than zero reports shows the calls above the bound were checked. Fewer than MAX_WALK_DEPTH
  // shows the walk stopped long before all 100,001 calls.
  EXPECT_LT(diagnostics.size(), size_t{MAX_WALK_DEPTH});
}

}  // namespace
}  // namespace sql_strings_test
}  // namespace marvolt::engine
