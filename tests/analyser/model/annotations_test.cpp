/*
 * Checks how column annotations are read into column types: plain type words, decimal calls,
 * collections, schema names expanded into structs, and enum vocabularies. Most cases append `x:
 * <annotation>` to a small module loaded through the fixture, read that annotation, and compare
 * the shown type. "unknown" stands for a read that yields no type. The helpers at the end walk the
 * type graph by node address, counting tree size, distinct nodes and struct nesting, so the
 * schema-expansion tests can check the depth cut and the node budget on recursive schemas.
 */
#include "analyser/model/annotations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "tests/analyser/model/model_fixture.h"

namespace marvolt::model {
namespace {

using fixture::load;
using fixture::show;

// `date` is declared as a schema here, yet the TypeWords case still reads `date` as Date, so the
// type word wins over a schema of the same name. Broken's `bad: Foo` names nothing known and shows
// as `?` when Broken is expanded.
constexpr std::string_view SCHEMAS = R"py(
class Address(Schema):
    city: string
    zip: Optional[int]

class date(Schema):
    x: int

class Broken(Schema):
    ok: int
    bad: Foo
)py";

// The annotation of `x: <text>` read at depth 0 against the schemas above.
std::string read(std::string_view annotation) {
  // The annotation is appended after the schemas so that the module's table can resolve their
  // names; depth 0 leaves the full nesting allowance.
  auto f = load(std::string(SCHEMAS) + "x: " + std::string(annotation) + "\n");
  return show(parse_column_annotation(fixture::annotation_of(*f, "x"), f->table, 0));
}

// One annotation text and its expected shown type, shared by the table-driven tests below.
struct Case {
  const char* annotation;
  const char* want;
};

TEST(ParseColumnAnnotation, TypeWords) {
  // Only the lowercase words are types, except map, array and struct, which match in any case.
  // float reads as Double, and dec, decimal and numeric with no call default to Decimal(10, 0).
  const Case cases[] = {
      {"int", "Int"},          {"long", "Long"},         {"double", "Double"},      {"float", "Double"},
      {"byte", "Byte"},        {"short", "Short"},       {"string", "String"},      {"binary", "Binary"},
      {"bool", "Bool"},        {"date", "Date"},         {"timestamp", "Timestamp"}, {"dec", "Decimal(10, 0)"},
      {"decimal", "Decimal(10, 0)"}, {"numeric", "Decimal(10, 0)"}, {"map", "map"}, {"Map", "map"},
      {"MAP", "map"},          {"mAp", "map"},           {"array", "array"},        {"ARRAY", "array"},
      {"struct", "struct<>"},  {"Struct", "struct<>"},   {"STRUCT", "struct<>"},    {"String", "unknown"},
      {"Int", "unknown"},      {"Bool", "unknown"},      {"Float", "unknown"},      {"integer", "unknown"},
      {"in_", "unknown"},      {"Decimal", "unknown"},   {"str", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    EXPECT_EQ(read(c.annotation), c.want);
  }
}

TEST(ParseColumnAnnotation, DecimalCalls) {
  // Precision must be a positional integer literal from 1 to 38, and the scale may not exceed it;
  // hex literals count. A scale given by keyword is dropped, leaving scale 0, while a precision
  // given only by keyword reads as unknown.
  const Case cases[] = {
      {"decimal(38, 38)", "Decimal(38, 38)"},
      {"decimal(10, 2)", "Decimal(10, 2)"},
      {"dec(5)", "Decimal(5, 0)"},
      {"numeric(1, 1)", "Decimal(1, 1)"},
      {"decimal(0x0A, 0)", "Decimal(10, 0)"},
      {"decimal(10, scale=2)", "Decimal(10, 0)"},
      {"decimal(0)", "unknown"},
      {"decimal(39)", "unknown"},
      {"decimal(10, 11)", "unknown"},
      {"decimal(10, 2, 3)", "unknown"},
      {"decimal()", "unknown"},
      {"decimal(10.0)", "unknown"},
      {"decimal(precision=10)", "unknown"},
      {"decimal(-1)", "unknown"},
      {"decimal(256)", "unknown"},
      {"decimal(300, 0)", "unknown"},
      {"decimal(10, 256)", "unknown"},
      {"decimal('10')", "unknown"},
      {"decimal(p)", "unknown"},
      {"decimal(10, 2j)", "unknown"},
      {"decimal(*sizes)", "unknown"},
      {"Decimal(10, 2)", "unknown"},
      {"T.decimal(10, 2)", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    EXPECT_EQ(read(c.annotation), c.want);
  }
}

TEST(ParseColumnAnnotation, Collections) {
  const Case cases[] = {
      {"Map[string, int]", "map<String, Int>"},
      {"map[string, Array[int]]", "map<String, array<Int>>"},
      {"Map[str, int]", "unknown"},
      {"Map[string, Foo]", "unknown"},
      {"MAP[string, int]", "unknown"},
      {"Map[string]", "unknown"},
      {"Map[string, int, long]", "unknown"},
      {"Array[int]", "array<Int>"},
      {"array[Optional[long]]", "array<Long?>"},
      {"Array[int, str]", "unknown"},
      {"Array[str]", "unknown"},
      {"ARRAY[int]", "unknown"},
      {"List[int]", "unknown"},
      {"Dict[string, int]", "unknown"},
      {"Optional[int]", "Int?"},
      {"Optional[Optional[int]]", "Int??"},
      {"Optional[unknown_thing]", "unknown"},
      {"typing.Optional[int]", "unknown"},
      {"enum['a']", "enum[\"a\"]"},
      {"Optional[enum['a', 'b']]", "enum[\"a\", \"b\"]?"},
      {"enum[()]", "unknown"},
      {"enum['a', 'a']", "unknown"},
      {"Array[enum['x']]", "array<enum[\"x\"]>"},
      {"Array[enum[1]]", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    EXPECT_EQ(read(c.annotation), c.want);
  }
}

TEST(ParseColumnAnnotation, SchemaNamesAndOtherForms) {
  // A schema name expands into a struct of its columns wherever it appears, including inside
  // Optional, Array and Map. Qualified names, literals, calls, lists and tuples do not read.
  const Case cases[] = {
      {"Address", "struct<city: String, zip: Int?>"},
      {"Optional[Address]", "struct<city: String, zip: Int?>?"},
      {"Array[Address]", "array<struct<city: String, zip: Int?>>"},
      {"Map[string, Address]", "map<String, struct<city: String, zip: Int?>>"},
      {"Broken", "struct<ok: Int, bad: ?>"},
      {"'string'", "unknown"},
      {"T.StringType", "unknown"},
      {"T.StringType()", "unknown"},
      {"[int]", "unknown"},
      {"(int, long)", "unknown"},
      {"3", "unknown"},
      {"None", "unknown"},
      {"m.Array[int]", "unknown"},
      {"Address2", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    EXPECT_EQ(read(c.annotation), c.want);
  }
}

TEST(ParseColumnAnnotation, DepthStopsSchemaExpansion) {
  auto f = load(std::string(SCHEMAS) + "x: Address\ny: Array[Address]\n");
  const SchemaTable& table = f->table;
  // The depth argument counts nesting already spent: at 23 Address still expands, at 24 it becomes
  // an empty struct.
  EXPECT_EQ(show(parse_column_annotation(fixture::annotation_of(*f, "x"), table, 23)),
            "struct<city: String, zip: Int?>");
  EXPECT_EQ(show(parse_column_annotation(fixture::annotation_of(*f, "x"), table, 24)), "struct<>");
  // Even past the limit the Array is still read; only the schema inside it stops expanding.
  EXPECT_EQ(show(parse_column_annotation(fixture::annotation_of(*f, "y"), table, 30)), "array<struct<>>");
}

TEST(ParseColumnAnnotation, EmptyTableReadsNoSchema) {
  auto f = load(std::string(SCHEMAS) + "x: Address\n");
  // With an empty table no schema name resolves, so the whole annotation is unknown rather than an
  // empty struct.
  EXPECT_EQ(show(parse_column_annotation(fixture::annotation_of(*f, "x"), SchemaTable{}, 0)), "unknown");
}

TEST(ParseTypeName, WholeWordsOnly) {
  // parse_type_name matches whole words only: a prefix, an extension or an empty text is unknown,
  // and case is ignored only for struct.
  EXPECT_EQ(show(parse_type_name("int")), "Int");
  EXPECT_EQ(show(parse_type_name("ints")), "unknown");
  EXPECT_EQ(show(parse_type_name("nt")), "unknown");
  EXPECT_EQ(show(parse_type_name("")), "unknown");
  EXPECT_EQ(show(parse_type_name("StRuCt")), "struct<>");
  EXPECT_EQ(show(parse_type_name("DATE")), "unknown");
}

// Flattens the three outcomes of an enum read into one comparable string: not an enum form, a
// type, or an error message.
std::string show_enum_read(const EnumVocabularyRead& read) {
  if (std::holds_alternative<NotEnumForm>(read)) return "not enum";
  if (const auto* type = std::get_if<ColumnType>(&read)) return "type " + fmt_column_type(*type);
  return "error " + enum_vocabulary_message(std::get<EnumVocabularyError>(read));
}

TEST(ParseEnumVocabulary, Outcomes) {
  const std::string empty = "error An `enum[...]` vocabulary must have at least one value; `enum[]` is not allowed.";
  const std::string non_literal =
      "error An `enum[...]` vocabulary must list string literals only; names, numbers, and nested expressions are "
      "not allowed.";
  // Adjacent string literals join into one value, and values keep their written order. A
  // non-literal is reported even when a duplicate comes before it. Optional wrappers pass through,
  // but an enum inside Array is not an enum form at the top level.
  const Case cases[] = {
      {"enum['a']", "type enum[\"a\"]"},
      {"enum['b', 'a']", "type enum[\"b\", \"a\"]"},
      {"enum['a' 'b']", "type enum[\"ab\"]"},
      {"enum[()]", empty.c_str()},
      {"enum['a', 1]", non_literal.c_str()},
      {"enum['a', 'a', x]", non_literal.c_str()},
      {"enum[b'a']", non_literal.c_str()},
      {"enum[f'a']", non_literal.c_str()},
      {"enum[['a']]", non_literal.c_str()},
      {"enum['x', 'y', 'y', 'x']",
       "error Duplicate value 'y' in `enum[...]` vocabulary; each entry must be unique."},
      {"Optional[enum['a']]", "type enum[\"a\"]?"},
      {"Optional[Optional[enum['a']]]", "type enum[\"a\"]??"},
      {"Optional[enum[()]]", empty.c_str()},
      {"Optional[int]", "not enum"},
      {"Optional[x]", "not enum"},
      {"int", "not enum"},
      {"Enum['a']", "not enum"},
      {"m.enum['a']", "not enum"},
      {"Array[enum['a']]", "not enum"},
      {"enum", "not enum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    auto f = load(std::string("x: ") + c.annotation + "\n");
    EXPECT_EQ(show_enum_read(parse_enum_vocabulary(fixture::annotation_of(*f, "x"))), c.want);
  }
}

TEST(ConvertStructFields, OneFieldPerColumnUnreadableOnesUntyped) {
  auto f = load(SCHEMAS);
  // Each column yields a field, in order; the unreadable `bad` column keeps its name but has no
  // type.
  const std::vector<StructField> fields =
      convert_struct_fields(schema_columns(fixture::schema_of(*f, "Broken")), f->table, 0);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "ok");
  EXPECT_EQ(show(optional_type(fields[0].column_type)), "Int");
  EXPECT_EQ(fields[1].name, "bad");
  EXPECT_FALSE(fields[1].column_type.has_value());
}

// Type nodes reachable from a type: counted as a tree (every place a shared node appears) and
// as distinct nodes, the memory actually held.
struct NodeCount {
  // Counts every place a node appears, so a node shared twice adds its subtree twice.
  uint64_t tree = 0;
  // Counts distinct node addresses, which is the memory actually held.
  size_t distinct = 0;
};

// Visits direct children only: the array element, the map key and value, each typed struct field,
// and the nullable inner type. Absent parts are skipped.
void for_each_child(const ColumnType& type, const std::function<void(const ColumnType&)>& visit) {
  if (const auto* array = as<Array>(type); array && array->element) visit(array->element->get());
  if (const auto* map = as<Map>(type)) {
    if (map->key()) visit(map->key()->get());
    if (map->value()) visit(map->value()->get());
  }
  if (const auto* structure = as<Struct>(type)) {
    for (const StructField& field : structure->fields) {
      if (field.column_type) visit(field.column_type->get());
    }
  }
  if (const auto* nullable = as<Nullable>(type)) visit(nullable->inner.get());
}

NodeCount count_nodes(const ColumnType& root) {
  std::map<const ColumnType*, uint64_t> tree_size;
  // Sizes are memoized by address, so a shared subtree is walked once but counted at each parent.
  // Example: a struct whose two fields point at one leaf gives leaf 1 and struct 1+1+1 = 3, with 2
  // distinct nodes.
  std::function<uint64_t(const ColumnType&)> size_of = [&](const ColumnType& type) -> uint64_t {
    if (auto found = tree_size.find(&type); found != tree_size.end()) return found->second;
    uint64_t size = 1;
    // The size saturates at 2^60, so a deeply shared graph cannot overflow the count.
    for_each_child(type, [&](const ColumnType& child) { size = std::min<uint64_t>(size + size_of(child), 1ull << 60); });
    tree_size[&type] = size;
    return size;
  };
  const uint64_t tree = size_of(root);
  return {tree, tree_size.size()};
}

// Structs with fields met along the path that always takes the named field.
size_t struct_levels(const ColumnType& root, std::string_view field_name) {
  size_t levels = 0;
  const ColumnType* type = &root;
  for (;;) {
    const auto* structure = as<Struct>(strip_nullable(*type));
    // An empty struct, as left at the expansion cut, ends the walk without adding a level.
    if (structure == nullptr || structure->fields.empty()) return levels;
    ++levels;
    const StructField* next = nullptr;
    for (const StructField& field : structure->fields) {
      // If several fields share the name, the last one is followed.
      if (field.name == field_name) next = &field;
    }
    if (next == nullptr || !next->column_type) return levels;
    type = &next->column_type->get();
  }
}

// The deepest nesting of Structs with fields, along any path.
size_t max_struct_depth(const ColumnType& root) {
  std::map<const ColumnType*, size_t> depth_of;
  std::function<size_t(const ColumnType&)> depth = [&](const ColumnType& type) -> size_t {
    if (auto found = depth_of.find(&type); found != depth_of.end()) return found->second;
    size_t deepest = 0;
    for_each_child(type, [&](const ColumnType& child) { deepest = std::max(deepest, depth(child)); });
    const auto* structure = as<Struct>(type);
    // Only non-empty structs add a level, so collections and nullables along a path are free, and
    // the empty struct at the cut adds nothing.
    const size_t result = deepest + (structure != nullptr && !structure->fields.empty() ? 1 : 0);
    depth_of[&type] = result;
    return result;
  };
  return depth(root);
}

TEST(SchemaExpansion, SingleSelfReferenceExpandsTwentyFourLevels) {
  auto f = load(R"py(
class Tree(Schema):
    label: string
    child: Optional[Tree]

x: Tree
)py");
  const auto type = parse_column_annotation(fixture::annotation_of(*f, "x"), f->table, 0);
  ASSERT_TRUE(type.has_value());
  // The self reference through `child` gives exactly MAX_SCHEMA_NESTING levels of non-empty
  // structs, and no other path goes deeper.
  EXPECT_EQ(struct_levels(*type, "child"), MAX_SCHEMA_NESTING);
  EXPECT_EQ(max_struct_depth(*type), MAX_SCHEMA_NESTING);
  // Innermost: an empty Struct where the 25th level would be.
  const ColumnType* innermost = &*type;
  for (uint32_t i = 0; i < MAX_SCHEMA_NESTING; ++i) {
    // fields[1] is `child`; Nullable is stripped on both sides because the column is
    // Optional[Tree].
    innermost = &strip_nullable(as<Struct>(strip_nullable(*innermost))->fields[1].column_type->get());
  }
  EXPECT_EQ(fmt_column_type(*innermost), "struct<>");
}

TEST(SchemaExpansion, DoubleSelfReferenceStaysWithinBudget) {
  // Expanded as a tree this schema would hold 2^25 nodes; the expansion shares its nodes and is
  // cut evenly at the depth that fits the budget.
  auto f = load(R"py(
class Node(Schema):
    value: int
    left: Optional[Node]
    right: Optional[Node]

x: Node
y: Array[Node]
)py");
  const auto type = parse_column_annotation(fixture::annotation_of(*f, "x"), f->table, 0);
  ASSERT_TRUE(type.has_value());
  const NodeCount count = count_nodes(*type);
  EXPECT_LE(count.tree, SCHEMA_EXPANSION_BUDGET);
  // Fewer than 100 distinct nodes for a tree of up to the budget shows that the expansion shares
  // nodes rather than copying them.
  EXPECT_LT(count.distinct, 100u);
  const size_t left = struct_levels(*type, "left");
  EXPECT_GE(left, 10u);
  EXPECT_LT(left, MAX_SCHEMA_NESTING);
  // Equal depth down `left` and `right` shows the cut falls at the same level on both branches.
  EXPECT_EQ(struct_levels(*type, "right"), left);

  const auto array = parse_column_annotation(fixture::annotation_of(*f, "y"), f->table, 0);
  ASSERT_TRUE(array.has_value());
  EXPECT_LE(count_nodes(*array).tree, SCHEMA_EXPANSION_BUDGET);
}

TEST(SchemaExpansion, MutuallyRecursiveSchemasStayWithinBudget) {
  auto f = load(R"py(
class A(Schema):
    b1: B
    b2: B
    c: C

class B(Schema):
    a1: A
    a2: Optional[A]
    c: Array[C]

class C(Schema):
    a: A
    b: Map[string, B]

x: A
)py");
  const auto type = parse_column_annotation(fixture::annotation_of(*f, "x"), f->table, 0);
  ASSERT_TRUE(type.has_value());
  EXPECT_LE(count_nodes(*type).tree, SCHEMA_EXPANSION_BUDGET);
  // Mutual recursion through A, B and C, also via Array and Map, still nests at least 5 levels
  // while staying below the nesting limit.
  EXPECT_GE(max_struct_depth(*type), 5u);
  EXPECT_LT(max_struct_depth(*type), MAX_SCHEMA_NESTING);
}

TEST(SchemaExpansion, ColumnsBuiltOnceAcrossExpansions) {
  auto f = load(R"py(
class Tree(Schema):
    child: Optional[Tree]

x: Tree
)py");
  const SchemaDecl& tree = fixture::schema_of(*f, "Tree");
  // Columns are built lazily: not yet at load, then once, by the first schema_columns call or
  // expansion.
  EXPECT_FALSE(tree.columns.is_built());
  const std::vector<SchemaColumn>* first = &schema_columns(tree);
  ASSERT_TRUE(parse_column_annotation(fixture::annotation_of(*f, "x"), f->table, 0).has_value());
  EXPECT_TRUE(tree.columns.is_built());
  // Expansion reuses the one built column vector, checked by its address, instead of rebuilding it
  // for each level.
  EXPECT_EQ(&schema_columns(tree), first);
}

TEST(ParseColumnAnnotation, DeepCollectionNestingStillReads) {
  std::string annotation = "int";
  // 150 nested Arrays hold no schema, so no schema-nesting cut applies, and the outer type still
  // reads as an Array.
  for (int i = 0; i < 150; ++i) annotation = "Array[" + annotation + "]";
  auto f = load("x: " + annotation + "\n");
  const auto type = parse_column_annotation(fixture::annotation_of(*f, "x"), f->table, 0);
  ASSERT_TRUE(type.has_value());
  EXPECT_TRUE(is<Array>(*type));
}

}  // namespace
}  // namespace marvolt::model

namespace marvolt::model {
namespace {

TEST(ParseColumnAnnotation, NestingBeyondTheGuardLeavesTheDeepestPartsUnknown) {
  // 24 schemas, each nesting the next inside 20 Arrays: 480 annotation levels in all, beyond
  // MAX_ANNOTATION_DEPTH, which the parser's own limit alone would never reach.
  std::string code;
  // S0 to S23 each hold the next schema under 20 Arrays, and S24 ends the chain with only `id`.
  for (int i = 0; i < 24; ++i) {
    std::string inner = "S" + std::to_string(i + 1);
    for (int j = 0; j < 20; ++j) inner = "Array[" + inner + "]";
    code += "class S" + std::to_string(i) + "(Schema):\n    next: " + inner + "\n    id: int\n";
  }
  code += "class S24(Schema):\n    id: int\nx: S0\n";
  auto f = load(code);
  const auto type = parse_column_annotation(fixture::annotation_of(*f, "x"), f->table, 0);
  ASSERT_TRUE(type.has_value());
  const size_t depth = max_struct_depth(*type);
  EXPECT_GT(depth, 5u);
  // The struct depth stays below the 24-schema chain, so the annotation-depth guard cut the
  // nesting before the schema-nesting limit could.
  EXPECT_LT(depth, 24u);
}

}  // namespace
}  // namespace marvolt::model
