/*
 * Exercises the reader that turns Spark type text into a `ColumnType`, along with its cast-target
 * and helper functions. `parse_spark_type_string` yields an optional type plus the unread
 * remainder. `parse_cast_target` wants the whole text to be one type. `validate_cast_target` gives
 * a yes or no for the cast-only spellings the reader refuses. Separate tests cover interval names,
 * `parse_leading_u8`, mapping PySpark class names, nesting limits, very wide structs and random
 * input. Results are compared through their display form, so one helper renders a refused read as
 * "unknown", and each table row is traced by its input text.
 */
#include "analyser/model/spark_types.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace marvolt::model {
namespace spark_types_test {
namespace {

// Lets table rows and comparisons build a `ColumnType` from a bare alternative such as `Array{}`.
ColumnType t(ColumnTypeVariant v) { return ColumnType{std::move(v)}; }

// An empty optional is a refused read. Rendering it as "unknown" lets a failure share the `want`
// column with real display forms, which never use that word.
std::string show(const std::optional<ColumnType>& type) { return type ? fmt_column_type(*type) : "unknown"; }

struct ReadCase {
  const char* text;
  std::string want;  // display form, or "unknown"
  std::string rest;  // checked only when a type is read
};

// The rows show how the remainder is cut. Leading blanks before a simple name are skipped, and
// blanks after it are dropped from `rest` ("  int  rest" leaves "rest"). After a closing angle
// bracket or parenthesis the blank is kept ("array < int > tail" leaves " tail"). Keywords match
// in any case, and float and REAL both read as Double.
TEST(SparkTypes, TypeTexts) {
  // Bare array and map read with unknown parts and display as the bare word, but bare struct reads
  // as an empty struct. Struct fields may be split by comma or blank, and one trailing comma is
  // allowed but an empty field is not. Backtick names are refused. Decimal precision runs 1 to 38
  // with scale at most precision, and defaults to (10, 0). Leading zeros are accepted, but a plus
  // sign is not. char, varchar, void, null, interval and timestamp_ntz are unknown to this reader.
  const ReadCase cases[] = {
      {"int", "Int", ""},
      {"INTEGER", "Int", ""},
      {"bigint", "Long", ""},
      {"Long", "Long", ""},
      {"double", "Double", ""},
      {"float", "Double", ""},
      {"REAL", "Double", ""},
      {"tinyint", "Byte", ""},
      {"byte", "Byte", ""},
      {"smallint", "Short", ""},
      {"short", "Short", ""},
      {"string", "String", ""},
      {"binary", "Binary", ""},
      {"bool", "Bool", ""},
      {"Boolean", "Bool", ""},
      {"date", "Date", ""},
      {"timestamp", "Timestamp", ""},
      {"  int  rest", "Int", "rest"},
      {"int)", "Int", ")"},
      {"int not null", "Int", "not null"},
      {"ARRAY<INT>", "array<Int>", ""},
      {"array < int > tail", "array<Int>", " tail"},
      {"array", "array", ""},
      {"array<int", "unknown", ""},
      {"array<nope>", "unknown", ""},
      {"map<string,array<bigint>>", "map<String, array<Long>>", ""},
      {"map < string , int >", "map<String, Int>", ""},
      {"MAP", "map", ""},
      {"map x", "map", "x"},
      {"map<string>", "unknown", ""},
      {"map<string, int", "unknown", ""},
      {"map<nope, int>", "unknown", ""},
      {"map<string, nope>", "unknown", ""},
      {"struct<a:int b:string>", "struct<a: Int, b: String>", ""},
      {"struct<a: int, b: string>", "struct<a: Int, b: String>", ""},
      {"struct<a:int,>", "struct<a: Int>", ""},
      {"struct<>", "struct<>", ""},
      {"struct", "struct<>", ""},
      {"STRUCT < a : array<int> > x", "struct<a: array<Int>>", " x"},
      {"struct<a int>", "unknown", ""},
      {"struct<`a`: int>", "unknown", ""},
      {"struct<a: nope>", "unknown", ""},
      {"struct<a: int", "unknown", ""},
      {"struct<:int>", "unknown", ""},
      {"struct<a:int,,b:int>", "unknown", ""},
      {"struct<\xC3\xA9t\xC3\xA9: int>", "struct<\xC3\xA9t\xC3\xA9: Int>", ""},
      {"struct<a1_\xD9\xA3: int>", "struct<a1_\xD9\xA3: Int>", ""},
      {"decimal", "Decimal(10, 0)", ""},
      {"numeric", "Decimal(10, 0)", ""},
      {"DEC", "Decimal(10, 0)", ""},
      {"decimal(10, 2)", "Decimal(10, 2)", ""},
      {"decimal (10, 2)", "Decimal(10, 2)", ""},
      {"decimal( 7 )", "Decimal(7, 0)", ""},
      {"decimal(38,38)", "Decimal(38, 38)", ""},
      {"decimal(010, 002) x", "Decimal(10, 2)", " x"},
      {"decimal(0)", "unknown", ""},
      {"decimal(39)", "unknown", ""},
      {"decimal(5, 6)", "unknown", ""},
      {"decimal(300)", "unknown", ""},
      {"decimal(+5)", "unknown", ""},
      {"decimal()", "unknown", ""},
      {"decimal(10, 2", "unknown", ""},
      {"decimal(10,)", "unknown", ""},
      {"decimal(99999999999999999999999999999999999999)", "unknown", ""},
      {"char", "unknown", ""},
      {"varchar", "unknown", ""},
      {"void", "unknown", ""},
      {"null", "unknown", ""},
      {"interval", "unknown", ""},
      {"timestamp_ntz", "unknown", ""},
      {"", "unknown", ""},
      {"   ", "unknown", ""},
      {"<int>", "unknown", ""},
      {"\xE2\x80\x83int\xE2\x80\x83x", "Int", "x"},  // EM SPACE is white space
      {"\xFF", "unknown", ""},
  };
  // `rest` is compared only on a successful read, so the table need not say what a refused read
  // leaves behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = parse_spark_type_string(c.text);
    EXPECT_EQ(show(read.type), c.want);
    if (read.type) {
      EXPECT_EQ(read.rest, c.rest);
    }
  }
}

// Repeats `head` `levels` times, then "int", then as many ">" characters. For example,
// nested("array<", 2) gives "array<array<int>>". Each ">" closes one array, struct or map opened
// by the head.
std::string nested(const std::string& head, size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += head;
  text += "int";
  for (size_t i = 0; i < levels; ++i) text += ">";
  return text;
}

// For each of the three container kinds, exactly `MAX_SPARK_TYPE_DEPTH` levels still read and one
// more is refused, so the limit is inclusive.
TEST(SparkTypes, NestingIsBounded) {
  EXPECT_TRUE(parse_spark_type_string(nested("array<", MAX_SPARK_TYPE_DEPTH)).type);
  EXPECT_FALSE(parse_spark_type_string(nested("array<", MAX_SPARK_TYPE_DEPTH + 1)).type);
  EXPECT_TRUE(parse_spark_type_string(nested("struct<a:", MAX_SPARK_TYPE_DEPTH)).type);
  EXPECT_FALSE(parse_spark_type_string(nested("struct<a:", MAX_SPARK_TYPE_DEPTH + 1)).type);
  EXPECT_TRUE(parse_spark_type_string(nested("map<int,", MAX_SPARK_TYPE_DEPTH)).type);
  EXPECT_FALSE(parse_spark_type_string(nested("map<int,", MAX_SPARK_TYPE_DEPTH + 1)).type);
  // Hostile depth neither crashes nor reads.
  EXPECT_FALSE(parse_spark_type_string(nested("array<", 200000)).type);
  // A text made only of '<' has no type name at all, and `parse_cast_target` must still return
  // empty rather than recurse once per character.
  EXPECT_FALSE(parse_cast_target(std::string(100000, '<')));
}

// Breadth is not limited the way depth is. 20000 fields, each followed by ", ", read fully, which
// also shows that the trailing comma before ">" is accepted. `as<Struct>` gives the struct
// alternative to count its fields.
TEST(SparkTypes, WideStructsAreRead) {
  std::string text = "struct<";
  for (int i = 0; i < 20000; ++i) text += "f" + std::to_string(i) + ": int, ";
  text += ">";
  const auto read = parse_spark_type_string(text);
  ASSERT_TRUE(read.type);
  EXPECT_EQ(as<Struct>(*read.type)->fields.size(), 20000U);
}

// `parse_cast_target` allows blanks around the type but nothing else. "int not null" and "int)",
// which the type reader accepts with a remainder, are refused here. It returns the optional type
// directly, with no remainder.
TEST(SparkTypes, CastTargets) {
  const ReadCase cases[] = {
      {"int", "Int", ""},
      {"  bigint  ", "Long", ""},
      {"array<string>", "array<String>", ""},
      {"decimal(10,2)", "Decimal(10, 2)", ""},
      {"int not null", "unknown", ""},
      {"int)", "unknown", ""},
      {"varchar(10)", "unknown", ""},
      {"", "unknown", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(show(parse_cast_target(c.text)), c.want);
  }
}

// `validate_cast_target` accepts only spellings outside the type reader's grammar. It takes char
// and varchar, bare or with one length from 1 to 4294967295 (the largest 32-bit unsigned value),
// plus void, null, timestamp_ntz and interval forms. "int" and "string(10)" are refused, so it is
// no superset of `parse_cast_target`. Bare "interval" is accepted here although
// `is_interval_type_name` refuses it.
TEST(SparkTypes, OtherCastTargets) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"VarChar( 20 )", true},
      {"char(1)", true},
      {" char ( 10 ) ", true},
      {"varchar(0)", false},
      {"varchar(000)", false},
      {"char(1,2)", false},
      {"char(10))", false},
      {"char(10) x", false},
      {"char()", false},
      {"char(-1)", false},
      {"char)(", false},
      {"varchar(4294967295)", true},
      {"varchar(4294967296)", false},
      {"varchar(99999999999999999999999999)", false},
      {"void", true},
      {"NULL", true},
      {"Timestamp_NTZ", true},
      {"char", true},
      {"varchar", true},
      {"interval", true},
      {"  interval  ", true},
      {"int", false},
      {"", false},
      {"   ", false},
      {"string(10)", false},
      {"INTERVAL Day   TO  Second", true},
      {"interval day(3) to second(6)", true},
      {"interval year to month", true},
      {"interval minute to second", true},
      {"interval day to", false},
      {"interval week", false},
      {"interval year(x)", false},
      {"interval year(", false},
      {"interval year()", false},
      {"interval to month", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(validate_cast_target(c.text), c.accepted);
  }
}

// An interval name needs at least one unit, separated from "interval" by white space, which may be
// a tab or newline. A range must run from the larger unit to the smaller. Each unit may carry one
// parenthesised precision, which must be a non-empty number.
TEST(SparkTypes, IntervalTypeNames) {
  const char* accepted[] = {"interval year",          "interval month",          "interval day",
                            "interval hour",          "interval minute",         "interval second",
                            "interval year to month", "interval day to hour",    "interval day to minute",
                            "interval day to second", "interval hour to minute", "interval hour to second",
                            "interval minute to second", "INTERVAL\tHOUR (2)\n", "interval second(0)"};
  for (const auto* text : accepted) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(is_interval_type_name(text));
  }
  const char* refused[] = {"interval",        "interval month to year", "interval day(3",
                           "interval day( )", "interval day)",         "intervalday"};
  for (const auto* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(is_interval_type_name(text));
  }
}

// `parse_leading_u8` skips leading blanks, reads decimal digits into the range 0 to 255 and
// returns the value with the text after the digits. A sign, an empty or non-digit start, 256, or a
// long overflowing run all give `nullopt`. "0007" reads as 7.
TEST(SparkTypes, LeadingNumbers) {
  struct Case {
    const char* text;
    std::optional<LeadingNumber> want;
  };
  const Case cases[] = {
      {"10, 2)", LeadingNumber{10, ", 2)"}},
      {"  255x", LeadingNumber{255, "x"}},
      {"0007", LeadingNumber{7, ""}},
      {"0", LeadingNumber{0, ""}},
      {"256", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {"", std::nullopt},
      {"x1", std::nullopt},
      {"99999999999999999999999999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_leading_u8(c.text), c.want);
  }
}

// Class names match exactly. Case matters, and a module prefix such as "T." is not stripped.
// DecimalType gives the default (10, 0), ArrayType and MapType give containers with unknown parts,
// and StructType has no mapping.
TEST(SparkTypes, TypeClasses) {
  struct Case {
    const char* name;
    std::string want;
  };
  const Case cases[] = {
      {"IntegerType", "Int"},     {"LongType", "Long"},       {"DoubleType", "Double"},
      {"FloatType", "Double"},    {"ByteType", "Byte"},       {"ShortType", "Short"},
      {"DecimalType", "Decimal(10, 0)"}, {"StringType", "String"}, {"BinaryType", "Binary"},
      {"BooleanType", "Bool"},    {"DateType", "Date"},       {"TimestampType", "Timestamp"},
      {"ArrayType", "array"},     {"MapType", "map"},         {"StructType", "unknown"},
      {"decimaltype", "unknown"}, {"T.StringType", "unknown"}, {"", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(spark_type_class_to_type(c.name)), c.want);
  }
  // Comparing with `t(Array{})` shows the element really is empty, not merely displayed as
  // "array".
  EXPECT_EQ(spark_type_class_to_type("ArrayType"), t(Array{}));
  EXPECT_EQ(spark_type_class_to_type("MapType"), t(Map{}));
}

// Random texts over the type syntax never crash, and a read type leaves a suffix of the text.
TEST(SparkTypes, RandomTextsAreSafe) {
  // The pieces cover every container keyword, punctuation mark and cast-only word used above, an
  // out-of-range precision, and the byte sequences from the table, so random joins hit the
  // reader's error paths.
  const std::string pieces[] = {"array", "map", "struct", "decimal", "int", "string", "<", ">", ",", ":",
                                "(", ")", " ", "a", "10", "300", "char", "varchar", "interval", "day", "to",
                                "\xC3\xA9", "\xFF", "`"};
  // A fixed seed draws the same 5000 texts on every run, so a failure traced by `SCOPED_TRACE` can
  // be reproduced.
  std::mt19937 random(777);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    // The count is from 0 to 11 pieces, so the empty text is among the inputs.
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(text);
    const auto read = parse_spark_type_string(text);
    if (read.type) {
      EXPECT_TRUE(std::string_view(text).ends_with(read.rest));
    }
    (void)parse_cast_target(text);
    (void)validate_cast_target(text);
  }
}

}  // namespace
}  // namespace spark_types_test
}  // namespace marvolt::model
