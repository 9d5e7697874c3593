/*
 * Tests the `ColumnType` model through its free functions: label, display and name formatting,
 * structural equality, copy and move behaviour, the enum vocabulary builder and value list, the
 * nullable and variant helpers, `is_numeric`, `same_vocabulary` and the keyword constants. Types
 * are built with three small helpers, and each table row is traced by name.
 */
#include "analyser/model/types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::model {

// gtest finds `PrintTo` in the type's namespace by argument-dependent lookup, so a failed
// comparison of `ColumnType` values prints their display form.
void PrintTo(const ColumnType& type, std::ostream* os) { *os << fmt_column_type(type); }

namespace types_test {
namespace {

ColumnType t(ColumnTypeVariant v) { return ColumnType{std::move(v)}; }
// Each call adds one Nullable layer, and two layers form a type distinct from one.
ColumnType nullable(ColumnType inner) { return t(Nullable{std::move(inner)}); }
ColumnType enum_of(std::vector<std::string> values) { return t(Enum{std::move(values)}); }

struct TextCase {
  const char* name;
  ColumnType type;
  std::string label;
  std::string display;
};

// The label drops nullable marks and container parts but lists every enum value. The display adds
// one "?" per Nullable layer and "?" for an unknown struct field. An array or map with any unknown
// part shows as the bare word. Enum values are quoted with no escaping of inner quotes or commas.
TEST(ColumnType, LabelsAndDisplayForms) {
  const TextCase cases[] = {
      {"int", t(Int{}), "Int", "Int"},
      {"long", t(Long{}), "Long", "Long"},
      {"double", t(Double{}), "Double", "Double"},
      {"float", t(Float{}), "Float", "Float"},
      {"byte", t(Byte{}), "Byte", "Byte"},
      {"short", t(Short{}), "Short", "Short"},
      {"decimal", t(Decimal{10, 2}), "Decimal", "Decimal(10, 2)"},
      {"decimal default", t(Decimal{10, 0}), "Decimal", "Decimal(10, 0)"},
      {"decimal widest", t(Decimal{38, 38}), "Decimal", "Decimal(38, 38)"},
      {"string", t(String{}), "String", "String"},
      {"binary", t(Binary{}), "Binary", "Binary"},
      {"bool", t(Bool{}), "Bool", "Bool"},
      {"date", t(Date{}), "Date", "Date"},
      {"timestamp", t(Timestamp{}), "Timestamp", "Timestamp"},
      {"array of int", t(Array{t(Int{})}), "array", "array<Int>"},
      {"array of unknown", t(Array{}), "array", "array"},
      {"map", t(Map{t(String{}), t(Long{})}), "map", "map<String, Long>"},
      {"map with unknown value", t(Map{t(String{}), std::nullopt}), "map", "map"},
      {"map with unknown key", t(Map{std::nullopt, t(Long{})}), "map", "map"},
      {"struct", t(Struct{{{"id", t(Int{})}, {"tags", std::nullopt}}}), "struct", "struct<id: Int, tags: ?>"},
      {"empty struct", t(Struct{}), "struct", "struct<>"},
      {"nested collections", t(Map{t(String{}), t(Array{nullable(t(Long{}))})}), "map", "map<String, array<Long?>>"},
      {"nullable int", nullable(t(Int{})), "Int", "Int?"},
      {"nullable nullable int", nullable(nullable(t(Int{}))), "Int", "Int??"},
      {"enum", enum_of({"a", "b"}), "enum[\"a\", \"b\"]", "enum[\"a\", \"b\"]"},
      {"nullable enum", nullable(enum_of({"a", "b"})), "enum[\"a\", \"b\"]", "enum[\"a\", \"b\"]?"},
      {"enum value with quote and comma", enum_of({"x\"y", "p, q"}), "enum[\"x\"y\", \"p, q\"]",
       "enum[\"x\"y\", \"p, q\"]"},
      {"nullable struct", nullable(t(Struct{{{"a", t(Decimal{5, 1})}}})), "struct", "struct<a: Decimal(5, 1)>?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(column_type_label(c.type), c.label);
    EXPECT_EQ(fmt_column_type(c.type), c.display);
    // The two-argument form appends to the string it is given, keeping the existing "x=".
    std::string appended = "x=";
    fmt_column_type(c.type, appended);
    EXPECT_EQ(appended, "x=" + c.display);
  }
}

// Like the label, the name strips every Nullable layer, and a decimal's name omits precision and
// scale.
TEST(ColumnType, Names) {
  EXPECT_EQ(column_type_name(t(Int{})), "Int");
  EXPECT_EQ(column_type_name(t(Float{})), "Float");
  EXPECT_EQ(column_type_name(t(Decimal{12, 3})), "Decimal");
  EXPECT_EQ(column_type_name(t(Timestamp{})), "Timestamp");
  EXPECT_EQ(column_type_name(t(Array{t(Int{})})), "array");
  EXPECT_EQ(column_type_name(t(Map{})), "map");
  EXPECT_EQ(column_type_name(t(Struct{})), "struct");
  EXPECT_EQ(column_type_name(nullable(nullable(t(Bool{})))), "Bool");
}

// Each value is quoted and joined with ", ". At most five are shown, then "... (n more)", so seven
// values give five plus "(2 more)". An empty list gives the empty string.
TEST(ColumnType, ValueLists) {
  EXPECT_EQ(format_value_list({}), "");
  EXPECT_EQ(format_value_list({"a"}), "\"a\"");
  EXPECT_EQ(format_value_list({"a", "b", "c", "d", "e"}), "\"a\", \"b\", \"c\", \"d\", \"e\"");
  EXPECT_EQ(format_value_list({"a", "b", "c", "d", "e", "f"}), "\"a\", \"b\", \"c\", \"d\", \"e\", ... (1 more)");
  EXPECT_EQ(format_value_list({"a", "b", "c", "d", "e", "f", "g"}),
            "\"a\", \"b\", \"c\", \"d\", \"e\", ... (2 more)");
  EXPECT_EQ(format_value_list({""}), "\"\"");
}

// An empty list fails with `EmptyVocabulary`. The duplicate reported is the first value seen again
// in scan order. In {"b", "a", "a", "b"} the second "a" at index 2 comes before the second "b" at
// index 3, so "a" is reported. On success the input order is kept.
TEST(ColumnType, EnumBuilder) {
  EXPECT_EQ(enum_type_from_values({}), (std::variant<ColumnType, EnumVocabularyError>{EmptyVocabulary{}}));
  EXPECT_EQ(enum_type_from_values({"b", "a", "a", "b"}),
            (std::variant<ColumnType, EnumVocabularyError>{EnumVocabularyError{DuplicateValue{"a"}}}));
  EXPECT_EQ(enum_type_from_values({"x", "y", "y", "x"}),
            (std::variant<ColumnType, EnumVocabularyError>{EnumVocabularyError{DuplicateValue{"y"}}}));
  EXPECT_EQ(enum_type_from_values({"x"}), (std::variant<ColumnType, EnumVocabularyError>{enum_of({"x"})}));
  EXPECT_EQ(enum_type_from_values({"b", "a"}), (std::variant<ColumnType, EnumVocabularyError>{enum_of({"b", "a"})}));
  // Case matters: the values are compared byte for byte.
  EXPECT_EQ(enum_type_from_values({"a", "A"}), (std::variant<ColumnType, EnumVocabularyError>{enum_of({"a", "A"})}));
}

TEST(ColumnType, LongVocabularyIsCheckedQuickly) {
  std::vector<std::string> values;
  for (int i = 0; i < 200000; ++i) values.push_back("v" + std::to_string(i));
  // 200001 values, with the only repeat as the last element, so the whole vocabulary is scanned
  // before the error is returned.
  values.push_back("v17");
  EXPECT_EQ(enum_type_from_values(values),
            (std::variant<ColumnType, EnumVocabularyError>{EnumVocabularyError{DuplicateValue{"v17"}}}));
}

// Equality is structural, and both orders are checked so it must be symmetric. Float and Double
// differ here even though the Spark reader maps float to Double. Enum order matters for ==, unlike
// `same_vocabulary`.
TEST(ColumnType, StructuralEquality) {
  struct Case {
    const char* name;
    ColumnType a;
    ColumnType b;
    bool equal;
  };
  const Case cases[] = {
      {"same simple", t(Int{}), t(Int{}), true},
      {"int and long", t(Int{}), t(Long{}), false},
      {"float and double", t(Float{}), t(Double{}), false},
      {"nullable differs from its inner", nullable(t(Int{})), t(Int{}), false},
      {"nullable of equal", nullable(t(Int{})), nullable(t(Int{})), true},
      {"nullable depth matters", nullable(nullable(t(Int{}))), nullable(t(Int{})), false},
      {"decimal precision", t(Decimal{10, 2}), t(Decimal{11, 2}), false},
      {"decimal scale", t(Decimal{10, 2}), t(Decimal{10, 3}), false},
      {"decimal equal", t(Decimal{10, 2}), t(Decimal{10, 2}), true},
      {"enum order matters", enum_of({"a", "b"}), enum_of({"b", "a"}), false},
      {"enum equal", enum_of({"a", "b"}), enum_of({"a", "b"}), true},
      {"enum length", enum_of({"a"}), enum_of({"a", "b"}), false},
      {"array unknown both", t(Array{}), t(Array{}), true},
      {"array unknown one", t(Array{}), t(Array{t(Int{})}), false},
      {"array elements", t(Array{t(Int{})}), t(Array{t(Int{})}), true},
      {"map parts", t(Map{t(String{}), t(Int{})}), t(Map{t(String{}), std::nullopt}), false},
      {"struct field names", t(Struct{{{"a", t(Int{})}}}), t(Struct{{{"b", t(Int{})}}}), false},
      {"struct unknown equals unknown", t(Struct{{{"a", std::nullopt}}}), t(Struct{{{"a", std::nullopt}}}), true},
      {"struct unknown differs from known", t(Struct{{{"a", std::nullopt}}}), t(Struct{{{"a", t(Int{})}}}), false},
      {"struct field count", t(Struct{{{"a", t(Int{})}}}), t(Struct{}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(ColumnType, CopiesBehaveAsDeepCopies) {
  const ColumnType original = t(Array{t(Struct{{{"a", t(Int{})}}})});
  ColumnType copy = original;
  EXPECT_EQ(copy, original);
  // Reassigning the copy leaves the original's nested struct unchanged, so copies share no nested
  // state visible through ==.
  copy = t(Array{t(Struct{{{"a", t(Long{})}}})});
  EXPECT_NE(copy, original);
  EXPECT_EQ(fmt_column_type(original), "array<struct<a: Int>>");
  // A moved-from slot still holds its type.
  TypeRef ref = t(Int{});
  TypeRef moved = std::move(ref);
  EXPECT_EQ(*moved, t(Int{}));
  EXPECT_EQ(*ref, t(Int{}));  // NOLINT: the handle is never empty
}

// `strip_nullable` removes every layer. `is` and `as` test only the outermost alternative, so
// `as<Array>` on a nullable value is nullptr. `optional_type` turns a possibly empty element slot
// into an optional value.
TEST(ColumnType, Helpers) {
  const ColumnType wrapped = nullable(nullable(t(Date{})));
  EXPECT_EQ(strip_nullable(wrapped), t(Date{}));
  EXPECT_TRUE(is<Nullable>(wrapped));
  EXPECT_EQ(as<Array>(wrapped), nullptr);
  const ColumnType array = t(Array{t(Int{})});
  EXPECT_EQ(optional_type(as<Array>(array)->element), t(Int{}));
  EXPECT_EQ(optional_type(std::nullopt), std::nullopt);
}

// `is_numeric` does not look through Nullable, so Int? is not numeric. Float and Decimal count,
// while an enum of digit strings does not.
TEST(ColumnType, IsNumeric) {
  for (const auto& type : {t(Int{}), t(Long{}), t(Double{}), t(Float{}), t(Byte{}), t(Short{}), t(Decimal{10, 2})}) {
    EXPECT_TRUE(is_numeric(type)) << fmt_column_type(type);
  }
  for (const auto& type : {t(String{}), enum_of({"1"}), t(Bool{}), t(Date{}), t(Timestamp{}), t(Binary{}),
                           t(Array{t(Int{})}), nullable(t(Int{}))}) {
    EXPECT_FALSE(is_numeric(type)) << fmt_column_type(type);
  }
}

// The vocabularies are compared as sets of exact byte strings: order is ignored, but every value
// must appear on both sides.
TEST(ColumnType, SameVocabulary) {
  struct Case {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
    bool want;
  };
  const std::vector<Case> cases = {
      {"same order", {"a", "b"}, {"a", "b"}, true},
      {"other order", {"a", "b", "c"}, {"c", "a", "b"}, true},
      {"one value differs", {"a", "b"}, {"a", "c"}, false},
      {"subset", {"a"}, {"a", "b"}, false},
      {"superset", {"a", "b"}, {"a"}, false},
      {"case matters", {"a"}, {"A"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_vocabulary(Enum{c.a}, Enum{c.b}), c.want);
  }
}

TEST(ColumnType, KeywordConstants) {
  std::string joined;
  // Joining the keyword array with ", " must give the text constant exactly. The length 119 and
  // the literal pin both, so adding a keyword means updating both constants and this test.
  for (const auto word : COLUMN_TYPE_KEYWORDS) {
    if (!joined.empty()) joined += ", ";
    joined += word;
  }
  EXPECT_EQ(joined, COLUMN_TYPE_KEYWORDS_TEXT);
  EXPECT_EQ(COLUMN_TYPE_KEYWORDS_TEXT.size(), 119U);
  EXPECT_EQ(COLUMN_TYPE_KEYWORDS_TEXT,
            "int, long, double, byte, short, decimal, decimal(p, s), string, binary, bool, date, timestamp, enum, "
            "Array, Map, Struct");
}

}  // namespace
}  // namespace types_test
}  // namespace marvolt::model
