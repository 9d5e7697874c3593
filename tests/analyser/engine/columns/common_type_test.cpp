/*
 * Tests common_branch_type, which folds a list of possibly unknown column types into one shared
 * type or none. Each case renders the result through fmt_column_type, so the expectations are
 * display strings. The table covers skipping unknowns, stripping Nullable layers, numeric
 * widening, enum merging and the rule that a conflict ends the fold.
 */
#include "analyser/engine/columns/common_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::engine {
namespace common_type_test {
namespace {

using model::ColumnType;
using Types = std::vector<std::optional<ColumnType>>;

ColumnType enum_of(std::vector<std::string> values) { return ColumnType{model::Enum{std::move(values)}}; }
ColumnType nullable(ColumnType inner) { return ColumnType{model::Nullable{std::move(inner)}}; }

// No common type renders as "-", so empty input, all-unknown input and a conflict all compare
// equal.
std::string show(const Types& types) {
  const auto type = common_branch_type(types);
  return type ? model::fmt_column_type(*type) : "-";
}

struct Case {
  const char* name;
  Types types;
  const char* want;
};

TEST(CommonType, CommonBranchType) {
  const ColumnType int_type{model::Int{}};
  const ColumnType long_type{model::Long{}};
  const ColumnType double_type{model::Double{}};
  const ColumnType float_type{model::Float{}};
  const ColumnType string_type{model::String{}};
  // Order matters. String followed by two differing enums gives String. The same three types with
  // the enums first give "-", because the enums conflict before String is reached, and a later
  // type never revives a failed fold.
  const Case cases[] = {
      {"empty", {}, "-"},
      {"unknown only", {std::nullopt, std::nullopt}, "-"},
      {"unknowns are skipped", {std::nullopt, int_type, std::nullopt}, "Int"},
      {"nullable is stripped", {nullable(nullable(int_type))}, "Int"},
      {"equal floats", {float_type, float_type}, "Float"},
      {"float widens with int", {float_type, int_type}, "Double"},
      {"long over int", {int_type, nullable(long_type)}, "Long"},
      {"double over long", {long_type, double_type}, "Double"},
      {"byte conflicts with int", {int_type, ColumnType{model::Byte{}}}, "-"},
      {"decimals differ", {ColumnType{model::Decimal{10, 2}}, ColumnType{model::Decimal{12, 2}}}, "-"},
      {"string and enum", {string_type, enum_of({"a", "b"}), enum_of({"a", "c"})}, "String"},
      {"enums that differ, then string", {enum_of({"a", "b"}), enum_of({"a", "c"}), string_type}, "-"},
      {"set-equal enums keep the first order", {enum_of({"a", "b"}), enum_of({"b", "a"})}, "enum[\"a\", \"b\"]"},
      {"enum sizes differ", {enum_of({"a", "b"}), enum_of({"a", "b", "c"})}, "-"},
      {"a conflict ends the fold", {int_type, string_type, int_type}, "-"},
      {"bool and int", {ColumnType{model::Bool{}}, int_type}, "-"},
  };
  for (const auto& c : cases) {
    // All cases share one test body, so the trace is what names the failing case in the output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(c.types), c.want);
  }
}

}  // namespace
}  // namespace common_type_test
}  // namespace marvolt::engine
