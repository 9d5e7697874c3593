/*
 * Checks `collect_module_symbols`, which walks the top-level statements of a Python module parsed
 * by the fixture and records UDF return types, function signatures, annotated module variables,
 * classes with their methods, and class attributes. The lookup helpers then read from the
 * resulting `ModuleSymbols`. `spark_type_from_expr` and `build_function_symbol` are also run
 * directly on single nodes. The maps are rendered as strings, so the expectations also pin their
 * iteration order.
 */
#include "analyser/model/symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/python/ast_readers.h"
#include "tests/analyser/model/model_fixture.h"

namespace marvolt::model {
namespace symbols_test {
namespace {

using fixture::load;
using fixture::show;

// Joins entries in map order. The expected text puts f12 before f2, so names are sorted byte by
// byte, not numerically.
std::string show_udfs(const ModuleSymbols& symbols) {
  std::string out;
  for (const auto& [name, type] : symbols.udf_return_types) {
    if (!out.empty()) out += ", ";
    out += name + ": " + fmt_column_type(type);
  }
  return out;
}

// Decorator rules shown by the result. Bare @udf, @udf() and a positional type that fails to read
// all give String (f3, f4, f5). A keyword returnType that fails to read is skipped and the next
// decorator is used (f6), or nothing is recorded (f7). Blanks around a type are trimmed and other
// decorators are passed over (f9). Class-call arguments are ignored, so ArrayType(StringType()) is
// a bare array (f8). @other and @udf.register record nothing.
TEST(ModuleSymbols, UdfReturnTypes) {
  auto f = load(R"py(
@udf(returnType='int')
def f1(x): ...
@pandas_udf('double')
def f2(x): ...
@udf
def f3(x): ...
@udf()
def f4(x): ...
@udf('no such type')
def f5(x): ...
@udf(returnType='no such type')
@F.udf(T.LongType())
def f6(x): ...
@udf(returnType='no such type')
def f7(x): ...
@functions.pandas_udf(returnType=T.ArrayType(T.StringType()))
def f8(x): ...
@staticmethod
@F.udf('  array<int>  ')
def f9(x): ...
@other
def f10(x): ...
@udf.register('int')
def f11(x): ...
@F.pandas_udf
async def f12(x): ...
to_upper = F.udf(lambda s: s.upper(), T.StringType())
plus_one = udf(add_one, 'long')
plus_two = udf(add_one)
a = b = udf(g, 'int')
(c, d) = udf(g, 'int')
bad = udf(g, returnType='nope')
kw = udf(g, 'int', returnType='date')
notudf = other(g, 'int')
if TYPE_CHECKING:
    inner = udf(g, 'int')
)py");
  // Assignment rules: every plain name in a chained target gets the type (a, b), but a tuple
  // target gets none. A failing keyword type records nothing (bad). When both forms are present
  // the keyword wins (kw is Date). A call not named udf is ignored, as is anything nested under an
  // if (inner).
  const ModuleSymbols symbols = collect_module_symbols(f->module);
  EXPECT_EQ(show_udfs(symbols),
            "a: Int, b: Int, f1: Int, f12: String, f2: Double, f3: String, f4: String, f5: String, f6: Long, "
            "f8: array, f9: array<Int>, kw: Date, plus_one: Long, plus_two: String, to_upper: String");
  // Names absent from the map come back as `nullopt`, shown as "unknown", whether the decorator
  // was refused (f7) or the binding was nested (inner).
  EXPECT_EQ(show(lookup_udf_return_type(symbols, "f1")), "Int");
  EXPECT_EQ(show(lookup_udf_return_type(symbols, "f7")), "unknown");
  EXPECT_EQ(show(lookup_udf_return_type(symbols, "inner")), "unknown");
}

// A string literal must hold exactly one type, with blanks around it allowed. Adjacent literals
// are joined first ('in' 't'), while f-strings and bytes are refused. A call maps the last
// attribute name as a type class and ignores its arguments, so DecimalType(10, 2) gives (10, 0).
// An uncalled class name gives nothing.
TEST(ModuleSymbols, SparkTypeFromExpr) {
  struct Case {
    const char* expr;
    const char* want;
  };
  const Case cases[] = {
      {"'  array<int>  '", "array<Int>"},
      {"'int extra'", "unknown"},
      {"'int'", "Int"},
      {"'in' 't'", "Int"},
      {"'decimal(10, 2)'", "Decimal(10, 2)"},
      {"'map<string, array<bigint>>'", "map<String, array<Long>>"},
      {"''", "unknown"},
      {"T.LongType()", "Long"},
      {"a.b.StringType()", "String"},
      {"DecimalType(10, 2)", "Decimal(10, 0)"},
      {"T.NoSuchType()", "unknown"},
      {"StringType", "unknown"},
      {"x", "unknown"},
      {"3", "unknown"},
      {"f'int'", "unknown"},
      {"b'int'", "unknown"},
      {"(lambda: 1)()", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    // Each expression is wrapped as "x = ..." so the module's last statement is an Assign whose
    // value is the node under test.
    auto f = load(std::string("x = ") + c.expr + "\n");
    const auto* assign = f->module.body.back()->as<python::Assign>();
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(show(spark_type_from_expr(*assign->value)), c.want);
  }
}

std::string show_params(const FunctionSymbol& symbol) {
  // The table is indexed by the numeric value of `param.kind`, and the expectation for kinds pins
  // this order of the enumerators.
  static constexpr const char* kinds[] = {"positional-only", "positional-or-keyword", "keyword-only", "var-positional",
                                          "var-keyword"};
  std::string out;
  for (const ParamSymbol& param : symbol.params) {
    if (!out.empty()) out += ", ";
    out += std::string(param.name) + " " + kinds[static_cast<int>(param.kind)] + (param.annotation ? " annotated" : "");
  }
  return out;
}

// The "/" and "*" markers create no parameters. Only plain type variables are kept as type
// parameters (T and U, not *Ts or **P). A redefined name keeps its last def, and async defs count
// but defs under an if do not. The range starts at the first decorator, and `def_stmt` points at
// the statement node itself.
TEST(ModuleSymbols, FunctionsAndParameters) {
  auto f = load(R"py(
def kinds(a, /, b, *args, c, **kw): ...
def annotated(a: int, *, b: SparkFrame[A] = None) -> int: ...
def generic[T, *Ts, **P, U: int = str](x: T): ...
def twice(a): ...
def twice(a, b): ...
async def later(x): ...
if TYPE_CHECKING:
    def hidden(x): ...
@decorated
def deco(): ...
)py");
  const ModuleSymbols symbols = collect_module_symbols(f->module);
  EXPECT_EQ(show_params(*find_function_symbol(symbols, "kinds")),
            "a positional-only, b positional-or-keyword, args var-positional, c keyword-only, kw var-keyword");
  const FunctionSymbol& annotated = *find_function_symbol(symbols, "annotated");
  EXPECT_EQ(show_params(annotated), "a positional-or-keyword annotated, b keyword-only annotated");
  ASSERT_NE(annotated.returns, nullptr);
  EXPECT_EQ(python::range_text(f->module.text, annotated.returns->range), "int");
  EXPECT_EQ(annotated.name, "annotated");
  EXPECT_EQ(find_function_symbol(symbols, "generic")->type_params, (std::vector<std::string_view>{"T", "U"}));
  EXPECT_EQ(find_function_symbol(symbols, "twice")->params.size(), 2u);
  EXPECT_NE(find_function_symbol(symbols, "later"), nullptr);
  EXPECT_EQ(find_function_symbol(symbols, "hidden"), nullptr);
  EXPECT_EQ(find_function_symbol(symbols, "nope"), nullptr);
  const FunctionSymbol& deco = *find_function_symbol(symbols, "deco");
  EXPECT_EQ(f->module.text.substr(deco.range.start, 10), "@decorated");
  EXPECT_EQ(deco.def_stmt, fixture::find_stmt(*f, "deco"));
  EXPECT_EQ(deco.returns, nullptr);
  // Building a symbol straight from the statement equals the collected one, so collection adds
  // nothing beyond `build_function_symbol`.
  EXPECT_EQ(build_function_symbol(*fixture::find_stmt(*f, "kinds")), *find_function_symbol(symbols, "kinds"));
}

// A module variable is kept only when the target is a plain name and the annotation is a plain
// name subscripted by one plain name. `merged`, `bare`, `self.z`, `w` and `v` are dropped. The
// head need not be SparkFrame. Class attributes follow the same rule but only in the class body
// itself, so `other: int` and `hidden` under an if are left out. The two Twice classes count once,
// with their attributes merged.
TEST(ModuleSymbols, VariablesClassesAndAttributes) {
  auto f = load(R"py(
orders: SparkFrame[Orders] = load()
merged: SparkFrame[Merge[A, B]]
bare: SparkFrame
maybe: Optional[Orders]
self.z: A[B]
w: m.A[B]
v: A[b.c]
names: List[Foo]

class C[T, **P](Base):
    def m(self): ...
    async def n(self): ...
    def m(self, x): ...
    attr: SparkFrame[Orders]
    other: int
    if True:
        hidden: SparkFrame[Orders]

class C2:
    attr: PandasFrame[Items] = None

class Twice:
    a: X[Y]

class Twice:
    b: X[Y]
)py");
  const ModuleSymbols symbols = collect_module_symbols(f->module);
  std::vector<std::string> variables;
  for (const auto& [name, variable] : symbols.module_variables) {
    variables.push_back(name + " " + std::string(variable.head) + "[" + std::string(variable.argument) + "]");
  }
  EXPECT_EQ(variables, (std::vector<std::string>{"maybe Optional[Orders]", "names List[Foo]",
                                                 "orders SparkFrame[Orders]"}));
  const AnnotatedVariable& orders = symbols.module_variables.at("orders");
  // The range covers the whole statement, value included, not only the annotation.
  EXPECT_EQ(f->module.text.substr(orders.range.start, orders.range.end - orders.range.start),
            "orders: SparkFrame[Orders] = load()");

  ASSERT_EQ(symbols.classes.size(), 3u);
  const ClassSymbol& c = symbols.classes.at("C");
  EXPECT_EQ(c.name, "C");
  // As with functions, `**P` is dropped and only T remains.
  EXPECT_EQ(c.type_params, (std::vector<std::string_view>{"T"}));
  ASSERT_EQ(c.methods.size(), 2u);
  // The second def of m replaces the first, so m has two parameters and C still has two methods.
  EXPECT_EQ(c.methods.at("m").params.size(), 2u);
  EXPECT_NE(c.methods.find("n"), c.methods.end());

  std::vector<std::string> attributes;
  for (const auto& [key, variable] : symbols.class_attributes) {
    attributes.push_back(key.first + "." + key.second + " " + std::string(variable.head) + "[" +
                         std::string(variable.argument) + "]");
  }
  EXPECT_EQ(attributes, (std::vector<std::string>{"C.attr SparkFrame[Orders]", "C2.attr PandasFrame[Items]",
                                                  "Twice.a X[Y]", "Twice.b X[Y]"}));
  ASSERT_NE(find_class_attribute(symbols, "C2", "attr"), nullptr);
  EXPECT_EQ(find_class_attribute(symbols, "C2", "attr")->argument, "Items");
  EXPECT_EQ(find_class_attribute(symbols, "C", "other"), nullptr);
  EXPECT_EQ(find_class_attribute(symbols, "Nope", "attr"), nullptr);
}

// An empty module must produce a value equal to a default-built `ModuleSymbols`, compared member
// by member through ==.
TEST(ModuleSymbols, EmptyModule) {
  auto f = load("");
  EXPECT_EQ(collect_module_symbols(f->module), ModuleSymbols{});
}

}  // namespace
}  // namespace symbols_test
}  // namespace marvolt::model
