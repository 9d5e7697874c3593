/*
 * Checks how a function's returned frame is compared with its declared return annotation, and
 * tests the types_compatible relation behind that comparison directly. The analysis tests embed
 * Python sources whose marked return expressions carry `# expect:` lines, which expect_diagnostics
 * compares with the findings. They cover nullability (D0083), column types and frame library
 * (D0080), column names (D0050), the order those findings appear in, and enum columns. The Table
 * test builds column types with small helpers and runs each declared and body pair through
 * types_compatible.
 */
#include "analyser/engine/walk/returns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/analyser/engine/engine_fixture.h"
#include "tests/analyser/engine/schema_prelude.h"

namespace marvolt::engine {
namespace returns_test {
namespace {

using testing::analyse;
using testing::expect_diagnostics;

// Each schema differs from Orders in one way: Same in column order, NullableTotal in nullability,
// TextTotal in one type, and Amounts in one name. Wide serves the ordering test.
constexpr std::string_view SCHEMAS = R"py(
class Orders(Schema):
    id: int
    total: double

class Same(Schema):
    total: double
    id: int

class NullableTotal(Schema):
    id: int
    total: Optional[double]

class TextTotal(Schema):
    id: int
    total: string

class Amounts(Schema):
    id: int
    amount: double

class Wide(Schema):
    a: int
    b: string
    c: int
    d: Optional[string]
    e: long
)py";


TEST(CheckReturnValue, ColumnsTypesAndNullability) {
  // The passing functions show three things: column order is ignored, a non-nullable body meets a
  // nullable declaration, and toDF with the same names keeps the frame acceptable. names_and_type
  // shows that the type finding comes before the name finding on a single return.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def same(x: SparkFrame[Same]) -> SparkFrame[Orders]:
    return x

def nullable(x: SparkFrame[NullableTotal]) -> SparkFrame[Orders]:
    return [|x|]  # expect: D0083 "Column 'total' is nullable in the body, but schema 'Orders' declares it non-nullable."

def declared_nullable(x: SparkFrame[Orders]) -> SparkFrame[NullableTotal]:
    return x

def text(x: SparkFrame[TextTotal]) -> SparkFrame[Orders]:
    return [|x|]  # expect: D0080 "Return type mismatch: column 'total' is declared Double in schema 'Orders', but the body produces String."

def names(x: SparkFrame[Amounts]) -> SparkFrame[Orders]:
    return [|x|]  # expect: D0050 "Return type mismatch with declared schema 'Orders'. Missing in body: [total]; extra in body: [amount]."

def names_and_type(x: SparkFrame[Amounts]) -> SparkFrame[TextTotal]:
    return x.withColumn("id", F.lit("a"))  # expect: D0080 "Return type mismatch: column 'id' is declared Int in schema 'TextTotal', but the body produces String." D0050 "Return type mismatch with declared schema 'TextTotal'. Missing in body: [total]; extra in body: [amount]."

def inferred_declaration(x: SparkFrame[Amounts]) -> SparkFrame[{"id": int, "total": double}]:
    return [|x|]  # expect: D0050 "Return type mismatch with declared [id, total]. Missing in body: [total]; extra in body: [amount]."

def untyped_columns(x: SparkFrame[Orders]) -> SparkFrame[Orders]:
    return x.toDF("id", "total")
)py"));
  expect_diagnostics(*a);
  // The nullability finding is the only strict-mode warning; type and name mismatches are errors
  // from basic mode.
  for (const auto& diagnostic : a->diagnostics) {
    SCOPED_TRACE(diagnostic.message);
    const bool strict = diagnostic.code == "D0083";
    EXPECT_EQ(diagnostic.min_mode, strict ? model::TypeCheckingMode::Strict : model::TypeCheckingMode::Basic);
    EXPECT_EQ(diagnostic.severity, strict ? model::Severity::Warning : model::Severity::Error);
  }
}

TEST(CheckReturnValue, NullabilityByNameThenOneTypeMismatchThenNames) {
  // Body is compared against Wide. d is nullable in both, so only c and e draw D0083, listed c
  // before e even though Body declares e first. c is reported twice, once for nullability and once
  // for type. All type mismatches share one D0080 joined by "additionally", and the missing column
  // a and the extra column come last in D0050.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
class Body(Schema):
    e: Optional[string]
    d: Optional[string]
    c: Optional[string]
    b: int
    extra: int

def f(x: SparkFrame[Body]) -> SparkFrame[Wide]:
    return x  # expect: D0083 "Column 'c' is nullable in the body, but schema 'Wide' declares it non-nullable." D0083 "Column 'e' is nullable in the body, but schema 'Wide' declares it non-nullable." D0080 "Return type mismatch: column 'b' is declared String in schema 'Wide', but the body produces Int; additionally, column 'c' is declared Int in schema 'Wide', but the body produces String?; additionally, column 'e' is declared Long in schema 'Wide', but the body produces String?." D0050 "Return type mismatch with declared schema 'Wide'. Missing in body: [a]; extra in body: [extra]."
)py"));
  expect_diagnostics(*a);
}

// An enum column is a string column with a vocabulary: it satisfies a declared string, in every
// form a return declares one; a plain string never satisfies a declared enum.
TEST(CheckReturnValue, AnEnumColumnWhereAStringIsDeclared) {
  const auto a = analyse(R"py(
class Tickets(Schema):
    id: int
    status: enum['open', 'closed']

class MaybeTickets(Schema):
    id: int
    status: Optional[enum['open', 'closed']]

class TextStatus(Schema):
    id: int
    status: string

class Ids(Schema):
    id: int

class StatusText(Schema):
    status: string

def selected(df: SparkFrame[Tickets]) -> SparkFrame[{'status': string}]:
    return df.select("status")

def whole(df: SparkFrame[Tickets]) -> SparkFrame[TextStatus]:
    return df

def declared_nullable(df: SparkFrame[Tickets]) -> SparkFrame[{'id': int, 'status': Optional[string]}]:
    return df

def merged(df: SparkFrame[Tickets]) -> SparkFrame[Merge[Ids, StatusText]]:
    return df

def pandas(df: PandasFrame[Tickets]) -> PandasFrame[TextStatus]:
    return df

def nullable_enum(df: SparkFrame[MaybeTickets]) -> SparkFrame[TextStatus]:
    return df  # expect: D0083 "Column 'status' is nullable in the body, but schema 'TextStatus' declares it non-nullable."

def enum_and_a_missing_column(df: SparkFrame[Tickets]) -> SparkFrame[{'status': string, 'note': string}]:
    return [|df|]  # expect: D0050 "Return type mismatch with declared [status, note]. Missing in body: [note]; extra in body: [id]."
)py");
  expect_diagnostics(*a);

  // The message quotes the vocabulary, which an expect comment cannot hold.
  const auto reverse = analyse(R"py(
class Tickets(Schema):
    status: enum['open', 'closed']

class TextStatus(Schema):
    status: string

def string_for_enum(df: SparkFrame[TextStatus]) -> SparkFrame[Tickets]:
    return df
)py");
  // The names match here, so the type finding must be the only finding.
  ASSERT_EQ(reverse->diagnostics.size(), 1u);
  EXPECT_EQ(reverse->diagnostics[0].code, "D0080");
  EXPECT_EQ(reverse->diagnostics[0].message,
            "Return type mismatch: column 'status' is declared enum[\"open\", \"closed\"] in schema 'Tickets', but "
            "the body produces String.");
}

TEST(CheckReturnValue, TheLibraryOfTheBody) {
  // A library mismatch is a D0080 even when the schema matches. The message describes the body by
  // its declared schema, by an inferred column list, or as an unresolved value, and appends any
  // column type mismatch after "additionally". A call of unknown origin and a Spark result that is
  // not a frame (count) draw nothing.
  const auto a = analyse(testing::with_prelude(SCHEMAS, R"py(
def pandas_body(p: PandasFrame[Orders]) -> SparkFrame[Orders]:
    return [|p|]  # expect: D0080 "Return type mismatch: declared as SparkFrame schema 'Orders' but the body produces PandasFrame schema 'Orders'."

def pandas_inferred(p: PandasFrame[Orders]) -> SparkFrame[Orders]:
    return [|p.rename(columns={})|]  # expect: D0080 "Return type mismatch: declared as SparkFrame schema 'Orders' but the body produces PandasFrame [id, total]."

def pandas_and_type(p: PandasFrame[TextTotal]) -> SparkFrame[Orders]:
    return [|p|]  # expect: D0080 "Return type mismatch: declared as SparkFrame schema 'Orders' but the body produces PandasFrame schema 'TextTotal'; additionally, column 'total' is declared Double in schema 'Orders', but the body produces String."

def spark_body(o: SparkFrame[Orders]) -> PandasFrame[Orders]:
    return [|o|]  # expect: D0080 "Return type mismatch: declared as PandasFrame schema 'Orders' but the body produces SparkFrame schema 'Orders'."

def unresolved(p: PandasFrame[Orders]) -> SparkFrame[Orders]:
    return [|p.to_dict()|]  # expect: D0080 "Return type mismatch: declared as SparkFrame schema 'Orders' but the body produces an unresolved PandasFrame value."

def unknown_library(o: SparkFrame[Orders]) -> SparkFrame[Orders]:
    return something()

def spark_without_frame(o: SparkFrame[Orders]) -> SparkFrame[Orders]:
    return o.count()
)py"));
  expect_diagnostics(*a);
}

// Builders for the Table test, wrapping a variant into a ColumnType.
model::ColumnType t(model::ColumnTypeVariant variant) { return model::ColumnType{std::move(variant)}; }
// Wraps the inner type through a TypeRef, so nullable(nullable(String)) nests twice.
model::ColumnType nullable(model::ColumnType inner) { return t(model::Nullable{model::TypeRef(std::move(inner))}); }
model::ColumnType enumeration(std::vector<std::string> values) { return t(model::Enum{std::move(values)}); }
// An absent element, key, value or field type stands for an unknown type and becomes an empty
// TypeRef slot.
model::ColumnType array(std::optional<model::ColumnType> element) {
  return t(model::Array{element ? std::optional<model::TypeRef>(*element) : std::nullopt});
}
model::ColumnType map(std::optional<model::ColumnType> key, std::optional<model::ColumnType> value) {
  return t(model::Map{key ? std::optional<model::TypeRef>(*key) : std::nullopt,
                      value ? std::optional<model::TypeRef>(*value) : std::nullopt});
}
// Fields keep the order given, which matters because struct fields are compared by position.
model::ColumnType structure(std::vector<std::pair<std::string, std::optional<model::ColumnType>>> fields) {
  model::Struct out;
  for (auto& [name, type] : fields) {
    out.fields.push_back({name, type ? std::optional<model::TypeRef>(*type) : std::nullopt});
  }
  return t(std::move(out));
}

// types_compatible takes the declared type first and the body type second, and the rows show it is
// not symmetric.
TEST(TypesCompatible, Table) {
  const auto Int = t(model::Int{});
  const auto Long = t(model::Long{});
  const auto Double = t(model::Double{});
  const auto String = t(model::String{});
  const auto Date = t(model::Date{});
  const auto Dec102 = t(model::Decimal{10, 2});
  const auto Dec100 = t(model::Decimal{10, 0});
  struct Case {
    const char* name;
    model::ColumnType declared;
    model::ColumnType body;
    bool want;
  };
  // The rows show these rules. Numeric kinds, decimals of any scale included, match each other
  // whatever their width. Nullability on either side is ignored. Enum vocabularies must hold the
  // same values in any order. An enum fits a declared string, but never the reverse. Unknown
  // element, key, value or field types match anything. Struct fields must agree in position and
  // count, except that a struct with no fields on either side matches any struct. These rules also
  // hold inside arrays, maps and nested structs.
  const Case cases[] = {
      {"equal", String, String, true},
      {"different simple types", String, Date, false},
      {"numeric widening", Int, Double, true},
      {"numeric narrowing", Double, t(model::Byte{}), true},
      {"float and short", t(model::Float{}), t(model::Short{}), true},
      {"decimal is numeric", Long, Dec102, true},
      {"decimals of other scale are numeric", Dec100, Dec102, true},
      {"numeric and string", Int, String, false},
      {"nullable body", Int, nullable(Int), true},
      {"nullable declaration", nullable(nullable(String)), String, true},
      {"enum same vocabulary in another order", enumeration({"a", "b"}), enumeration({"b", "a"}), true},
      {"enum fewer values", enumeration({"a", "b"}), enumeration({"a"}), false},
      {"enum more values", enumeration({"a", "b"}), enumeration({"a", "b", "c"}), false},
      {"enum empty pair", enumeration({}), enumeration({}), true},
      {"enum body for a string", String, enumeration({"a"}), true},
      {"nullable enum body for a string", String, nullable(enumeration({"a", "b"})), true},
      {"enum body for a nullable string", nullable(String), enumeration({}), true},
      {"string body for an enum", enumeration({"a"}), String, false},
      {"nullable string body for an enum", enumeration({"a"}), nullable(String), false},
      {"enum body for an int", Int, enumeration({"a"}), false},
      {"enum body for a date", Date, enumeration({"a"}), false},
      {"nullable enum", enumeration({"a"}), nullable(enumeration({"a"})), true},
      {"arrays of numbers", array(Int), array(Double), true},
      {"arrays of other elements", array(Int), array(String), false},
      {"array of unknown elements", array(Int), array(std::nullopt), true},
      {"declared array of unknown elements", array(std::nullopt), array(String), true},
      {"array elements nullable", array(String), array(nullable(String)), true},
      {"array and string", array(String), String, false},
      {"array of enums for an array of strings", array(String), array(enumeration({"a"})), true},
      {"array of strings for an array of enums", array(enumeration({"a"})), array(String), false},
      {"maps", map(String, Int), map(String, Long), true},
      {"map keys differ", map(String, Int), map(Int, Int), false},
      {"map key unknown", map(std::nullopt, Int), map(Int, Int), true},
      {"map key unknown, values differ", map(std::nullopt, Int), map(Int, String), false},
      {"map value unknown", map(String, Int), map(String, std::nullopt), true},
      {"map values differ", map(String, Int), map(String, Date), false},
      {"structs", structure({{"a", Int}, {"b", String}}), structure({{"a", Long}, {"b", String}}), true},
      {"struct fields in another order", structure({{"a", Int}, {"b", String}}),
       structure({{"b", String}, {"a", Int}}), false},
      {"struct field types differ", structure({{"a", Int}}), structure({{"a", String}}), false},
      {"struct field type unknown", structure({{"a", Int}}), structure({{"a", std::nullopt}}), true},
      {"struct field counts differ", structure({{"a", Int}}), structure({{"a", Int}, {"b", Int}}), false},
      {"struct without fields", structure({}), structure({{"a", Int}}), true},
      {"body struct without fields", structure({{"a", Int}}), structure({}), true},
      {"struct field enum for a string", structure({{"a", String}}), structure({{"a", enumeration({"x"})}}), true},
      {"struct field string for an enum", structure({{"a", enumeration({"x"})}}), structure({{"a", String}}), false},
      {"map value enum for a string", map(String, String), map(enumeration({"k"}), enumeration({"v"})), true},
      {"nested structs", structure({{"s", structure({{"x", enumeration({"p", "q"})}})}}),
       structure({{"s", nullable(structure({{"x", enumeration({"q", "p"})}}))}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(types_compatible(c.declared, c.body), c.want);
  }
}

}  // namespace
}  // namespace returns_test
}  // namespace marvolt::engine
