/*
 * Implements the column type model's shared parts and its printing. TypeRef and Map keep their
 * parts behind shared pointers to const, so copies share immutable nodes, and equality compares
 * the pointers before falling back to a deep comparison. strip_nullable peels Nullable layers, and
 * the naming, labelling and formatting functions build on it. fmt_column_type recurses through
 * arrays, maps, structs and nullables into one output string. enum_type_from_values checks a
 * vocabulary for emptiness and repeats before producing an Enum.
 */
#include "analyser/model/types.h"

#include <algorithm>
#include <cassert>
#include <set>
#include <utility>

#include "platform/text/overloaded.h"

namespace marvolt::model {

// The node is const, so every copy of a TypeRef can share it.
TypeRef::TypeRef(ColumnType type) : node_(std::make_shared<const ColumnType>(std::move(type))) {}

// Identical pointers are equal without a walk; otherwise the trees are compared deeply.
bool operator==(const TypeRef& a, const TypeRef& b) { return a.node_ == b.node_ || *a.node_ == *b.node_; }

Map::Map(std::optional<TypeRef> key, std::optional<TypeRef> value) {
  // A map with both parts unknown allocates nothing and keeps parts_ null.
  if (key || value) parts_ = std::make_shared<const Parts>(Parts{std::move(key), std::move(value)});
}

const std::optional<TypeRef>& Map::key() const {
  // A static empty optional lets key() return a reference even when parts_ is null.
  static const std::optional<TypeRef> unknown;
  return parts_ ? parts_->key : unknown;
}

const std::optional<TypeRef>& Map::value() const {
  static const std::optional<TypeRef> unknown;
  return parts_ ? parts_->value : unknown;
}

bool operator==(const Map& a, const Map& b) {
  // Two maps without parts compare equal through the null pointers; otherwise the parts are
  // compared.
  return a.parts_ == b.parts_ || (a.key() == b.key() && a.value() == b.value());
}

std::optional<ColumnType> optional_type(const std::optional<TypeRef>& slot) {
  if (!slot) return std::nullopt;
  return slot->get();
}

const ColumnType& strip_nullable(const ColumnType& type) {
  const ColumnType* current = &type;
  while (const auto* nullable = as<Nullable>(*current)) current = &nullable->inner.get();
  return *current;
}

bool is_numeric(const ColumnType& type) {
  return is<Int>(type) || is<Long>(type) || is<Double>(type) || is<Float>(type) || is<Byte>(type) ||
         is<Short>(type) || is<Decimal>(type);
}

// Compares as sets, ignoring order: ["a", "b"] matches ["b", "a"]; this is exact set equality when
// neither vocabulary holds a repeat.
bool same_vocabulary(const Enum& a, const Enum& b) {
  const auto in_b = [&b](const std::string& value) {
    return std::find(b.values.begin(), b.values.end(), value) != b.values.end();
  };
  return a.values.size() == b.values.size() && std::all_of(a.values.begin(), a.values.end(), in_b);
}

namespace {

using text::overloaded;

// Values printed before the rest are summarized as a count.
constexpr size_t VALUE_LIST_SHOWN = 5;

}  // namespace

std::string_view column_type_name(const ColumnType& type) {
  // Stripped first, so Nullable(Long) is named "Long".
  const ColumnType& base = strip_nullable(type);
  return std::visit(overloaded{
                        [](const Int&) -> std::string_view { return "Int"; },
                        [](const Long&) -> std::string_view { return "Long"; },
                        [](const Double&) -> std::string_view { return "Double"; },
                        [](const Float&) -> std::string_view { return "Float"; },
                        [](const Byte&) -> std::string_view { return "Byte"; },
                        [](const Short&) -> std::string_view { return "Short"; },
                        [](const Decimal&) -> std::string_view { return "Decimal"; },
                        [](const String&) -> std::string_view { return "String"; },
                        [](const Enum&) -> std::string_view {
                          // An enum's name depends on its values, so it must be labelled through
                          // column_type_label.
                          assert(false && "an enum has no static name");
                          return "enum";
                        },
                        [](const Binary&) -> std::string_view { return "Binary"; },
                        [](const Bool&) -> std::string_view { return "Bool"; },
                        [](const Date&) -> std::string_view { return "Date"; },
                        [](const Timestamp&) -> std::string_view { return "Timestamp"; },
                        [](const Array&) -> std::string_view { return "array"; },
                        [](const Map&) -> std::string_view { return "map"; },
                        [](const Struct&) -> std::string_view { return "struct"; },
                        // Unreachable: the layers were stripped above.
                        [](const Nullable&) -> std::string_view { return ""; },
                    },
                    base.variant);
}

std::string column_type_label(const ColumnType& type) {
  const ColumnType& base = strip_nullable(type);
  if (const auto* enumeration = as<Enum>(base)) return "enum[" + format_value_list(enumeration->values) + "]";
  return std::string(column_type_name(base));
}

void fmt_column_type(const ColumnType& type, std::string& out) {
  std::visit(overloaded{
                 [&](const Decimal& d) {
                   out += "Decimal(";
                   out += std::to_string(d.precision);
                   out += ", ";
                   out += std::to_string(d.scale);
                   out += ')';
                 },
                 [&](const Enum& e) {
                   out += "enum[";
                   out += format_value_list(e.values);
                   out += ']';
                 },
                 [&](const Array& a) {
                   // An array with an unknown element prints as plain "array".
                   if (!a.element) {
                     out += "array";
                     return;
                   }
                   out += "array<";
                   fmt_column_type(a.element->get(), out);
                   out += '>';
                 },
                 [&](const Map& m) {
                   // A map with either part unknown prints as plain "map"; with both it prints,
                   // for example, "map<String, array<Long>>".
                   if (!m.key() || !m.value()) {
                     out += "map";
                     return;
                   }
                   out += "map<";
                   fmt_column_type(m.key()->get(), out);
                   out += ", ";
                   fmt_column_type(m.value()->get(), out);
                   out += '>';
                 },
                 [&](const Struct& s) {
                   out += "struct<";
                   bool first = true;
                   for (const auto& field : s.fields) {
                     if (!first) out += ", ";
                     first = false;
                     out += field.name;
                     out += ": ";
                     if (field.column_type) {
                       fmt_column_type(field.column_type->get(), out);
                     } else {
                       // A field of unknown type prints as "name: ?".
                       out += '?';
                     }
                   }
                   out += '>';
                 },
                 [&](const Nullable& n) {
                   // The inner type is printed first, so Nullable(Long) prints as "Long?".
                   fmt_column_type(n.inner.get(), out);
                   out += '?';
                 },
                 [&](const auto&) { out += column_type_name(type); },
             },
             type.variant);
}

std::string fmt_column_type(const ColumnType& type) {
  std::string out;
  fmt_column_type(type, out);
  return out;
}

std::string format_value_list(const std::vector<std::string>& values) {
  std::string out;
  const size_t shown = std::min(values.size(), VALUE_LIST_SHOWN);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += ", ";
    out += '"';
    out += values[i];
    out += '"';
  }
  // With 7 values, five are quoted and ", ... (2 more)" follows.
  if (values.size() > VALUE_LIST_SHOWN) {
    out += ", ... (";
    out += std::to_string(values.size() - VALUE_LIST_SHOWN);
    out += " more)";
  }
  return out;
}

std::variant<ColumnType, EnumVocabularyError> enum_type_from_values(std::vector<std::string> values) {
  if (values.empty()) return EnumVocabularyError{EmptyVocabulary{}};
  // The first value, by position, that equals an earlier one; a set keeps long vocabularies fast.
  std::set<std::string_view> earlier;
  for (const auto& value : values) {
    // Reports the first value, by position, that repeats an earlier one: ["a", "b", "a", "b"]
    // reports "a".
    if (!earlier.insert(value).second) return EnumVocabularyError{DuplicateValue{value}};
  }
  return ColumnType{Enum{std::move(values)}};
}

}  // namespace marvolt::model
