/*
 * Checks the column operator and value diagnostics on Python fixtures: arithmetic on non-numeric
 * columns (D0081), comparisons of unrelated types (D0082), enum literals outside a vocabulary
 * (D0084), unknown cast targets (D0011), unknown nested fields (D0030) and branches with different
 * enum vocabularies (D0040). Each fixture is prefixed with the shared prelude and SCHEMAS.
 * Expected spans are marked with [| |] and expected codes and messages with "# expect:" comments,
 * and the analysis is handed to expect_diagnostics. Extra assertions then pin severity, minimum
 * type-checking mode and suggestion on the first diagnostic.
 */
#include "analyser/engine/columns/strict_operators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser/model/rules.h"
#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace strict_operators_test {
namespace {

using testing::analyse;
using testing::expect_diagnostics;

// T gives the checks one column of each kind they tell apart. It has a nullable string, two dates,
// a decimal, an array and a nested struct, both plain and Optional. It also has enum columns whose
// vocabularies overlap: s3 holds the same set as s1 in another order, and s2 differs from s1.
constexpr std::string_view SCHEMAS = R"py(
class Person(Schema):
    name: string
    age: int

class T(Schema):
    name: string
    nname: Optional[string]
    n: int
    qty: int
    s: string
    flag: bool
    d: date
    d2: date
    price: decimal(10, 2)
    tags: Array[string]
    status: enum['active', 'inactive']
    s1: enum['a', 'b']
    s2: enum['a', 'c']
    s3: enum['b', 'a']
    p: Person
    maybe_p: Optional[Person]
)py";


// A diagnostic is expected when either operand is a known non-numeric column or a string literal.
// Bool, a date difference, decimal arithmetic, the bitwise operators and shifts stay unflagged.
// F.col('name') is not resolved, and a lambda body is not checked. Operands inside a keyword
// argument, a unary minus and a starred list are still checked, so the last line expects two
// diagnostics.
TEST(StrictOperators, Arithmetic) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[T]):
    df.withColumn('x', [|col('name') + 1|])  # expect: D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended."
    df.withColumn('x', [|col('nname') + 1|])  # expect: D0081 "Arithmetic operator applied to a non-numeric (String?) column. Spark coerces or errors here; cast it explicitly if intended."
    df.withColumn('x', [|col('s') + col('name')|])  # expect: D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended."
    df.withColumn('x', [|col('n') * col('tags')|])  # expect: D0081 "Arithmetic operator applied to a non-numeric (array<String>) column. Spark coerces or errors here; cast it explicitly if intended."
    df.withColumn('x', [|col('n') // col('p')|])  # expect: D0081 "Arithmetic operator applied to a non-numeric (struct<name: String, age: Int>) column. Spark coerces or errors here; cast it explicitly if intended."
    df.withColumn('x', [|'text' + col('n')|])  # expect: D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended."
    df.withColumn('x', col('flag') + 1)
    df.withColumn('x', col('d') - col('d2'))
    df.withColumn('x', col('price') * 2 ** col('n') % 3 / col('qty'))
    df.withColumn('x', (col('s') & col('name')) | (col('s') ^ col('s')))
    df.withColumn('x', col('s') << 1)
    df.withColumn('x', x + F.col('name') + col('n'))
    df.withColumn('x', F.transform('tags', lambda t: col('name') + 1))
    df.withColumn('x', F.upper(v=[|col('name') - 1|]))  # expect: D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended."
    df.filter([|col('name') * 2|] > 0)  # expect: D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended."
    df.select([-([|col('s') - 1|]), *[[|col('s') % 2|]]])  # expect: D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended." D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended."
)py"));
  expect_diagnostics(*a);
  ASSERT_FALSE(a->diagnostics.empty());
  // Arithmetic findings are warnings that appear only from Strict mode on and carry no suggestion.
  EXPECT_EQ(a->diagnostics[0].severity, model::Severity::Warning);
  EXPECT_EQ(a->diagnostics[0].min_mode, model::TypeCheckingMode::Strict);
  EXPECT_FALSE(a->diagnostics[0].suggestion);
}

// `%` after a string literal or an f-string builds a Python string before Spark sees anything:
// no column arithmetic and no comparison of its value, while column arithmetic beside it is still
// checked.
TEST(StrictOperators, StringFormattingIsNoColumnOperation) {
  // The left operand of % is a string literal, an f-string or an implicitly joined literal pair,
  // so the result is a Python string even when a column sits on the right. A formatted string that
  // is then added to a column is still flagged, because the formatted value is a plain String
  // operand.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[T], v: str):
    df.where("k in %s" % str(("a", "b")))
    df.where('name = %s' % col('name'))
    df.where(f"name = {v} and s = %s" % v)
    df.where("n > %d" " and s = '%s'" % (v, col('s')))
    df.withColumn('x', "%s" % (col('name') + 1))
    df.filter(col('n') == "%d" % 5)
    df.filter("%s" % v == col('tags'))
    df.withColumn('x', [|col('name') % 2|])  # expect: D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended."
    df.withColumn('x', [|col('n') % 'text'|])  # expect: D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended."
    df.withColumn('x', [|('%s' % v) + col('name')|])  # expect: D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended."
    df.withColumn('x', [|'text' - col('n')|])  # expect: D0081 "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it explicitly if intended."
)py"));
  expect_diagnostics(*a);
}

// A chain such as n < qty <= nname is checked pair by pair, so only the Int against String? pair
// is flagged. A date against a string literal, a string against an enum and a decimal against an
// int are treated as related. Operands of `in` and `is`, and unknown names, are not compared.
TEST(StrictOperators, Comparisons) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[T]):
    df.filter([|col('qty') == '10'|])  # expect: D0082 "Comparison between unrelated types Int and String. Spark coerces them; cast explicitly if intended."
    df.filter([|col('tags') != col('flag')|])  # expect: D0082 "Comparison between unrelated types array<String> and Bool. Spark coerces them; cast explicitly if intended."
    df.filter([|col('n') < col('qty') <= col('nname')|])  # expect: D0082 "Comparison between unrelated types Int and String?. Spark coerces them; cast explicitly if intended."
    df.filter([|x in xs == col('n') == 'a'|])  # expect: D0082 "Comparison between unrelated types Int and String. Spark coerces them; cast explicitly if intended."
    df.filter(col('d') >= '2024-01-01')
    df.filter(col('s') == col('status'))
    df.filter(col('price') > col('n'))
    df.filter(col('n') in xs)
    df.filter(col('n') is None)
    df.filter(col('n') == x)
    df.filter(col('d') > col('d2') == col('d'))
    df.where(([|col('n') == 'a'|]) & ~([|col('flag') != 1|]) | (c if [|col('p') == 1|] else d))  # expect: D0082 "Comparison between unrelated types Int and String. Spark coerces them; cast explicitly if intended." D0082 "Comparison between unrelated types Bool and Int. Spark coerces them; cast explicitly if intended." D0082 "Comparison between unrelated types struct<name: String, age: Int> and Int. Spark coerces them; cast explicitly if intended."
)py"));
  expect_diagnostics(*a);
}

// Only a bare col('...') resolves to an enum column, so F.col and df['status'] are skipped,
// matching enum_column_of_col_call below. A suggestion is added only when a vocabulary word is
// close: 'zzzzzz' gets none. isin checks each string literal and each F.lit of one, and skips
// other arguments. In the chain s1 == 'c' == s2 the literal is reported once, against s1.
TEST(StrictOperators, EnumLiterals) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[T]):
    df.filter(col('status') == [|'actve'|])  # expect: D0084 "'actve' is not in the enum vocabulary for 'status'. Did you mean 'active'?"
    df.filter([|'actve'|] != col('status'))  # expect: D0084 "'actve' is not in the enum vocabulary for 'status'. Did you mean 'active'?"
    df.filter(col('status') == F.lit([|'actve'|]))  # expect: D0084 "'actve' is not in the enum vocabulary for 'status'. Did you mean 'active'?"
    df.filter(col('status') == [|'zzzzzz'|])  # expect: D0084 "'zzzzzz' is not in the enum vocabulary for 'status'."
    df.filter(col('s1') == [|'c'|] == col('s2'))  # expect: D0084 "'c' is not in the enum vocabulary for 's1'. Did you mean 'a'?"
    df.filter(col('status') == 'active')
    df.filter(F.col('status') == 'actve')
    df.filter(df['status'] == 'actve')
    df.filter(col('status') == other)
    df.filter(col('status') in ['actve'])
    df.filter(col('status').isin('active', [|'actve'|], x, 1, F.lit([|'inactve'|])))  # expect: D0084 "'actve' is not in the enum vocabulary for 'status'. Did you mean 'active'?" D0084 "'inactve' is not in the enum vocabulary for 'status'. Did you mean 'inactive'?"
    df.filter(col('s').isin('x'))
    df.filter(F.col('status').isin('x'))
    df.withColumn('x', F.when(col('status') == [|'actve'|], 1))  # expect: D0084 "'actve' is not in the enum vocabulary for 'status'. Did you mean 'active'?"
)py"));
  expect_diagnostics(*a);
  ASSERT_FALSE(a->diagnostics.empty());
  // The suggestion field holds the bare replacement word, without quotes or message text.
  EXPECT_EQ(a->diagnostics[0].suggestion, "active");
}

// Only a string-literal argument of a .cast method is checked. Type objects, names and a free
// cast() call are left alone. varchar, interval, padding and upper case are accepted, while a
// misspelt name and a decimal whose precision the check rejects are errors from Basic mode on.
TEST(StrictOperators, CastTargets) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[T]):
    df.withColumn('x', col('n').cast([|'timestmp'|]))  # expect: D0011 "Cast target 'timestmp' is not a recognized Spark type. Expected one of: int, long, double, byte, short, decimal, decimal(p, s), string, binary, bool, date, timestamp, enum, Array, Map, Struct."
    df.select(col('n').cast([|'decimal(40, 2)'|]).alias('y'))  # expect: D0011 "Cast target 'decimal(40, 2)' is not a recognized Spark type. Expected one of: int, long, double, byte, short, decimal, decimal(p, s), string, binary, bool, date, timestamp, enum, Array, Map, Struct."
    df.withColumn('x', col('n').cast('varchar(10)'))
    df.withColumn('x', col('n').cast('interval day'))
    df.withColumn('x', col('n').cast(' BIGINT '))
    df.withColumn('x', col('n').cast(StringType()))
    df.withColumn('x', col('n').cast(target))
    df.withColumn('x', cast('nope'))
)py"));
  expect_diagnostics(*a);
  ASSERT_FALSE(a->diagnostics.empty());
  EXPECT_EQ(a->diagnostics[0].severity, model::Severity::Error);
  EXPECT_EQ(a->diagnostics[0].min_mode, model::TypeCheckingMode::Basic);
}

// getField and each string argument of dropFields are checked against the struct's fields, also
// through an Optional struct. A suggestion is given for 'nme' and 'agee' but not for 'nmae' or
// 'zz'. A non-struct column, F.col and a non-literal field name are not checked.
TEST(StrictOperators, NestedFields) {
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[T]):
    df.withColumn('x', col('p').getField([|'nme'|]))  # expect: D0030 "Field 'nme' does not exist on the nested struct. Did you mean 'name'?"
    df.withColumn('x', col('maybe_p').getField([|'nmae'|]))  # expect: D0030 "Field 'nmae' does not exist on the nested struct."
    df.withColumn('x', col('p').dropFields('age', [|'zz'|], [|'agee'|]))  # expect: D0030 "Field 'zz' does not exist on the nested struct." D0030 "Field 'agee' does not exist on the nested struct. Did you mean 'age'?"
    df.withColumn('x', col('p').getField('name'))
    df.withColumn('x', col('s').getField('nope'))
    df.withColumn('x', F.col('p').getField('nope'))
    df.withColumn('x', col('p').getField(name))
)py"));
  expect_diagnostics(*a);
  ASSERT_FALSE(a->diagnostics.empty());
  EXPECT_EQ(a->diagnostics[0].suggestion, "name");
}

// The D0040 message, substituted for each "BRANCH" placeholder in the fixture.
constexpr std::string_view BRANCH_CONFLICT =
    "Branch-form expression reconciles enum-typed branches with non-set-equal vocabularies. Reconcile by widening "
    "one side's vocabulary to match the other, or cast a branch to plain string to drop the constraint.";

TEST(StrictOperators, BranchVocabularies) {
  // Pins the message length, so any edit to the text shows up here.
  EXPECT_EQ(BRANCH_CONFLICT.size(), 207u);
  // Vocabularies must be equal as sets: s1 against s3 passes whatever the order. A plain string
  // branch, an unknown branch, a single coalesce argument and a free otherwise() call raise
  // nothing. when chains with or without otherwise, and an otherwise followed by more links, are
  // flagged. In the nvl case the string 'missing' is read as a column name, so D0030 is raised
  // inside the D0040 span.
  std::string fixture = testing::with_prelude(SCHEMAS, R"py(
def f(df: SparkFrame[T]):
    df.withColumn('x', [|F.when(c1, col('s1')).otherwise(col('s2'))|])  # expect: D0040 "BRANCH"
    df.withColumn('x', F.when(c1, col('s1')).otherwise(col('s3')))
    df.withColumn('x', F.when(c1, col('s1')).otherwise(col('s')))
    df.withColumn('x', F.when(c1, col('s1')).otherwise(x))
    df.withColumn('x', [|F.coalesce('s1', 's2')|])  # expect: D0040 "BRANCH"
    df.withColumn('x', [|nvl(col('s2'), [|'missing'|], col('s1'))|])  # expect: D0040 "BRANCH" D0030 "Column 'missing' does not exist on schema 'T'."
    df.withColumn('x', F.coalesce('s1'))
    df.withColumn('x', otherwise(col('s1'), col('s2')))
    df.withColumn('x', F.ifnull('s1', 's3'))
    df.withColumn('x', [|F.when(c, col('s1')).when(d, col('s2'))|].otherwise('x'))  # expect: D0040 "BRANCH"
    df.withColumn('x', [|F.when(c, col('s1')).when(d, col('s2')).otherwise(col('s1'))|])  # expect: D0040 "BRANCH"
    df.withColumn('x', [|when(c, col('s1')).when(d, col('s2'))|])  # expect: D0040 "BRANCH"
    df.withColumn('x', [|F.when(c, col('s1')).otherwise(col('s2'))|].otherwise(col('s1')))  # expect: D0040 "BRANCH"
    df.withColumn('x', [|F.when(c, col('s1')).otherwise(col('s2')).when(d, col('s1'))|])  # expect: D0040 "BRANCH"
)py");
  // The fixed text stands in the fixture as a placeholder, to keep its lines short.
  for (size_t at = fixture.find("BRANCH"); at != std::string::npos; at = fixture.find("BRANCH", at)) {
    fixture.replace(at, 6, BRANCH_CONFLICT);
  }
  const auto a = analyse(fixture);
  expect_diagnostics(*a);
  // Every diagnostic here, including the D0030 for 'missing', is an error from Basic mode on.
  for (const auto& d : a->diagnostics) {
    EXPECT_EQ(d.severity, model::Severity::Error);
    EXPECT_EQ(d.min_mode, model::TypeCheckingMode::Basic);
  }
}

// enum_column_of_col_call resolves only a bare col call whose first argument is a string literal
// naming an enum column of df's schema. It returns the name and the vocabulary in declared order,
// and extra arguments are ignored.
TEST(StrictOperators, EnumColumnOfColCall) {
  const struct {
    const char* expr;
    const char* want;  // "name: values", "-" for none
  } cases[] = {
      {"col('status')", "status: active inactive"},
      {"col('s1', 'x')", "s1: a b"},
      {"col('s')", "-"},
      {"col('missing')", "-"},
      {"F.col('status')", "-"},
      {"col(name)", "-"},
      {"df['status']", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    // With NotWalked the body is not analysed, so last_expr is the raw expression and no
    // diagnostics are in the way.
    auto f = testing::analyse(testing::with_prelude(SCHEMAS, std::string("def f(df: SparkFrame[T]):\n    ") + c.expr + "\n"),
                              testing::Bodies::NotWalked);
    ASSERT_FALSE(f->functions.empty());
    const auto column = enum_column_of_col_call(testing::last_expr(*f), *scope_get_value(f->ctx(), "df"), f->schemas);
    std::string got = "-";
    if (column) {
      got = std::string(column->name) + ":";
      for (const auto& value : column->vocabulary) got += " " + value;
    }
    EXPECT_EQ(got, c.want);
  }
}

// Chains far longer than written code: a 10,000-branch when chain is typed and checked once, a
// 100,000-link cast chain stops at the depth bound; the statement after each is still walked.
TEST(StrictOperators, LongChainsStayBounded) {
  const auto repeat = [](std::string first, std::string_view step, size_t count) {
    for (size_t i = 0; i < count; ++i) first += step;
    return first;
  };
  // The first branch is s1, then 10,000 branches of s3, which has the same set as s1. Only the
  // otherwise branch decides whether a conflict arises.
  const std::string when_chain = repeat("F.when(c, col('s1'))", ".when(c, col('s3'))", 10'000);
  const auto a = analyse(testing::with_prelude(SCHEMAS, "def f(df: SparkFrame[T]):\n    a = df.withColumn('x', " + when_chain +
                                      ".otherwise(col('s2')))\n    b = df.withColumn('x', " + when_chain +
                                      ".otherwise(col('s1')))\n    c = df.withColumn('x', " +
                                      repeat("col('n')", ".cast('int')", 100'000) +
                                      ")\n    d = df.select(" + repeat("col('n')", ".cast('int')", 100) +
                                      ")\n    df['zz']\n"));
  // Exactly two diagnostics are expected. One D0040 comes from a, whose otherwise(s2) differs, and
  // it is raised once, not once per branch. b, the cast chains and d raise nothing. The D0030 for
  // df['zz'] shows that walking went on past every long statement.
  ASSERT_EQ(a->diagnostics.size(), 2u);
  EXPECT_EQ(a->diagnostics[0].code, model::D0040);
  EXPECT_EQ(a->diagnostics[0].range.start_line, 24u);
  EXPECT_EQ(a->diagnostics[1].message, "Column 'zz' does not exist on schema 'T'.");
  // Reads a column of the frame bound to a name after the walk. It gives "-" for a column without
  // a known type and "missing" when the column is absent.
  const auto column_type = [&](std::string_view frame, std::string_view name) {
    const auto columns = model::frame_columns(a->ctx().bindings.at(std::string(frame)), a->schemas);
    for (const auto& column : columns) {
      if (column.name == name) {
        return column.column_type ? model::fmt_column_type(*column.column_type) : std::string("-");
      }
    }
    return std::string("missing");
  };
  EXPECT_EQ(column_type("a", "x"), "-");  // the branches have no common type
  // b takes the vocabulary in its otherwise branch's order, s1's a then b.
  EXPECT_EQ(column_type("b", "x"), "enum[\"a\", \"b\"]");
  EXPECT_EQ(column_type("c", "x"), "-");  // past the depth bound
  // A 100-link cast chain stays within the bound and keeps its Int type.
  EXPECT_EQ(column_type("d", "n"), "Int");
}

}  // namespace
}  // namespace strict_operators_test
}  // namespace marvolt::engine
