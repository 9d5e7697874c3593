// Spark's own spellings of column types: type texts such as "decimal(10, 2)" or
// "map<string, array<bigint>>", type class names such as LongType, and the cast targets that Spark
// accepts although the column type model has no variant for them (char(n), void, intervals).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "analyser/model/types.h"

namespace marvolt::model {

// Nesting of array<...>, map<...> and struct<...> beyond which a type text reads as unknown.
// Spark sets no limit; the guard keeps hostile texts from exhausting the stack.
inline constexpr size_t MAX_SPARK_TYPE_DEPTH = 64;

struct SparkTypeRead {
  std::optional<ColumnType> type;  // empty: unknown
  std::string_view rest;           // the text after the type; meaningful only when a type was read
  bool operator==(const SparkTypeRead&) const = default;
};

// Reads one type from the start of `text` (leading Unicode white space skipped; words compared
// ignoring ASCII case). A collection whose part fails, or that nests deeper than
// MAX_SPARK_TYPE_DEPTH, is unknown as a whole.
SparkTypeRead parse_spark_type_string(std::string_view text);

// The type that the whole text names, or empty when the text, trimmed of white space, is not
// exactly one known type.
std::optional<ColumnType> parse_cast_target(std::string_view text);

// True when the whole text names a Spark type that the model has no variant for: char(n) or
// varchar(n) with 1 <= n < 2^32, "char", "void", "null", "varchar", "interval", "timestamp_ntz"
// (ignoring ASCII case), or an interval type.
bool validate_cast_target(std::string_view text);

// True when the text is one of the thirteen interval types ("interval day(3) to second" etc.),
// ignoring ASCII case and runs of white space.
bool is_interval_type_name(std::string_view text);

struct LeadingNumber {
  uint8_t value = 0;
  std::string_view rest;  // the text right after the digits
  bool operator==(const LeadingNumber&) const = default;
};

// An unsigned number at the start of `text` after white space: ASCII digits only (no sign),
// leading zeros allowed; empty when there is no digit or the value exceeds 255. Never overflows,
// however long the run of digits.
std::optional<LeadingNumber> parse_leading_u8(std::string_view text);

// The type of a Spark type class given by its bare name, compared exactly (LongType -> Long,
// DecimalType -> Decimal(10, 0), ArrayType -> array of unknown, ...); empty for any other name.
std::optional<ColumnType> spark_type_class_to_type(std::string_view class_name);

}  // namespace marvolt::model
