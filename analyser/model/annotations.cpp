/*
 * Reads a Python annotation expression as a ColumnType. read_annotation dispatches on the form: a
 * call goes to the decimal reader, a subscript to the Map, enum, Array and Optional readers, and a
 * plain name to the bare type words or else to a table schema that expand_schema turns into a
 * Struct of its columns. Each result carries a saturating count of the tree nodes it stands for,
 * and read_within_budget repeats the whole read under a lower schema nesting limit until that
 * count fits SCHEMA_EXPANSION_BUDGET. `depth` counts schema nesting against that limit, while
 * `level` counts every nesting step against MAX_ANNOTATION_DEPTH.
 */
#include "analyser/model/annotations.h"

#include <array>
#include <limits>
#include <map>
#include <utility>

#include "analyser/model/messages.h"
#include "platform/python/ast_readers.h"
#include "platform/unicode/utf8.h"

namespace marvolt::model {
namespace {

using python::Expr;

// A type node with the number of nodes it stands for when read as a tree (shared nodes counted
// at every place they appear), saturating instead of overflowing.
struct SizedType {
  TypeRef type;
  uint64_t size = 1;
};

// Saturates at the largest value so a depth can never wrap back to 0 and start expanding again
// below the limit.
uint32_t deeper(uint32_t depth) { return depth == std::numeric_limits<uint32_t>::max() ? depth : depth + 1; }

// When a + b would pass the largest uint64_t the largest value is returned, so a huge tree still
// compares as over the budget instead of wrapping to a small count.
uint64_t add_sizes(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// One expansion under a given nesting limit. A schema expanded at a given depth always gives the
// same Struct, so each (schema, depth) is built once and its node shared by every place that
// names it: the work is linear in schemas times depth, however often schemas name each other.
struct Expansion {
  const SchemaTable& table;
  uint32_t nesting_limit = MAX_SCHEMA_NESTING;
  std::map<std::pair<const SchemaDecl*, uint32_t>, SizedType> expanded;  // looked up only, never walked
};

std::optional<SizedType> read_annotation(const Expr& annotation, uint32_t depth, uint32_t level, Expansion& expansion);

struct FieldsRead {
  std::vector<StructField> fields;
  uint64_t size = 0;
};

// Each column is read one schema level and one annotation level deeper; an unreadable column keeps
// an absent type and adds nothing, so the size sums only the readable columns.
FieldsRead read_fields(std::span<const SchemaColumn> columns, uint32_t depth, uint32_t level, Expansion& expansion) {
  FieldsRead out;
  out.fields.reserve(columns.size());
  for (const SchemaColumn& column : columns) {
    StructField field{std::string(column.name), std::nullopt};
    if (auto read = read_annotation(*column.annotation, deeper(depth), level + 1, expansion)) {
      field.column_type = read->type;
      out.size = add_sizes(out.size, read->size);
    }
    out.fields.push_back(std::move(field));
  }
  return out;
}

SizedType expand_schema(const SchemaDecl& schema, uint32_t depth, uint32_t level, Expansion& expansion) {
  // At or beyond the limit the Struct is fieldless and counts as one node; this ends the recursion
  // of a schema that names itself, and it is not cached.
  if (depth >= expansion.nesting_limit) return {TypeRef(ColumnType{Struct{}}), 1};
  const auto key = std::make_pair(&schema, depth);
  // A cached hit returns the same shared node and its full size, so the size counts the shared
  // subtree again at every place it appears.
  if (auto found = expansion.expanded.find(key); found != expansion.expanded.end()) return found->second;
  FieldsRead read = read_fields(schema_columns(schema), depth, level, expansion);
  // The extra 1 is the Struct node itself: a schema of two int columns has size 1 + 1 + 1 = 3.
  SizedType sized{TypeRef(ColumnType{Struct{std::move(read.fields)}}), add_sizes(read.size, 1)};
  expansion.expanded.emplace(key, sized);
  return sized;
}

// An int literal from 0 to 255 as a byte; a non-literal, a literal without a value or a larger
// value gives empty.
std::optional<uint8_t> small_int_literal(const Expr& expr) {
  const auto* literal = expr.as<python::IntLiteral>();
  if (literal == nullptr || !literal->value || *literal->value > 255) return std::nullopt;
  return static_cast<uint8_t>(*literal->value);
}

bool is_decimal_word(std::string_view word) { return word == "dec" || word == "decimal" || word == "numeric"; }

// dec(p), decimal(p, s), numeric(p, s): positional integer literals only; keywords are ignored.
std::optional<ColumnType> read_decimal_call(const python::Call& call) {
  const auto callee = python::plain_name(*call.func);
  if (!callee || !is_decimal_word(*callee)) return std::nullopt;
  // Only one or two positional arguments are read: dec(5) gives Decimal(5, 0), a third argument
  // makes the call unknown.
  if (call.args.empty() || call.args.size() > 2) return std::nullopt;
  const auto precision = small_int_literal(*call.args[0]);
  if (!precision) return std::nullopt;
  uint8_t scale = 0;
  if (call.args.size() == 2) {
    const auto read = small_int_literal(*call.args[1]);
    if (!read) return std::nullopt;
    scale = *read;
  }
  // Precision must lie in 1..38 and the scale may not exceed it: decimal(10, 2) is read,
  // decimal(10, 12) and numeric(0) are unknown.
  if (*precision < 1 || *precision > 38 || scale > *precision) return std::nullopt;
  return ColumnType{Decimal{*precision, scale}};
}

std::optional<SizedType> leaf(std::optional<ColumnType> type) {
  if (!type) return std::nullopt;
  return SizedType{TypeRef(std::move(*type)), 1};
}

std::optional<SizedType> read_subscript(const Expr& annotation, const python::Subscript& subscript, uint32_t depth,
                                        uint32_t level, Expansion& expansion) {
  const auto head = python::subscript_head(subscript);
  if (!head) return std::nullopt;
  // Map needs a tuple slice of exactly two annotations; its size is the key's plus the value's
  // plus 1, and failing either side makes the Map unknown.
  if (*head == "Map" || *head == "map") {
    const auto* tuple = subscript.slice->as<python::Tuple>();
    if (tuple == nullptr || tuple->elements.size() != 2) return std::nullopt;
    auto key = read_annotation(*tuple->elements[0], depth, level + 1, expansion);
    if (!key) return std::nullopt;
    auto value = read_annotation(*tuple->elements[1], depth, level + 1, expansion);
    if (!value) return std::nullopt;
    const uint64_t size = add_sizes(add_sizes(key->size, value->size), 1);
    return SizedType{TypeRef(ColumnType{Map{std::move(key->type), std::move(value->type)}}), size};
  }
  if (*head == "enum") {
    // The enum reader gets the whole annotation, not the slice; any vocabulary error it reports is
    // dropped here and the column is of unknown type.
    auto read = parse_enum_vocabulary(annotation);
    if (auto* type = std::get_if<ColumnType>(&read)) return leaf(std::move(*type));
    return std::nullopt;
  }
  if (*head == "Array" || *head == "array") {
    // Array and Optional keep the schema depth and only raise the level, so they count against
    // MAX_ANNOTATION_DEPTH but not the schema nesting limit.
    auto element = read_annotation(*subscript.slice, depth, level + 1, expansion);
    if (!element) return std::nullopt;
    return SizedType{TypeRef(ColumnType{Array{std::move(element->type)}}), add_sizes(element->size, 1)};
  }
  if (*head == "Optional") {
    auto inner = read_annotation(*subscript.slice, depth, level + 1, expansion);
    if (!inner) return std::nullopt;
    return SizedType{TypeRef(ColumnType{Nullable{std::move(inner->type)}}), add_sizes(inner->size, 1)};
  }
  return std::nullopt;
}

std::optional<SizedType> read_annotation(const Expr& annotation, uint32_t depth, uint32_t level,
                                         Expansion& expansion) {
  if (level > MAX_ANNOTATION_DEPTH) return std::nullopt;
  if (const auto* call = annotation.as<python::Call>()) return leaf(read_decimal_call(*call));
  if (const auto* subscript = annotation.as<python::Subscript>()) {
    return read_subscript(annotation, *subscript, depth, level, expansion);
  }
  const auto name = python::plain_name(annotation);
  if (!name) return std::nullopt;
  // Type words are tried before schema names, so a schema named like a type word, such as "int",
  // is read as that type.
  if (auto type = parse_type_name(*name)) return leaf(std::move(type));
  if (const SchemaDecl* schema = find_schema_by_name(expansion.table, *name)) {
    return expand_schema(*schema, depth, level, expansion);
  }
  return std::nullopt;
}

// Runs a read under the full nesting limit and, while its result exceeds the budget, again with
// one level less, so that an oversized expansion is cut evenly at one depth rather than along
// whichever branch happened to be read last.
template <class Read>
auto read_within_budget(const SchemaTable& table, uint32_t depth, Read read) {
  for (uint32_t limit = MAX_SCHEMA_NESTING;; --limit) {
    // A fresh Expansion each try, because the cached Structs depend on the limit.
    Expansion expansion{table, limit, {}};
    auto result = read(expansion);
    // Retries end once the limit reaches depth + 1, where only the annotation's own schema still
    // expands; depth is widened to 64 bits so depth + 1 cannot wrap. Example: at depth 0 the last
    // try uses limit 1, and every schema named by the outermost one's columns becomes a fieldless
    // Struct.
    if (result.size <= SCHEMA_EXPANSION_BUDGET || limit <= uint64_t{depth} + 1) return result;
  }
}

}  // namespace

std::optional<ColumnType> parse_column_annotation(const Expr& annotation, const SchemaTable& table,
                                                  uint32_t depth) {
  // read_within_budget needs a result with a size; an unreadable annotation counts as 0 and so
  // returns from the first try.
  struct Outcome {
    std::optional<SizedType> sized;
    uint64_t size = 0;
  };
  const Outcome outcome = read_within_budget(table, depth, [&](Expansion& expansion) {
    auto sized = read_annotation(annotation, depth, 0, expansion);
    const uint64_t size = sized ? sized->size : 0;
    return Outcome{std::move(sized), size};
  });
  if (!outcome.sized) return std::nullopt;
  return outcome.sized->type.get();
}

std::optional<ColumnType> parse_type_name(std::string_view word) {
  struct Word {
    std::string_view text;
    ColumnType type;
  };
  // Matched case-sensitively, so "Int" is no type word, while map, array and struct below accept
  // any ASCII case and give containers with no inner types.
  static const std::array<Word, 14> exact_words = {{
      {"int", ColumnType{Int{}}},
      {"long", ColumnType{Long{}}},
      {"double", ColumnType{Double{}}},
      {"float", ColumnType{Double{}}},
      {"byte", ColumnType{Byte{}}},
      {"short", ColumnType{Short{}}},
      {"string", ColumnType{String{}}},
      {"binary", ColumnType{Binary{}}},
      {"bool", ColumnType{Bool{}}},
      {"date", ColumnType{Date{}}},
      {"timestamp", ColumnType{Timestamp{}}},
      {"dec", ColumnType{Decimal{10, 0}}},
      {"decimal", ColumnType{Decimal{10, 0}}},
      {"numeric", ColumnType{Decimal{10, 0}}},
  }};
  for (const Word& entry : exact_words) {
    if (entry.text == word) return entry.type;
  }
  if (unicode::equals_ignore_ascii_case(word, "map")) return ColumnType{Map{}};
  if (unicode::equals_ignore_ascii_case(word, "array")) return ColumnType{Array{}};
  if (unicode::equals_ignore_ascii_case(word, "struct")) return ColumnType{Struct{}};
  return std::nullopt;
}

EnumVocabularyRead parse_enum_vocabulary(const Expr& annotation) {
  // Optional layers are peeled in a loop (no recursion) and put back around the Enum at the end.
  const Expr* current = &annotation;
  size_t optional_layers = 0;
  for (;;) {
    const auto* subscript = current->as<python::Subscript>();
    if (subscript == nullptr) return NotEnumForm{};
    const auto head = python::subscript_head(*subscript);
    if (!head) return NotEnumForm{};
    if (*head == "Optional") {
      ++optional_layers;
      current = subscript->slice;
      continue;
    }
    if (*head != "enum") return NotEnumForm{};
    std::vector<std::string> values;
    // The first entry that is not a string literal ends the read, before emptiness or duplicates
    // are checked by enum_type_from_values.
    for (const Expr* entry : python::slice_elements(*subscript->slice)) {
      const auto value = python::string_literal_value(*entry);
      if (!value) return EnumVocabularyError{NonLiteralValue{}};
      values.emplace_back(*value);
    }
    auto built = enum_type_from_values(std::move(values));
    if (auto* error = std::get_if<EnumVocabularyError>(&built)) return std::move(*error);
    ColumnType type = std::get<ColumnType>(std::move(built));
    // Every wrap is the same, so Optional[Optional[enum['a']]] gives Nullable(Nullable(Enum)).
    for (size_t i = 0; i < optional_layers; ++i) type = ColumnType{Nullable{std::move(type)}};
    return type;
  }
}

std::string enum_vocabulary_message(const EnumVocabularyError& error) {
  if (std::holds_alternative<EmptyVocabulary>(error)) {
    return empty_enum_vocabulary();
  }
  if (const auto* duplicate = std::get_if<DuplicateValue>(&error)) {
    return duplicate_enum_value(duplicate->value);
  }
  return non_literal_enum_vocabulary();
}

std::vector<StructField> convert_struct_fields(std::span<const SchemaColumn> columns, const SchemaTable& table,
                                               uint32_t depth) {
  // read_fields already reads the columns one schema level below `depth`; the whole list is
  // retried under a lower limit while its total size passes the budget.
  return read_within_budget(table, depth, [&](Expansion& expansion) {
           return read_fields(columns, depth, 0, expansion);
         }).fields;
}

}  // namespace marvolt::model
