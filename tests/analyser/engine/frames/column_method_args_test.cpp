/*
 * Tests how frame methods that take columns check their arguments against the receiver's schema
 * and which frame they produce. Most cases wrap `out = <expr>` in f over the Orders and Small
 * schemas, walk it through the analyser, and compare the rendered findings and, when one is given,
 * the frame bound to out. The helpers missing and not_in_vocabulary build the expected D0030
 * (absent column) and D0084 (enum value outside the vocabulary) lines. The other tests call single
 * pieces on an unwalked module: the enum value checker, the method-to-argument-kind table, the
 * string list reader, set_column_type and common_type_nullable.
 */
#include "analyser/engine/frames/column_method_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser/engine/columns/enums.h"
#include "analyser/engine/frames/column_setters.h"
#include "tests/analyser/engine/engine_fixture.h"

namespace marvolt::engine {
namespace column_method_args_test {
namespace {

using testing::Analysis;
using testing::last_expr;
using testing::show_diagnostics;
using testing::show_frame;

// Orders carries a nullable double and two enum columns, one of them nullable, for the vocabulary
// checks. Small has only numeric columns, so unpivot and rename results type cleanly.
constexpr std::string_view SCHEMAS = R"py(
class Orders(Schema):
    id: int
    amount: Optional[double]
    status: enum['open', 'closed', 'archived']
    stage: Optional[enum['new', 'done']]

class Small(Schema):
    id: int
    qty: Optional[long]
    amount: Optional[double]

)py";

// Inside f, df is a Spark frame and pdf a pandas frame over Orders, while s is a Spark frame over
// Small.
std::string module_with(std::string_view body) {
  return testing::module_with_function(
      SCHEMAS, "def f(df: SparkFrame[Orders], pdf: PandasFrame[Orders], s: SparkFrame[Small]):\n", body);
}

// This is the declared Orders columns rendered as an inferred frame. orders_then appends further
// columns, which the caller passes with their leading ", ".
constexpr std::string_view ORDERS =
    "id: Int, amount: Double?, status: enum[\"open\", \"closed\", \"archived\"], stage: enum[\"new\", \"done\"]?";

std::string orders_then(std::string_view more) { return "inferred [" + std::string(ORDERS) + std::string(more) + "]"; }

// The module whose f holds one expression, with its context only (the body is not walked), for
// tests of one operation.
std::unique_ptr<Analysis> load(std::string_view expr) {
  return testing::analyse(module_with(expr), testing::Bodies::NotWalked);
}

// The module whose f is `out = <expr>`, walked through the dispatcher and the method table.
std::unique_ptr<Analysis> walk_out(std::string_view expr) {
  return testing::analyse(module_with("out = " + std::string(expr)));
}

struct Case {
  const char* name;
  const char* body;
  std::string diagnostics;  // show_diagnostics, one line each
  std::string frame;        // show_frame of `out`; empty: not compared
};

// An empty frame string skips the comparison, while "none" asserts that no frame was inferred.
void run_cases(std::span<const Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = walk_out(c.body);
    EXPECT_EQ(show_diagnostics(*a), c.diagnostics);
    if (!c.frame.empty()) {
      EXPECT_EQ(testing::bound(*a, "out"), c.frame);
    }
  }
}

// covered is the source text the finding spans: quoted for a literal ("'missing'"), bare for
// attribute access ("idd" from df.idd). For example, missing("amout", "'amout'", "amount") gives
// "D0030 `'amout'` Column 'amout' does not exist on schema 'Orders'. Did you mean 'amount'?
// [amount]" plus a newline. The suggestion clause appears only when a suggestion is passed.
std::string missing(std::string_view name, std::string_view covered, std::string_view suggestion = "") {
  std::string line = "D0030 `" + std::string(covered) + "` Column '" + std::string(name) +
                     "' does not exist on schema 'Orders'.";
  if (!suggestion.empty()) line += " Did you mean '" + std::string(suggestion) + "'? [" + std::string(suggestion) + "]";
  return line + "\n";
}

// The value appears quoted both as the covered text and inside the message, and the column is
// named as given.
std::string not_in_vocabulary(std::string_view value, std::string_view column, std::string_view suggestion = "") {
  std::string line = "D0084 `'" + std::string(value) + "'` '" + std::string(value) +
                     "' is not in the enum vocabulary for '" + std::string(column) + "'.";
  if (!suggestion.empty()) line += " Did you mean '" + std::string(suggestion) + "'? [" + std::string(suggestion) + "]";
  return line + "\n";
}

// Findings are compared in order. A list reports its literals before its expressions, so 'amout'
// precedes 'idd', and '*' never reports. A Spark drop of a plain string reports nothing, while a
// pandas drop does. fillna checks dict values before keys, skips a non-string key, and drops
// Nullable from the filled columns. After a rename, later checks run on the inferred schema.
TEST(ColumnMethodArgs, ChecksOfColumnArguments) {
  const Case cases[] = {
      {"select star gathers nothing", "df.select('*')", "", ""},
      {"select star and a missing name", "df.select('*', 'missing')", missing("missing", "'missing'"), ""},
      {"the main road: a misspelt name", "df.select(\"amout\")", missing("amout", "\"amout\"", "amount"), ""},
      {"a distant misspelling has no suggestion", "df.select('di')", missing("di", "'di'"), ""},
      {"a tuple is an expression", "df.select(('amout', 'id'))", "", ""},
      {"a list: literals first, then expressions", "df.select([F.col('idd'), 'amout', '*'])",
       missing("amout", "'amout'", "amount") + missing("idd", "'idd'", "id"), ""},
      {"expressions of select", "df.select(df.idd, col('nope').alias('x'))",
       missing("idd", "idd", "id") + missing("nope", "'nope'"), ""},
      {"withColumn checks the value, not the new name", "df.withColumn('new', col('old') + 1)",
       missing("old", "'old'"), ""},
      {"withColumnRenamed checks the old name only", "df.withColumnRenamed('old', 'new')", missing("old", "'old'"),
       ""},
      {"spark drop of a string reports nothing", "df.drop('missing')", "", orders_then("")},
      {"spark drop of expressions is checked", "df.drop(col('x'), df.y)", missing("x", "'x'") + missing("y", "y"),
       ""},
      {"where and filter expressions", "df.where(col('nope') > 1).filter(df.id == 1)", missing("nope", "'nope'"), ""},
      {"dropna expressions", "df.dropna('nope')", "", ""},
      {"groupBy names", "df.groupBy('id', ['stat', 'amount'])", missing("stat", "'stat'"), ""},
      {"pandas drop of a missing column", "pdf.drop(columns=['missing'])", missing("missing", "'missing'"),
       orders_then("")},
      {"pandas drop of listed columns", "pdf.drop(columns=['amount', 'stage'])", "",
       "inferred [id: Int, status: enum[\"open\", \"closed\", \"archived\"]]"},
      // Which column a label of another kind removes is not read: no frame is claimed, but the
      // string labels are still checked.
      {"pandas drop of a list with a label of another kind", "pdf.drop(columns=['amont', 1])",
       missing("amont", "'amont'", "amount"), "none"},
      {"pandas drop of one name", "pdf.drop(columns='amount')", "",
       "inferred [id: Int, status: enum[\"open\", \"closed\", \"archived\"], stage: enum[\"new\", \"done\"]?]"},
      {"pandas drop of a variable", "pdf.drop(columns=names)", "", "none"},
      {"subset skips non-literals", "df.dropDuplicates(subset=['id', 1, 'nope'])", missing("nope", "'nope'"), ""},
      {"subset as one string", "df.dropna(subset='nope')", missing("nope", "'nope'"), ""},
      {"subset as a tuple", "df.fillna(0, subset=('id', 'nope'))", missing("nope", "'nope'"), ""},
      {"subset as a variable", "df.drop_duplicates(subset=cols)", "", ""},
      {"fillna checks enum values before keys", "df.fillna({'status': 'x', 'nope': 0, 1: 2})",
       not_in_vocabulary("x", "status") + missing("nope", "'nope'"),
       "inferred [id: Int, amount: Double, status: enum[\"open\", \"closed\", \"archived\"], stage: enum[\"new\", \"done\"]]"},
      {"chained projections feed later checks", "df.select('id', 'amount').withColumnRenamed('id', 'x').select('id')",
       "D0030 `'id'` Column 'id' does not exist on inferred schema [x, amount].\n", "inferred [id: ?]"},
      {"fillna of a nullable enum", "df.fillna({'stage': 'dne'})", not_in_vocabulary("dne", "stage", "done"), ""},
  };
  run_cases(cases);
}

// withColumns types values against the receiver, not against columns set earlier in the same dict,
// so col('a') is reported. An existing key keeps its position, and entries that are unpacked or
// not literal are skipped. withColumnsRenamed uses the first pair for a repeated key and ignores
// absent old names and non-literal new names.
TEST(ColumnMethodArgs, FramesOfColumnSettingMethods) {
  const Case cases[] = {
      {"withColumns types against the receiver", "df.withColumns({'a': lit(1), 'b': col('a')})",
       missing("a", "'a'"), orders_then(", a: Int, b: ?")},
      {"withColumns keeps an existing column in place", "s.withColumns({'id': x, **extra, name: y})", "",
       "inferred [id: ?, qty: Long?, amount: Double?]"},
      {"withColumns of a variable gives no frame", "df.withColumns(mapping)", "", "none"},
      {"withColumns without argument", "df.withColumns()", "", "declared Orders"},
      {"assign sets named keywords only", "pdf.assign(total=x, **extra)", "", orders_then(", total: ?")},
      {"assign checks the columns of its values", "pdf.assign(total=pdf.amout * 2)",
       missing("amout", "amout", "amount"), ""},
      {"withColumnsRenamed takes the first pair of a name", "s.withColumnsRenamed({'id': 'x', 'id': 'y'})", "",
       "inferred [x: Int, qty: Long?, amount: Double?]"},
      {"withColumnsRenamed of a missing name", "s.withColumnsRenamed({'nope': 'x', 'qty': n})", "",
       "inferred [id: Int, qty: Long?, amount: Double?]"},
      {"withColumnsRenamed of a variable gives no frame", "df.withColumnsRenamed(renames)", "", "none"},
      {"pandas rename", "pdf.rename(columns={'amount': 'total'})", "",
       "inferred [id: Int, total: Double?, status: enum[\"open\", \"closed\", \"archived\"], stage: enum[\"new\", \"done\"]?]"},
  };
  run_cases(cases);
}

// Each entry of covered_references reads name@covered-text. An old name is recorded, even an
// absent one, only when its new name is a literal, so 'id': n adds nothing. The rename reports no
// diagnostics, and drop records both the string and the col argument.
TEST(ColumnMethodArgs, RenamesRecordOldNames) {
  auto f = walk_out("s.withColumnsRenamed({'nope': 'x', 'qty': 'q', 'id': n})");
  EXPECT_EQ(testing::covered_references(*f), "nope@'nope', qty@'qty'");
  EXPECT_EQ(show_diagnostics(*f), "");

  auto drop = walk_out("df.drop('missing', col('id'))");
  EXPECT_EQ(testing::covered_references(*drop), "missing@'missing', id@'id'");
}

// unpivot yields the ids, then a String variable column, then a value column typed by the common
// type of the values, nullable if any value is. For example, id Int with qty Long? gives Long?.
// Values that are None or absent mean every non-id column, and keywords override positions.
// Bare-string ids, no ids or a variable for values give no frame.
TEST(ColumnMethodArgs, Unpivot) {
  const Case cases[] = {
      {"every non-id column is a value", "s.unpivot(['amount'], None, 'k', 'v')", "",
       "inferred [amount: Double?, k: String, v: Long?]"},
      {"values absent", "s.melt(['id'])", "", "inferred [id: Int, variable: String, value: Double?]"},
      {"keywords and a missing id",
       "s.unpivot(ids=['id', 'nope'], values=['amount'])",
       "D0030 `'nope'` Column 'nope' does not exist on schema 'Small'.\n",
       "inferred [id: Int, variable: String, value: Double?]"},
      {"keywords win over positions", "s.unpivot(['qty'], variableColumnName='k', ids=('id',), values=['qty'])", "",
       "inferred [id: Int, k: String, value: Long?]"},
      {"a missing value column has no type", "s.unpivot(['id'], ['qty', 'nope'])",
       "D0030 `'nope'` Column 'nope' does not exist on schema 'Small'.\n",
       "inferred [id: Int, variable: String, value: Long?]"},
      {"no common type", "df.unpivot(['id'], ['amount', 'status'])", "",
       "inferred [id: Int, variable: String, value: ?]"},
      {"a bare string for ids gives no frame and checks nothing", "s.unpivot('nope', ['nope2'])", "", "none"},
      {"no ids", "s.unpivot()", "", "none"},
      {"values given as a variable", "s.unpivot(['nope'], values)", "", "none"},
      {"a variable column name keeps the checks", "s.unpivot(['nope'], None, name)",
       "D0030 `'nope'` Column 'nope' does not exist on schema 'Small'.\n", "none"},
  };
  run_cases(cases);
}

// Values are checked only when the target is an existing enum column, and a plain string passed
// straight to withColumn is not. A when chain reports from the outermost link inward, so otherwise
// comes first. Bare strings inside coalesce and nvl are checked as column names, and those
// findings come before the vocabulary ones.
TEST(ColumnMethodArgs, EnumValues) {
  const Case cases[] = {
      {"withColumn with a literal outside the vocabulary", "df.withColumn('status', F.lit('archivd'))",
       not_in_vocabulary("archivd", "status", "archived"), ""},
      {"withColumn with a plain string", "df.withColumn('status', 'open')", "", ""},
      {"withColumn with another column is not checked", "df.withColumn('status', col('other'))",
       missing("other", "'other'"), ""},
      {"when chain from the outside in", "df.withColumn('status', F.when(c, 'a').when(d, 'b').otherwise('zz'))",
       not_in_vocabulary("zz", "status") + not_in_vocabulary("b", "status") + not_in_vocabulary("a", "status"), ""},
      {"when without a value", "df.withColumn('status', F.when(c).otherwise('open'))", "", ""},
      {"coalesce checks each argument", "df.withColumn('stage', F.coalesce(F.lit('x'), lit('new'), col('y')))",
       missing("y", "'y'") + not_in_vocabulary("x", "stage"), ""},
      {"nested null functions", "df.withColumn('stage', F.nvl(F.ifnull('don', x), 'new'))",
       missing("don", "'don'") + missing("new", "'new'") + not_in_vocabulary("don", "stage", "done"), ""},
      {"not an enum column", "df.withColumn('id', lit('x'))", "", ""},
      {"a new column", "df.withColumn('new', lit('x'))", "", ""},
      {"withColumns values", "df.withColumns({'status': 'bad', 'stage': 'new', 'id': 'x'})",
       not_in_vocabulary("bad", "status"), ""},
      {"assign keywords", "pdf.assign(status='opn', **extra)", not_in_vocabulary("opn", "status", "open"), ""},
  };
  run_cases(cases);
}

// Called directly, the checker walks the when and coalesce links and checks the strings in lit and
// the bare strings against the given vocabulary. The non-string lit(1) is ignored, so only 'y' is
// reported, with 'x' as its suggestion.
TEST(ColumnMethodArgs, CheckEnumValueExprAlone) {
  auto f = load(("F.when(a, 'x').when(b, F.coalesce('y', lit('ok'))).otherwise(lit(1))"));
  const std::vector<std::string> vocabulary = {"ok", "x"};
  Findings findings{f->source(), f->index, f->diagnostics};
  check_enum_value_expr("c", vocabulary, last_expr(*f), findings);
  findings.convert_ranges();
  EXPECT_EQ(show_diagnostics(*f), not_in_vocabulary("y", "c", "x"));

  // A chain of a hundred thousand links is walked without recursion.
  std::string long_chain = "F.when(a, 'bad')";
  // This builds 100,000 chained .when links on top of F.when(a, 'bad'). Every 'x' is in the
  // vocabulary, so only the innermost 'bad' is reported.
  for (int i = 0; i < 100'000; ++i) long_chain += ".when(a, 'x')";
  auto deep = load((long_chain));
  Findings deep_findings{deep->source(), deep->index, deep->diagnostics};
  check_enum_value_expr("c", vocabulary, last_expr(*deep), deep_findings);
  deep_findings.convert_ranges();
  EXPECT_EQ(show_diagnostics(*deep), not_in_vocabulary("bad", "c"));
}

// Names map case-sensitively, so Select is Unlisted, to one of four kinds: Names, Expressions,
// PerPosition codes, or Unlisted for every other name, including agg, selectExpr, fillna and the
// empty name.
TEST(ColumnMethodArgs, MethodTable) {
  using Codes = std::vector<ColumnArgCode>;
  for (const char* method : {"select", "groupBy", "groupby", "cube", "rollup", "drop", "dropDuplicates",
                             "drop_duplicates"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(method_column_arg_kind(method), ColumnArgKind{Names{}});
  }
  for (const char* method : {"where", "filter", "dropna"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(method_column_arg_kind(method), ColumnArgKind{Expressions{}});
  }
  // PerPosition gives one code per argument position: withColumn skips its new name and checks its
  // value as expressions, while withColumnRenamed checks only its old name.
  const ColumnArgKind with_column = PerPosition{Codes{ColumnArgCode::Skip, ColumnArgCode::Expressions}};
  EXPECT_EQ(method_column_arg_kind("withColumn"), with_column);
  const ColumnArgKind with_column_renamed = PerPosition{Codes{ColumnArgCode::Names, ColumnArgCode::Skip}};
  EXPECT_EQ(method_column_arg_kind("withColumnRenamed"), with_column_renamed);
  for (const char* method : {"Select", "agg", "selectExpr", "fillna", ""}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(method_column_arg_kind(method), ColumnArgKind{Unlisted{}});
  }
}

TEST(ColumnMethodArgs, PerPositionCodesRepeatTheLast) {
  // withColumnRenamed('old', 'new', 'extra'): the third argument takes the last code (not read).
  auto f = walk_out("df.withColumnRenamed('old', 'new', 'extra')");
  EXPECT_EQ(show_diagnostics(*f), missing("old", "'old'"));
}

struct ListCase {
  const char* name;
  const char* expr;
  const char* want;  // "value=covered" joined by ", "; "-" for none
};

// string_list_arg accepts only a list or tuple whose items are all string literals, and returns
// each value with its source range; 'b' 'c' yields bc covering both pieces. An empty list or tuple
// yields an empty result. A bare string, a set, a name or any non-string item yields nothing.
TEST(ColumnMethodArgs, StringListArguments) {
  const ListCase cases[] = {
      {"list", "['a', \"b\"]", "a='a', b=\"b\""},
      {"tuple", "('a', 'b' 'c')", "a='a', bc='b' 'c'"},
      {"empty list", "[]", ""},
      {"empty tuple", "()", ""},
      {"single string", "'a'", "-"},
      {"list with a number", "['a', 1]", "-"},
      {"list with a name", "['a', b]", "-"},
      {"name", "names", "-"},
      {"set", "{'a'}", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = load((c.expr));
    const auto items = string_list_arg(last_expr(*f));
    // "-" marks no result, while an empty string marks an empty list, so the two stay distinct in
    // the comparison.
    std::string got = items ? "" : "-";
    if (items) {
      for (const auto& [value, range] : *items) {
        if (!got.empty()) got += ", ";
        got += std::string(value) + "=" + f->covered(range);
      }
    }
    EXPECT_EQ(got, c.want);
  }
}

// Only the first column of a given name is typed, so the later duplicate "a" stays untyped. A name
// that is absent ("c") is appended with the type.
TEST(ColumnMethodArgs, SetColumnType) {
  std::vector<model::FrameColumn> columns = {{std::nullopt, "a"}, {std::nullopt, "b"}, {std::nullopt, "a"}};
  set_column_type(columns, "a", model::ColumnType{model::Int{}});
  set_column_type(columns, "c", model::ColumnType{model::Long{}});
  const std::vector<model::FrameColumn> want = {{model::ColumnType{model::Int{}}, "a"},
                                                {std::nullopt, "b"},
                                                {std::nullopt, "a"},
                                                {model::ColumnType{model::Long{}}, "c"}};
  EXPECT_EQ(columns, want);
}

// Unknown entries (nullopt) are ignored, Int with Long widens to Long, and nested Nullable
// collapses to one layer. The result is nullable if any input is. An empty list, an all-unknown
// list or incompatible types give nothing.
TEST(ColumnMethodArgs, CommonTypeNullable) {
  using model::ColumnType;
  const ColumnType int_type{model::Int{}};
  const ColumnType long_type{model::Long{}};
  const ColumnType nullable_long{model::Nullable{long_type}};
  const ColumnType nullable_twice{model::Nullable{nullable_long}};
  const auto show = [](std::vector<std::optional<ColumnType>> types) {
    const auto type = common_type_nullable(types);
    return type ? model::fmt_column_type(*type) : std::string("-");
  };
  EXPECT_EQ(show({int_type, nullable_long}), "Long?");
  EXPECT_EQ(show({int_type, long_type}), "Long");
  EXPECT_EQ(show({nullable_twice}), "Long?");
  EXPECT_EQ(show({std::nullopt, int_type}), "Int");
  EXPECT_EQ(show({}), "-");
  EXPECT_EQ(show({std::nullopt}), "-");
  EXPECT_EQ(show({int_type, ColumnType{model::String{}}}), "-");
}

}  // namespace
}  // namespace column_method_args_test
}  // namespace marvolt::engine
