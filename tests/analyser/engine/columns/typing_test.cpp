/*
 * Tests column-expression typing. Each case becomes the last statement of f in a module built from
 * SCHEMAS and is loaded without walking bodies. It is then typed with infer_column_expr_type
 * against df's frame, and the result is rendered with fmt_column_type, or "-" when unknown. Later
 * tests call the argument typer and the when and lit predicates on parsed expressions, and the
 * struct and array helpers directly on hand-built ColumnType values.
 */
#include "analyser/engine/columns/typing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/analyser/engine/engine_fixture.h"

namespace marvolt::engine {
namespace typing_test {
namespace {

using testing::last_expr;

// The module parsed, its schemas built and f's context made, without walking f's body.
std::unique_ptr<testing::Analysis> load(std::string_view source) {
  return testing::analyse(source, testing::Bodies::NotWalked);
}

// The two udfs use library function names: upper declares an Int return, so it must win over the
// library upper, and when checks that a udf named when leaves when chains typed as usual.
constexpr std::string_view SCHEMAS = R"py(
class Address(Schema):
    city: string
    zip: Optional[int]

class T(Schema):
    n: int
    nn: Optional[int]
    l: long
    amount: Optional[long]
    d: double
    dec: decimal(12, 2)
    s: string
    ns: Optional[string]
    status: enum['active', 'inactive']
    e1: enum['a', 'b']
    e2: enum['a', 'c']
    e3: enum['b', 'a']
    flag: bool
    dt: date
    ts: Optional[timestamp]
    tags: Array[string]
    ntags: Optional[Array[string]]
    nested: Array[Array[int]]
    m: Map[string, int]
    address: Address
    maybe_address: Optional[Address]

@udf(returnType='int')
def upper(x):
    return 1

@udf('string')
def when(x):
    return x

)py";

// The body of `f(df, other, pdf)` ends in the expression under test, typed against df's frame.
std::string module_with(std::string_view expr) {
  // other and pdf give the frame-indexing and pandas .loc cases a bound name of each kind.
  return std::string(SCHEMAS) + "def f(df: SparkFrame[T], other: SparkFrame[Address], pdf: PandasFrame[T]):\n    " +
         std::string(expr) + "\n";
}

std::string show(const std::optional<model::ColumnType>& type) { return type ? model::fmt_column_type(*type) : "-"; }

// Loads a fresh module for each expression. "no context" separates a module where f was not found
// from an expression whose type is unknown.
std::string typed(std::string_view expr) {
  auto f = load(module_with(expr));
  if (f->functions.empty()) return "no context";
  const auto df = scope_get_value(f->ctx(), "df");
  return show(infer_column_expr_type(last_expr(*f), *df, f->ctx()));
}

struct Case {
  const char* expr;
  const char* want;  // display form, "-" for unknown
};

void run_cases(std::span<const Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(typed(c.expr), c.want);
  }
}

// Only a bare col with a string literal resolves, and a dotted path reads a nested field. alias,
// over and name pass the receiver's type through: col('a') is unknown only because T has no column
// a. loc needs a pandas-bound name with a full slice and exactly one column label.
TEST(Typing, ColumnReferences) {
  const Case cases[] = {
      {"col('amount')", "Long?"},
      {"col('address.city')", "String"},
      {"col('missing')", "-"},
      {"F.col('amount')", "-"},
      {"col(name)", "-"},
      {"col()", "-"},
      {"other['amount']", "Long?"},  // looked up on the frame under evaluation
      {"unbound['amount']", "-"},
      {"df[name]", "-"},
      {"pdf.loc[:, 'amount']", "Long?"},
      {"pdf.loc[1:, 'amount']", "-"},
      {"pdf.loc[:, 'amount', 'n']", "-"},
      {"df.loc[:, 'amount']", "-"},  // only a pandas-bound name has loc
      {"df.amount", "-"},
      {"col('a').alias('b')", "-"},
      {"col('n').alias('b').over(w).name('c')", "Int"},
  };
  run_cases(cases);
}

// Only plain literals and lit over them are typed. -5 is a unary operation and stays unknown, as
// do complex, bytes, f-strings, None and lit of a column.
TEST(Typing, LiteralsAndLit) {
  const Case cases[] = {
      {"'x'", "String"},        {"5", "Int"},           {"1.5", "Double"},       {"True", "Bool"},
      {"2j", "-"},              {"None", "-"},          {"b'x'", "-"},           {"f'x'", "-"},
      {"-5", "-"},              {"lit(5)", "Int"},      {"lit(1.5)", "Double"},  {"F.lit('a')", "String"},
      {"lit(False)", "Bool"},   {"lit(None)", "-"},     {"lit(2j)", "-"},        {"lit()", "-"},
      {"lit(col('n'))", "-"},   {"[1]", "-"},           {"x", "-"},
  };
  run_cases(cases);
}

// Operators and conditional expressions yield no type, so their results are unknown.
TEST(Typing, OperatorsHaveNoType) {
  const Case cases[] = {
      {"col('n') + 1", "-"}, {"col('n') == 1", "-"}, {"~col('flag')", "-"},
      {"col('n') if c else col('n')", "-"}, {"col('flag') & col('flag')", "-"}, {"f()(1)", "-"},
  };
  run_cases(cases);
}

// The target names the type and the source decides nullability. lit(None) and the Optional amount
// make the result nullable, while an unknown source gives a non-null Date. Chained casts keep that
// nullability, and a missing or unknown target gives unknown.
TEST(Typing, Casts) {
  const Case cases[] = {
      {"lit(None).cast('int')", "Int?"},
      {"F.lit(None).cast(T.LongType())", "Long?"},
      {"col('amount').cast('string')", "String?"},
      {"col('n').cast('string')", "String"},
      {"col('missing').cast('date')", "Date"},
      {"col('n').cast()", "-"},
      {"col('n').cast('no such type')", "-"},
      {"col('n').cast(target)", "-"},
      {"col('n').cast('decimal(10, 2)')", "Decimal(10, 2)"},
      {"col('amount').cast('int').cast('long')", "Long?"},
  };
  run_cases(cases);
}

// Predicate methods give Bool whatever the receiver. getItem gives an array's element or a map's
// value, looking through the Optional of ntags, and unknown otherwise. Names are matched
// case-sensitively, so F.Upper is unknown, and F.concat is not in the table.
TEST(Typing, MethodTable) {
  const Case cases[] = {
      {"col('s').isin('a')", "Bool"},
      {"col('missing').like('a%')", "Bool"},
      {"x.isNotNull()", "Bool"},
      {"col('n').between(1, 2)", "Bool"},
      {"col('s').endswith('x')", "Bool"},
      {"col('tags').getItem(0)", "String"},
      {"col('ntags').getItem(0)", "String"},
      {"col('m').getItem('k')", "Int"},
      {"col('n').getItem(0)", "-"},
      {"col('missing').getItem(0)", "-"},
      {"col('s').lower()", "String"},      // the method name goes to the function path
      {"F.sum('n')", "Long"},
      {"F.concat('s', 's')", "-"},
      {"F.Upper('s')", "-"},
  };
  run_cases(cases);
}

// getField keeps the field's own nullability, so zip is Int? through an Optional struct. withField
// and dropFields keep the receiver's Optional wrapper. A non-struct receiver is returned
// unchanged, an unknown receiver stays unknown, and withField with no value adds an untyped field.
TEST(Typing, StructFields) {
  const Case cases[] = {
      {"col('address').getField('city')", "String"},
      {"col('maybe_address').getField('zip')", "Int?"},
      {"col('maybe_address').getField('nope')", "-"},
      {"col('address').getField(name)", "-"},
      {"col('missing').getField('city')", "-"},
      {"col('maybe_address').withField('z', lit(1))", "struct<city: String, zip: Int?, z: Int>?"},
      {"col('address').withField('city', lit(1))", "struct<city: Int, zip: Int?>"},
      {"col('address').withField('city')", "struct<city: ?, zip: Int?>"},
      {"col('address').withField(name, lit(1))", "-"},
      {"col('n').withField('z', lit(1))", "Int"},
      {"col('maybe_address').dropFields('city', x, 'nope')", "struct<zip: Int?>?"},
      {"col('address').dropFields()", "struct<city: String, zip: Int?>"},
      {"col('s').dropFields('a')", "String"},
      {"col('missing').dropFields('a')", "-"},
  };
  run_cases(cases);
}

// Without otherwise the result is nullable, and numeric branches widen, so Int with 2.5 gives
// Double. An enum meeting a string becomes String, and equal-set enums take the otherwise branch's
// order. A string against an Int, or differing vocabularies, give unknown, and an empty or unknown
// otherwise is ignored. A second otherwise gives unknown.
TEST(Typing, WhenChains) {
  const Case cases[] = {
      {"F.when(c, 1)", "Int?"},
      {"F.when(c, 1).otherwise(2)", "Int"},
      {"F.when(c, 1).when(d, 2.5).otherwise(0)", "Double"},
      {"F.when(c, 'a').otherwise(1)", "-"},
      {"F.when(c, col('nn')).otherwise(0)", "Int?"},
      {"F.when(c, 'x').otherwise(col('status'))", "String"},
      {"F.when(c, col('e1')).otherwise(col('e3'))", "enum[\"b\", \"a\"]"},  // the otherwise type comes first
      {"F.when(c, col('e1')).otherwise(col('e2'))", "-"},
      {"F.when(c)", "-"},
      {"F.when(c, 1).otherwise()", "Int"},
      {"F.when(c, 1).otherwise(x)", "Int"},
      {"col('n').otherwise(1)", "-"},
      {"F.when(c, 1).otherwise(2).otherwise(3)", "-"},
      {"when(c, 1).when(d, 2)", "Int?"},  // a udf named when does not change when
  };
  run_cases(cases);
}

// The first known argument decides the type and is never widened, so coalesce('e1', 'n') stays the
// enum. Equal-set enums keep the first order, and differing ones give unknown. Each typed result
// here is non-nullable, even when the only known argument is the Optional ns.
TEST(Typing, Coalesce) {
  const Case cases[] = {
      {"F.coalesce(col('nn'), lit(0))", "Int"},
      {"F.coalesce('n', 'l')", "Int"},  // never widened
      {"F.coalesce('status', lit('x'))", "String"},
      {"F.nvl('e1', 'e3')", "enum[\"a\", \"b\"]"},
      {"ifnull('e1', 'e2')", "-"},
      {"F.coalesce('e1', 'n')", "enum[\"a\", \"b\"]"},
      {"F.coalesce('missing', x, 'ns')", "String"},
      {"F.coalesce()", "-"},
  };
  run_cases(cases);
}

// Field names come from a column string or an alias, otherwise "col" plus the 1-based position, so
// the third argument is col3. named_struct needs literal names in pairs, so an odd count or a
// non-literal name gives unknown.
TEST(Typing, StructBuilders) {
  const Case cases[] = {
      {"F.struct('n', col('s').alias('ss'), F.lit(1))", "struct<n: Int, ss: String, col3: Int>"},
      {"F.struct()", "struct<>"},
      {"struct(df.n, x)", "struct<n: ?, col2: ?>"},
      {"F.named_struct('x', col('n'), 'y', 's')", "struct<x: Int, y: String>"},
      {"F.named_struct('x', col('n'), 'y')", "-"},
      {"F.named_struct(name, col('n'))", "-"},
      {"F.named_struct()", "struct<>"},
  };
  run_cases(cases);
}

// transform takes its element type from the lambda body, and an unknown body leaves a bare
// "array". filter keeps the element type only for a non-Optional array, so ntags gives "array".
// aggregate types from the finish lambda when there is one, otherwise from the merge lambda, and
// is unknown without either.
TEST(Typing, HigherOrderFunctions) {
  const Case cases[] = {
      {"F.transform('tags', lambda x: F.upper(x))", "array<Int>"},  // the module's udf upper
      {"F.transform('tags', lambda x: F.lower(x))", "array<String>"},
      {"F.transform('tags', lambda x: x + 1)", "array"},
      {"F.transform('tags', f)", "array"},
      {"F.filter('tags', lambda x: x != '')", "array<String>"},
      {"F.filter('ntags', lambda x: x != '')", "array"},
      {"F.filter()", "array"},
      {"F.exists('tags', lambda x: x)", "Bool"},
      {"F.forall('tags', lambda x: x)", "Bool"},
      {"F.aggregate('xs', lit(0), lambda a, x: a, lambda a: F.lit('t'))", "String"},
      {"F.aggregate('xs', lit(0), lambda a, x: lit(1.5), lambda a: a)", "Double"},
      {"F.aggregate('xs', lit(0), lambda a, x: a)", "-"},
      {"F.aggregate('xs', lit(0))", "-"},
  };
  run_cases(cases);
}

TEST(Typing, UdfsComeBeforeTheFunctionTable) {
  const Case cases[] = {
      {"upper(col('s'))", "Int"},
      {"F.upper(col('s'))", "Int"},
      {"F.lower(col('s'))", "String"},
  };
  run_cases(cases);
}

// df comes from the first load and is reused with each later module's context. A string argument
// is looked up as a column name, while other arguments are typed as expressions.
TEST(Typing, ArgumentTypes) {
  auto f = load(module_with("x"));
  ASSERT_FALSE(f->functions.empty());
  const auto df = scope_get_value(f->ctx(), "df");
  const auto arg = [&](std::string_view text) {
    auto g = load(module_with(text));
    return show(infer_column_arg_type(last_expr(*g), *df, g->ctx()));
  };
  EXPECT_EQ(arg("'amount'"), "Long?");
  EXPECT_EQ(arg("'missing'"), "-");
  EXPECT_EQ(arg("col('n')"), "Int");
  EXPECT_EQ(arg("1"), "Int");
}

// is_when_chain holds for any call named when, as a function or as a method. is_lit_none needs lit
// or F.lit with None as the first positional argument; extra arguments are allowed, but a keyword
// None is not.
TEST(Typing, Predicates) {
  const struct {
    const char* expr;
    bool when_chain;
    bool lit_none;
  } cases[] = {
      {"when(c, 1)", true, false},      {"F.when(c, 1)", true, false},   {"x.when(c)", true, false},
      {"F.when", false, false},         {"F.otherwise(1)", false, false}, {"lit(None)", false, true},
      {"F.lit(None, 1)", false, true},  {"lit()", false, false},         {"lit(x=None)", false, false},
      {"lit(0)", false, false},         {"F.col(None)", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    auto f = load(module_with(c.expr));
    EXPECT_EQ(is_when_chain(last_expr(*f)), c.when_chain);
    EXPECT_EQ(is_lit_none(last_expr(*f)), c.lit_none);
  }
}

// Builders for hand-made types used by TypeHelpers.
model::ColumnType int_type() { return model::ColumnType{model::Int{}}; }
model::ColumnType nullable(model::ColumnType inner) { return model::ColumnType{model::Nullable{std::move(inner)}}; }
model::ColumnType struct_of(std::vector<model::StructField> fields) {
  return model::ColumnType{model::Struct{std::move(fields)}};
}

// xy holds two fields named x and an untyped y, and doubly wraps it in two Nullable layers.
// struct_field_type looks through every Nullable layer and returns the first field of a name.
// with_struct_field replaces that first match, or appends when there is none, keeping the
// wrappers. drop_struct_fields removes every field with a listed name, including both x fields.
// Non-struct types come back unchanged.
TEST(Typing, TypeHelpers) {
  const auto xy = struct_of({{"x", int_type()}, {"y", std::nullopt}, {"x", model::ColumnType{model::String{}}}});
  const auto doubly = nullable(nullable(xy));
  EXPECT_EQ(show(struct_field_type(doubly, "x")), "Int");  // the first field of that name, not Nullable
  EXPECT_EQ(show(struct_field_type(xy, "y")), "-");
  EXPECT_EQ(show(struct_field_type(int_type(), "x")), "-");

  EXPECT_EQ(model::fmt_column_type(with_struct_field(doubly, "x", model::ColumnType{model::Bool{}})),
            "struct<x: Bool, y: ?, x: String>??");
  EXPECT_EQ(model::fmt_column_type(with_struct_field(xy, "z", std::nullopt)), "struct<x: Int, y: ?, x: String, z: ?>");
  EXPECT_EQ(model::fmt_column_type(with_struct_field(nullable(int_type()), "z", int_type())), "Int?");

  const std::vector<std::string_view> drop = {"x", "nope"};
  EXPECT_EQ(model::fmt_column_type(drop_struct_fields(doubly, drop)), "struct<y: ?>??");
  EXPECT_EQ(model::fmt_column_type(drop_struct_fields(xy, {})), model::fmt_column_type(xy));
  EXPECT_EQ(model::fmt_column_type(drop_struct_fields(int_type(), drop)), "Int");

  // element_type_of looks through Nullable and keeps the element's own nullability. It gives a
  // map's value type, and unknown for an array or map with no element type, or for a struct.
  const auto array = model::ColumnType{model::Array{model::TypeRef(nullable(int_type()))}};
  EXPECT_EQ(show(element_type_of(nullable(array))), "Int?");
  EXPECT_EQ(show(element_type_of(model::ColumnType{model::Array{}})), "-");
  EXPECT_EQ(show(element_type_of(model::ColumnType{model::Map{std::nullopt, model::TypeRef(int_type())}})), "Int");
  EXPECT_EQ(show(element_type_of(model::ColumnType{model::Map{}})), "-");
  EXPECT_EQ(show(element_type_of(xy)), "-");
}

// Chains far longer than any written code: the answer is the plain reading's where the typing
// can follow the chain without recursing, and unknown past the depth bound otherwise.
TEST(Typing, LongChainsStayBounded) {
  const auto repeat = [](std::string first, std::string_view step, size_t count) {
    for (size_t i = 0; i < count; ++i) first += step;
    return first;
  };
  // 100,000 casts nest past the depth bound, so the result is unknown, while 100 casts keep Long?.
  // The 100,000 aliases still give Bool, because isNull does not need the receiver's type. A
  // 10,000-branch when chain is typed in full: lit(2.5) widens it to Double, and without otherwise
  // the nn branches make it Int?.
  EXPECT_EQ(typed(repeat("col('n')", ".cast('int')", 100'000)), "-");
  EXPECT_EQ(typed(repeat("col('nn')", ".cast('long')", 100)), "Long?");
  EXPECT_EQ(typed(repeat("col('tags')", ".alias('a')", 100'000) + ".isNull()"), "Bool");
  EXPECT_EQ(typed(repeat("F.when(c, lit(0))", ".when(c, lit(1))", 10'000) + ".otherwise(lit(2.5))"), "Double");
  EXPECT_EQ(typed(repeat("F.when(c, lit(0))", ".when(c, col('nn'))", 10'000)), "Int?");
}

}  // namespace
}  // namespace typing_test
}  // namespace marvolt::engine
