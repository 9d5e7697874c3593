#include "analyser/model/frame.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include "analyser/model/annotations.h"
#include "analyser/model/edit_distance.h"

namespace marvolt::model {
namespace {

// The shape that answers for column types: grouped data answers for the frame it was grouped
// from. Iterative, so chains of any length are safe.
const FrameShape& ungrouped(const FrameShape& shape) {
  const FrameShape* current = &shape;
  while (const auto* grouped = as<Grouped>(*current)) current = &grouped->source.get();
  return *current;
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

// The segments of a reference that holds a backtick; empty when it is malformed and the plain
// split applies instead.
std::optional<std::vector<std::string_view>> split_quoted_path(std::string_view reference) {
  std::vector<std::string_view> segments;
  size_t pos = 0;
  while (pos < reference.size()) {
    if (reference[pos] == '`') {
      const size_t close = reference.find('`', pos + 1);
      if (close == std::string_view::npos) return std::nullopt;
      segments.push_back(reference.substr(pos + 1, close - pos - 1));
      pos = close + 1;
      if (pos == reference.size()) break;
      if (reference[pos] != '.') return std::nullopt;
      ++pos;  // a "." at the very end adds no empty segment: the loop simply ends
      continue;
    }
    const size_t dot = reference.find('.', pos);
    const size_t end = dot == std::string_view::npos ? reference.size() : dot;
    const std::string_view segment = reference.substr(pos, end - pos);
    if (segment.find('`') != std::string_view::npos) return std::nullopt;
    segments.push_back(segment);
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return segments;
}

std::vector<std::string_view> split_at_dots(std::string_view reference) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  for (;;) {
    const size_t dot = reference.find('.', start);
    if (dot == std::string_view::npos) {
      segments.push_back(reference.substr(start));
      return segments;
    }
    segments.push_back(reference.substr(start, dot - start));
    start = dot + 1;
  }
}

// The rest of a path (segments[next] onwards) inside a column or field of type `type`. A type
// without parts (a number, a text, ...) cannot hold the next segment, so that segment is the
// missing one.
ColumnPathCheck walk_type_path(const ColumnType& column_type, const std::vector<std::string_view>& segments,
                               size_t next) {
  const ColumnType* type = &column_type;
  for (;;) {
    type = &strip_nullable(*type);
    if (const auto* array = as<Array>(*type)) {
      if (!array->element) return NoIssue{};
      type = &array->element->get();
      continue;
    }
    if (is<Map>(*type)) return NoIssue{};
    const auto* structure = as<Struct>(*type);
    if (structure == nullptr) return MissingField{std::string(segments[next])};
    if (structure->fields.empty()) return NoIssue{};
    const auto field = std::find_if(structure->fields.begin(), structure->fields.end(),
                                    [&](const StructField& f) { return f.name == segments[next]; });
    if (field == structure->fields.end()) return MissingField{std::string(segments[next])};
    if (next + 1 == segments.size() || !field->column_type) return NoIssue{};
    type = &field->column_type->get();
    ++next;
  }
}

// Calls `visit` with each of frame_column_names, without copying them, until it returns false.
template <class Visit>
void for_each_column_name(const FrameShape& shape, Visit visit) {
  if (const auto* declared = as<Declared>(shape)) {
    for (const SchemaColumn& column : schema_columns(*declared->schema)) {
      if (!visit(column.name)) return;
    }
  } else if (const auto* inferred = as<Inferred>(shape)) {
    for (const FrameColumn& column : inferred->columns) {
      if (!visit(std::string_view(column.name))) return;
    }
  } else if (const auto* grouped = as<Grouped>(shape)) {
    for (const std::string& key : grouped->keys) {
      if (!visit(std::string_view(key))) return;
    }
  }
}

}  // namespace

FrameRef::FrameRef(FrameShape shape) : node_(std::make_shared<const FrameShape>(std::move(shape))) {}

bool operator==(const FrameRef& a, const FrameRef& b) { return a.node_ == b.node_ || *a.node_ == *b.node_; }

std::vector<std::string> frame_column_names(const FrameShape& shape) {
  std::vector<std::string> names;
  if (const auto* declared = as<Declared>(shape)) {
    for (const SchemaColumn& column : schema_columns(*declared->schema)) names.emplace_back(column.name);
  } else if (const auto* inferred = as<Inferred>(shape)) {
    for (const FrameColumn& column : inferred->columns) names.push_back(column.name);
  } else if (const auto* grouped = as<Grouped>(shape)) {
    names = grouped->keys;
  }
  return names;
}

bool has_column(const FrameShape& shape, std::string_view name) {
  if (const auto* declared = as<Declared>(shape)) return find_schema_column(*declared->schema, name) != nullptr;
  if (const auto* inferred = as<Inferred>(shape)) return first_column_named(inferred->columns, name) != nullptr;
  return false;
}

std::optional<ColumnType> lookup_column_label(const FrameShape& shape, std::string_view name,
                                              const SchemaTable& table) {
  const FrameShape& source = ungrouped(shape);
  if (const auto* inferred = as<Inferred>(source)) {
    const FrameColumn* column = first_column_named(inferred->columns, name);
    if (column == nullptr) return std::nullopt;
    return column->column_type;
  }
  const auto* declared = as<Declared>(source);
  if (declared == nullptr) return std::nullopt;
  const SchemaColumn* column = find_schema_column(*declared->schema, name);
  if (column == nullptr) return std::nullopt;
  return parse_column_annotation(*column->annotation, table, 0);
}

std::optional<ColumnType> lookup_column_path(const FrameShape& shape, std::string_view name,
                                             const SchemaTable& table) {
  const FrameShape& source = ungrouped(shape);
  const auto* declared = as<Declared>(source);
  if (declared == nullptr || name.find('.') == std::string_view::npos) return lookup_column_label(source, name, table);
  // A dotted name descends through nested schemas, one segment at a time.
  const SchemaDecl* schema = declared->schema;
  std::string_view rest = name;
  for (size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
    const SchemaColumn* column = find_schema_column(*schema, rest.substr(0, dot));
    if (column == nullptr) return std::nullopt;
    const ColumnResolution resolution = resolve_column_type(*column, table);
    const auto* nested = std::get_if<NestedSchema>(&resolution);
    if (nested == nullptr) return std::nullopt;
    schema = nested->schema;
    rest = rest.substr(dot + 1);
  }
  return lookup_column_label(declared_frame(*schema), rest, table);
}

uint64_t column_origin(std::string_view frame_name) {
  const uint64_t hash = std::hash<std::string_view>{}(frame_name);
  return hash == NO_ORIGIN ? 1 : hash;
}

std::vector<FrameColumn> frame_columns(const FrameShape& shape, const SchemaTable& table) {
  std::vector<FrameColumn> columns;
  // Looking each name up again would cost the square of the columns on every call, and frames
  // of thousands of columns are rebuilt at every step of a chain. A schema's names are plain
  // identifiers, each once: its columns are typed as they stand.
  if (const auto* declared = as<Declared>(shape)) {
    const auto& declared_columns = schema_columns(*declared->schema);
    columns.reserve(declared_columns.size());
    for (const SchemaColumn& column : declared_columns) {
      columns.push_back(FrameColumn{parse_column_annotation(*column.annotation, table, 0), std::string(column.name)});
    }
    return columns;
  }
  // A repeated name is typed like its first column, as a lookup finds it; but where a join's
  // sides gave it (an occurrence or the first one has a side), each keeps its own type, because
  // a drop through one side leaves the other's column as that side had it.
  if (const auto* inferred = as<Inferred>(shape)) {
    std::unordered_map<std::string_view, const FrameColumn*> first;  // looked up only
    columns.reserve(inferred->columns.size());
    for (const FrameColumn& column : inferred->columns) {
      const FrameColumn& first_named = *first.try_emplace(column.name, &column).first->second;
      const bool own_type = column.origin != NO_ORIGIN || first_named.origin != NO_ORIGIN;
      const auto& column_type = own_type ? column.column_type : first_named.column_type;
      columns.push_back(FrameColumn{column_type, column.name, column.origin});
    }
    return columns;
  }
  for (std::string& name : frame_column_names(shape)) {
    std::optional<ColumnType> type = lookup_column_path(shape, name, table);
    columns.push_back(FrameColumn{std::move(type), std::move(name)});
  }
  return columns;
}

FrameShape inferred_from_names(std::vector<std::string> names) {
  Inferred inferred;
  inferred.columns.reserve(names.size());
  for (std::string& name : names) inferred.columns.push_back(FrameColumn{std::nullopt, std::move(name)});
  return FrameShape{std::move(inferred)};
}

FrameShape inferred_frame(std::vector<FrameColumn> columns) { return FrameShape{Inferred{std::move(columns)}}; }

FrameShape declared_frame(const SchemaDecl& schema) { return FrameShape{Declared{&schema}}; }

const FrameColumn* first_column_named(std::span<const FrameColumn> columns, std::string_view name) {
  const auto found =
      std::find_if(columns.begin(), columns.end(), [&](const FrameColumn& column) { return column.name == name; });
  return found != columns.end() ? &*found : nullptr;
}

std::string describe_frame(const FrameShape& shape) {
  if (const auto* declared = as<Declared>(shape)) {
    return "schema '" + std::string(schema_name(*declared->schema)) + "'";
  }
  if (const auto* grouped = as<Grouped>(shape)) return "grouped data with keys [" + join_names(grouped->keys) + "]";
  return "inferred schema [" + join_names(frame_column_names(shape)) + "]";
}

std::vector<std::string_view> split_column_path(std::string_view reference) {
  if (reference.find('`') != std::string_view::npos) {
    if (auto quoted = split_quoted_path(reference)) return std::move(*quoted);
  }
  return split_at_dots(reference);
}

ColumnPathCheck frame_column_type(const FrameShape& shape, std::string_view reference, const SchemaTable& table) {
  const std::vector<std::string_view> segments = split_column_path(reference);
  // The frame itself is only read: copying it for every reference would cost its size each time.
  const FrameShape* current = &shape;
  std::optional<FrameShape> nested_schema;
  size_t index = 0;
  for (; index < segments.size(); ++index) {
    const std::string_view segment = segments[index];
    if (!has_column(*current, segment)) return MissingColumn{*current, std::string(segment)};
    if (index + 1 == segments.size()) return NoIssue{};
    const auto* declared = as<Declared>(*current);
    if (declared == nullptr) break;
    const ColumnResolution resolution = resolve_column_type(*find_schema_column(*declared->schema, segment), table);
    const auto* nested = std::get_if<NestedSchema>(&resolution);
    if (nested == nullptr) break;
    nested_schema = FrameShape{Declared{nested->schema}};
    current = &*nested_schema;
  }
  if (index >= segments.size()) return NoIssue{};
  // An existing column with more segments after it: the rest of the path runs through its type.
  const std::optional<ColumnType> type = lookup_column_path(*current, segments[index], table);
  if (!type) return NoIssue{};
  return walk_type_path(*type, segments, index + 1);
}

size_t suggestion_threshold(std::string_view name) { return std::max<size_t>(name.size() / 3, 1); }

std::optional<std::string> suggest_column(std::string_view name, const FrameShape& shape) {
  PreparedText prepared = prepare_text(name);
  const size_t threshold = suggestion_threshold(name);
  std::optional<std::string_view> best;
  size_t best_distance = 0;
  for_each_column_name(shape, [&](std::string_view candidate) {
    // Only a strictly closer name can replace the best so far.
    const size_t limit = best ? best_distance - 1 : threshold;
    const auto distance = distance_within(prepared, candidate, limit);
    if (!distance) return true;
    best = candidate;
    best_distance = *distance;
    return best_distance > 0;
  });
  if (!best) return std::nullopt;
  return std::string(*best);
}

}  // namespace marvolt::model
