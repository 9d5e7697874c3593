/*
 * Reads Spark SQL type strings into ColumnType values and checks cast-target spellings. read_type
 * takes a leading word of Unicode letters, digits and "_". It matches the word without regard to
 * ASCII case against map, array, struct and decimal forms or the table of simple words. The map,
 * array and struct readers call it again, one level deeper each time, up to MAX_SPARK_TYPE_DEPTH.
 * Every reader returns the type it read and the unread rest, or no type on failure.
 * parse_cast_target requires the whole text to be read. validate_cast_target also accepts sized
 * char and varchar, a few bare words and interval forms, which it only checks and never turns into
 * types.
 */
#include "analyser/model/spark_types.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/unicode/properties.h"
#include "platform/unicode/utf8.h"

namespace marvolt::model {
namespace {

using text::is_ascii_digit;
using unicode::ascii_lowercase;
using unicode::equals_ignore_ascii_case;
using unicode::trim_leading_white_space;
using unicode::trim_white_space;

bool is_word_character(const unicode::Decoded& decoded) {
  // An undecodable byte ends a word, as does any character that is not "_", a letter or a number.
  if (!decoded.valid) return false;
  return decoded.value == U'_' || unicode::is_alphabetic(decoded.value) || unicode::is_numeric(decoded.value);
}

// The longest run of letters, digits and "_" at the start of `text`, and what follows it.
std::pair<std::string_view, std::string_view> split_word(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    // The offset moves only past characters that are accepted, so the split falls exactly on the
    // first rejected character.
    const auto decoded = unicode::decode_utf8(text, offset);
    if (!is_word_character(decoded)) break;
    offset += decoded.length;
  }
  return {text.substr(0, offset), text.substr(offset)};
}

bool all_ascii_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  // Empty text is not a run of digits, so an empty group such as "char()" or "day()" is rejected.
  return !text.empty();
}

struct NamedType {
  std::string_view word;
  ColumnType type;
};

// Words without parameters, compared after ASCII lower-casing.
const std::array<NamedType, 17>& simple_type_words() {
  // Built once on first use. Several words share one type: "float" and "real" both give Double,
  // and "bigint" gives Long.
  static const std::array<NamedType, 17> words = {{
      {"int", ColumnType{Int{}}},        {"integer", ColumnType{Int{}}},     {"bigint", ColumnType{Long{}}},
      {"long", ColumnType{Long{}}},      {"double", ColumnType{Double{}}},   {"float", ColumnType{Double{}}},
      {"real", ColumnType{Double{}}},    {"tinyint", ColumnType{Byte{}}},    {"byte", ColumnType{Byte{}}},
      {"smallint", ColumnType{Short{}}}, {"short", ColumnType{Short{}}},     {"string", ColumnType{String{}}},
      {"binary", ColumnType{Binary{}}},  {"bool", ColumnType{Bool{}}},       {"boolean", ColumnType{Bool{}}},
      {"date", ColumnType{Date{}}},      {"timestamp", ColumnType{Timestamp{}}},
  }};
  return words;
}

// The largest precision that Spark's DecimalType allows.
constexpr uint8_t MAX_DECIMAL_PRECISION = 38;

// The rest is passed through unchanged, so a failed read leaves the caller's position where it
// was.
SparkTypeRead unknown(std::string_view rest) { return {std::nullopt, rest}; }

SparkTypeRead read_type(std::string_view text, size_t depth);

// After "map": "<" key "," value ">".
SparkTypeRead read_map(std::string_view rest, size_t depth) {
  // Bare "map" gives a Map with no key or value types and leaves the rest untouched. The depth
  // check comes before any recursion, so deeply nested input cannot grow the call stack without
  // limit.
  if (!rest.starts_with('<')) return {ColumnType{Map{}}, rest};
  if (depth >= MAX_SPARK_TYPE_DEPTH) return unknown(rest);
  auto key = read_type(rest.substr(1), depth + 1);
  if (!key.type) return unknown(rest);
  auto after_key = trim_leading_white_space(key.rest);
  if (!after_key.starts_with(',')) return unknown(rest);
  // Example: "<string, int>" reads key "string" with rest ", int>", then value "int" with rest
  // ">", giving Map{String, Int} with an empty rest.
  auto value = read_type(after_key.substr(1), depth + 1);
  if (!value.type) return unknown(rest);
  auto after_value = trim_leading_white_space(value.rest);
  if (!after_value.starts_with('>')) return unknown(rest);
  return {ColumnType{Map{std::move(*key.type), std::move(*value.type)}}, after_value.substr(1)};
}

// After "array": "<" element ">".
SparkTypeRead read_array(std::string_view rest, size_t depth) {
  if (!rest.starts_with('<')) return {ColumnType{Array{}}, rest};
  if (depth >= MAX_SPARK_TYPE_DEPTH) return unknown(rest);
  auto element = read_type(rest.substr(1), depth + 1);
  if (!element.type) return unknown(rest);
  auto after = trim_leading_white_space(element.rest);
  if (!after.starts_with('>')) return unknown(rest);
  return {ColumnType{Array{std::move(*element.type)}}, after.substr(1)};
}

// After "struct": "<" then fields "name: type" separated by optional commas, then ">".
SparkTypeRead read_struct(std::string_view rest, size_t depth) {
  // Bare "struct" gives a Struct with no fields. "struct<>" also reads, as a struct with no
  // fields.
  if (!rest.starts_with('<')) return {ColumnType{Struct{}}, rest};
  if (depth >= MAX_SPARK_TYPE_DEPTH) return unknown(rest);
  std::vector<StructField> fields;
  std::string_view cursor = rest.substr(1);
  for (;;) {
    cursor = trim_leading_white_space(cursor);
    if (cursor.empty()) return unknown(rest);
    if (cursor.front() == '>') return {ColumnType{Struct{std::move(fields)}}, cursor.substr(1)};
    const auto [name, after_name] = split_word(cursor);
    if (name.empty()) return unknown(rest);
    const auto colon = trim_leading_white_space(after_name);
    if (!colon.starts_with(':')) return unknown(rest);
    auto field_type = read_type(colon.substr(1), depth + 1);
    if (!field_type.type) return unknown(rest);
    fields.push_back(StructField{std::string(name), std::move(*field_type.type)});
    cursor = trim_leading_white_space(field_type.rest);
    // The comma is optional, so "struct<a:int b:string>" and a comma just before ">" both read.
    // Field names are not checked for repeats.
    if (cursor.starts_with(',')) cursor = cursor.substr(1);
  }
}

// After "decimal": "(" precision ["," scale] ")".
SparkTypeRead read_decimal(std::string_view rest) {
  // Without parentheses this is Decimal{10, 0}, which is also the result for "DecimalType" below.
  if (!rest.starts_with('(')) return {ColumnType{Decimal{10, 0}}, rest};
  const auto precision = parse_leading_u8(rest.substr(1));
  if (!precision) return unknown(rest);
  auto cursor = trim_leading_white_space(precision->rest);
  uint8_t scale = 0;
  if (cursor.starts_with(',')) {
    const auto read_scale = parse_leading_u8(cursor.substr(1));
    if (!read_scale) return unknown(rest);
    scale = read_scale->value;
    cursor = read_scale->rest;
  }
  // Example: "(12, 2)" gives Decimal{12, 2}; "(0)", "(39)" and "(5, 6)" are rejected. "(300)" is
  // rejected earlier, because parse_leading_u8 accepts at most 255.
  if (precision->value < 1 || precision->value > MAX_DECIMAL_PRECISION || scale > precision->value) {
    return unknown(rest);
  }
  cursor = trim_leading_white_space(cursor);
  if (!cursor.starts_with(')')) return unknown(rest);
  return {ColumnType{Decimal{precision->value, scale}}, cursor.substr(1)};
}

SparkTypeRead read_type(std::string_view text, size_t depth) {
  const auto [word, after_word] = split_word(trim_leading_white_space(text));
  // The word is found after the leading white space, but a failure returns the untrimmed text.
  if (word.empty()) return unknown(text);
  const auto rest = trim_leading_white_space(after_word);
  if (equals_ignore_ascii_case(word, "map")) return read_map(rest, depth);
  if (equals_ignore_ascii_case(word, "array")) return read_array(rest, depth);
  if (equals_ignore_ascii_case(word, "struct")) return read_struct(rest, depth);
  if (equals_ignore_ascii_case(word, "dec") || equals_ignore_ascii_case(word, "decimal") ||
      equals_ignore_ascii_case(word, "numeric")) {
    return read_decimal(rest);
  }
  // Only the simple words need a lower-cased copy; the words above are compared without regard to
  // ASCII case directly.
  const std::string lower = ascii_lowercase(word);
  for (const auto& entry : simple_type_words()) {
    if (entry.word == lower) return {entry.type, rest};
  }
  // An unknown word is consumed: the rest returned starts after it.
  return unknown(rest);
}

}  // namespace

SparkTypeRead parse_spark_type_string(std::string_view text) { return read_type(text, 0); }

std::optional<ColumnType> parse_cast_target(std::string_view text) {
  auto read = parse_spark_type_string(trim_white_space(text));
  // Anything but white space after the type rejects the whole text, so "int x" gives no type.
  if (!read.type || !trim_white_space(read.rest).empty()) return std::nullopt;
  return std::move(read.type);
}

namespace {

// char(n) and varchar(n): n a run of ASCII digits with 1 <= n < 2^32.
bool is_sized_character_type(std::string_view text, size_t open) {
  // The last ")" is used, and only white space may follow it.
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos || close < open) return false;
  if (!trim_white_space(text.substr(close + 1)).empty()) return false;
  const auto digits = trim_white_space(text.substr(open + 1, close - open - 1));
  if (!all_ascii_digits(digits)) return false;
  constexpr uint64_t LIMIT = uint64_t{1} << 32;
  uint64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // The bound is checked after each digit, so the value stays far below uint64 overflow.
    // Example: "varchar(255)" is accepted, while "char(0)" and "char(4294967296)" are rejected.
    if (value >= LIMIT) return false;
  }
  return value != 0;
}

constexpr std::array<std::string_view, 6> BARE_CAST_WORDS = {"char",     "void",     "null",
                                                             "varchar", "interval", "timestamp_ntz"};

constexpr std::array<std::string_view, 13> INTERVAL_TYPES = {
    "interval year",           "interval month",           "interval day",
    "interval hour",           "interval minute",          "interval second",
    "interval year to month",  "interval day to hour",     "interval day to minute",
    "interval day to second",  "interval hour to minute",  "interval hour to second",
    "interval minute to second",
};

}  // namespace

bool validate_cast_target(std::string_view text) {
  const auto trimmed = trim_white_space(text);
  const size_t open = trimmed.find('(');
  // A parenthesised head other than char or varchar falls through to the interval check, where
  // "interval day(3)" can still match.
  if (open != std::string_view::npos) {
    const std::string head = ascii_lowercase(trim_white_space(trimmed.substr(0, open)));
    if (head == "char" || head == "varchar") return is_sized_character_type(trimmed, open);
  } else if (!trimmed.empty()) {
    // A bare word must match exactly after trimming and lower-casing. Empty text skips both
    // branches and fails in the interval check.
    const std::string lower = ascii_lowercase(trimmed);
    for (const auto word : BARE_CAST_WORDS) {
      if (lower == word) return true;
    }
  }
  return is_interval_type_name(trimmed);
}

bool is_interval_type_name(std::string_view text) {
  const std::string lower = ascii_lowercase(text);
  // Drop the "(digits)" groups such as day(3).
  std::string without_groups;
  size_t i = 0;
  while (i < lower.size()) {
    if (lower[i] != '(') {
      without_groups += lower[i++];
      continue;
    }
    const size_t close = lower.find(')', i + 1);
    // An unclosed "(" or a group that is not all ASCII digits rejects the text.
    if (close == std::string::npos) return false;
    if (!all_ascii_digits(trim_white_space(std::string_view(lower).substr(i + 1, close - i - 1)))) return false;
    i = close + 1;
  }
  // Collapse white space into single blanks.
  std::string normalised;
  std::string_view cursor = without_groups;
  for (;;) {
    cursor = trim_leading_white_space(cursor);
    if (cursor.empty()) break;
    size_t end = 0;
    while (end < cursor.size()) {
      const auto decoded = unicode::decode_utf8(cursor, end);
      if (decoded.valid && unicode::is_white_space(decoded.value)) break;
      end += decoded.length;
    }
    // Words are split on Unicode white space. Example: "INTERVAL  Day(3)  TO second" becomes
    // "interval day to second", which is in the table.
    if (!normalised.empty()) normalised += ' ';
    normalised += cursor.substr(0, end);
    cursor = cursor.substr(end);
  }
  for (const auto form : INTERVAL_TYPES) {
    if (normalised == form) return true;
  }
  return false;
}

std::optional<LeadingNumber> parse_leading_u8(std::string_view text) {
  const auto start = trim_leading_white_space(text);
  size_t end = 0;
  unsigned value = 0;
  while (end < start.size() && is_ascii_digit(start[end])) {
    // Saturate above 255 so that no run of digits can overflow.
    value = std::min(value * 10 + static_cast<unsigned>(start[end] - '0'), 256U);
    ++end;
  }
  if (end == 0 || value > 255) return std::nullopt;
  // The rest starts right after the digits; the leading white space has already been skipped.
  return LeadingNumber{static_cast<uint8_t>(value), start.substr(end)};
}

std::optional<ColumnType> spark_type_class_to_type(std::string_view class_name) {
  // Names are matched exactly, with case. FloatType gives Double, as the word "float" does, and
  // ArrayType and MapType carry no element types.
  static const std::array<NamedType, 14> classes = {{
      {"IntegerType", ColumnType{Int{}}},
      {"LongType", ColumnType{Long{}}},
      {"DoubleType", ColumnType{Double{}}},
      {"FloatType", ColumnType{Double{}}},
      {"ByteType", ColumnType{Byte{}}},
      {"ShortType", ColumnType{Short{}}},
      {"DecimalType", ColumnType{Decimal{10, 0}}},
      {"StringType", ColumnType{String{}}},
      {"BinaryType", ColumnType{Binary{}}},
      {"BooleanType", ColumnType{Bool{}}},
      {"DateType", ColumnType{Date{}}},
      {"TimestampType", ColumnType{Timestamp{}}},
      {"ArrayType", ColumnType{Array{}}},
      {"MapType", ColumnType{Map{}}},
  }};
  for (const auto& entry : classes) {
    if (entry.word == class_name) return entry.type;
  }
  return std::nullopt;
}

}  // namespace marvolt::model
