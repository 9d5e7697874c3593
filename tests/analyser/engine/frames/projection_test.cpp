/*
 * Tests the projection layer of the frame engine: the frame each projection method (select,
 * selectExpr, withColumn, drop, groupBy and kin) derives from its receiver, the column mentions an
 * expression yields, and the output name a column expression carries. Each test builds a module
 * from the fixed schemas and a function f whose body holds the expression under test. The
 * statement is either walked through the dispatcher, so that `out` is bound to a frame, or loaded
 * unwalked, so that one helper is called on the last expression. Frames are compared as text,
 * where "none" means no frame and "?" means an untyped column. The chain tests at the end analyse
 * whole modules and check the findings that their marked lines expect.
 */
#include "analyser/engine/frames/projection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/analyser/engine/engine_fixture.h"

namespace marvolt::engine {
namespace projection_test {
namespace {

using testing::Analysis;
using testing::last_expr;
using testing::show_diagnostics;
using testing::show_frame;

// Orders covers each column form the projections must handle: nullable, enum, array, nullable
// array, map and a nested struct. Address serves both as the schema of `other` and as the struct
// type of addr. Small backs the s parameter.
constexpr std::string_view SCHEMAS = R"py(
class Address(Schema):
    city: string
    zip: int

class Orders(Schema):
    id: int
    amount: Optional[double]
    status: enum['open', 'closed', 'archived']
    tags: Array[string]
    maybe_tags: Optional[Array[string]]
    attrs: Map[string, long]
    addr: Address

class Small(Schema):
    id: int
    qty: Optional[long]
    amount: Optional[double]

)py";

// Binds df and s as Spark frames, other as a Spark frame of Address and pdf as a pandas frame of
// Orders. Other names in the cases, such as x, name or cols, are not parameters.
constexpr std::string_view SIGNATURE =
    "def f(df: SparkFrame[Orders], other: SparkFrame[Address], pdf: PandasFrame[Orders], s: SparkFrame[Small]):\n";

// The module of the schemas above and a function f whose body is `body` (one statement per line).
std::string module_with(std::string_view body) { return testing::module_with_function(SCHEMAS, SIGNATURE, body); }

// Orders's columns in show_frame's notation, in declaration order: a trailing ? marks a nullable
// type and addr's schema is spelt inline as a struct. A star projection over df prints these seven
// columns before anything appended.
constexpr std::string_view ORDERS_COLUMNS =
    "id: Int, amount: Double?, status: enum[\"open\", \"closed\", \"archived\"], tags: array<String>, "
    "maybe_tags: array<String>?, attrs: map<String, Long>, addr: struct<city: String, zip: Int>";

// `more` is appended straight after the last column, so it must bring its own separator:
// orders_then(", b: ?") gives the seven Orders columns followed by ", b: ?" inside the brackets.
std::string orders_then(std::string_view more) {
  return "inferred [" + std::string(ORDERS_COLUMNS) + std::string(more) + "]";
}

// The module whose f holds one expression, with its context only (the body is not walked), for
// tests of one operation.
std::unique_ptr<Analysis> load(std::string_view expr) {
  // NotWalked builds only the context, with the parameter bindings, so the single-helper tests see
  // no references or findings recorded by the dispatcher.
  return testing::analyse(module_with(expr), testing::Bodies::NotWalked);
}

// The frame that the walk through the dispatcher and the method table binds `out = <expr>` to.
std::optional<model::FrameShape> frame_of(const Analysis& a) { return scope_get_value(a.ctx(), "out"); }
// Wraps the expression as `out = expr`, so the dispatcher binds out and frame_of reads back the
// frame it produced.
std::unique_ptr<Analysis> walk_out(std::string_view expr) {
  return testing::analyse(module_with("out = " + std::string(expr)));
}

// Column names alone, for frames whose types come from typing column expressions.
std::string show_names(const std::optional<model::FrameShape>& frame) {
  // nullopt prints "none", the word show_frame's expectations use, so both renderings read alike
  // in the case tables.
  if (!frame) return "none";
  std::string out = "[";
  // The separator is added once out holds more than the opening bracket: columns id and amount
  // print "[id, amount]" and an empty frame prints "[]".
  for (const auto& name : model::frame_column_names(*frame)) out += (out.size() > 1 ? ", " : "") + name;
  return out + "]";
}

// One walked body and its expected rendering. names_only switches to show_names for frames whose
// column types come from typing expressions, so only their names are pinned.
struct FrameCase {
  const char* name;
  const char* body;
  std::string want;
  bool names_only = false;
};

// Wildcards other than '*' or col('*') give no frame, as does any argument that is neither a
// literal name nor a column expression (lists, starred names, variables). So does col reached
// through a module: F.col makes select give no frame and is dropped as a groupBy key. withColumn
// on an existing name keeps its place but loses its type. Renaming a missing column returns the
// frame unchanged. Row filters and dropDuplicates keep the declared schema. dropna strips only the
// outer Nullable, so maybe_tags becomes array<String>. Grouping methods list their keys over the
// source frame.
TEST(Projection, FramesOfProjectionMethods) {
  // posexplode gives pos: Int plus col typed as the array's element; the element type becomes ?
  // when the array is nullable or the argument is missing. explode of the map attrs aliased ('k',
  // 'v') gives k: String and v: Long, while the same alias on an array keeps only k.
  const FrameCase cases[] = {
      {"select star then an alias", "df.select('*', build(x).alias('b'))", orders_then(", b: ?")},
      {"select col of star is the receiver's columns", "df.select(col('*'), build(x).alias('b'))", orders_then(", b: ?")},
      {"select a struct's fields gives no frame", "df.select('id', 'addr.*')", "none"},
      {"select a frame's star gives no frame", "df.select(df['*'], other['city'])", "none"},
      {"select an alias's star through col gives no frame", "df.select(col('o.*'))", "none"},
      {"select names keep their types", "df.select('id', 'amount')", "inferred [id: Int, amount: Double?]"},
      {"select keeps duplicates", "df.select('id', 'id')", "inferred [id: Int, id: Int]"},
      {"select nothing", "df.select()", "inferred []"},
      {"select col through a module gives no frame", "df.select('id', F.col('amount'))", "none"},
      {"select a list gives no frame", "df.select(['id', 'amount'])", "none"},
      {"select starred names gives no frame", "df.select(*names)", "none"},
      {"select an unnamed expression gives no frame", "df.select(F.upper('status'))", "none"},
      {"select attributes and subscripts", "df.select(df.id, df['amount'], col('status'))", "[id, amount, status]",
       true},
      {"select a cast keeps the name", "df.select(col('id').cast('string'))", "[id]", true},
      {"select explode is col", "df.select(F.explode('tags'))", "[col]", true},
      {"select posexplode of an array", "df.select(F.posexplode('tags'))", "inferred [pos: Int, col: String]"},
      {"select posexplode of a nullable array", "df.select(F.posexplode_outer('maybe_tags'))", "inferred [pos: Int, col: ?]"},
      {"select posexplode without argument", "df.select(F.posexplode())", "inferred [pos: Int, col: ?]"},
      {"select exploded map aliased", "df.select('id', F.explode('attrs').alias('k', 'v'))",
       "inferred [id: Int, k: String, v: Long]"},
      {"select explode of a non-map aliased twice", "df.select(F.explode('tags').alias('k', 'v'))", "[k]", true},
      {"withColumn appends", "df.select('id').withColumn('new', x)", "inferred [id: Int, new: ?]"},
      {"withColumn keeps an existing column in place", "df.select('id', 'amount').withColumn('id', x)",
       "inferred [id: ?, amount: Double?]"},
      {"withColumn without a value", "df.select('id').withColumn('new')", "inferred [id: Int, new: ?]"},
      {"withColumn with a name variable gives no frame", "df.withColumn(name, x)", "none"},
      {"withColumnRenamed", "df.select('id', 'amount').withColumnRenamed('id', 'key')", "inferred [key: Int, amount: Double?]"},
      {"withColumnRenamed of a missing column", "df.select('id').withColumnRenamed('nope', 'x')", "inferred [id: Int]"},
      {"withColumnRenamed to a variable gives no frame", "df.withColumnRenamed('id', new_name)", "none"},
      {"drop strings, col and attributes", "df.select('id', 'amount', 'status').drop('amount', col('status'), 'nope')",
       "inferred [id: Int]"},
      {"drop a frame attribute", "df.select('id', 'amount').drop(df.amount)", "inferred [id: Int]"},
      {"drop a list removes nothing", "df.select('id').drop(['id'])", "inferred [id: Int]"},
      {"drop starred names gives no frame", "df.drop(*cols)", "none"},
      {"where keeps the frame", "df.where(df.id > 1)", "declared Orders"},
      {"filter keeps the frame", "df.filter('id > 1')", "declared Orders"},
      {"dropDuplicates keeps the frame", "df.dropDuplicates(['id'])", "declared Orders"},
      {"drop_duplicates keeps the frame", "pdf.drop_duplicates()", "declared Orders"},
      {"dropna strips outer Nullable", "df.dropna()",
       "inferred [id: Int, amount: Double, status: enum[\"open\", \"closed\", \"archived\"], tags: array<String>, "
       "maybe_tags: array<String>, attrs: map<String, Long>, addr: struct<city: String, zip: Int>]"},
      {"groupBy keys of every form", "df.groupBy('id', ['amount', 'status'], df.tags)",
       "grouped [id, amount, status, tags] of declared Orders"},
      {"groupBy col through a module gives no key", "df.groupBy(F.col('id'))", "grouped [] of declared Orders"},
      {"groupBy with col", "df.groupBy(col('id'))", "grouped [id] of declared Orders"},
      {"cube", "df.select('id').cube('id')", "grouped [id] of inferred [id: Int]"},
      {"rollup", "df.rollup('id', 'status')", "grouped [id, status] of declared Orders"},
      {"pandas groupby", "pdf.groupby('id')", "grouped [id] of declared Orders pandas"},
      {"chained projections", "df.select('id', 'amount').withColumnRenamed('id', 'x').select('x', 'amount')",
       "inferred [x: Int, amount: Double?]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = walk_out(c.body);
    const auto frame = frame_of(*a);
    // Only the names_only cases drop the types. All others compare the full rendering, including
    // the frame's kind (inferred, declared or grouped).
    EXPECT_EQ(c.names_only ? show_names(frame) : show_frame(frame), c.want);
  }
}

// selectExpr items are SQL text. A blank-padded plain name is looked up and typed, a qualified
// name keeps only its last part untyped, and any other expression is named by its text. The last
// top-level AS gives an untyped alias, with backticks removed. A whole item that is a single
// CAST(column AS type) is named after the column and typed by the target, keeping nullability:
// amount is Double?, so cast(amount as int) gives Int?. Targets the model lacks, unknown words and
// a cast under an alias give ?.
TEST(Projection, FramesOfSelectExpr) {
  const FrameCase cases[] = {
      {"star and alias", "df.selectExpr('*', 'id AS b')", orders_then(", b: ?")},
      {"plain names are typed", "df.selectExpr('id', ' amount ')", "inferred [id: Int, amount: Double?]"},
      {"qualified name keeps the last part untyped", "df.selectExpr('t.amount', 'addr.city')",
       "inferred [amount: ?, city: ?]"},
      {"expression text is the name", "df.selectExpr('amount + 1')", "inferred [amount + 1: ?]"},
      {"alias of an expression", "df.selectExpr('amount * 2 AS total')", "inferred [total: ?]"},
      {"last alias wins", "df.selectExpr('a as b as c')", "inferred [c: ?]"},
      {"quoted alias", "df.selectExpr('id as `key`')", "inferred [key: ?]"},
      {"unknown plain name", "df.selectExpr('nope')", "inferred [nope: ?]"},
      {"letters beyond ASCII", "df.selectExpr('t.pr\u00e9', 'pr\u00e9')", "inferred [pr\u00e9: ?, pr\u00e9: ?]"},
      {"a variable gives no frame", "df.selectExpr('id', col_var)", "none"},
      {"no arguments", "df.selectExpr()", "inferred []"},
      {"a cast is named after its column", "df.selectExpr('CAST(id AS STRING)')", "inferred [id: String]"},
      {"a cast of a nullable column stays nullable", "df.selectExpr('cast(amount as int)')", "inferred [amount: Int?]"},
      {"a cast to a type with brackets", "df.selectExpr('CAST(id AS decimal(10, 2))')",
       "inferred [id: Decimal(10, 2)]"},
      {"a cast to a type the model has no variant for", "df.selectExpr('CAST(id AS varchar(3))')",
       "inferred [id: ?]"},
      {"a cast to an unknown type word", "df.selectExpr('CAST(id AS widget)')", "inferred [id: ?]"},
      {"a cast of a qualified column", "df.selectExpr('CAST(t.amount AS STRING)')", "inferred [amount: String]"},
      {"blanks around the cast", "df.selectExpr(' Cast (id AS STRING) ')", "inferred [id: String]"},
      {"a cast with an alias takes the alias", "df.selectExpr('CAST(id AS STRING) AS k')", "inferred [k: ?]"},
      {"a cast of an expression keeps the rule", "df.selectExpr('CAST(id + 1 AS STRING)')",
       "inferred [CAST(id + 1 AS STRING): ?]"},
      {"two casts are no single cast", "df.selectExpr('CAST(id AS INT) + CAST(amount AS INT)')",
       "inferred [CAST(id AS INT) + CAST(amount AS INT): ?]"},
      {"a function named like cast", "df.selectExpr('castle(id AS INT)')", "inferred [castle(id AS INT): ?]"},
      {"an as inside brackets is no alias", "df.selectExpr('struct(id as k)')", "inferred [struct(id as k): ?]"},
      {"an as inside quotes is no alias", "df.selectExpr(\"'x as y'\")", "inferred ['x as y': ?]"},
      {"the cast beside other items", "df.selectExpr('*', 'CAST(id AS STRING)', 'amount')",
       orders_then(", id: String, amount: Double?")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = walk_out(c.body);
    // A variable item such as col_var gives no frame, even beside a literal name.
    EXPECT_EQ(show_frame(frame_of(*a)), c.want);
  }
}

// `x.*` stands for a struct's fields (or an aliased frame's columns), which selectExpr's frame
// cannot list: no frame, and nothing reported about the item. A lone "*" still expands.
TEST(Projection, WildcardItemsOfSelectExpr) {
  // Adds the expected findings, so each case also pins that the wildcard item itself is never
  // reported while its neighbours still are.
  struct Case {
    const char* name;
    const char* body;
    std::string want;
    std::string diagnostics;  // show_diagnostics
  };
  const Case cases[] = {
      {"the fields of a struct", "df.selectExpr('addr.*')", "none", ""},
      {"beside other items", "df.selectExpr('id', 'event.*', 'amount')", "none", ""},
      {"blanks around it", "df.selectExpr(' event.* ')", "none", ""},
      {"a quoted name", "df.selectExpr('`event`.*')", "none", ""},
      {"a misspelt item beside it is still reported", "df.selectExpr('event.*', 'amout')", "none",
       "D0030 `'amout'` Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'? [amount]\n"},
      {"a lone star expands", "df.selectExpr('*')", orders_then(""), ""},
      {"a lone star with blanks", "df.selectExpr(' * ', 'id AS k')", orders_then(", k: ?"), ""},
      {"a star inside a call is no wildcard", "df.selectExpr('count(*)')", "inferred [count(*): ?]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = walk_out(c.body);
    EXPECT_EQ(show_frame(frame_of(*a)), c.want);
    // Orders has no event column, yet 'event.*' leaves the findings empty; the misspelt neighbour
    // 'amout' still gets the missing-column finding with its suggestion.
    EXPECT_EQ(show_diagnostics(*a), c.diagnostics);
  }
}

// The streaming idiom: a parsed JSON struct unpacked by selectExpr is returned as its schema.
TEST(Projection, SelectExprUnpackingAStructIsReturnedWithoutFinding) {
  // In f, the struct unpack is returned with no finding although selectExpr gives it no frame. In
  // g, '*' expands to Raw's columns, so the return check reports the mismatch against Event in
  // both directions.
  const auto a = testing::analyse(R"py(
class Event(Schema):
    kind: string
    at: long

class Raw(Schema):
    key: string
    event: Event

def f(raw: SparkFrame[Raw]) -> SparkFrame[Event]:
    return raw.selectExpr("event.*")

def g(raw: SparkFrame[Raw]) -> SparkFrame[Event]:
    return [|raw.selectExpr("*")|]  # expect: D0050 "Return type mismatch with declared schema 'Event'. Missing in body: [at, kind]; extra in body: [event, key]."
)py");
  testing::expect_diagnostics(*a);
}

// "name" or "name@variable", then "=covered text", per mention.
std::string show_mentions(const Analysis& f, const std::vector<ColumnMention>& mentions) {
  std::string out;
  for (const auto& mention : mentions) {
    if (!out.empty()) out += ", ";
    out += std::string(mention.name);
    // Only mentions read through a frame carry its variable: df.amount prints amount@df=amount,
    // while col('a') prints a='a'.
    if (mention.frame_variable) out += "@" + std::string(*mention.frame_variable);
    // The covered text is the source under the mention's range, so string mentions keep their
    // quotes and attribute mentions do not.
    out += "=" + f.covered(mention.range);
  }
  return out;
}

// An expression loaded unwalked, with the mentions collect_expr_columns is expected to gather, in
// show_mentions form.
struct MentionCase {
  const char* name;
  const char* expr;
  const char* want;
};

// String arguments count as columns only for known functions. For single-column functions only the
// argument at that position counts, such as date_trunc's second. Unknown functions contribute only
// their col() calls, and wildcards and count('*') are skipped. Lambdas, dicts, sets,
// comprehensions and f-strings are not entered. pandas loc yields a mention only with a bare `:`
// row slice and a string. A conditional visits its test before its branches, and a callee comes
// after its arguments. df.addr.city records only addr.
TEST(Projection, ColumnsOfExpressions) {
  const MentionCase cases[] = {
      {"when chain with a format", "F.when(col('a') > 1, 'x').otherwise(F.date_format('ts', 'yyyy'))",
       "a='a', ts='ts'"},
      {"count star is no column", "F.count('*')", ""},
      {"wildcards among columns", "F.concat(col('a.*'), df['*'], 'b', '*')", "b='b'"},
      {"module col", "F.col('a')", "a='a'"},
      {"col with a variable", "F.col(name)", ""},
      {"method on col", "col('a').desc()", "a='a'"},
      {"aggregate", "F.sum('x')", "x='x'"},
      {"all string arguments of a known function", "F.concat('a', 'b', lit('-'))", "a='a', b='b'"},
      {"unknown function strings are no columns", "build('a', col('b'), key=col('c'))", "b='b', c='c'"},
      {"single column second for date_trunc", "F.date_trunc('month', 'ts')", "ts='ts'"},
      {"single column with a format", "F.to_date('d', 'yyyy-MM-dd')", "d='d'"},
      {"single column keywords", "F.to_date(col('d'), fmt='x', other=col('e'))", "d='d', e='e'"},
      {"frame attribute", "df.amount", "amount@df=amount"},
      {"frame subscript", "df['amount']", "amount@df='amount'"},
      {"unbound attribute", "x.amount", ""},
      {"frame metadata", "df.columns", ""},
      {"dtypes in an expression", "len(pdf.dtypes) + df.schema", ""},
      {"pandas loc", "pdf.loc[:, 'a']", "a@pdf='a'"},
      {"loc on a spark frame", "df.loc[:, 'a']", ""},
      {"loc with a bounded slice", "pdf.loc[1:, 'a']", ""},
      {"iloc", "pdf.iloc[0]", ""},
      {"lists, tuples and operators", "[col('a'), (df.b, -col('c'))] + [not col('d')]",
       "a='a', b@df=b, c='c', d='d'"},
      {"conditional expression", "col('a') if col('b') else col('c')", "b='b', a='a', c='c'"},
      {"comparison and boolean", "(col('a') > 1) & (df.b == 2) or col('c') in x", "a='a', b@df=b, c='c'"},
      {"not entered", "[lambda: col('a'), {'k': col('b')}, {col('c')}, [col('d') for d in x], f'{col(\"e\")}']",
       ""},
      {"starred", "F.array(*[col('a')])", "a='a'"},
      {"subscript of an expression", "col('a')[col('b')]", "a='a', b='b'"},
      {"callee after arguments", "F.sum('x').over(w.partitionBy('g'))", "x='x', g='g'"},
      {"attribute of a frame in a callee", "df.amount.isNull()", "amount@df=amount"},
      {"nested column path", "df.addr.city", "addr@df=addr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = load((c.expr));
    std::vector<ColumnMention> mentions;
    // collect_expr_columns appends to the vector, which is why each case declares a fresh one.
    collect_expr_columns(last_expr(*f), f->ctx(), mentions);
    EXPECT_EQ(show_mentions(*f, mentions), c.want);
  }
}

// A method chain `depth` links deep over `inner`: inner.link.link...
std::string chain(std::string inner, std::string_view link, size_t depth) {
  // Reserving up front avoids repeated reallocation for the 100,000-link chains: chain("col('a')",
  // ".desc()", 2) gives "col('a').desc().desc()".
  inner.reserve(inner.size() + link.size() * depth);
  for (size_t i = 0; i < depth; ++i) inner += link;
  return inner;
}

// Mention collection is depth-limited: at 100,000 links the col('a') at the bottom lies beyond the
// limit and nothing is collected, while 100 links still reach it. output_column_name, by contrast,
// finds "a" through 100,000 casts.
TEST(Projection, DeepExpressionsStayBounded) {
  auto f = load((chain("col('a')", ".desc()", 100'000)));
  std::vector<ColumnMention> mentions;
  collect_expr_columns(last_expr(*f), f->ctx(), mentions);
  // The name sits below the depth limit.
  EXPECT_TRUE(mentions.empty());

  auto shallow = load((chain("col('a')", ".desc()", 100)));
  // mentions is reused, but the deep walk left it empty, so a size of one counts only the shallow
  // chain's col('a').
  collect_expr_columns(last_expr(*shallow), shallow->ctx(), mentions);
  EXPECT_EQ(mentions.size(), 1u);

  auto casts = load((chain("col('a')", ".cast('int')", 100'000)));
  EXPECT_EQ(output_column_name(last_expr(*casts), &casts->ctx()), "a");
}

// One expression and the name expected from it, with "-" meaning no name.
struct NameCase {
  const char* name;
  const char* expr;
  const char* want;  // "-" for none
};

// Maps nullopt to "-" so a missing name compares against NameCase's want.
std::string show_name(const std::optional<std::string_view>& name) { return name ? std::string(*name) : "-"; }

// With a context, an attribute or subscript names a column only when its base is a bound frame and
// the attribute is not frame metadata such as columns. Casts pass the inner name through, but a
// cast of a call has none. explode and explode_outer yield "col" whether called through a module
// or by plain name. An alias needs a literal.
TEST(Projection, OutputColumnNames) {
  const NameCase with_context[] = {
      {"string", "'a'", "a"},
      {"col", "col('a')", "a"},
      {"module col has none", "F.col('a')", "-"},
      {"col of a variable", "col(a)", "-"},
      {"alias", "F.upper('a').alias('u')", "u"},
      {"alias of a variable", "x.alias(name)", "-"},
      {"frame attribute", "df.amount", "amount"},
      {"unbound attribute", "x.amount", "-"},
      {"frame metadata", "df.columns", "-"},
      {"frame subscript", "df['amount']", "amount"},
      {"unbound subscript", "x['amount']", "-"},
      {"cast", "col('x').cast('int')", "x"},
      {"cast chain", "df.amount.cast('int').cast('long')", "amount"},
      {"cast of a call", "F.upper('x').cast('string')", "-"},
      {"explode", "F.explode('tags')", "col"},
      {"explode_outer by plain name", "explode_outer(x)", "col"},
      {"other function", "F.upper('a')", "-"},
      {"list", "['a']", "-"},
      {"number", "1", "-"},
  };
  for (const auto& c : with_context) {
    SCOPED_TRACE(c.name);
    auto f = load((c.expr));
    EXPECT_EQ(show_name(output_column_name(last_expr(*f), &f->ctx())), c.want);
  }
  const NameCase without_context[] = {
      {"unbound attribute", "x.amount", "amount"},
      {"unbound subscript", "x['amount']", "amount"},
      {"metadata", "x.dtypes", "-"},
      {"attribute of an attribute", "x.y.amount", "-"},
  };
  for (const auto& c : without_context) {
    SCOPED_TRACE(c.name);
    auto f = load((c.expr));
    // A null context means no bindings can be looked up. Any single-level attribute or subscript
    // then names a column unless it is metadata like dtypes, and x.y.amount still has none.
    EXPECT_EQ(show_name(output_column_name(last_expr(*f), nullptr)), c.want);
  }
}

// Narrower than output_column_name: aliases and module-qualified col give no simple name, nor does
// col() without an argument.
TEST(Projection, SimpleColumnNames) {
  const NameCase cases[] = {
      {"string", "'a'", "a"},
      {"col", "col('a')", "a"},
      {"col without arguments", "col()", "-"},
      {"module col", "F.col('a')", "-"},
      {"alias", "col('a').alias('b')", "-"},
      {"frame attribute", "df.a", "a"},
      {"frame subscript", "df['a']", "a"},
      {"unbound attribute", "x.a", "-"},
      {"frame metadata", "df.schema", "-"},
      {"number", "1", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = load((c.expr));
    EXPECT_EQ(show_name(simple_column_name(last_expr(*f), f->ctx())), c.want);
  }
}

// The type is read from df's frame whatever frame the attribute hangs on: other.id gives df's Int,
// while other.city gives none because Orders lacks city. A name that is not a frame attribute,
// like x.id, gives none.
TEST(Projection, ArgumentColumnTypes) {
  const NameCase cases[] = {
      {"string", "'amount'", "Double?"},
      {"missing string", "'nope'", "-"},
      {"frame attribute", "df.amount", "Double?"},
      {"frame subscript", "df['id']", "Int"},
      {"another frame's attribute is read on the receiver", "other.id", "Int"},
      {"a column the receiver lacks", "other.city", "-"},
      {"unbound attribute", "x.id", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = load((c.expr));
    // The receiver is df's bound frame, with the Orders columns; the ASSERT stops the case if the
    // binding is missing.
    const auto receiver = scope_get_value(f->ctx(), "df");
    ASSERT_TRUE(receiver);
    const auto type = argument_column_type(last_expr(*f), *receiver, f->schemas, f->ctx());
    EXPECT_EQ(type ? model::fmt_column_type(*type) : "-", c.want);
  }
}

// Every column with an exactly matching name is renamed in place, keeping its type, so both "a"
// columns become "x". Others, including the untyped "b", are untouched. A missing name, or one
// differing only in case, returns the list unchanged.
TEST(Projection, RenameField) {
  const std::vector<model::FrameColumn> columns = {
      {model::ColumnType{model::Int{}}, "a"}, {std::nullopt, "b"}, {model::ColumnType{model::Long{}}, "a"}};
  const auto renamed = rename_field(columns, "a", "x");
  ASSERT_EQ(renamed.size(), 3u);
  EXPECT_EQ(renamed[0], (model::FrameColumn{model::ColumnType{model::Int{}}, "x"}));
  EXPECT_EQ(renamed[1], columns[1]);
  EXPECT_EQ(renamed[2], (model::FrameColumn{model::ColumnType{model::Long{}}, "x"}));
  EXPECT_EQ(rename_field(columns, "nope", "x"), columns);
  EXPECT_EQ(rename_field(columns, "A", "x"), columns);
}

// Pins both ends of the known-function table, two entries in between and the count of distinct
// entries in each table, so reordering or adding entries shows up here.
// single_column_argument_position gives the index of the one column argument, or nullopt outside
// the table, and matches case-sensitively.
TEST(Projection, FunctionTables) {
  EXPECT_EQ(KNOWN_COLUMN_FUNCTIONS.front(), "sum");
  EXPECT_EQ(KNOWN_COLUMN_FUNCTIONS[47], "partitionBy");
  EXPECT_EQ(KNOWN_COLUMN_FUNCTIONS[141], "col");
  EXPECT_EQ(KNOWN_COLUMN_FUNCTIONS.back(), "map_entries");
  // The set drops duplicates, so this counts distinct names, not the table's length.
  EXPECT_EQ(std::set<std::string_view>(KNOWN_COLUMN_FUNCTIONS.begin(), KNOWN_COLUMN_FUNCTIONS.end()).size(), 160u);
  EXPECT_EQ(std::set<std::string_view>(SINGLE_COLUMN_ARGUMENT_FUNCTIONS.begin(), SINGLE_COLUMN_ARGUMENT_FUNCTIONS.end())
                .size(),
            15u);
  EXPECT_EQ(single_column_argument_position("date_trunc"), 1u);
  EXPECT_EQ(single_column_argument_position("trunc"), 0u);
  EXPECT_EQ(single_column_argument_position("from_utc_timestamp"), 0u);
  EXPECT_EQ(single_column_argument_position("sum"), std::nullopt);
  EXPECT_EQ(single_column_argument_position("Trunc"), std::nullopt);
}

TEST(Projection, ProjectionsRecordAndReportNothing) {
  auto f = load(("df.select('nope', F.col('x'))"));
  // The walk is skipped, so the select call is taken straight from the last expression and its
  // arguments are passed to eval_projection by hand.
  const auto& call = *last_expr(*f).as<python::Call>();
  const auto receiver = scope_get_value(f->ctx(), "df");
  ASSERT_TRUE(receiver);
  // Called directly, eval_projection only returns frames. The F.col argument makes select give
  // none, 'nope' raises no finding, and no column reference is recorded, as the last two checks
  // confirm.
  EXPECT_EQ(eval_projection("select", *receiver, call.args, f->ctx(), f->schemas, false), std::nullopt);
  EXPECT_EQ(show_frame(eval_projection("where", *receiver, call.args, f->ctx(), f->schemas, false)),
            "declared Orders");
  // Method names match case-sensitively: "Select" is not select and yields no frame.
  EXPECT_EQ(eval_projection("Select", *receiver, call.args, f->ctx(), f->schemas, false), std::nullopt);
  EXPECT_TRUE(f->ctx().column_references.empty());
  EXPECT_EQ(show_diagnostics(*f), "");
}

}  // namespace
}  // namespace projection_test
}  // namespace marvolt::engine

namespace marvolt::engine {
namespace projection_test {
namespace {

// Chains through the method table: each projection's frame is the receiver the next call checks
// its columns on.
TEST(ProjectionChains, LaterChecksSeeTheProjectedFrame) {
  // Each later call checks its names against the frame the earlier steps produced, so messages
  // cite the inferred schema with its current column list. In e, select with F.col gives no frame,
  // so the following select has nothing to check 'anything' against. The pandas chain runs
  // drop(columns=), assign and rename(columns=) in order before the subscript is checked.
  const auto a = testing::analyse(R"py(
class Orders(Schema):
    id: int
    amount: Optional[double]
    status: enum['open', 'closed']

def f(df: SparkFrame[Orders]):
    a = df.select('id', 'amount').withColumnRenamed('id', 'x').select([|'id'|])  # expect: D0030 "Column 'id' does not exist on inferred schema [x, amount]."
    b = df.select([|"amout"|])  # expect: D0030 "Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'?"
    c = df.withColumn('total', col('amount') * 2).select('total', [|'totl'|])  # expect: D0030 "Column 'totl' does not exist on inferred schema [id, amount, status, total]. Did you mean 'total'?"
    d = df.drop('amount').select([|'amount'|])  # expect: D0030 "Column 'amount' does not exist on inferred schema [id, status]."
    e = df.select(F.col('id')).select('anything')
    g = df.withColumnsRenamed({'id': 'key'}).select([|'id'|])  # expect: D0030 "Column 'id' does not exist on inferred schema [key, amount, status]."
    h = df.unpivot(['id'], ['amount'], 'k', 'v').select('k', 'v', [|'amount'|])  # expect: D0030 "Column 'amount' does not exist on inferred schema [id, k, v]."
    i = df.withColumn('status', F.lit([|'opn'|]))  # expect: D0084 "'opn' is not in the enum vocabulary for 'status'. Did you mean 'open'?"
    j = df.fillna({[|'nope'|]: 0}).select('amount')  # expect: D0030 "Column 'nope' does not exist on schema 'Orders'."
    k = df.selectExpr('id AS key').select([|'id'|])  # expect: D0030 "Column 'id' does not exist on inferred schema [key]."
    cast = df.selectExpr("CAST(id AS STRING)", "amount")
    cast.select("id", "amount")
    cast.select([|"idd"|])  # expect: D0030 "Column 'idd' does not exist on inferred schema [id, amount]. Did you mean 'id'?"
    df.selectExpr("CAST(id AS STRING)", [|"amonut"|])  # expect: D0030 "Column 'amonut' does not exist on schema 'Orders'. Did you mean 'amount'?"
    m = df.dropna().groupBy('status').count().select('status', 'count', [|'id'|])  # expect: D0030 "Column 'id' does not exist on inferred schema [status, count]."
    narrow = df.select('id')
    narrow.select([|'amount'|])  # expect: D0030 "Column 'amount' does not exist on inferred schema [id]."

def p(pdf: PandasFrame[Orders]):
    q = pdf.drop(columns=['amount']).assign(total=1).rename(columns={'id': 'key'})
    q[[|'id'|]]  # expect: D0030 "Column 'id' does not exist on inferred schema [key, status, total]."
)py");
  testing::expect_diagnostics(*a);
  const auto& ctx = a->ctx();
  ASSERT_TRUE(ctx.bindings.contains("a"));
  // The last select's frame lists the names it asked for, so 'id' is bound even though it was
  // reported missing.
  EXPECT_EQ(testing::names(ctx.bindings.at("a")), std::vector<std::string>{"id"});
  // e stays unbound because the F.col select gave no frame for the next select to project.
  EXPECT_FALSE(ctx.bindings.contains("e"));
  ASSERT_TRUE(ctx.bindings.contains("m"));
  // groupBy('status').count() yields status and count, and the final select adds 'id' despite its
  // finding.
  EXPECT_EQ(testing::names(ctx.bindings.at("m")), (std::vector<std::string>{"status", "count", "id"}));
  // ctx("p") reads the context of the pandas function p rather than f.
  ASSERT_TRUE(a->ctx("p").bindings.contains("q"));
  EXPECT_EQ(testing::names(a->ctx("p").bindings.at("q")), (std::vector<std::string>{"key", "status", "total"}));
}

}  // namespace
}  // namespace projection_test
}  // namespace marvolt::engine
