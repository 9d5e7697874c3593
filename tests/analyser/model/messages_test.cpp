/*
 * Checks the exact text of every diagnostic message builder against a literal, byte for byte. Each
 * row pairs a label with a built string and the expected one; all builders run when the table is
 * initialized, and one loop then compares each pair under a trace naming the row. Expected texts
 * with escaped bytes hold those bytes as written, so any change to wording, punctuation, quoting
 * or list order fails here.
 */
#include "analyser/model/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::model {
namespace messages_test {
namespace {

// One row of the table: `got` owns the builder's output, while `want` views a string literal,
// which lives for the whole program.
struct Case {
  // Label shown by SCOPED_TRACE when the row fails.
  const char* name;
  // Built while the array is initialized, before any comparison runs, so a builder that throws
  // fails the whole test rather than one row.
  std::string got;
  std::string_view want;
};

// Rules visible in the rows: a suggestion adds a Did-you-mean sentence after the message; the
// missing lists of schemas_differ and transform_input_mismatch come out sorted, {"b", "a"} giving
// [a, b], while an empty list still prints []; return_type_mismatch joins its parts with ';
// additionally, '; and the hint of dialect_only_method is appended as given, an empty hint adding
// nothing.
TEST(Messages, EveryTextByteForByte) {
  // `none` and `close` are shared by the rows that take an optional suggestion, so each such
  // builder is checked both with and without one.
  const std::optional<std::string> none;
  // Rows that should end with a Did-you-mean sentence use this as the suggested name.
  const std::optional<std::string> close = "amount";
  // Several builders take a ready description as text, such as two schemas joined by 'or' for a
  // join, and place it unchanged; return_library_part falls back to an unresolved-value phrase
  // when there is no body frame, and argument_schema_mismatch prints its missing and extra lists
  // as given.
  const Case cases[] = {
      {"unknown column", unknown_column("amt", "schema 'Orders'", none),
       "Column 'amt' does not exist on schema 'Orders'."},
      {"unknown column with suggestion", unknown_column("amt", "schema 'Orders'", close),
       "Column 'amt' does not exist on schema 'Orders'. Did you mean 'amount'?"},
      {"unknown struct field", unknown_column("zip", "the nested struct", none),
       "Column 'zip' does not exist on the nested struct."},
      {"unknown column on either join side", unknown_column("x", "schema 'A' or schema 'B'", none),
       "Column 'x' does not exist on schema 'A' or schema 'B'."},
      {"unknown alias column", unknown_alias_column("amt", "o", "schema 'Orders'", close),
       "Column 'amt' does not exist on alias 'o' (schema 'Orders'). Did you mean 'amount'?"},
      {"alias not in scope", alias_not_in_scope("o"),
       "Alias 'o' is not in scope on this join. No `.alias(...)` bindings have been registered."},
      {"schemas differ", schemas_differ("union", "schema 'A'", "schema 'B'", {"b", "a"}, {}),
       "union between schema 'A' and schema 'B': schemas differ. Missing in schema 'B': [a, b]; missing in "
       "schema 'A': []."},
      {"missing left join key", missing_join_key("id", JoinSide::Left, "schema 'A'"),
       "Join key 'id' does not exist on the left side (schema 'A')."},
      {"missing right join key", missing_join_key("id", JoinSide::Right, "schema 'B'"),
       "Join key 'id' does not exist on the right side (schema 'B')."},
      {"unknown nested field", unknown_nested_field("zp", none), "Field 'zp' does not exist on the nested struct."},
      {"unknown nested field with suggestion", unknown_nested_field("zp", std::string("zip")),
       "Field 'zp' does not exist on the nested struct. Did you mean 'zip'?"},
      {"enum mismatch", not_in_enum_vocabulary("opn", "status", std::string("open")),
       "'opn' is not in the enum vocabulary for 'status'. Did you mean 'open'?"},
      {"enum mismatch without suggestion", not_in_enum_vocabulary("x", "status", none),
       "'x' is not in the enum vocabulary for 'status'."},
      {"deprecated alias", deprecated_frame_alias("DataFrame[Orders]", "SparkFrame[Orders]"),
       "'DataFrame[Orders]' is a deprecated alias for 'SparkFrame[Orders]', slated for removal in a future marvolt "
       "v2.0. Rewrite as 'SparkFrame[Orders]', or run `marvolt check --deprecation-report` to inventory remaining "
       "sites."},
      {"unknown schema", unknown_schema_reference("Ordrs", "SparkFrame[Ordrs]"),
       "Unknown schema 'Ordrs' referenced in SparkFrame[Ordrs]. Declare it as a class extending Schema."},
      {"unknown cast schema", unknown_cast_schema("Ordrs", "SparkFrame"),
       "Unknown schema 'Ordrs' in .cast(SparkFrame[\xE2\x80\xA6]). Declare it as a class extending Schema."},
      {"argument schema mismatch",
       argument_schema_mismatch("df", "SparkFrame[Orders]", "inferred schema [id, total]", {"amount"}, {"total"}),
       "Argument schema mismatch for parameter 'df': expected SparkFrame[Orders], got inferred schema [id, total]. "
       "Missing: [amount]; extra: [total]."},
      {"transform input mismatch", transform_input_mismatch("clean", "Orders", "schema 'Raw'", {"b", "a"}, {}),
       "transform('clean') expects a DataFrame matching schema 'Orders', but the receiver (schema 'Raw') does not. "
       "Missing: [a, b]; extra: []."},
      {"return library part", return_library_part("SparkFrame", "schema 'Orders'", "PandasFrame", "[id, total]"),
       "declared as SparkFrame schema 'Orders' but the body produces PandasFrame [id, total]"},
      {"return library part without a body frame",
       return_library_part("SparkFrame", "schema 'Orders'", "PandasFrame", none),
       "declared as SparkFrame schema 'Orders' but the body produces an unresolved PandasFrame value"},
      {"return column type part", return_column_type_part("total", "Double", "schema 'Orders'", "String"),
       "column 'total' is declared Double in schema 'Orders', but the body produces String"},
      {"return type mismatch of one part", return_type_mismatch(std::vector<std::string>{"x"}),
       "Return type mismatch: x."},
      {"return type mismatch of two parts", return_type_mismatch(std::vector<std::string>{"x", "y"}),
       "Return type mismatch: x; additionally, y."},
      {"nullable in body", nullable_in_body("total", "schema 'Orders'"),
       "Column 'total' is nullable in the body, but schema 'Orders' declares it non-nullable."},
      {"return columns mismatch", return_columns_mismatch("[id, total]", {"total"}, {"amount"}),
       "Return type mismatch with declared [id, total]. Missing in body: [total]; extra in body: [amount]."},
      {"schema not a bare name", schema_not_bare_name("SparkFrame", "SparkFrame[a.B]"),
       "SparkFrame schema must be a bare name; got 'SparkFrame[a.B]'. Subscripted/complex schema expressions are "
       "not supported."},
      {"dialect attribute", dialect_only_attribute("loc", "pandas", "SparkFrame"),
       "'loc' is a pandas-only DataFrame attribute but the receiver is a SparkFrame."},
      {"dialect method", dialect_only_method("show", "Spark", "PandasFrame", ""),
       "'show' is a Spark-only DataFrame method but the receiver is a PandasFrame."},
      {"dialect method with hint",
       dialect_only_method("withColumn", "Spark", "PandasFrame", " Use '.assign(...)' instead."),
       "'withColumn' is a Spark-only DataFrame method but the receiver is a PandasFrame. Use '.assign(...)' instead."},
      {"non-numeric arithmetic", non_numeric_arithmetic("String"),
       "Arithmetic operator applied to a non-numeric (String) column. Spark coerces or errors here; cast it "
       "explicitly if intended."},
      {"cross-type comparison", cross_type_comparison("Int", "String"),
       "Comparison between unrelated types Int and String. Spark coerces them; cast explicitly if intended."},
      {"invalid cast target", invalid_cast_target("strng"),
       "Cast target 'strng' is not a recognized Spark type. Expected one of: int, long, double, byte, short, "
       "decimal, decimal(p, s), string, binary, bool, date, timestamp, enum, Array, Map, Struct."},
      {"branch vocabulary conflict", branch_vocabulary_conflict(),
       "Branch-form expression reconciles enum-typed branches with non-set-equal vocabularies. Reconcile by "
       "widening one side's vocabulary to match the other, or cast a branch to plain string to drop the "
       "constraint."},
      {"unknown column of Pick or Omit", unknown_schema_column("amt", "Orders"),
       "Column 'amt' does not exist on schema 'Orders'."},
      {"unknown schema in a schema expression", unknown_schema("Ordrs"),
       "Unknown schema 'Ordrs'. Declare it as a class extending Schema."},
      {"merge vocabulary conflict",
       merge_vocabulary_conflict("A", "B", "status", "enum['open']", "enum['open', 'closed']"),
       "Merge between 'A' and 'B': enum vocabularies for column 'status' differ. A declares enum['open']; B "
       "declares enum['open', 'closed']. Reconcile by widening one side's vocabulary to match the other."},
      {"merge enum and string conflict", merge_enum_string_conflict("A", "B", "status", "enum['open']", "String"),
       "Merge between 'A' and 'B': column 'status' is declared enum['open'] in A but String in B. Reconcile by "
       "declaring the same type (either enum-constrained or plain string) on both sides."},
      {"unknown column type", unknown_column_type("strng"),
       "Unknown column type 'strng'. Expected one of: int, long, double, byte, short, decimal, decimal(p, s), "
       "string, binary, bool, date, timestamp, enum, Array, Map, Struct."},
      {"unrecognized column type", unrecognized_column_type("list[int]"),
       "Column type 'list[int]' is not a recognized marvolt type. Use a bare atomic (int, long, double, byte, "
       "short, decimal, decimal(p, s), string, binary, bool, date, timestamp, enum, Array, Map, Struct), a declared "
       "Schema, or an `Array[\xE2\x80\xA6]` / `Map[\xE2\x80\xA6, \xE2\x80\xA6]` collection."},
      {"empty enum vocabulary", empty_enum_vocabulary(),
       "An `enum[...]` vocabulary must have at least one value; `enum[]` is not allowed."},
      {"duplicate enum value", duplicate_enum_value("open"),
       "Duplicate value 'open' in `enum[...]` vocabulary; each entry must be unique."},
      {"non-literal enum vocabulary", non_literal_enum_vocabulary(),
       "An `enum[...]` vocabulary must list string literals only; names, numbers, and nested expressions are not "
       "allowed."},
      {"too many leading dots", too_many_leading_dots("...pkg"),
       "Cannot resolve module path '...pkg' \xE2\x80\x94 too many leading dots."},
      {"name not exported", name_not_exported("Orders", "pkg.models"),
       "Name 'Orders' is not exported by module 'pkg.models'."},
      {"duplicate schema name", duplicate_schema_name("Orders", "a.mrv", "b.mrv"),
       "Schema 'Orders' is declared in multiple files: a.mrv, b.mrv."},
      {"synthetic pool full", synthetic_pool_full_notice(10000),
       "marvolt: synthetic pool reached cap 10000, further synthetics will not be pooled"},
  };
  // Each row is compared on its own, so one wrong text does not hide the rest.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_EQ compares the owned string with the literal's view by content.
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace messages_test
}  // namespace marvolt::model
