/*
 * Tests function_table and function_return_type, which type a call to a known column function from
 * one optional argument type. The first test pins the table's shape: its size, its names in strict
 * order, the number of distinct rules, and the names the lookup must not know. The second test
 * feeds each name an argument and compares the display form of the result, with "-" standing for
 * unknown.
 */
#include "analyser/engine/columns/functions_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace marvolt::engine {
namespace functions_table_test {
namespace {

using model::ColumnType;
using Type = std::optional<ColumnType>;

// An abbreviated function template, so any model type variant can be wrapped in a ColumnType.
ColumnType t(auto variant) { return ColumnType{std::move(variant)}; }
ColumnType nullable(ColumnType inner) { return ColumnType{model::Nullable{std::move(inner)}}; }
ColumnType array_of(ColumnType element) { return ColumnType{model::Array{model::TypeRef(std::move(element))}}; }
ColumnType map_of(ColumnType key, ColumnType value) {
  return ColumnType{model::Map{model::TypeRef(std::move(key)), model::TypeRef(std::move(value))}};
}

// Renders an unknown type as "-".
std::string show(const Type& type) { return type ? model::fmt_column_type(*type) : "-"; }

TEST(FunctionsTable, HoldsEachNameOnceInByteOrder) {
  const auto table = function_table();
  ASSERT_EQ(table.size(), 176u);
  // Strictly-less between neighbours proves both the sort order and that no name appears twice.
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);
  // Counting distinct rules through a std::set requires FunctionRule to be ordered by operator<.
  std::set<FunctionRule> rules;
  for (const auto& entry : table) rules.insert(entry.rule);
  EXPECT_EQ(rules.size(), 21u);
  // The typing handles these itself before it asks the table.
  for (const auto* name : {"coalesce", "nvl", "ifnull", "lit", "when", "struct", "named_struct", "transform", "filter",
                           "aggregate", "exists", "forall", "col", "concat"}) {
    SCOPED_TRACE(name);
    // These names get no rule; the concat case in the next test shows function_return_type then
    // gives unknown.
    EXPECT_FALSE(function_rule(name));
  }
}

struct Case {
  const char* name;
  Type argument;
  const char* want;  // display form, "-" for unknown
};

TEST(FunctionsTable, ReturnTypesByRule) {
  const ColumnType int_type = t(model::Int{});
  const ColumnType string_type = t(model::String{});
  const ColumnType tags = array_of(string_type);
  const ColumnType counts = map_of(string_type, int_type);
  // Sum widens integer types to Long and floating types to Double, but a Decimal, whether 12,2 or
  // 20,4, comes back as Decimal(10, 0). nullif strips every Nullable layer and adds exactly one.
  // flatten moves an inner array's nullability outward, and returns a bare array when the element
  // is no collection or the outer array is nullable.
  const Case cases[] = {
      // Fixed results, whatever the argument.
      {"sqrt", string_type, "Double"},        {"months_between", std::nullopt, "Double"},
      {"count", std::nullopt, "Long"},        {"monotonically_increasing_id", int_type, "Long"},
      {"size", tags, "Int"},                  {"spark_partition_id", std::nullopt, "Int"},
      {"upper", int_type, "String"},          {"substring_index", std::nullopt, "String"},
      {"current_date", std::nullopt, "Date"}, {"to_date", string_type, "Date"},
      {"date_trunc", string_type, "Timestamp"}, {"current_timestamp", std::nullopt, "Timestamp"},
      {"isnan", int_type, "Bool"},            {"isnull", std::nullopt, "Bool"},
      {"arrays_zip", tags, "array"},          {"map_entries", counts, "array"},
      {"split", string_type, "array<String>"},
      {"create_map", std::nullopt, "map"},    {"transform_values", counts, "map"},
      // The argument as given.
      {"max", nullable(t(model::Timestamp{})), "Timestamp?"}, {"greatest", int_type, "Int"},
      {"abs", std::nullopt, "-"},
      // Sum and average.
      {"sum", nullable(int_type), "Long"},    {"sumDistinct", t(model::Short{}), "Long"},
      {"sum_distinct", t(model::Double{}), "Double"}, {"sum", t(model::Float{}), "Double"},
      {"sum", t(model::Decimal{12, 2}), "Decimal(10, 0)"}, {"sum", string_type, "-"},
      {"sum", std::nullopt, "-"},
      {"avg", int_type, "Double"},            {"mean", nullable(t(model::Byte{})), "Double"},
      {"avg", t(model::Decimal{20, 4}), "Decimal(10, 0)"}, {"avg", t(model::Bool{}), "-"},
      {"avg", tags, "-"},
      // Nullable.
      {"nullif", nullable(nullable(int_type)), "Int?"}, {"nullif", int_type, "Int?"}, {"nullif", std::nullopt, "-"},
      // Arrays.
      {"collect_list", nullable(int_type), "array<Int?>"}, {"array_repeat", string_type, "array<String>"},
      {"collect_set", std::nullopt, "array"},
      {"array_union", tags, "array<String>"}, {"sort_array", nullable(tags), "array"},
      {"array_compact", string_type, "array"},
      // Elements.
      {"element_at", counts, "Int"},          {"get", tags, "String"},  {"get", nullable(tags), "-"},
      {"get", t(model::Array{}), "-"},        {"explode", counts, "-"}, {"explode_outer", tags, "String"},
      {"flatten", array_of(array_of(int_type)), "array<Int>"},
      {"flatten", array_of(nullable(array_of(int_type))), "array<Int>?"},
      {"flatten", array_of(counts), "map<String, Int>"},
      {"flatten", array_of(int_type), "array"}, {"flatten", t(model::Array{}), "array"},
      {"flatten", nullable(array_of(tags)), "array"},
      {"map_keys", counts, "array<String>"},  {"map_values", counts, "array<Int>"},
      {"map_keys", t(model::Map{}), "array"}, {"map_values", nullable(counts), "array"},
      // Names are exact.
      {"Upper", string_type, "-"},            {"concat", string_type, "-"},
  };
  for (const auto& c : cases) {
    // The trace shows the argument as well as the name, since one name appears in several cases.
    SCOPED_TRACE(std::string(c.name) + "(" + show(c.argument) + ")");
    EXPECT_EQ(show(function_return_type(c.name, c.argument)), c.want);
  }
}

}  // namespace
}  // namespace functions_table_test
}  // namespace marvolt::engine
