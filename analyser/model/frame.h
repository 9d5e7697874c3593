// Frame shapes: what the analyser knows about the columns of a DataFrame value (a declared
// schema, inferred columns, or grouped data remembering its source), and the questions asked of
// them again and again: column names and types, dotted and backtick-quoted column paths, the
// description used in messages, and the closest existing name for a misspelt one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analyser/model/schema.h"
#include "analyser/model/types.h"

namespace marvolt::model {

struct FrameShape;

// A shared, immutable, never-empty handle on a nested FrameShape (the source of grouped data).
// Copies share the node, which behaves like a deep copy because nothing mutates a node once
// built; equality compares the shapes.
class FrameRef {
 public:
  FrameRef(FrameShape shape);  // implicit: a shape is wherever a handle is expected
  const FrameShape& get() const { return *node_; }
  const FrameShape& operator*() const { return *node_; }
  const FrameShape* operator->() const { return node_.get(); }
  friend bool operator==(const FrameRef& a, const FrameRef& b);

 private:
  std::shared_ptr<const FrameShape> node_;
};

// One column of an inferred frame.
struct FrameColumn {
  std::optional<ColumnType> column_type;  // empty: unknown
  std::string name;
  // The frame-bound name the column was taken from (column_origin of it), set by a join on a
  // condition that gave the frame this name from both sides (Spark keeps both); NO_ORIGIN
  // otherwise. It tells the two apart where the code names one through its frame, as
  // `drop(right.id)` does. A number rather than the name: every column of every frame logged for
  // navigation carries it.
  uint64_t origin = 0;
  bool operator==(const FrameColumn&) const = default;
};

inline constexpr uint64_t NO_ORIGIN = 0;

// The origin that marks a column taken from the frame bound to `frame_name`: equal names give
// equal numbers, different ones differ but for a chance of 2^-64, and none is NO_ORIGIN.
uint64_t column_origin(std::string_view frame_name);

// A frame declared by a schema of the table; its columns are the schema's, built on first use.
struct Declared {
  const SchemaDecl* schema = nullptr;  // never null; the table outlives every shape
  // Identity: two Declared shapes are equal when they refer to the same schema entry.
  bool operator==(const Declared&) const = default;
};
// Columns worked out by the analysis, in column order; a name may occur twice (lookups take the
// first).
struct Inferred {
  std::vector<FrameColumn> columns;
  bool operator==(const Inferred&) const = default;
};
// Grouped data (groupBy and friends): the grouping keys and the frame that was grouped.
struct Grouped {
  std::vector<std::string> keys;  // in the order of the grouping call
  FrameRef source;
  bool pivoted = false;  // a pivot was applied to the grouped data
  bool pandas = false;   // the grouped frame is a pandas frame
  bool operator==(const Grouped&) const = default;
};

using FrameShapeVariant = std::variant<Declared, Inferred, Grouped>;

struct FrameShape {
  FrameShapeVariant variant;
  bool operator==(const FrameShape&) const = default;
};

template <class V>
bool is(const FrameShape& shape) {
  return std::holds_alternative<V>(shape.variant);
}

template <class V>
const V* as(const FrameShape& shape) {
  return std::get_if<V>(&shape.variant);
}

// The dialect of a frame value; where none is known the engine holds an empty optional.
enum class FrameDialect : uint8_t { Spark, Pandas };

// The column names in order: a Declared schema's column list, an Inferred frame's columns,
// Grouped data's keys (not its source's columns).
std::vector<std::string> frame_column_names(const FrameShape& shape);

// True when a Declared schema or an Inferred frame has a column of exactly this name (a dotted
// name is one name here). Grouped data has no columns for this test.
bool has_column(const FrameShape& shape, std::string_view name);

// The type of a column, or empty for unknown. Grouped data answers for its source. On a Declared
// schema a dotted name descends through nested schemas (never into Struct, Array or Map types),
// and a plain name reads the column's annotation at depth 0 (a nested schema becomes a Struct);
// on an Inferred frame the whole name is looked up as it is.
std::optional<ColumnType> lookup_column_path(const FrameShape& shape, std::string_view name,
                                             const SchemaTable& table);

// lookup_column_path reading `name` as one whole name, dots included: on a Declared schema too the
// column of exactly that name (a pandas label, never a path).
std::optional<ColumnType> lookup_column_label(const FrameShape& shape, std::string_view name,
                                              const SchemaTable& table);

// frame_column_names, each typed by lookup_column_path (Grouped data: its keys typed from the
// source), with their sides (FrameColumn::origin). A name that a join's sides gave twice keeps
// each occurrence's own type.
std::vector<FrameColumn> frame_columns(const FrameShape& shape, const SchemaTable& table);

// An Inferred frame of these names, in order, every column of unknown type.
FrameShape inferred_from_names(std::vector<std::string> names);

// An Inferred frame of these columns, in order (names and types as given, duplicates kept).
FrameShape inferred_frame(std::vector<FrameColumn> columns);

// The Declared frame of a schema of the table.
FrameShape declared_frame(const SchemaDecl& schema);

// The first column of exactly this name (a dotted name is one name here); null when none has it.
// Inferred columns may repeat a name, and every lookup takes the first.
const FrameColumn* first_column_named(std::span<const FrameColumn> columns, std::string_view name);

// "schema 'Orders'" (alias, else class name), "inferred schema [a, b]" or
// "grouped data with keys [k1, k2]".
std::string describe_frame(const FrameShape& shape);

// The segments of a column reference, as views into `reference`. Without a backtick: split at
// every "." (empty segments kept). With one: `quoted` segments may hold dots; a malformed
// reference falls back to the plain split.
std::vector<std::string_view> split_column_path(std::string_view reference);

// The verdict on a column reference.
struct NoIssue {
  bool operator==(const NoIssue&) const = default;
};
// A struct field that is not there (also: a path that goes on past a struct field whose known
// type has no parts, named by that field).
struct MissingField {
  std::string name;
  bool operator==(const MissingField&) const = default;
};
// A segment that is not a column of `shape` (the frame, or the Declared shape of a nested schema
// reached through the leading segments); also a path that goes on past a column whose known type
// has no parts, named by that column.
struct MissingColumn {
  FrameShape shape;
  std::string name;
  bool operator==(const MissingColumn&) const = default;
};
using ColumnPathCheck = std::variant<NoIssue, MissingField, MissingColumn>;

// Judges a possibly dotted or backtick-quoted column reference on a frame: every segment must
// be a column (through nested schemas) or, past a column, a field of a Struct (Arrays are
// transparent, Maps accept anything, unknown types accept the rest of the path).
ColumnPathCheck frame_column_type(const FrameShape& shape, std::string_view reference, const SchemaTable& table);

// The greatest distance a suggestion may have from `name`: a third of its length in bytes,
// rounded down, but at least 1.
size_t suggestion_threshold(std::string_view name);

// The closest name of frame_column_names within suggestion_threshold; the earlier name wins a
// tie; empty when none is close enough. `name` is prepared once for all the candidates, which
// are read in place, and each later candidate is compared within the best distance so far less
// one.
std::optional<std::string> suggest_column(std::string_view name, const FrameShape& shape);

}  // namespace marvolt::model
