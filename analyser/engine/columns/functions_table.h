// The result types of Spark's built-in column functions (F.upper, F.sum, F.collect_list, ...),
// from the function's name and the type of its first argument. A table of its own because the
// column typing consults it only after its own forms (lit, when, struct, udfs, the higher-order
// functions, coalesce) have not matched, and none of those names is an entry here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "analyser/model/types.h"

namespace marvolt::engine {

// How a function's result follows from its first argument's type.
enum class FunctionRule : uint8_t {
  Double,          // Double, whatever the argument
  Long,            // Long
  Int,             // Int
  String,          // String
  Date,            // Date
  Timestamp,       // Timestamp
  Bool,            // Bool
  SameAsArgument,  // the argument as given (Nullable kept, unknown stays unknown)
  Sum,             // Double for Double/Float, Decimal(10, 0) for a Decimal, Long for Int/Long/Byte/Short
  Average,         // Double for Int/Long/Double/Float/Byte/Short, Decimal(10, 0) for a Decimal
  Nullable,        // Nullable of the argument without its Nullable layers
  ArrayOfArgument, // Array of the argument as given (unknown: no element type)
  ArrayKept,       // an Array argument as it is, anything else an Array without element type
  PlainArray,      // Array without element type
  StringArray,     // Array of String
  ElementOrValue,  // an Array's element or a Map's value
  Element,         // an Array's element
  Flatten,         // the element of an Array of collections, else an Array without element type
  MapKeys,         // Array of a Map's key type
  MapValues,       // Array of a Map's value type
  PlainMap,        // Map without key and value types
};

struct FunctionEntry {
  std::string_view name;
  FunctionRule rule;
};

// The 176 entries, sorted by name (byte order), each name once.
std::span<const FunctionEntry> function_table();

// The rule of `name` (exact, case-sensitive); empty for a name the table does not know.
std::optional<FunctionRule> function_rule(std::string_view name);

// The result type of the function `name` whose first argument has the type `argument` (empty:
// unknown, or no argument). Only the first argument counts. Empty for a name the table does not
// know and for an argument the rule has no answer for. Never fails.
std::optional<model::ColumnType> function_return_type(std::string_view name, std::optional<model::ColumnType> argument);

}  // namespace marvolt::engine
