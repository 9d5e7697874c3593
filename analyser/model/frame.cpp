#include "analyser/model/frame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "analyser/model/annotations.h"
#include "platform/unicode/utf8.h"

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

std::vector<char32_t> scalar_values(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t offset = 0; offset < text.size();) {
    const unicode::Decoded decoded = unicode::decode_utf8(text, offset);
    out.push_back(decoded.value);
    offset += std::max<uint32_t>(decoded.length, 1);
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

// The scalar value at `offset`, which moves past it; ASCII without the decoder.
char32_t next_scalar(std::string_view text, size_t& offset) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) {
    ++offset;
    return byte;
  }
  const unicode::Decoded decoded = unicode::decode_utf8(text, offset);
  offset += std::max<uint32_t>(decoded.length, 1);
  return decoded.value;
}

// The scalar values of `text` into `out` (cleared first).
void decode_into(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  for (size_t offset = 0; offset < text.size();) out.push_back(next_scalar(text, offset));
}

// Whether more than `limit` bits are set; counts no further than that (a portable build has no
// instruction for the count).
bool more_bits_than(uint64_t bits, size_t limit) {
  for (size_t count = 0; bits != 0; ++count) {
    if (count == limit) return true;
    bits &= bits - 1;
  }
  return false;
}

// One bit per class of scalar values (the value modulo 64) that occurs in the text.
uint64_t value_classes(std::string_view text) {
  uint64_t classes = 0;
  for (size_t offset = 0; offset < text.size();) classes |= uint64_t{1} << (next_scalar(text, offset) % 64);
  return classes;
}

// A name compared with many candidates, prepared once. Names of at most 64 scalar values (every
// real column name) are compared by Myers' bit-parallel algorithm, one machine word per step of
// the candidate; their bit masks are kept here.
struct PreparedName {
  std::vector<char32_t> scalars;
  uint64_t classes = 0;  // value_classes of the name
  bool bit_parallel = false;
  std::array<uint64_t, 128> ascii_masks{};                  // bit i: scalars[i] is this ASCII value
  std::vector<std::pair<char32_t, uint64_t>> other_masks;  // the same for every other value
};

constexpr size_t WORD_BITS = 64;

PreparedName prepare_name(std::string_view name) {
  PreparedName prepared;
  decode_into(name, prepared.scalars);
  prepared.classes = value_classes(name);
  prepared.bit_parallel = !prepared.scalars.empty() && prepared.scalars.size() <= WORD_BITS;
  if (!prepared.bit_parallel) return prepared;
  for (size_t i = 0; i < prepared.scalars.size(); ++i) {
    const char32_t value = prepared.scalars[i];
    const uint64_t bit = uint64_t{1} << i;
    if (value < prepared.ascii_masks.size()) {
      prepared.ascii_masks[value] |= bit;
      continue;
    }
    const auto other = std::find_if(prepared.other_masks.begin(), prepared.other_masks.end(),
                                    [&](const auto& entry) { return entry.first == value; });
    if (other != prepared.other_masks.end()) {
      other->second |= bit;
    } else {
      prepared.other_masks.emplace_back(value, bit);
    }
  }
  return prepared;
}

uint64_t mask_of(const PreparedName& name, char32_t value) {
  if (value < name.ascii_masks.size()) return name.ascii_masks[value];
  for (const auto& [other, mask] : name.other_masks) {
    if (other == value) return mask;
  }
  return 0;
}

// Myers' bit-parallel edit distance in Hyyrö's form for the whole of both texts: column j of the
// dynamic-programming table is held as the vertical differences of its cells (+1 in `plus`, -1 in
// `minus`), and `score` follows its last cell. The candidate is decoded as it is read. Stops with
// nothing once the last cell, less what the rest of the candidate could still take off, exceeds
// the limit.
std::optional<size_t> bit_parallel_within(const PreparedName& name, std::string_view candidate, size_t limit) {
  const size_t length = name.scalars.size();
  const uint64_t last = uint64_t{1} << (length - 1);
  uint64_t plus = ~uint64_t{0};
  uint64_t minus = 0;
  size_t score = length;
  for (size_t offset = 0; offset < candidate.size();) {
    const uint64_t equal = mask_of(name, next_scalar(candidate, offset));
    const uint64_t vertical = equal | minus;
    const uint64_t horizontal = (((equal & plus) + plus) ^ plus) | equal;
    uint64_t horizontal_plus = minus | ~(horizontal | plus);
    uint64_t horizontal_minus = plus & horizontal;
    if ((horizontal_plus & last) != 0) {
      ++score;
    } else if ((horizontal_minus & last) != 0) {
      --score;
    }
    // The first row of the table is 0, 1, 2, ...: each step adds one at its top.
    horizontal_plus = (horizontal_plus << 1) | 1;
    horizontal_minus <<= 1;
    plus = horizontal_minus | ~(vertical | horizontal_plus);
    minus = horizontal_plus & vertical;
    // Each remaining byte is at most one more scalar value, which lowers the score by at most one.
    if (score > limit + (candidate.size() - offset)) return std::nullopt;
  }
  if (score > limit) return std::nullopt;
  return score;
}

// The distance when it is at most `band`, computed on the cells within `band` of the diagonal
// only; nothing otherwise. Cells outside the band hold `beyond`, which stands for any distance
// above it.
std::optional<size_t> banded_within(const std::vector<char32_t>& first, const std::vector<char32_t>& second,
                                    size_t band, std::vector<size_t>& previous, std::vector<size_t>& row) {
  const size_t n = first.size();
  const size_t m = second.size();
  const size_t beyond = band + 1;
  previous.assign(m + 1, beyond);
  row.assign(m + 1, beyond);
  for (size_t j = 0; j <= std::min(m, band); ++j) previous[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    const size_t low = i > band ? i - band : 0;
    const size_t high = std::min(m, i + band);
    size_t row_best = beyond;
    if (low == 0) {
      row[0] = std::min(i, beyond);
      row_best = row[0];
    } else {
      row[low - 1] = beyond;
    }
    for (size_t j = std::max<size_t>(low, 1); j <= high; ++j) {
      const size_t substitution = previous[j - 1] + (first[i - 1] == second[j - 1] ? 0 : 1);
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, substitution, beyond});
      row_best = std::min(row_best, row[j]);
    }
    if (high < m) row[high + 1] = beyond;
    // A row's least value never falls in later rows: past the band here, past it at the end.
    if (row_best > band) return std::nullopt;
    std::swap(previous, row);
  }
  if (previous[m] > band) return std::nullopt;
  return previous[m];
}

// The distance of a long name within `limit`. The band starts at the difference of the lengths
// (or 1) and doubles up to the limit, so a near match costs time linear in the length and the
// worst case at most twice one pass with the limit's band.
std::optional<size_t> widening_band_within(const std::vector<char32_t>& first, const std::vector<char32_t>& second,
                                           size_t limit) {
  const size_t n = first.size();
  const size_t m = second.size();
  std::vector<size_t> previous;
  std::vector<size_t> row;
  for (size_t band = std::max<size_t>(n > m ? n - m : m - n, 1);; band *= 2) {
    const size_t used = std::min(band, limit);
    if (const auto distance = banded_within(first, second, used, previous, row)) return distance;
    if (used == limit) return std::nullopt;
  }
}

// edit_distance of the prepared name and `candidate` when it is at most `limit`.
std::optional<size_t> distance_within(const PreparedName& name, std::string_view candidate, size_t limit,
                                      std::vector<char32_t>& scratch) {
  const size_t n = name.scalars.size();
  // A candidate of b bytes holds between b / 4 and b scalar values: most candidates of a very
  // different length are skipped before they are read.
  if (candidate.size() + limit < n || (candidate.size() + 3) / 4 > n + limit) return std::nullopt;
  // Every character of one text whose class does not occur in the other costs an edit of its
  // own: a cheap lower bound that turns most names far from the candidate away unread.
  const uint64_t classes = value_classes(candidate);
  if (more_bits_than(name.classes & ~classes, limit) || more_bits_than(classes & ~name.classes, limit)) {
    return std::nullopt;
  }
  if (name.bit_parallel) return bit_parallel_within(name, candidate, limit);
  decode_into(candidate, scratch);
  const size_t m = scratch.size();
  if ((n > m ? n - m : m - n) > limit) return std::nullopt;
  if (n == 0 || m == 0) return std::max(n, m);
  return widening_band_within(name.scalars, scratch, limit);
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
  if (const auto* inferred = as<Inferred>(shape)) {
    return std::any_of(inferred->columns.begin(), inferred->columns.end(),
                       [&](const FrameColumn& column) { return column.name == name; });
  }
  return false;
}

std::optional<ColumnType> lookup_column_path(const FrameShape& shape, std::string_view name,
                                             const SchemaTable& table) {
  const FrameShape& source = ungrouped(shape);
  if (const auto* inferred = as<Inferred>(source)) {
    for (const FrameColumn& column : inferred->columns) {
      if (column.name == name) return column.column_type;
    }
    return std::nullopt;
  }
  const auto* declared = as<Declared>(source);
  if (declared == nullptr) return std::nullopt;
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
  const SchemaColumn* column = find_schema_column(*schema, rest);
  if (column == nullptr) return std::nullopt;
  return parse_column_annotation(*column->annotation, table, 0);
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
  // A repeated name is typed like its first column, as a lookup finds it.
  if (const auto* inferred = as<Inferred>(shape)) {
    std::unordered_map<std::string_view, const std::optional<ColumnType>*> first;  // looked up only
    columns.reserve(inferred->columns.size());
    for (const FrameColumn& column : inferred->columns) {
      const auto entry = first.try_emplace(column.name, &column.column_type).first;
      columns.push_back(FrameColumn{*entry->second, column.name});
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

size_t edit_distance(std::string_view a, std::string_view b) {
  const std::vector<char32_t> first = scalar_values(a);
  const std::vector<char32_t> second = scalar_values(b);
  std::vector<size_t> previous(second.size() + 1);
  std::vector<size_t> row(second.size() + 1);
  for (size_t j = 0; j <= second.size(); ++j) previous[j] = j;
  for (size_t i = 0; i < first.size(); ++i) {
    row[0] = i + 1;
    for (size_t j = 0; j < second.size(); ++j) {
      const size_t substitution = previous[j] + (first[i] == second[j] ? 0 : 1);
      row[j + 1] = std::min({previous[j + 1] + 1, row[j] + 1, substitution});
    }
    std::swap(previous, row);
  }
  return previous[second.size()];
}

std::optional<size_t> edit_distance_within(std::string_view a, std::string_view b, size_t limit) {
  const PreparedName name = prepare_name(a);
  std::vector<char32_t> scratch;
  return distance_within(name, b, limit, scratch);
}

size_t suggestion_threshold(std::string_view name) { return std::max<size_t>(name.size() / 3, 1); }

std::optional<std::string> suggest_column(std::string_view name, const FrameShape& shape) {
  const PreparedName prepared = prepare_name(name);
  std::vector<char32_t> scratch;
  const size_t threshold = suggestion_threshold(name);
  std::optional<std::string_view> best;
  size_t best_distance = 0;
  for_each_column_name(shape, [&](std::string_view candidate) {
    // Only a strictly closer name can replace the best so far.
    const size_t limit = best ? best_distance - 1 : threshold;
    const auto distance = distance_within(prepared, candidate, limit, scratch);
    if (!distance) return true;
    best = candidate;
    best_distance = *distance;
    return best_distance > 0;
  });
  if (!best) return std::nullopt;
  return std::string(*best);
}

}  // namespace marvolt::model
