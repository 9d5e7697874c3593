// The column type model: the types a DataFrame column can have, their three text forms (name,
// label, display) and the keyword lists that completion and messages quote. Every other part of
// the analyser speaks in these values, so they sit in a topic of their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace marvolt::model {

struct ColumnType;

// A shared, immutable, never-empty handle on a nested ColumnType. Copies share the node, which
// is safe because nothing mutates a node once built, so a copied type behaves exactly like a deep
// copy while costing one reference count; equality compares the types, not the handles.
// A moved-from handle still holds its node (moving is copying), so the handle is never empty.
class TypeRef {
 public:
  TypeRef(ColumnType type);  // implicit: a type is wherever a handle is expected
  TypeRef(const TypeRef&) = default;
  TypeRef& operator=(const TypeRef&) = default;
  ~TypeRef() = default;

  const ColumnType& get() const { return *node_; }
  const ColumnType& operator*() const { return *node_; }
  const ColumnType* operator->() const { return node_.get(); }

  friend bool operator==(const TypeRef& a, const TypeRef& b);

 private:
  std::shared_ptr<const ColumnType> node_;
};

struct Int { bool operator==(const Int&) const = default; };
struct Long { bool operator==(const Long&) const = default; };
struct Double { bool operator==(const Double&) const = default; };
// Part of the model for equality and display, but no reader produces it: every float word reads
// as Double.
struct Float { bool operator==(const Float&) const = default; };
struct Byte { bool operator==(const Byte&) const = default; };
struct Short { bool operator==(const Short&) const = default; };
// Invariant kept by every builder: 1 <= precision <= 38 and scale <= precision.
struct Decimal {
  uint8_t precision = 10;
  uint8_t scale = 0;
  bool operator==(const Decimal&) const = default;
};
struct String { bool operator==(const String&) const = default; };
// Invariant: values are non-empty, pairwise distinct (byte for byte) and in written order.
struct Enum {
  std::vector<std::string> values;
  bool operator==(const Enum&) const = default;
};
struct Binary { bool operator==(const Binary&) const = default; };
struct Bool { bool operator==(const Bool&) const = default; };
struct Date { bool operator==(const Date&) const = default; };
struct Timestamp { bool operator==(const Timestamp&) const = default; };
// An empty element is the unknown element type.
struct Array {
  std::optional<TypeRef> element;
  bool operator==(const Array&) const = default;
};
// An empty key or value is unknown. The two share one immutable node, so that a map takes no more
// room in a type than an array does: every column of every frame the analysis keeps holds a type,
// and the largest alternative sets the size of them all. Copies share the node; equality compares
// the parts.
class Map {
 public:
  Map() = default;
  Map(std::optional<TypeRef> key, std::optional<TypeRef> value);
  const std::optional<TypeRef>& key() const;
  const std::optional<TypeRef>& value() const;
  friend bool operator==(const Map& a, const Map& b);

 private:
  struct Parts {
    std::optional<TypeRef> key;
    std::optional<TypeRef> value;
  };
  std::shared_ptr<const Parts> parts_;  // null while both are unknown
};
struct StructField {
  std::string name;
  std::optional<TypeRef> column_type;  // empty: the field's type is unknown
  bool operator==(const StructField&) const = default;
};
struct Struct {
  std::vector<StructField> fields;
  bool operator==(const Struct&) const = default;
};
// The inner type is always known; nested Nullable layers are kept, never flattened.
struct Nullable {
  TypeRef inner;
  bool operator==(const Nullable&) const = default;
};

// The order of the alternatives is part of the model.
using ColumnTypeVariant = std::variant<Int, Long, Double, Float, Byte, Short, Decimal, String, Enum, Binary,
                                       Bool, Date, Timestamp, Array, Map, Struct, Nullable>;

// The type of a column. An unknown type is not a ColumnType: wherever a type may be unknown the
// holder is a std::optional<ColumnType> (or std::optional<TypeRef> inside a type), and every user
// tests for it before asking for a text form. Equality is structural and copies are cheap.
struct ColumnType {
  ColumnTypeVariant variant;
  bool operator==(const ColumnType&) const = default;
};

template <class V>
bool is(const ColumnType& type) {
  return std::holds_alternative<V>(type.variant);
}

template <class V>
const V* as(const ColumnType& type) {
  return std::get_if<V>(&type.variant);
}

// The type a nested slot holds, as an owned optional (a cheap copy).
std::optional<ColumnType> optional_type(const std::optional<TypeRef>& slot);

// The type inside every Nullable layer (the type itself when it is not Nullable).
const ColumnType& strip_nullable(const ColumnType& type);

// Int, Long, Double, Float, Byte, Short or Decimal. A Nullable type is not numeric: callers that
// accept one strip it first.
bool is_numeric(const ColumnType& type);

// Two vocabularies of the same values in any order: the same number of values, every value of `a`
// one of `b` (an Enum's values are distinct, so that is set equality).
bool same_vocabulary(const Enum& a, const Enum& b);

// Why an enum vocabulary is refused. The annotation reader produces all three; the builder below
// produces the first two.
struct EmptyVocabulary { bool operator==(const EmptyVocabulary&) const = default; };
struct DuplicateValue {
  std::string value;  // the first value, by position, that repeats an earlier one
  bool operator==(const DuplicateValue&) const = default;
};
struct NonLiteralValue { bool operator==(const NonLiteralValue&) const = default; };
using EnumVocabularyError = std::variant<EmptyVocabulary, DuplicateValue, NonLiteralValue>;

// The type words that completion offers inside a column annotation, in this order. "float" is
// deliberately absent and the last three are capitalised.
inline constexpr std::array<std::string_view, 16> COLUMN_TYPE_KEYWORDS = {
    "int",  "long",   "double", "byte", "short",     "decimal", "decimal(p, s)", "string",
    "binary", "bool", "date",   "timestamp", "enum", "Array",   "Map",           "Struct"};

// The same sixteen words joined by ", ", as messages quote them; a constant of its own, not
// computed from the list.
inline constexpr std::string_view COLUMN_TYPE_KEYWORDS_TEXT =
    "int, long, double, byte, short, decimal, decimal(p, s), string, binary, bool, date, timestamp, enum, "
    "Array, Map, Struct";

// The static name: "Int" ... "Timestamp" for the simple variants and Decimal, "array", "map",
// "struct" for collections, and the inner name for Nullable.
// Requires: the type, once Nullable layers are stripped, is not an Enum (asserted).
std::string_view column_type_name(const ColumnType& type);

// The short form for hover, completion details and document symbols: Nullable layers stripped,
// an Enum as enum[<value list>], every other type its name (a Decimal without its parameters).
std::string column_type_label(const ColumnType& type);

// The display form used in diagnostic messages, appended to `out` (e.g. Decimal(10, 2),
// array<Int>, map<String, Long>, struct<id: Int, tags: ?>, enum["a", "b"]?). Cannot fail.
void fmt_column_type(const ColumnType& type, std::string& out);
std::string fmt_column_type(const ColumnType& type);

// The first five values in double quotes (unescaped) joined by ", ", followed by
// ", ... (N more)" when there are more than five; an empty list gives "".
std::string format_value_list(const std::vector<std::string>& values);

// An Enum keeping `values` in order, or EmptyVocabulary for no value, or DuplicateValue with the
// first value (by position) equal to an earlier one.
[[nodiscard]] std::variant<ColumnType, EnumVocabularyError> enum_type_from_values(std::vector<std::string> values);

}  // namespace marvolt::model
