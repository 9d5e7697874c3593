/*
 * Tests how a module's classes become schema declarations and how their columns and column types
 * are derived. A class counts as a schema when a plain positional base is named `Schema` or is
 * itself a schema, wherever in the module that base is declared. Ancestors are walked depth first
 * with the last-written base first and are capped at 24 names, and known schemas from other
 * modules bring their own ancestors. Columns are built lazily from the ancestors in reverse
 * followed by the class itself. The later tests cover name and alias lookup, the per-copy column
 * cache, `resolve_column_type` results and which class declares each column.
 */
#include "analyser/model/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analyser/model/annotations.h"
#include "platform/python/ast_readers.h"
#include "tests/analyser/model/model_fixture.h"

namespace marvolt::model {
namespace {

using fixture::Fixture;
using fixture::load;

// Names in table order, alias or class name as `schema_name` gives them.
std::vector<std::string> schema_names(const SchemaTable& table) {
  std::vector<std::string> names;
  for (const SchemaDecl& schema : table) names.emplace_back(schema_name(schema));
  return names;
}

// "name: annotation" for every column, annotations as written.
std::string columns_of(const Fixture& f, const SchemaDecl& schema) {
  std::string out;
  for (const SchemaColumn& column : schema_columns(schema)) {
    if (!out.empty()) out += ", ";
    // The annotation's source text is cut from the module text by its range, so annotations are
    // compared exactly as written.
    out += std::string(column.name) + ": " + std::string(python::range_text(f.module.text, column.annotation->range));
  }
  return out;
}

// One table scenario: the schemas expected in table order, then for the inspected schema its
// ancestor class names and its columns in `columns_of` format.
struct TableCase {
  const char* name;
  const char* code;
  std::vector<std::string> schemas;
  const char* inspected;  // a schema whose ancestors and columns are checked; "" for none
  std::vector<std::string> ancestors;
  const char* columns;
};

TEST(CollectSchemas, SchemasAncestorsAndColumns) {
  // The columns follow the ancestors reversed, then the class's own body. For example, C(A, B) has
  // ancestors {B, A}, so A's fields come first: k keeps A's position but takes B's later
  // annotation. In the same way, Root, A, M, B and C give the columns r, a, m, b, c.
  const TableCase cases[] = {
      {"derived declared before its base", R"py(
class B(A):
    b: int
class A(Schema):
    a: string
)py",
       {"B", "A"}, "B", {"A"}, "a: string, b: int"},
      {"attribute base is not Schema", R"py(
class A(m.Schema):
    a: int
class C(A):
    c: int
)py",
       {}, "", {}, ""},
      {"keyword, call and starred bases do not count", R"py(
class A(metaclass=Schema):
    a: int
class B(Schema()):
    b: int
class C(*Schema):
    c: int
)py",
       {}, "", {}, ""},
      {"mixin fields come first", R"py(
class Mixin:
    x: int
class S(Mixin, Schema):
    y: string
)py",
       {"S"}, "S", {"Mixin"}, "x: int, y: string"},
      {"override keeps the inherited position", R"py(
class A(Schema):
    a: int
    b: string
class B(A):
    a: long
    c: date
)py",
       {"A", "B"}, "B", {"A"}, "a: long, b: string, c: date"},
      {"C(A, B): later base wins the annotation, first base the position", R"py(
class A(Schema):
    k: int
    a: int
class B(Schema):
    k: string
    b: int
class C(A, B):
    c: int
)py",
       {"A", "B", "C"}, "C", {"B", "A"}, "k: string, a: int, b: int, c: int"},
      {"depth first, last-written base first", R"py(
class Root(Schema):
    r: int
class A(Root):
    a: int
class M:
    m: int
class B(M):
    b: int
class C(A, B):
    c: int
)py",
       {"Root", "A", "C"}, "C", {"B", "M", "A", "Root"}, "r: int, a: int, m: int, b: int, c: int"},
      {"a name declared twice in one body keeps the first position and the second annotation", R"py(
class S(Schema):
    a: int
    b: int
    a: string
)py",
       {"S"}, "S", {}, "a: string, b: int"},
      {"only direct annotated statements of the body count", R"py(
class S(Schema):
    a: int = 0
    if True:
        hidden: int
    def f(self):
        local: int
    self.attr: int
    plain = 3
    b: string
)py",
       {"S"}, "S", {}, "a: int, b: string"},
      {"cycle of bases lists each class once, the start included", R"py(
class A(B, Schema):
    a: int
class B(A):
    b: int
)py",
       {"A", "B"}, "A", {"B", "A"}, "a: int, b: int"},
      {"later class of a shared name decides the mark, the earlier one the walk", R"py(
class A:
    x: int
class B(A):
    b: int
class A(Schema):
    y: int
)py",
       {"B", "A"}, "B", {"A"}, "x: int, b: int"},
      {"later class of a shared name is no schema", R"py(
class A(Schema):
    x: int
class B(A):
    b: int
class A:
    y: int
)py",
       {"A"}, "", {}, ""},
      {"no classes", "x = 1\n", {}, "", {}, ""},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = load(c.code);
    EXPECT_EQ(schema_names(f->table), c.schemas);
    for (const SchemaDecl& schema : f->table) {
      // A freshly collected entry has no alias, belongs to file 0, and has not built its columns
      // yet.
      EXPECT_FALSE(schema.alias.has_value());
      EXPECT_EQ(schema.file_index, 0u);
      EXPECT_FALSE(schema.columns.is_built());
    }
    // Scenarios with no schema to inspect check only the table contents.
    if (std::string_view(c.inspected).empty()) continue;
    const SchemaDecl& schema = fixture::schema_of(*f, c.inspected);
    EXPECT_EQ(fixture::class_names(schema.ancestors), c.ancestors);
    EXPECT_EQ(columns_of(*f, schema), c.columns);
  }
}

TEST(CollectSchemas, AncestorWalkTakesAtMostTwentyFourNames) {
  std::string code = "class C0(Schema):\n    f0: int\n";
  for (int i = 1; i <= 30; ++i) {
    code += "class C" + std::to_string(i) + "(C" + std::to_string(i - 1) + "):\n    f" + std::to_string(i) + ": int\n";
  }
  auto f = load(code);
  ASSERT_EQ(f->table.size(), 31u);
  const SchemaDecl& last = fixture::schema_of(*f, "C30");
  // The walk stops after 24 names: C29 down to C6, so C5..C0 are dropped.
  ASSERT_EQ(last.ancestors.size(), 24u);
  EXPECT_EQ(fixture::class_names(last.ancestors).front(), "C29");
  EXPECT_EQ(fixture::class_names(last.ancestors).back(), "C6");
  const std::vector<SchemaColumn>& columns = schema_columns(last);
  // 24 ancestors plus C30 itself give 25 columns, f6 through f30, oldest first.
  ASSERT_EQ(columns.size(), 25u);
  EXPECT_EQ(columns.front().name, "f6");
  EXPECT_EQ(columns.back().name, "f30");
}

TEST(CollectSchemas, ManyClassesInReverseOrderAreAllSchemas) {
  std::string code;
  // Each class derives from one declared after it, so only the last, C2000, names Schema directly.
  // Every class must still be recognised through the chain, giving 2001 entries.
  for (int i = 0; i < 2000; ++i) code += "class C" + std::to_string(i) + "(C" + std::to_string(i + 1) + "):\n    pass\n";
  code += "class C2000(Schema):\n    pass\n";
  auto f = load(code);
  EXPECT_EQ(f->table.size(), 2001u);
}

TEST(ClassBaseNames, PlainPositionalNamesOnly) {
  auto f = load("class X(A, m.B, C(), *bases, D, metaclass=M, **kw):\n    pass\nclass Y:\n    pass\nz = 1\n");
  // Only plain positional names count. `m.B`, `C()`, `*bases` and the keyword arguments are
  // skipped.
  EXPECT_EQ(class_base_names(*fixture::find_stmt(*f, "X")), (std::vector<std::string_view>{"A", "D"}));
  EXPECT_TRUE(class_base_names(*fixture::find_stmt(*f, "Y")).empty());
  // The last statement is the assignment `z = 1`, which is not a class and gives no base names.
  EXPECT_TRUE(class_base_names(*f->module.body.back()).empty());
}

TEST(CollectSchemaAncestors, KnownSchemasAfterModuleClasses) {
  auto base = load("class Base(Schema):\n    id: int\nclass Other(Schema):\n    o: int\n");
  auto derived = load(R"py(
class Derived(Base):
    x: int
class ViaAlias(Renamed):
    y: int
class Local:
    l: int
class Shadow(Local, Other):
    s: int
)py");
  // The known table holds Base, the same class under the alias Renamed, and Other, so a base can
  // be found by alias as well as by class name.
  SchemaTable known;
  {
    SchemaDecl copy = base->table[0];
    known.push_back(copy);
    SchemaDecl renamed = base->table[0];
    renamed.alias = "Renamed";
    known.push_back(renamed);
    known.push_back(base->table[1]);
  }
  auto ancestors_of = [&](std::string_view name) {
    return fixture::class_names(collect_schema_ancestors(*fixture::find_stmt(*derived, name), derived->classes, known));
  };
  EXPECT_EQ(ancestors_of("Derived"), (std::vector<std::string>{"Base"}));
  EXPECT_EQ(ancestors_of("ViaAlias"), (std::vector<std::string>{"Base"}));
  // Bases are taken last-written first, and the module's own class Local is walked as an ancestor
  // even though only Other is a schema.
  EXPECT_EQ(ancestors_of("Shadow"), (std::vector<std::string>{"Other", "Local"}));
  EXPECT_TRUE(ancestors_of("Local").empty());

  SchemaDecl decl;
  decl.class_def = fixture::find_stmt(*derived, "Derived");
  decl.ancestors = collect_schema_ancestors(*decl.class_def, derived->classes, known);
  std::vector<std::string_view> names;
  for (const SchemaColumn& column : schema_columns(decl)) names.push_back(column.name);
  // Columns come from the known Base class statement and then Derived, even though Base lives in
  // another module.
  EXPECT_EQ(names, (std::vector<std::string_view>{"id", "x"}));
}

// A known schema brings the ancestors collected in its own module; its base names are not looked
// up again among the classes of the module walked, which may lack them or use them otherwise.
TEST(CollectSchemaAncestors, KnownSchemasBringTheirOwnAncestors) {
  auto base = load("class Root(Schema):\n    r: int\nclass Mid(Root):\n    m: int\nclass Trip(Mid):\n    t: int\n");
  auto derived = load(R"py(
class Root:
    shadow: int
class Ref(Trip):
    ref: int
class Scored(Ref):
    s: int
)py");
  SchemaTable known;
  known.push_back(fixture::schema_of(*base, "Trip"));
  auto walk = [&](std::string_view name) {
    return collect_schema_ancestors(*fixture::find_stmt(*derived, name), derived->classes, known);
  };
  // Trip's own ancestors follow it unchanged, so Root here is the base module's schema, not the
  // local class of the same name.
  EXPECT_EQ(fixture::class_names(walk("Ref")), (std::vector<std::string>{"Trip", "Mid", "Root"}));
  EXPECT_EQ(fixture::class_names(walk("Scored")), (std::vector<std::string>{"Ref", "Trip", "Mid", "Root"}));
  const python::Stmt* root = fixture::find_stmt(*base, "Root");
  // Pointer identity shows that the ancestor is the statement from the base module.
  EXPECT_EQ(walk("Scored").back(), root);

  SchemaDecl decl;
  decl.class_def = fixture::find_stmt(*derived, "Scored");
  decl.ancestors = walk("Scored");
  std::vector<std::string_view> names;
  for (const SchemaColumn& column : schema_columns(decl)) names.push_back(column.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"r", "m", "t", "ref", "s"}));
}

// Names taken here and ancestors brought by a known schema count alike towards the bound.
TEST(CollectSchemaAncestors, KnownAncestorsCountTowardsTheBound) {
  std::string imported = "class C0(Schema):\n    f0: int\n";
  for (int i = 1; i <= 20; ++i) {
    imported += "class C" + std::to_string(i) + "(C" + std::to_string(i - 1) + "):\n    f" + std::to_string(i) + ": int\n";
  }
  auto base = load(imported);
  std::string local = "class L0(C20):\n    g0: int\n";
  for (int i = 1; i <= 10; ++i) {
    local += "class L" + std::to_string(i) + "(L" + std::to_string(i - 1) + "):\n    g" + std::to_string(i) + ": int\n";
  }
  auto derived = load(local);
  SchemaTable known;
  known.push_back(fixture::schema_of(*base, "C20"));
  const auto ancestors =
      collect_schema_ancestors(*fixture::find_stmt(*derived, "L10"), derived->classes, known);
  // L9..L0 and C20 are eleven names taken; C19..C7 the thirteen ancestors of C20 that fit.
  ASSERT_EQ(ancestors.size(), 24u);
  // Index 10 is the eleventh name, after L9..L0.
  EXPECT_EQ(fixture::class_names(ancestors)[10], "C20");
  EXPECT_EQ(fixture::class_names(ancestors).back(), "C7");
}

TEST(SchemaDecl, AliasReplacesTheClassName) {
  auto f = load("class Orders(Schema):\n    id: int\nclass Items(Schema):\n    id: int\n");
  const SchemaTable table = fixture::with_alias(f->table, 0, "O");
  // With an alias the class name is no longer used, so lookup by "Orders" fails while the alias
  // finds entry 0.
  EXPECT_EQ(schema_name(table[0]), "O");
  EXPECT_EQ(find_schema_by_name(table, "O"), &table[0]);
  EXPECT_EQ(find_schema_by_name(table, "Orders"), nullptr);
  EXPECT_EQ(find_schema_by_name(table, "Items"), &table[1]);
  EXPECT_EQ(find_schema_by_name(SchemaTable{}, "Items"), nullptr);
}

TEST(SchemaTable, IndexedLookupsEqualTheLinearSearch) {
  // Names repeat (the first entry wins), aliases hide class names, and one class statement may
  // stand in the table under two names.
  std::string code;
  // 300 classes over 120 names: S0..S59 appear three times and S60..S119 twice, each as a separate
  // table entry.
  for (int i = 0; i < 300; ++i) code += "class S" + std::to_string(i % 120) + "(Schema):\n    c: int\n";
  code += "class Plain:\n    pass\n";
  auto f = load(code);
  SchemaTable table;
  std::vector<SchemaDecl> plain;
  for (size_t i = 0; i < f->table.size(); ++i) {
    SchemaDecl entry = f->table[i];
    // Every seventh entry gets an alias from A0..A49, which hides its class name from lookup.
    if (i % 7 == 0) entry.alias = "A" + std::to_string(i % 50);
    plain.push_back(entry);
    table.push_back(entry);
  }
  const auto linear = [&](std::string_view name) -> const SchemaDecl* {
    for (size_t i = 0; i < plain.size(); ++i) {
      if (schema_name(plain[i]) == name) return &table[i];
    }
    return nullptr;
  };
  // Names up to 129 also cover names absent from the table (S120 and above, A50 and above), which
  // must give null.
  for (int i = 0; i < 130; ++i) {
    for (const std::string& name : {"S" + std::to_string(i), "A" + std::to_string(i)}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(find_schema_by_name(table, name), linear(name));
    }
  }
  EXPECT_EQ(find_schema_by_name(table, ""), nullptr);
  for (const python::Stmt* class_stmt : f->classes) {
    const bool held = std::any_of(plain.begin(), plain.end(),
                                  [&](const SchemaDecl& schema) { return schema.class_def == class_stmt; });
    // `table_holds_class` goes by the class statement pointer, so a class counts as held even when
    // every entry for it is aliased.
    EXPECT_EQ(table_holds_class(table, class_stmt), held);
  }
  EXPECT_FALSE(table_holds_class(table, fixture::find_stmt(*f, "Plain")));
}

TEST(SchemaDecl, ColumnsAreBuiltOnceAndCopiesStartUnbuilt) {
  auto f = load("class A(Schema):\n    a: int\nclass B(A):\n    b: int\n");
  const SchemaDecl& b = fixture::schema_of(*f, "B");
  EXPECT_FALSE(b.columns.is_built());
  const std::vector<SchemaColumn>& first = schema_columns(b);
  EXPECT_TRUE(b.columns.is_built());
  // The second call returns the same cached vector and does not build it again.
  EXPECT_EQ(&schema_columns(b), &first);
  // `init_schema_columns` builds a fresh list that must equal the cached one.
  EXPECT_EQ(init_schema_columns(b), first);

  SchemaDecl copy = b;
  // A copy does not share the cache: it starts unbuilt and then builds equal columns in its own
  // storage.
  EXPECT_FALSE(copy.columns.is_built());
  EXPECT_EQ(schema_columns(copy), first);
  EXPECT_NE(&schema_columns(copy), &first);

  SchemaDecl moved = std::move(copy);
  // A move carries the built state along.
  EXPECT_TRUE(moved.columns.is_built());
  EXPECT_EQ(find_schema_column(moved, "a")->name, "a");
  EXPECT_EQ(find_schema_column(moved, "zz"), nullptr);
}

// Renders one resolution per alternative. The last branch is reached only for `InvalidEnum`, once
// every other alternative has been ruled out.
std::string show_resolution(const ColumnResolution& resolution) {
  if (const auto* resolved = std::get_if<Resolved>(&resolution)) return "type " + fmt_column_type(resolved->column_type);
  if (const auto* nested = std::get_if<NestedSchema>(&resolution)) {
    return "nested " + std::string(schema_name(*nested->schema));
  }
  if (const auto* unresolved = std::get_if<UnresolvedName>(&resolution)) {
    return "unresolved " + std::string(unresolved->name);
  }
  if (std::holds_alternative<Invalid>(resolution)) return "invalid";
  return "invalid enum: " + enum_vocabulary_message(std::get<InvalidEnum>(resolution).error);
}

TEST(ResolveColumnType, ResolutionKinds) {
  struct Case {
    const char* annotation;
    const char* want;
  };
  const Case cases[] = {
      {"int", "type Int"},
      {"Map", "type map"},
      {"timestamp", "type Timestamp"},
      {"Address", "nested Address"},
      {"Address2", "unresolved Address2"},
      {"String", "unresolved String"},
      {"'string'", "invalid"},
      {"T.StringType", "invalid"},
      {"T.StringType()", "invalid"},
      {"3", "invalid"},
      {"[int]", "invalid"},
      {"Optional[Foo]", "invalid"},
      {"decimal(99)", "invalid"},
      {"decimal(10, 2)", "type Decimal(10, 2)"},
      {"enum['a']", "type enum[\"a\"]"},
      {"Optional[enum['a', 'b']]", "type enum[\"a\", \"b\"]?"},
      {"enum[()]", "invalid enum: An `enum[...]` vocabulary must have at least one value; `enum[]` is not allowed."},
      {"Optional[enum['a', 'a']]",
       "invalid enum: Duplicate value 'a' in `enum[...]` vocabulary; each entry must be unique."},
      {"enum[x]",
       "invalid enum: An `enum[...]` vocabulary must list string literals only; names, numbers, and nested "
       "expressions are not allowed."},
      {"Array[enum[1]]", "invalid"},
      {"Optional[Address]", "type struct<city: String>?"},
      {"Array[Address]", "type array<struct<city: String>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    // The module declares a schema named `timestamp`, yet the `timestamp` case expects the atomic
    // type, so keywords win over schema names.
    auto f = load(std::string("class Address(Schema):\n    city: string\nclass timestamp(Schema):\n    t: int\n"
                              "class Holder(Schema):\n    col: ") +
                  c.annotation + "\n");
    const SchemaColumn* column = find_schema_column(fixture::schema_of(*f, "Holder"), "col");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(show_resolution(resolve_column_type(*column, f->table)), c.want);
  }
}

TEST(ResolveColumnType, NestedSchemaIsTheFirstOfItsName) {
  auto f = load("class A(Schema):\n    x: int\nclass H(Schema):\n    a: A\n");
  SchemaTable table = f->table;
  // The duplicate of A lands at index 2, after H at index 1, so the lookup must prefer the earlier
  // entry.
  table.push_back(table[0]);
  const auto resolution = resolve_column_type(*find_schema_column(table[1], "a"), table);
  ASSERT_TRUE(std::holds_alternative<NestedSchema>(resolution));
  // Compared by address, so the first A in the table is the one returned.
  EXPECT_EQ(std::get<NestedSchema>(resolution).schema, &table[0]);
}

}  // namespace
}  // namespace marvolt::model

namespace marvolt::model {
namespace {

// The class that supplies each column's annotation: the later of two declarations wins, as in
// the column list itself.
TEST(SchemaDecl, ColumnDeclaringClass) {
  auto f = fixture::load(
      "class A(Schema):\n    a: int\n    b: int\nclass B(A):\n    b: long\n    c: int\nclass C(B):\n    d: int\n");
  const SchemaDecl& c = fixture::schema_of(*f, "C");
  std::vector<std::string> declared;
  for (const SchemaColumn& column : schema_columns(c)) {
    const python::Stmt* owner = column_declaring_class(c, column);
    ASSERT_NE(owner, nullptr);
    // The owner is the class statement itself, and its name is read from the `ClassDef` node.
    declared.push_back(std::string(column.name) + " in " + std::string(owner->as<python::ClassDef>()->name.text));
  }
  EXPECT_EQ(declared, (std::vector<std::string>{"a in A", "b in B", "c in B", "d in C"}));
  const SchemaColumn foreign = schema_columns(fixture::schema_of(*f, "A")).front();
  // A column from A's list, asked of B, is found in A, which is one of B's ancestors.
  EXPECT_EQ(column_declaring_class(fixture::schema_of(*f, "B"), foreign), fixture::find_stmt(*f, "A"));
  // C's column d was declared in C, which is not in A's hierarchy, so A gives no owner.
  EXPECT_EQ(column_declaring_class(fixture::schema_of(*f, "A"), schema_columns(c).back()), nullptr);
}

}  // namespace
}  // namespace marvolt::model
