/*
 * Table and property tests for how a frame shape (a declared schema, an inferred column list or
 * grouped data) answers column questions: checking a dotted path, typing a path, listing names and
 * typed columns, describing itself, and suggesting a close name. Declared cases load the Python
 * schema source through the fixture, whose table must outlive every shape taken from it. Inferred
 * and grouped shapes are built in place and read against an empty or unrelated table. A random
 * test compares suggest_column with a small plain search written here, and split_column_path is
 * checked on its own, since the path checks rest on its segments.
 */
#include "analyser/model/frame.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "analyser/model/edit_distance.h"
#include "tests/analyser/model/model_fixture.h"

namespace marvolt::model {

// gtest finds this overload by argument-dependent lookup, so a failed comparison of shapes prints
// the describe_frame text rather than raw bytes.
static void PrintTo(const FrameShape& shape, std::ostream* os) { *os << describe_frame(shape); }

namespace frame_test {
namespace {

using fixture::declared;
using fixture::load;
using fixture::show;

// Customer names Point before Point is declared and types meta as Foo, which no class declares;
// the cases below show the forward reference resolving and the unknown type letting any path below
// it pass.
constexpr std::string_view CUSTOMERS = R"py(
class Address(Schema):
    city: string
    zip: Optional[int]

class Customer(Schema):
    name: string
    addr: Address
    home: Optional[Address]
    tags: Array[string]
    props: Map[string, int]
    point: Struct
    scores: Array[Point]
    price: double
    meta: Foo
    info: Optional[Point]

class Point(Schema):
    x: double
    y: double
)py";

// Wraps a column list as an inferred shape, keeping the order and the repeats given.
FrameShape inferred(std::vector<FrameColumn> columns) { return FrameShape{Inferred{std::move(columns)}}; }

// Builds grouped data over `source` with both trailing flags false; the source shape is moved into
// the result.
FrameShape grouped(std::vector<std::string> keys, FrameShape source) {
  return FrameShape{Grouped{std::move(keys), std::move(source), false, false}};
}

// Turns a check result into text for the tables: anything that is neither NoIssue nor MissingField
// is read as MissingColumn, whose text ends with the describe_frame form of the shape the column
// was missing from.
std::string show_check(const ColumnPathCheck& check) {
  if (std::holds_alternative<NoIssue>(check)) return "ok";
  if (const auto* field = std::get_if<MissingField>(&check)) return "missing field '" + field->name + "'";
  const auto& column = std::get<MissingColumn>(check);
  return "missing column '" + column.name + "' on " + describe_frame(column.shape);
}

// The first segment is looked up among the frame's columns, and a miss names that frame; later
// segments walk the column's type. A miss inside a declared nested schema (addr.zap) is still a
// missing column, on that schema, but stepping into a string, an array of strings or a double
// gives a missing field. Map, bare Struct and the undeclared Foo accept anything below them, and
// Optional and Array of a schema are stepped through.
TEST(FrameColumnType, PathsOnADeclaredSchema) {
  auto f = load(CUSTOMERS);
  const FrameShape customer = declared(*f, "Customer");
  struct Case {
    const char* reference;
    const char* want;
  };
  // Backticks make 'addr.city' a single column name, which Customer lacks; 'addr..city' reaches
  // Address and then fails on the empty segment between the dots, and an empty reference fails on
  // Customer itself.
  const Case cases[] = {
      {"name", "ok"},
      {"nme", "missing column 'nme' on schema 'Customer'"},
      {"addr", "ok"},
      {"addr.city", "ok"},
      {"addr.zip", "ok"},
      {"addr.zap", "missing column 'zap' on schema 'Address'"},
      {"addr.city.x", "missing field 'x'"},
      {"home.city", "ok"},
      {"home.nope", "missing field 'nope'"},
      {"tags.x", "missing field 'x'"},
      {"props.anything.more", "ok"},
      {"point.x", "ok"},
      {"scores.x", "ok"},
      {"scores.z", "missing field 'z'"},
      {"price.cents", "missing field 'cents'"},
      {"meta.x", "ok"},
      {"info.x", "ok"},
      {"info.x.deep", "missing field 'deep'"},
      {"`addr`.city", "ok"},
      {"`addr.city`", "missing column 'addr.city' on schema 'Customer'"},
      {"addr..city", "missing column '' on schema 'Address'"},
      {"", "missing column '' on schema 'Customer'"},
  };
  for (const Case& c : cases) {
    // One loop runs every case, so the trace tags any failure with its reference.
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(show_check(frame_column_type(customer, c.reference, f->table)), c.want);
  }
}

// The missing-column result carries the nested schema where the walk stopped, not the outer
// Customer, so a message can name Address and draw suggestions from its columns.
TEST(FrameColumnType, MissingColumnCarriesTheNestedShape) {
  auto f = load(CUSTOMERS);
  const ColumnPathCheck check = frame_column_type(declared(*f, "Customer"), "addr.zap", f->table);
  ASSERT_TRUE(std::holds_alternative<MissingColumn>(check));
  EXPECT_EQ(std::get<MissingColumn>(check).shape, declared(*f, "Address"));
}

// lookup_column_path returns a type or nothing: it descends into a plain nested schema but not
// through Optional, so 'home' types as a nullable struct while 'home.city' is unknown even though
// the path check accepts it; the undeclared Foo and the empty name are unknown too.
TEST(LookupColumnPath, DeclaredSchema) {
  auto f = load(CUSTOMERS);
  const FrameShape customer = declared(*f, "Customer");
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"name", "String"},
      {"addr", "struct<city: String, zip: Int?>"},
      {"addr.city", "String"},
      {"addr.zip", "Int?"},
      {"addr.zap", "unknown"},
      {"home", "struct<city: String, zip: Int?>?"},
      {"home.city", "unknown"},
      {"tags", "array<String>"},
      {"tags.x", "unknown"},
      {"meta", "unknown"},
      {"nope", "unknown"},
      {"", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(lookup_column_path(customer, c.name, f->table)), c.want);
  }
}

TEST(FrameShape, InferredColumnsWithDotsAndRepeats) {
  const FrameShape frame = inferred({{ColumnType{Int{}}, "a.b"}, {ColumnType{Long{}}, "x"}, {std::nullopt, "x"}});
  const SchemaTable table;
  // has_column and lookup_column_path match whole names, dots included, so 'a.b' is found and 'a'
  // is not.
  EXPECT_TRUE(has_column(frame, "a.b"));
  EXPECT_FALSE(has_column(frame, "a"));
  EXPECT_EQ(show(lookup_column_path(frame, "a.b", table)), "Int");
  EXPECT_EQ(show(lookup_column_path(frame, "x", table)), "Long");
  EXPECT_EQ(show_check(frame_column_type(frame, "`a.b`", table)), "ok");
  // frame_column_type splits on dots unless the segment is backticked, so the bare 'a.b' fails on
  // 'a'.
  EXPECT_EQ(show_check(frame_column_type(frame, "a.b", table)), "missing column 'a' on inferred schema [a.b, x, x]");
  // The second 'x' has no type of its own and is listed as Long, the type of the first 'x', while
  // frame_column_names keeps every repeat.
  EXPECT_EQ(fixture::show_columns(frame_columns(frame, table)), "a.b: Int, x: Long, x: Long");
  EXPECT_EQ(frame_column_names(frame), (std::vector<std::string>{"a.b", "x", "x"}));
}

// A column's struct type is walked the way a declared schema is: its fields are checked, an
// untyped field ('tags') accepts any deeper path, an array of the struct is stepped into its
// element, and a Map column or an untyped column accepts any field.
TEST(FrameShape, InferredStructColumnsArePathsToo) {
  const ColumnType point{Struct{{{"x", ColumnType{Double{}}}, {"tags", std::nullopt}}}};
  const FrameShape frame =
      inferred({{point, "p"}, {ColumnType{Array{point}}, "ps"}, {ColumnType{Map{}}, "m"}, {std::nullopt, "u"}});
  const SchemaTable table;
  EXPECT_EQ(show_check(frame_column_type(frame, "p.x", table)), "ok");
  EXPECT_EQ(show_check(frame_column_type(frame, "p.g", table)), "missing field 'g'");
  EXPECT_EQ(show_check(frame_column_type(frame, "p.tags.anything", table)), "ok");
  EXPECT_EQ(show_check(frame_column_type(frame, "ps.x", table)), "ok");
  EXPECT_EQ(show_check(frame_column_type(frame, "ps.g", table)), "missing field 'g'");
  EXPECT_EQ(show_check(frame_column_type(frame, "m.k", table)), "ok");
  EXPECT_EQ(show_check(frame_column_type(frame, "u.k", table)), "ok");
}

// Grouped data lists its keys as column names, yet has_column and frame_column_type report even a
// key as absent. Type lookups see through to the source, reaching 'addr.city' though it is not a
// key, and through two layers of grouping in the check on 'price'; suggestions are drawn from the
// keys.
TEST(FrameShape, GroupedOverADeclaredSchema) {
  auto f = load(CUSTOMERS);
  const FrameShape frame = grouped({"name", "price"}, declared(*f, "Customer"));
  EXPECT_EQ(frame_column_names(frame), (std::vector<std::string>{"name", "price"}));
  EXPECT_FALSE(has_column(frame, "name"));
  EXPECT_FALSE(has_column(frame, "tags"));
  EXPECT_EQ(show(lookup_column_path(frame, "addr.city", f->table)), "String");
  EXPECT_EQ(show(lookup_column_path(grouped({"k"}, frame), "price", f->table)), "Double");
  EXPECT_EQ(describe_frame(frame), "grouped data with keys [name, price]");
  EXPECT_EQ(fixture::show_columns(frame_columns(frame, f->table)), "name: String, price: Double");
  EXPECT_EQ(show_check(frame_column_type(frame, "name", f->table)),
            "missing column 'name' on grouped data with keys [name, price]");
  EXPECT_EQ(suggest_column("nme", frame), "name");
}

TEST(FrameShape, Descriptions) {
  auto f = load(CUSTOMERS);
  // with_alias copies the table, so the alias shows only in shapes that point into the copy; entry
  // 0 is Address, the first class in the source.
  const SchemaTable aliased = fixture::with_alias(f->table, 0, "Addr");
  EXPECT_EQ(describe_frame(declared(*f, "Customer")), "schema 'Customer'");
  EXPECT_EQ(describe_frame(FrameShape{Declared{&aliased[0]}}), "schema 'Addr'");
  EXPECT_EQ(describe_frame(inferred({{std::nullopt, "a"}, {std::nullopt, "b c"}})), "inferred schema [a, b c]");
  // Empty column and key lists still print their brackets.
  EXPECT_EQ(describe_frame(inferred({})), "inferred schema []");
  EXPECT_EQ(describe_frame(grouped({}, inferred({}))), "grouped data with keys []");
}

// Names follow declaration order and has_column is case-sensitive; declared shapes built twice for
// one schema compare equal, and so do grouped shapes over them with the same keys.
TEST(FrameShape, DeclaredColumnsAndEquality) {
  auto f = load(CUSTOMERS);
  const FrameShape address = declared(*f, "Address");
  EXPECT_EQ(frame_column_names(address), (std::vector<std::string>{"city", "zip"}));
  EXPECT_TRUE(has_column(address, "zip"));
  EXPECT_FALSE(has_column(address, "Zip"));
  EXPECT_EQ(fixture::show_columns(frame_columns(address, f->table)), "city: String, zip: Int?");
  EXPECT_EQ(address, declared(*f, "Address"));
  EXPECT_NE(address, declared(*f, "Point"));
  const FrameShape g1 = grouped({"k"}, address);
  const FrameShape g2 = grouped({"k"}, declared(*f, "Address"));
  EXPECT_EQ(g1, g2);
}

// frame_columns types each column in one pass; looking each name up types it the same way.
TEST(FrameShape, ColumnsAreTypedAsLookingEachNameUp) {
  // Child derives from Customer, retypes price as int and adds a nested column, so inheritance is
  // covered alongside the plain schemas.
  auto f = load(std::string(CUSTOMERS) + "\nclass Child(Customer):\n    price: int\n    extra: Address\n");
  // The inferred frames repeat names with and without types, including an untyped first 'y'
  // followed by a typed one, and one grouped frame has a key ('nope') that its source lacks.
  const FrameShape frames[] = {
      declared(*f, "Customer"),
      declared(*f, "Address"),
      declared(*f, "Child"),
      inferred({{ColumnType{Int{}}, "a.b"}, {ColumnType{Long{}}, "x"}, {std::nullopt, "x"}, {std::nullopt, "y"},
                {ColumnType{String{}}, "y"}, {ColumnType{Double{}}, "x"}}),
      inferred({}),
      grouped({"name", "addr.city", "nope"}, declared(*f, "Customer")),
      grouped({"x", "y"}, inferred({{std::nullopt, "y"}, {ColumnType{Long{}}, "x"}, {ColumnType{Int{}}, "x"}})),
  };
  for (const FrameShape& frame : frames) {
    SCOPED_TRACE(describe_frame(frame));
    std::vector<FrameColumn> looked_up;
    // The expected list is built by looking up each listed name; a repeated name is looked up
    // again, so each repeat gets the type of its name's lookup.
    for (const std::string& name : frame_column_names(frame)) {
      looked_up.push_back(FrameColumn{lookup_column_path(frame, name, f->table), name});
    }
    // The text form is compared first for a readable failure; the second check also covers every
    // other field of FrameColumn.
    EXPECT_EQ(fixture::show_columns(frame_columns(frame, f->table)), fixture::show_columns(looked_up));
    EXPECT_EQ(frame_columns(frame, f->table), looked_up);
  }
}

// A join on a condition gives a name from both sides, each occurrence marked with its side: each
// keeps its own type and side, while repeats without a side are typed like the first.
TEST(FrameShape, ColumnsFromJoinSidesKeepTheirOwnTypes) {
  // column_origin turns a side label into a tag; the test relies only on two labels giving
  // distinct tags, neither equal to NO_ORIGIN, the tag of columns given without a side.
  const uint64_t left = column_origin("left");
  const uint64_t right = column_origin("right");
  EXPECT_NE(left, right);
  EXPECT_NE(left, NO_ORIGIN);
  const FrameShape frame = inferred_frame({
      FrameColumn{ColumnType{Int{}}, "id", left},
      FrameColumn{ColumnType{String{}}, "x"},
      FrameColumn{ColumnType{Long{}}, "k", left},
      FrameColumn{ColumnType{Long{}}, "id", right},
      FrameColumn{std::nullopt, "k"},
      FrameColumn{ColumnType{Double{}}, "x"},
  });
  const auto columns = frame_columns(frame, SchemaTable{});
  // Worked through: 'id' occurs on both sides and keeps Int and Long; the second 'x' has no side
  // and takes String from the first sideless 'x' over its own Double; the only earlier 'k' is on
  // the left side, so the sideless 'k' keeps its own missing type and shows unknown rather than
  // Long.
  EXPECT_EQ(fixture::show_columns(columns), "id: Int, x: String, k: Long, id: Long, k: unknown, x: String");
  std::vector<uint64_t> origins;
  for (const auto& column : columns) origins.push_back(column.origin);
  EXPECT_EQ(origins, (std::vector<uint64_t>{left, NO_ORIGIN, left, right, NO_ORIGIN, NO_ORIGIN}));
  // A plain name lookup returns the first occurrence, the left-side Int.
  EXPECT_EQ(show(lookup_column_path(frame, "id", SchemaTable{})), "Int");
}

TEST(FrameShape, InferredFromNames) {
  // Every name gets an unknown type, and the repeat of 'a' stays a separate column.
  const FrameShape frame = inferred_from_names({"a", "b", "a"});
  EXPECT_EQ(fixture::show_columns(frame_columns(frame, SchemaTable{})), "a: unknown, b: unknown, a: unknown");
}

TEST(FrameShape, InferredFrameKeepsColumnsAsGiven) {
  const std::vector<FrameColumn> columns = {
      FrameColumn{ColumnType{Int{}}, "b"}, FrameColumn{std::nullopt, "a"}, FrameColumn{ColumnType{String{}}, "b"}};
  const FrameShape frame = inferred_frame(columns);
  const auto* inferred = as<Inferred>(frame);
  ASSERT_NE(inferred, nullptr);
  // inferred_frame stores the list untouched, the second 'b' keeping String; repeats are retyped
  // only when frame_columns reads them.
  EXPECT_EQ(inferred->columns, columns);
}

// Dots split segments and empty segments are kept. A backtick pair quotes one segment only when it
// opens the segment and is followed by a dot or the end; otherwise the backticks stay as text and
// inner dots still split, as in '`a.b`x'. A trailing dot leaves an empty last segment in 'a.' but
// not after '`a`' or in '`a`.b.'.
TEST(SplitColumnPath, Segments) {
  struct Case {
    const char* reference;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"a.b", {"a", "b"}},
      {"abc", {"abc"}},
      {"a..b", {"a", "", "b"}},
      {"a.", {"a", ""}},
      {".a", {"", "a"}},
      {"", {""}},
      {"`a.b`.c", {"a.b", "c"}},
      {"a.`b.c`", {"a", "b.c"}},
      {"`a.b`", {"a.b"}},
      {"`a.b`.`c.d`", {"a.b", "c.d"}},
      {"`a`", {"a"}},
      {"`a`.", {"a"}},
      {"`a`.b.", {"a", "b"}},
      {"``", {""}},
      {"`a`..b", {"a", "", "b"}},
      {"`a`b", {"`a`b"}},
      {"`a", {"`a"}},
      {"a`b`.c", {"a`b`", "c"}},
      {"`a.b`x", {"`a", "b`x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(split_column_path(c.reference), c.want);
  }
}

// `length` pieces drawn from `alphabet`.
std::string random_word(std::mt19937& random, std::span<const std::string> alphabet, size_t length) {
  std::string out;
  // Pieces may be longer than one byte, so `length` counts pieces, not bytes; the alphabet must
  // not be empty, since the modulo divides by its size.
  for (size_t i = 0; i < length; ++i) out += alphabet[random() % alphabet.size()];
  return out;
}

// The closest name by the plain distance, the earlier one winning a tie.
std::optional<std::string> plainly_suggested(std::string_view name, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  size_t best_distance = 0;
  for (const auto& candidate : candidates) {
    const size_t distance = edit_distance(name, candidate);
    // A candidate is skipped when it is beyond the name's threshold or not strictly closer than
    // the best so far, which makes the earlier of two equal candidates win; best_distance is read
    // only once best is set.
    if (distance > suggestion_threshold(name) || (best && distance >= best_distance)) continue;
    best = candidate;
    best_distance = distance;
  }
  return best;
}

TEST(SuggestColumn, EqualsThePlainSearchOnRandomTables) {
  // The fixed seed makes every run draw the same 300 tables, so a failure can be replayed.
  std::mt19937 random(2000);
  // One-byte pieces are mixed with a two-byte one, so distances over multi-byte text are
  // exercised.
  const std::string alphabet[] = {"a", "b", "c", "_", "\xC3\xA9", "1"};
  const auto word = [&](size_t length) { return random_word(random, alphabet, length); };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> candidates;
    // Between 0 and 11 candidates of 0 to 9 pieces each, so empty tables, empty candidates and
    // empty names all occur.
    for (size_t k = random() % 12; k > 0; --k) candidates.push_back(word(random() % 10));
    // The name is a fresh word when there are no candidates or on about one round in three,
    // otherwise a copy of a candidate.
    std::string name = candidates.empty() || random() % 3 == 0 ? word(random() % 10) : candidates[random() % candidates.size()];
    // On about half the rounds one byte becomes 'z'; it can land inside a two-byte piece and leave
    // half of it.
    if (!name.empty() && random() % 2 == 0) name[random() % name.size()] = 'z';
    SCOPED_TRACE(name);
    EXPECT_EQ(suggest_column(name, inferred_from_names(candidates)), plainly_suggested(name, candidates));
  }
}

// 'nam' is one insertion from 'name' and is suggested, while 'nmae', two letters swapped, gets
// nothing. Ties go to the earlier candidate in either order, an exact match beats an earlier
// one-away candidate, and case differences count as edits. For 'abcdef' the threshold is 2:
// 'abcxyz' is three edits away and dropped, 'abcdxy' two and kept.
TEST(SuggestColumn, ThresholdsAndTies) {
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"nmae", {"name", "age"}, std::nullopt},
      {"nam", {"name", "age"}, "name"},
      {"cust_idd", {"customer_id", "cust_id"}, "cust_id"},
      {"ab", {"ac", "ad"}, "ac"},
      {"ab", {"ad", "ac"}, "ad"},
      {"\xC3\xA9", {"e"}, "e"},
      {"abcdef", {"abcxyz", "abcdxy"}, "abcdxy"},
      {"x", {"y", "x"}, "x"},
      {"customer", {}, std::nullopt},
      {"Name", {"name"}, "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(suggest_column(c.name, inferred_from_names(c.candidates)), c.want);
  }
  // The two-byte name has the same threshold as the empty one and is still matched to 'e' above,
  // so it counts as one edit there, not two.
  EXPECT_EQ(suggestion_threshold(""), 1u);
  EXPECT_EQ(suggestion_threshold("abcdef"), 2u);
  EXPECT_EQ(suggestion_threshold("\xC3\xA9"), 1u);
}

// Node refers to itself through Optional, yet frame_columns stops at its three declared columns,
// and a path check follows left and right as deep as asked before checking the last field.
TEST(FrameShape, RecursiveSchemaColumnsResolve) {
  auto f = load(R"py(
class Node(Schema):
    value: int
    left: Optional[Node]
    right: Optional[Node]
)py");
  const FrameShape node = declared(*f, "Node");
  const std::vector<FrameColumn> columns = frame_columns(node, f->table);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(show_check(frame_column_type(node, "left.right.left.value", f->table)), "ok");
  EXPECT_EQ(show_check(frame_column_type(node, "left.right.nope", f->table)), "missing field 'nope'");
}

}  // namespace
}  // namespace frame_test
}  // namespace marvolt::model
