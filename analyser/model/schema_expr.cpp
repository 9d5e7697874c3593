/*
 * Resolves and checks the column sets a frame annotation can spell out: an inline dictionary or a
 * Pick, Omit or Merge subscript. parse_schema_combinator recognises the subscript and splits its
 * slice into arguments, and resolve_schema_expr and validate_schema_expr each send a dictionary or
 * a combinator kind to its own private helper. The resolvers build Inferred frame shapes from the
 * schema column lists that frame_columns returns for a Declared shape. The validators return
 * SchemaIssue values that carry a rules.h code, a messages.h text and the source range of the
 * offending expression. No state is kept between calls.
 */
#include "analyser/model/schema_expr.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analyser/model/annotations.h"
#include "analyser/model/messages.h"
#include "analyser/model/rules.h"
#include "platform/python/ast_readers.h"

namespace marvolt::model {
namespace {

using python::Expr;

// A dictionary entry's column name: a str literal's value or a plain name's identifier.
std::optional<std::string_view> dict_key_name(const python::DictEntry& entry) {
  // An entry without a key gives no name, and every caller then skips the entry.
  if (entry.key == nullptr) return std::nullopt;
  // A string literal is tried before a plain name, so {'id': int} and {id: int} both name the
  // column "id"; any other key expression gives no name.
  if (auto value = python::string_literal_value(*entry.key)) return value;
  return python::plain_name(*entry.key);
}

// The schema a combinator argument names, when it is a plain name of the table.
const SchemaDecl* argument_schema(const Expr& argument, const SchemaTable& table) {
  const auto name = python::plain_name(argument);
  // An attribute, a literal or any other non-name argument gives null. The lookup goes through the
  // table's name index, so an alias is matched and the first entry of a name wins.
  return name ? find_schema_by_name(table, *name) : nullptr;
}

SchemaIssue issue_at(std::string_view code, std::string message, const Expr& expr) {
  // The code is kept as a view, so it must have static storage, as the rules.h constants do.
  return SchemaIssue{std::move(message), code, expr.range};
}

// This always returns a shape, even an empty one. Entries without a usable key are dropped, and a
// key written twice gives two columns, because nothing is deduplicated here.
std::optional<FrameShape> resolve_dict(const python::Dict& dict, const SchemaTable& table) {
  Inferred inferred;
  for (const python::DictEntry& entry : dict.entries) {
    const auto name = dict_key_name(entry);
    if (!name) continue;
    inferred.columns.push_back(FrameColumn{parse_column_annotation(*entry.value, table, 0), std::string(*name)});
  }
  return FrameShape{std::move(inferred)};
}

// Arguments that name no schema of the table are skipped without a finding, because validate_merge
// reports them. The first schema to bring a column name wins. Example: Merge[A, B] with A(id,
// name) and B(id, score) gives id from A, then name, then score.
std::optional<FrameShape> resolve_merge(const SchemaCombinator& merge, const SchemaTable& table) {
  Inferred merged;
  // insert(...).second is true only the first time a name is seen, so a later schema's column of
  // the same name is dropped.
  std::unordered_set<std::string> taken;  // looked up only: thousands of arguments stay linear
  bool named_a_schema = false;
  for (const Expr* argument : merge.arguments) {
    const SchemaDecl* schema = argument_schema(*argument, table);
    if (schema == nullptr) continue;
    named_a_schema = true;
    for (FrameColumn& column : frame_columns(FrameShape{Declared{schema}}, table)) {
      if (taken.insert(column.name).second) merged.columns.push_back(std::move(column));
    }
  }
  // The result is empty only when no argument named a schema. A named schema with no columns still
  // counts and gives an empty shape.
  if (!named_a_schema) return std::nullopt;
  return FrameShape{std::move(merged)};
}

// The first argument must name a schema, and the later arguments that are string literals are the
// requested names; any other later argument is ignored. Without at least one requested name the
// result is empty.
std::optional<FrameShape> resolve_pick_or_omit(const SchemaCombinator& combinator, const SchemaTable& table) {
  if (combinator.arguments.empty()) return std::nullopt;
  const SchemaDecl* schema = argument_schema(*combinator.arguments.front(), table);
  if (schema == nullptr) return std::nullopt;
  std::vector<std::string_view> requested;
  for (size_t i = 1; i < combinator.arguments.size(); ++i) {
    if (auto value = python::string_literal_value(*combinator.arguments[i])) requested.push_back(*value);
  }
  if (requested.empty()) return std::nullopt;
  // Pick copies each match, because a name requested twice is pushed twice. Omit moves the
  // columns, because it visits each one only once.
  std::vector<FrameColumn> columns = frame_columns(FrameShape{Declared{schema}}, table);
  Inferred result;
  if (combinator.kind == SchemaCombinatorKind::Pick) {
    // Pick keeps the requested order and drops names the schema lacks. Example: Pick[A, 'score',
    // 'id'] on A(id, name, score) gives score, then id.
    for (std::string_view name : requested) {
      const auto found = std::find_if(columns.begin(), columns.end(),
                                      [&](const FrameColumn& column) { return column.name == name; });
      if (found != columns.end()) result.columns.push_back(*found);
    }
  } else {
    // Omit keeps the schema's order. Requested names that are not columns remove nothing, so
    // Omit[A, 'note'] on A(id, name, score) keeps all three.
    for (FrameColumn& column : columns) {
      if (std::find(requested.begin(), requested.end(), column.name) == requested.end()) {
        result.columns.push_back(std::move(column));
      }
    }
  }
  return FrameShape{std::move(result)};
}

// Uses the same key rule as resolve_dict. Each value is resolved as a declared column would be,
// and `text` lets an unreadable annotation be quoted in its message.
std::vector<SchemaIssue> validate_dict(const python::Dict& dict, const SchemaTable& table, std::string_view text) {
  std::vector<SchemaIssue> issues;
  for (const python::DictEntry& entry : dict.entries) {
    const auto name = dict_key_name(entry);
    if (!name) continue;
    const ColumnResolution resolution = resolve_column_type(SchemaColumn{*name, entry.value}, table);
    if (auto issue = column_resolution_issue(resolution, *entry.value, text)) issues.push_back(std::move(*issue));
  }
  return issues;
}

// Merging an enum column with a string column, or two enums of different vocabularies, would
// silently widen the column; numeric differences are left to Spark's own coercion.
enum class MergeConflict : uint8_t { None, EnumVocabularies, EnumAndString };

// What of a column's type decides a merge conflict.
struct MergeClass {
  // Other covers every type that is neither a string nor an enum, so numeric differences never
  // produce a conflict.
  enum class Kind : uint8_t { Other, String, Enum } kind = Kind::Other;
  const Enum* vocabulary = nullptr;  // for Kind::Enum
};

// The nullable wrapper is removed first, so Optional[enum[...]] and a bare enum[...] with the same
// vocabulary are treated alike.
MergeClass merge_class(const ColumnType& type) {
  const ColumnType& stripped = strip_nullable(type);
  if (const auto* vocabulary = as<Enum>(stripped)) return {MergeClass::Kind::Enum, vocabulary};
  if (is<String>(stripped)) return {MergeClass::Kind::String, nullptr};
  return {};
}

// The result does not depend on argument order. Two enums conflict only when same_vocabulary says
// no; string with string and anything with Other never conflict.
MergeConflict merge_conflict(const MergeClass& a, const MergeClass& b) {
  using Kind = MergeClass::Kind;
  if (a.kind == Kind::Enum && b.kind == Kind::Enum) {
    return same_vocabulary(*a.vocabulary, *b.vocabulary) ? MergeConflict::None : MergeConflict::EnumVocabularies;
  }
  if ((a.kind == Kind::Enum && b.kind == Kind::String) || (a.kind == Kind::String && b.kind == Kind::Enum)) {
    return MergeConflict::EnumAndString;
  }
  return MergeConflict::None;
}

// Called only for a conflict other than None. Every kind except EnumVocabularies gets the
// enum-against-string message, with the earlier schema named first.
std::string merge_conflict_message(MergeConflict conflict, std::string_view earlier_schema,
                                   std::string_view later_schema, std::string_view column,
                                   const ColumnType& earlier_type, const ColumnType& later_type) {
  const std::string earlier = fmt_column_type(earlier_type);
  const std::string later = fmt_column_type(later_type);
  if (conflict == MergeConflict::EnumVocabularies) {
    return merge_vocabulary_conflict(earlier_schema, later_schema, column, earlier, later);
  }
  return merge_enum_string_conflict(earlier_schema, later_schema, column, earlier, later);
}

// Keeps the argument expression next to its schema, so that a D0040 can point at the later
// schema's argument.
struct MergedSchema {
  const SchemaDecl* schema = nullptr;
  const Expr* argument = nullptr;
};

// Column types of the merged schemas, each annotation read once.
class AnnotationTypes {
 public:
  // Holds the table by reference, so the table must outlive this cache.
  explicit AnnotationTypes(const SchemaTable& table) : table_(table) {}
  // The cache is keyed by the annotation's address, so a column that two merged schemas inherit
  // from one ancestor is parsed once. An empty optional means the annotation does not read as a
  // type. The returned reference stays valid while more entries are added, because unordered_map
  // never moves its elements.
  const std::optional<ColumnType>& of(const Expr& annotation) {
    auto [found, added] = read_.try_emplace(&annotation);
    if (added) found->second = parse_column_annotation(annotation, table_, 0);
    return found->second;
  }

 private:
  const SchemaTable& table_;
  std::unordered_map<const Expr*, std::optional<ColumnType>> read_;  // looked up only, never walked
};

// The typed column of one name in one merged schema.
struct MergedColumn {
  size_t schema = 0;  // index among the merged schemas
  // Points into an AnnotationTypes cache, which must outlive this column.
  const ColumnType* type = nullptr;
  MergeClass merge_class;
};

// The largest size_t, so std::min picks any real index over it.
constexpr size_t NO_COLUMN = static_cast<size_t>(-1);

// The first conflicting pair among the columns of one name, in argument order: the earliest
// column that conflicts with a later one, and the earliest such later one. Comparing every pair
// costs the square of the merged schemas when thousands share a name; instead, from the end, each
// position knows the next string column, the next enum column and the next enum column whose
// vocabulary differs from that one's, which answer for any earlier column at once.
std::optional<std::pair<size_t, size_t>> first_conflict(const std::vector<MergedColumn>& columns) {
  using Kind = MergeClass::Kind;
  // Each array has one extra slot at n that holds NO_COLUMN, so the backward pass can read k + 1
  // without a bounds check.
  const size_t n = columns.size();
  std::vector<size_t> next_string(n + 1, NO_COLUMN);
  std::vector<size_t> next_enum(n + 1, NO_COLUMN);
  std::vector<size_t> next_other_vocabulary(n + 1, NO_COLUMN);
  // At an enum position k, next_other_vocabulary holds the first later enum whose vocabulary
  // differs from column k's. If the next enum has the same vocabulary, its own answer is reused,
  // which relies on same_vocabulary behaving as an equivalence. Non-enum positions copy the value
  // from k + 1.
  for (size_t k = n; k-- > 0;) {
    next_string[k] = columns[k].merge_class.kind == Kind::String ? k : next_string[k + 1];
    if (columns[k].merge_class.kind != Kind::Enum) {
      next_enum[k] = next_enum[k + 1];
      next_other_vocabulary[k] = next_other_vocabulary[k + 1];
      continue;
    }
    next_enum[k] = k;
    const size_t after = next_enum[k + 1];
    const bool differs = after != NO_COLUMN && !same_vocabulary(*columns[k].merge_class.vocabulary,
                                                                *columns[after].merge_class.vocabulary);
    next_other_vocabulary[k] = differs ? after : next_other_vocabulary[k + 1];
  }
  // Forward scan, so the first pair returned has the earliest earlier column. Example: [enum A,
  // string, enum B] gives next_enum[1] = 2, which differs from A, and next_string[1] = 1; the
  // minimum 1 returns (0, 1).
  for (size_t k = 0; k + 1 < n; ++k) {
    const MergeClass& earlier = columns[k].merge_class;
    size_t later = NO_COLUMN;
    // A string conflicts with the first later enum of any vocabulary.
    if (earlier.kind == Kind::String) later = next_enum[k + 1];
    if (earlier.kind == Kind::Enum) {
      const size_t first_enum = next_enum[k + 1];
      const bool differs =
          first_enum != NO_COLUMN && !same_vocabulary(*earlier.vocabulary, *columns[first_enum].merge_class.vocabulary);
      // When the first later enum shares the vocabulary, next_other_vocabulary at k + 1 equals
      // that enum's answer, because non-enum positions copy it forward. The earlier of that
      // candidate and the next string wins.
      later = std::min(differs ? first_enum : next_other_vocabulary[k + 1], next_string[k + 1]);
    }
    if (later != NO_COLUMN) return std::pair{k, later};
  }
  return std::nullopt;
}

// A D0040 for each column name whose merged columns conflict, at the later schema's argument of
// the first conflicting pair, in the order of the earlier schema and its columns.
std::vector<SchemaIssue> validate_merge(const SchemaCombinator& merge, const SchemaTable& table) {
  std::vector<SchemaIssue> issues;
  AnnotationTypes types(table);
  std::vector<MergedSchema> merged;
  // Non-name arguments are skipped without a finding. Each plain name that is not a schema of the
  // table gives a D0020 at its argument, in argument order.
  for (const Expr* argument : merge.arguments) {
    const auto name = python::plain_name(*argument);
    if (!name) continue;
    if (const SchemaDecl* schema = find_schema_by_name(table, *name)) {
      merged.push_back({schema, argument});
    } else {
      issues.push_back(issue_at(D0020, unknown_schema(*name), *argument));
    }
  }
  // Fewer than two known schemas cannot conflict, but any D0020 findings are still returned.
  if (merged.size() < 2) return issues;
  // A schema holds a name once, so each name's list is in argument order.
  std::unordered_map<std::string_view, std::vector<MergedColumn>> by_name;  // looked up only, never walked
  for (size_t i = 0; i < merged.size(); ++i) {
    for (const SchemaColumn& column : schema_columns(*merged[i].schema)) {
      const auto& type = types.of(*column.annotation);
      // Columns whose annotation does not read as a type take no part in conflict checks.
      if (type) by_name[column.name].push_back({i, &*type, merge_class(*type)});
    }
  }
  // by_name is iterated in no fixed order, so conflicts are only collected here and reported in a
  // second pass in schema order. The stored pointers stay valid because the lists in by_name are
  // not changed after this.
  std::unordered_map<std::string_view, std::pair<const MergedColumn*, const MergedColumn*>> conflicts;
  for (const auto& [name, columns] : by_name) {
    const auto pair = first_conflict(columns);
    if (pair) conflicts.emplace(name, std::pair{&columns[pair->first], &columns[pair->second]});
  }
  // Each conflicting name is reported once, while walking the columns of the schema that holds its
  // earlier column, so findings follow that schema's column order.
  for (size_t i = 0; i < merged.size() && !conflicts.empty(); ++i) {
    for (const SchemaColumn& column : schema_columns(*merged[i].schema)) {
      const auto found = conflicts.find(column.name);
      if (found == conflicts.end() || found->second.first->schema != i) continue;
      const auto& [earlier, later] = found->second;
      const MergeConflict conflict = merge_conflict(earlier->merge_class, later->merge_class);
      issues.push_back(issue_at(D0040,
                                merge_conflict_message(conflict, schema_name(*merged[i].schema),
                                                       schema_name(*merged[later->schema].schema), column.name,
                                                       *earlier->type, *later->type),
                                *merged[later->schema].argument));
    }
  }
  return issues;
}

// A first argument that is not a plain name gives no findings. An unknown schema gives one D0020
// and stops, since its columns cannot be checked.
std::vector<SchemaIssue> validate_pick_or_omit(const SchemaCombinator& combinator, const SchemaTable& table) {
  std::vector<SchemaIssue> issues;
  if (combinator.arguments.empty()) return issues;
  const auto name = python::plain_name(*combinator.arguments.front());
  if (!name) return issues;
  const SchemaDecl* schema = find_schema_by_name(table, *name);
  if (schema == nullptr) {
    issues.push_back(issue_at(D0020, unknown_schema(*name), *combinator.arguments.front()));
    return issues;
  }
  for (size_t i = 1; i < combinator.arguments.size(); ++i) {
    const auto value = python::string_literal_value(*combinator.arguments[i]);
    // Pick and Omit check the same way. Non-literal arguments are skipped, and each literal that
    // is not a column of the schema gives a D0030 at that argument.
    if (!value || find_schema_column(*schema, *value) != nullptr) continue;
    issues.push_back(issue_at(D0030, unknown_schema_column(*value, schema_name(*schema)), *combinator.arguments[i]));
  }
  return issues;
}

}  // namespace

std::optional<SchemaCombinator> parse_schema_combinator(const Expr& expr) {
  const auto* subscript = expr.as<python::Subscript>();
  if (subscript == nullptr) return std::nullopt;
  // The head is compared exactly and case-sensitively, so "merge" or an attribute head gives no
  // combinator.
  const auto head = python::subscript_head(*subscript);
  if (!head) return std::nullopt;
  SchemaCombinator combinator;
  if (*head == "Pick") {
    combinator.kind = SchemaCombinatorKind::Pick;
  } else if (*head == "Omit") {
    combinator.kind = SchemaCombinatorKind::Omit;
  } else if (*head == "Merge") {
    combinator.kind = SchemaCombinatorKind::Merge;
  } else {
    return std::nullopt;
  }
  // The kind default is always overwritten above, because every other head has already returned.
  combinator.arguments = python::slice_elements(*subscript->slice);
  return combinator;
}

// String literal arguments such as the names in Pick[A, 'id'] are left out, and unknown schema
// names are kept.
std::vector<std::string_view> combinator_schema_names(const Expr& expr) {
  std::vector<std::string_view> names;
  const auto combinator = parse_schema_combinator(expr);
  if (!combinator) return names;
  for (const Expr* argument : combinator->arguments) {
    if (auto name = python::plain_name(*argument)) names.push_back(*name);
  }
  return names;
}

std::optional<FrameShape> resolve_schema_expr(const Expr& expr, const SchemaTable& table) {
  // A dictionary is checked before any combinator. A plain schema name falls through to the empty
  // result.
  if (const auto* dict = expr.as<python::Dict>()) return resolve_dict(*dict, table);
  const auto combinator = parse_schema_combinator(expr);
  if (!combinator) return std::nullopt;
  switch (combinator->kind) {
    case SchemaCombinatorKind::Merge:
      return resolve_merge(*combinator, table);
    case SchemaCombinatorKind::Pick:
    case SchemaCombinatorKind::Omit:
      return resolve_pick_or_omit(*combinator, table);
  }
  // Reached only if the kind is none of the three cases above.
  return std::nullopt;
}

std::vector<SchemaIssue> validate_schema_expr(const Expr& expr, const SchemaTable& table, std::string_view text) {
  if (const auto* dict = expr.as<python::Dict>()) return validate_dict(*dict, table, text);
  const auto combinator = parse_schema_combinator(expr);
  if (!combinator) return {};
  switch (combinator->kind) {
    case SchemaCombinatorKind::Merge:
      return validate_merge(*combinator, table);
    case SchemaCombinatorKind::Pick:
    case SchemaCombinatorKind::Omit:
      return validate_pick_or_omit(*combinator, table);
  }
  return {};
}

// Resolved and NestedSchema give no finding. Invalid and InvalidEnum share the code D0011 but get
// different messages.
std::optional<SchemaIssue> column_resolution_issue(const ColumnResolution& resolution, const Expr& annotation,
                                                   std::string_view text) {
  if (const auto* unresolved = std::get_if<UnresolvedName>(&resolution)) {
    return issue_at(D0010, unknown_column_type(unresolved->name), annotation);
  }
  if (std::holds_alternative<Invalid>(resolution)) {
    // Quotes the annotation's own source text, sliced from `text` by its range.
    return issue_at(D0011, unrecognized_column_type(python::range_text(text, annotation.range)), annotation);
  }
  if (const auto* invalid_enum = std::get_if<InvalidEnum>(&resolution)) {
    return issue_at(D0011, enum_vocabulary_message(invalid_enum->error), annotation);
  }
  return std::nullopt;
}

}  // namespace marvolt::model
