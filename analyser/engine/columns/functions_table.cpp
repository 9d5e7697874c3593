/*
 * Maps a Spark built-in function name to a FunctionRule through a table of 176 name and rule pairs
 * that build_table fills and sorts at compile time. A static_assert then checks the table, so a
 * missing or repeated name fails the build. function_rule finds a name by binary search over the
 * sorted table. function_return_type turns the rule and the first argument's type into a result
 * type, with small helpers for the sum, average, flatten and map rules. Nothing is built or
 * allocated at run time.
 */
#include "analyser/engine/columns/functions_table.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace marvolt::engine {
namespace {

using R = FunctionRule;

// Must equal the number of names passed to add below: more overflows `out` and stops constant
// evaluation, and fewer leaves empty slots that well_formed rejects.
constexpr size_t FUNCTION_COUNT = 176;

// Written grouped by rule, as the rules are read; sorted by name at compile time for the lookup.
constexpr std::array<FunctionEntry, FUNCTION_COUNT> build_table() {
  std::array<FunctionEntry, FUNCTION_COUNT> out{};
  size_t at = 0;
  const auto add = [&](FunctionRule rule, std::initializer_list<std::string_view> names) {
    for (const auto name : names) out[at++] = FunctionEntry{name, rule};  // past 176: not a constant
  };
  add(R::Double, {"ln",       "exp",       "log",        "sin",        "cos",         "tan",
                  "pow",      "corr",      "rand",       "sqrt",       "log2",        "asin",
                  "acos",     "atan",      "sinh",       "cosh",       "tanh",        "cbrt",
                  "randn",    "expm1",     "log10",      "log1p",      "atan2",       "power",
                  "hypot",    "stddev",    "signum",     "var_pop",    "degrees",     "radians",
                  "variance", "var_samp",  "skewness",   "kurtosis",   "covar_pop",   "cume_dist",
                  "stddev_pop", "covar_samp", "try_divide", "stddev_samp", "percent_rank", "months_between"});
  add(R::Long, {"count", "ceil", "ceiling", "floor", "count_if", "factorial", "countDistinct", "count_distinct",
                "unix_timestamp", "approx_count_distinct", "monotonically_increasing_id"});
  add(R::Int, {"day",        "year",       "hour",        "rank",        "size",           "ascii",
               "instr",      "month",      "ntile",       "length",      "locate",         "minute",
               "second",     "quarter",    "datediff",    "date_diff",   "dayofweek",      "dayofyear",
               "dayofmonth", "weekofyear", "unix_date",   "row_number",  "dense_rank",     "char_length",
               "character_length", "levenshtein", "spark_partition_id"});
  add(R::String, {"hex",          "md5",           "trim",          "lpad",           "rpad",
                  "sha1",         "sha2",          "lower",         "upper",          "ltrim",
                  "rtrim",        "repeat",        "base64",        "initcap",        "reverse",
                  "soundex",      "concat_ws",     "substring",     "translate",      "date_format",
                  "format_string", "format_number", "from_unixtime", "regexp_replace", "regexp_extract",
                  "substring_index"});
  add(R::Date, {"trunc", "to_date", "last_day", "next_day", "date_add", "date_sub", "add_months", "current_date"});
  add(R::Timestamp, {"date_trunc", "to_timestamp", "to_utc_timestamp", "from_utc_timestamp", "current_timestamp"});
  add(R::Bool, {"isnan", "isnull"});
  add(R::SameAsArgument, {"min", "max", "abs", "first", "last", "least", "greatest", "nanvl", "round", "bround",
                          "negative", "positive", "any_value", "first_value", "last_value"});
  add(R::Sum, {"sum", "sumDistinct", "sum_distinct"});
  add(R::Average, {"avg", "mean"});
  add(R::Nullable, {"nullif"});
  add(R::ArrayOfArgument, {"array", "sequence", "array_agg", "collect_list", "collect_set", "array_repeat"});
  add(R::ArrayKept, {"slice", "shuffle", "sort_array", "array_sort", "array_union", "array_except", "array_remove",
                     "array_intersect", "array_distinct", "array_compact"});
  add(R::PlainArray, {"arrays_zip", "map_entries"});
  add(R::StringArray, {"split"});
  add(R::ElementOrValue, {"get", "element_at"});
  add(R::Element, {"explode", "explode_outer"});
  add(R::Flatten, {"flatten"});
  add(R::MapKeys, {"map_keys"});
  add(R::MapValues, {"map_values"});
  add(R::PlainMap, {"create_map", "map_concat", "str_to_map", "map_filter", "map_from_arrays", "map_from_entries",
                    "transform_keys", "transform_values"});
  // The sort runs during constant evaluation, so the order is fixed when compiling;
  // function_rule's lower_bound uses the same name < comparison, so both must keep byte order.
  std::sort(out.begin(), out.end(), [](const FunctionEntry& a, const FunctionEntry& b) { return a.name < b.name; });
  return out;
}

// Built once as a constant; function_table hands out a read-only view of it.
constexpr std::array<FunctionEntry, FUNCTION_COUNT> TABLE = build_table();

// Every slot filled (a missing name would leave an empty one, which sorts first) and no name twice.
constexpr bool well_formed(const std::array<FunctionEntry, FUNCTION_COUNT>& table) {
  // An empty name sorts before every other, so any empty slot lands at the front; after sorting,
  // equal names are neighbours, so comparing each adjacent pair finds any duplicate.
  if (table.front().name.empty()) return false;
  for (size_t i = 1; i < table.size(); ++i) {
    if (table[i - 1].name == table[i].name) return false;
  }
  return true;
}
static_assert(well_formed(TABLE));

// An absent element gives an Array with no element type, which the PlainArray, ArrayKept and
// fallback cases rely on.
model::ColumnType array_of(std::optional<model::ColumnType> element) {
  if (!element) return model::ColumnType{model::Array{}};
  return model::ColumnType{model::Array{model::TypeRef(std::move(*element))}};
}

// Nullable layers are stripped first and not put back: Nullable(Int) sums to Long and Float to
// Double, while a non-numeric argument such as String yields no type.
std::optional<model::ColumnType> sum_type(const model::ColumnType& argument) {
  const auto& bare = model::strip_nullable(argument);
  if (model::is<model::Double>(bare) || model::is<model::Float>(bare)) return model::ColumnType{model::Double{}};
  // Spark widens a decimal sum; the model keeps the default precision rather than guessing it.
  if (model::is<model::Decimal>(bare)) return model::ColumnType{model::Decimal{10, 0}};
  // What is left of the numbers is integral.
  if (model::is_numeric(bare)) return model::ColumnType{model::Long{}};
  return std::nullopt;
}

// Decimal is tested before is_numeric so it keeps Decimal(10, 0); any other number, Int included,
// averages to Double.
std::optional<model::ColumnType> average_type(const model::ColumnType& argument) {
  const auto& bare = model::strip_nullable(argument);
  if (model::is<model::Decimal>(bare)) return model::ColumnType{model::Decimal{10, 0}};
  if (model::is_numeric(bare)) return model::ColumnType{model::Double{}};
  return std::nullopt;
}

bool is_collection(const model::ColumnType& type) {
  const auto& bare = model::strip_nullable(type);
  return model::is<model::Array>(bare) || model::is<model::Map>(bare) || model::is<model::Struct>(bare);
}

// The element of an Array of arrays, maps or structs, exactly as stored.
model::ColumnType flatten_type(const std::optional<model::ColumnType>& argument) {
  // The argument itself must be an Array: Array(Array(Int)) gives Array(Int), while Array(Int) or
  // a non-Array gives an Array with no element type.
  const auto* array = argument ? model::as<model::Array>(*argument) : nullptr;
  if (array != nullptr && array->element && is_collection(array->element->get())) return array->element->get();
  return array_of(std::nullopt);
}

// `keys` picks the Map's key type, otherwise its value type; a non-Map argument gives an Array
// with no element type.
model::ColumnType map_part_array(const std::optional<model::ColumnType>& argument, bool keys) {
  const auto* map = argument ? model::as<model::Map>(*argument) : nullptr;
  if (map == nullptr) return array_of(std::nullopt);
  return array_of(model::optional_type(keys ? map->key() : map->value()));
}

}  // namespace

std::span<const FunctionEntry> function_table() { return TABLE; }

// lower_bound yields the first entry not less than `name`, and it is a match only when its name is
// equal: searching "su" lands on "sum" and is rejected.
std::optional<FunctionRule> function_rule(std::string_view name) {
  const auto found = std::lower_bound(TABLE.begin(), TABLE.end(), name,
                                      [](const FunctionEntry& entry, std::string_view key) { return entry.name < key; });
  if (found == TABLE.end() || found->name != name) return std::nullopt;
  return found->rule;
}

std::optional<model::ColumnType> function_return_type(std::string_view name, std::optional<model::ColumnType> argument) {
  const auto rule = function_rule(name);
  if (!rule) return std::nullopt;
  switch (*rule) {
    case R::Double: return model::ColumnType{model::Double{}};
    case R::Long: return model::ColumnType{model::Long{}};
    case R::Int: return model::ColumnType{model::Int{}};
    case R::String: return model::ColumnType{model::String{}};
    case R::Date: return model::ColumnType{model::Date{}};
    case R::Timestamp: return model::ColumnType{model::Timestamp{}};
    case R::Bool: return model::ColumnType{model::Bool{}};
    // An unknown argument stays unknown; a Nullable argument keeps its layers.
    case R::SameAsArgument: return argument;
    case R::Sum: return argument ? sum_type(*argument) : std::nullopt;
    case R::Average: return argument ? average_type(*argument) : std::nullopt;
    case R::Nullable:
      if (!argument) return std::nullopt;
      // Layers are stripped before one is added back, so Nullable(Nullable(Int)) gives
      // Nullable(Int).
      return model::ColumnType{model::Nullable{model::strip_nullable(*argument)}};
    case R::ArrayOfArgument: return array_of(std::move(argument));
    case R::ArrayKept:
      // Only an argument that is an Array passes through unchanged; anything else becomes an Array
      // without element type.
      if (argument && model::is<model::Array>(*argument)) return argument;
      return array_of(std::nullopt);
    case R::PlainArray: return array_of(std::nullopt);
    case R::StringArray: return array_of(model::ColumnType{model::String{}});
    case R::ElementOrValue:
      // get and element_at on a Map give its value type; any other argument falls through to the
      // Array case, and an argument that is neither gives no type.
      if (const auto* map = argument ? model::as<model::Map>(*argument) : nullptr) return model::optional_type(map->value());
      [[fallthrough]];
    case R::Element:
      if (const auto* array = argument ? model::as<model::Array>(*argument) : nullptr) {
        return model::optional_type(array->element);
      }
      return std::nullopt;
    case R::Flatten: return flatten_type(argument);
    case R::MapKeys: return map_part_array(argument, true);
    case R::MapValues: return map_part_array(argument, false);
    case R::PlainMap: return model::ColumnType{model::Map{}};
  }
  // Reached only for a rule value outside the enumerators, since every case above returns.
  return std::nullopt;
}

}  // namespace marvolt::engine
