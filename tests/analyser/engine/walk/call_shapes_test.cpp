/*
 * Tests call forms that the walk shapes by their own rules: cast to a schema annotation, the na
 * helpers, spark.sql over a literal query, transform, createDataFrame, and module-class methods
 * with type parameters. Each test analyses one module and checks its `# expect:` diagnostics. It
 * then compares each bound name against an Outcome. "handled: …" means the form produced a shape
 * or none, and "not handled" means the call fell through to the general path.
 */
#include "analyser/engine/walk/call_shapes.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace {

using testing::analyse;
using testing::bound;
using testing::expect_diagnostics;

// Orders here has an Optional amount and an enum status, so that dropped nullability and
// enum-value checks show in the results.
constexpr std::string_view SCHEMAS = R"py(
class Orders(Schema):
    id: int
    amount: Optional[double]
    status: enum['open', 'closed']

class Users(Schema):
    id: int
    name: string
)py";


// cast takes its schema from a bare-name Spark, Pandas or DataFrame annotation, optionally inside
// Optional. It gives that schema even when the receiver has no frame, and the receiver chain is
// still checked. An unknown name gives D0020 and no shape. Merge, dict, bare or string arguments
// leave the call unhandled.
TEST(SchemaCast, GivesTheNamedSchemaOrReportsItUnknown) {
  auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(o: SparkFrame[Orders], u: SparkFrame[Users]):
    cast = u.cast(SparkFrame[Orders])
    from_nothing = unknown.cast(PandasFrame[Users])
    optional = u.cast(Optional[SparkFrame[Orders]])
    unknown_spark = o.cast([|SparkFrame[Nope]|])  # expect: D0020 "Unknown schema 'Nope' in .cast(SparkFrame[…]). Declare it as a class extending Schema."
    unknown_pandas = o.cast([|PandasFrame[Nope]|])  # expect: D0020 "Unknown schema 'Nope' in .cast(PandasFrame[…]). Declare it as a class extending Schema."
    unknown_legacy = o.cast([|DataFrame[Nope]|])  # expect: D0020 "Unknown schema 'Nope' in .cast(DataFrame[…]). Declare it as a class extending Schema."
    receiver_checked = o.select([|"zz"|]).cast(SparkFrame[Users])  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    merged = o.cast(SparkFrame[Merge[Orders, Users]])
    by_dict = o.cast(SparkFrame[{"id": int}])
    bare = o.cast(SparkFrame)
    type_name = o.cast("int")
)py"));
  expect_diagnostics(*a);
  const testing::Outcome cases[] = {
      {"cast", "handled: declared Orders"},
      {"from_nothing", "handled: declared Users"},
      {"optional", "handled: declared Orders"},
      {"unknown_spark", "handled: none"},
      {"receiver_checked", "handled: declared Users"},
      // Not the cast form: the general path, where a frame has no method "cast".
      {"merged", "not handled"},
      {"by_dict", "not handled"},
      {"bare", "not handled"},
      {"type_name", "not handled"},
  };
  testing::expect_outcomes(*a, cases);
}

// na.fill and na.drop check subset columns (a list or one string), dict keys and enum values.
// Their result drops nullability, so amount turns from Double? to Double. na.replace keeps the
// declared shape, an unknown receiver is handled with no shape, and fill called directly on the
// frame is not this form.
TEST(NaMethods, CheckSubsetAndValuesAndDropNullability) {
  auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(o: SparkFrame[Orders]):
    filled = o.na.fill(0, subset=["id", [|"zz"|]])  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    by_dict = o.na.fill({"status": [|"clsed"|], [|"nope"|]: 1})  # expect: D0084 "'clsed' is not in the enum vocabulary for 'status'. Did you mean 'closed'?" D0030 "Column 'nope' does not exist on schema 'Orders'."
    dropped = o.na.drop(subset=[|"amt"|])  # expect: D0030 "Column 'amt' does not exist on schema 'Orders'."
    replaced = o.na.replace({"x": "y"}, subset="id")
    no_frame = unknown.na.fill(0, subset=["zz"])
    not_na = o.fill(0)
)py"));
  expect_diagnostics(*a);
  EXPECT_EQ(bound(*a, "filled"), "inferred [id: Int, amount: Double, status: enum[\"open\", \"closed\"]]");
  EXPECT_EQ(bound(*a, "dropped"), "inferred [id: Int, amount: Double, status: enum[\"open\", \"closed\"]]");
  const testing::Outcome cases[] = {
      {"replaced", "handled: declared Orders"},
      {"no_frame", "handled: none"},
      {"not_na", "not handled"},
  };
  testing::expect_outcomes(*a, cases);
}

// Only string literals, including implicitly concatenated ones, are read. Each select item gives
// its alias, or its column name without qualifier, typed unknown; so "o.id, amount AS total" gives
// [id: ?, total: ?]. A star, an f-string, a variable or no argument gives none, and any receiver
// is accepted.
TEST(SqlText, TheSelectListOfALiteralQuery) {
  auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(o: SparkFrame[Orders], query: str):
    listed = spark.sql("SELECT o.id, amount AS total " "FROM orders o")
    star = spark.sql("select * from orders")
    formatted = spark.sql(f"select id from {query}")
    variable = spark.sql(query)
    empty = spark.sql()
    any_receiver = o.sql("select id from t")
)py"));
  const testing::Outcome cases[] = {
      {"listed", "handled: inferred [id: ?, total: ?]"},
      {"star", "handled: none"},
      {"formatted", "handled: none"},
      {"variable", "handled: none"},
      {"empty", "handled: none"},
      {"any_receiver", "handled: inferred [id: ?]"},
  };
  testing::expect_outcomes(*a, cases);
}

// A declared return type gives its schema even without a receiver frame. A receiver that does not
// match the first parameter's schema draws D0073 at the receiver. Without a declared return, the
// body is evaluated with the receiver bound to its parameter, so ids gives [id: Int]. A lambda, an
// unknown name, no parameters or no argument give none.
TEST(Transform, DeclaredReturnFirstThenTheBody) {
  auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def to_users(df: SparkFrame[Orders]) -> SparkFrame[Users]:
    return df.select("id", "name")  # expect: D0030 "Column 'name' does not exist on schema 'Orders'."

def ids(df):
    return df.select("id")

def no_params():
    return 1

def f(o: SparkFrame[Orders], u: SparkFrame[Users]):
    declared = [|u|].transform(to_users)  # expect: D0073 "transform('to_users') expects a DataFrame matching schema 'Orders', but the receiver (schema 'Users') does not. Missing: [amount, status]; extra: [name]."
    evaluated = o.transform(ids)
    lam = o.select([|"zz"|]).transform(lambda d: d)  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    unknown_function = o.transform(nowhere)
    no_frame = unknown.transform(ids)
    no_frame_declared = unknown.transform(to_users)
    parameterless = o.transform(no_params)
    no_argument = o.transform()
)py"));
  expect_diagnostics(*a);
  const testing::Outcome cases[] = {
      {"declared", "handled: declared Users"},
      {"evaluated", "handled: inferred [id: Int]"},
      {"lam", "handled: none"},
      {"unknown_function", "handled: none"},
      {"no_frame", "handled: none"},
      {"no_frame_declared", "handled: declared Users"},
      {"parameterless", "handled: none"},
      {"no_argument", "handled: none"},
  };
  testing::expect_outcomes(*a, cases);
}

// createDataFrame gives the schema of a Pandas frame argument or of a frame passed as schema=.
// Rows, a text schema or a non-frame argument fall to the general path, and argument expressions
// are still checked, as the unassigned last call shows.
TEST(CreateDataFrame, FromASparkSchemaOrAPandasFrameElseDeclined) {
  auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def f(o: SparkFrame[Orders], p: PandasFrame[Users], rows: list):
    from_pandas = spark.createDataFrame(p)
    from_schema = spark.createDataFrame(rows, schema=o)
    from_rows = spark.createDataFrame(rows)
    text_schema = spark.createDataFrame(rows, schema="id int")
    unknown_pandas = spark.createDataFrame(p.to_dict())
    spark.createDataFrame([o.select([|"zz"|])])  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
)py"));
  expect_diagnostics(*a);
  const testing::Outcome cases[] = {
      {"from_pandas", "handled: declared Users"},
      {"from_schema", "handled: declared Orders"},
      // Declined: the general path, whose receiver is no frame.
      {"from_rows", "not handled"},
      {"text_schema", "not handled"},
      {"unknown_pandas", "not handled"},
  };
  testing::expect_outcomes(*a, cases);
}

// Methods give a shape only when their return schema is built from type parameters bound by the
// call: type[T] binds from a schema name, SparkFrame[T] from an argument's schema. Concrete,
// unannotated or unknown methods give none. A string return annotation naming the class lets a
// chain continue.
TEST(ClassMethods, BoundTypeParametersGiveAFrameConcreteSchemasNone) {
  auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
class Repo:
    def load[T](self, kind: type[T]) -> SparkFrame[T]:
        return kind
    def keep[T](self, df: SparkFrame[T]) -> SparkFrame[T]:
        return df
    def both[T, U](self, a: SparkFrame[T], b: SparkFrame[U]) -> SparkFrame[Merge[T, U]]:
        return a
    def fixed(self, df: SparkFrame[Orders]) -> SparkFrame[Orders]:
        return df
    def plain(self, df):
        return df
    def sql(self) -> SparkFrame[Orders]:
        return self
    def me(self) -> "Repo":
        return self

def f(o: SparkFrame[Orders], u: SparkFrame[Users], repo: Repo):
    loaded = repo.load(Orders)
    kept = repo.keep(u)
    merged = repo.both(u, o)
    checked_once = repo.keep(o.select([|"zz"|]))  # expect: D0030 "Column 'zz' does not exist on schema 'Orders'."
    fixed = repo.fixed(u)
    plain = repo.plain(o)
    missing = repo.missing(o)
    chained = repo.me().keep(o)
    by_name = repo.sql("select id from t")
)py"));
  expect_diagnostics(*a);
  // both(u, o) binds T to Users and U to Orders, so Merge lists Users' columns first and then the
  // Orders columns not already present: id, name, amount, status.
  const testing::Outcome cases[] = {
      {"loaded", "handled: declared Orders"},
      {"kept", "handled: declared Users"},
      {"merged", "handled: inferred [id: Int, name: String, amount: Double?, status: enum[\"open\", \"closed\"]]"},
      {"fixed", "handled: none"},
      {"plain", "handled: none"},
      {"missing", "handled: none"},
      {"chained", "handled: declared Orders"},
      // "sql" is chosen by its name before the module's classes are looked at.
      {"by_name", "handled: inferred [id: ?]"},
  };
  testing::expect_outcomes(*a, cases);
}

}  // namespace
}  // namespace marvolt::engine
