// Schema classes: which classes of a module extend `Schema` (directly or through other classes of
// the module), the classes each inherits from, its column list (inherited columns first, built
// once on first use) and what a declared column's annotation means. The table of schemas in view
// is what every column lookup of the analyser searches, so it is a topic of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::model {

// One declared column of a schema class: `name: annotation` directly in the class body.
// Both point into the parsed module, which outlives every schema built from it.
struct SchemaColumn {
  std::string_view name;                    // the identifier of the annotated statement's target
  const python::Expr* annotation = nullptr; // never null
  bool operator==(const SchemaColumn&) const = default;
};

struct SchemaDecl;

// Build-once cell for a schema's column list. The first reader builds the list (several threads
// may read; the others wait for the first); the list never changes afterwards. Copying a cell
// gives an unbuilt cell: a copy (a schema imported into another file's table) rebuilds the same
// list from the same class statements on its own first read.
class LazySchemaColumns {
 public:
  LazySchemaColumns();
  LazySchemaColumns(const LazySchemaColumns& other);
  LazySchemaColumns& operator=(const LazySchemaColumns& other);
  // Moving keeps a built list; the moved-from cell is unbuilt again.
  LazySchemaColumns(LazySchemaColumns&& other);
  LazySchemaColumns& operator=(LazySchemaColumns&& other);
  ~LazySchemaColumns();

  bool is_built() const;

 private:
  friend const std::vector<SchemaColumn>& schema_columns(const SchemaDecl& schema);
  struct Cell;
  std::unique_ptr<Cell> cell_;
};

// One schema class. Schemas are compared by identity (the address of the SchemaDecl, or of its
// class statement), never by value.
struct SchemaDecl {
  // Class statements reached through the class's bases, in the order of the ancestor walk
  // (collect_schema_ancestors); never the same statement twice.
  std::vector<const python::Stmt*> ancestors;
  const python::Stmt* class_def = nullptr;  // never null; always a ClassDef statement
  // When present, the schema's name everywhere a schema is looked up or named (set by the
  // project analysis for a schema imported under another name); the class name then no longer
  // matches. collect_schemas leaves it absent.
  std::optional<std::string> alias;
  size_t file_index = 0;  // the declaring project file; collect_schemas leaves it 0
  // Read through schema_columns(), never directly.
  LazySchemaColumns columns;
};

// The schemas in view for one file, in order: its own, then the imported ones. A lookup by name
// takes the first match. Shapes and resolutions refer to entries by address, so a table must not
// grow or be reordered while anything built from it is alive. The table keeps an index by name
// and by class statement (every column lookup of a file searches it, and a file of tens of
// thousands of schemas must not search it linearly), so an entry's `class_def` and `alias` never
// change once it is added; its other members may.
class SchemaTable {
 public:
  using value_type = SchemaDecl;
  using const_iterator = std::vector<SchemaDecl>::const_iterator;
  using iterator = std::vector<SchemaDecl>::iterator;

  void push_back(SchemaDecl schema);
  void reserve(size_t count) { schemas_.reserve(count); }
  const_iterator begin() const { return schemas_.begin(); }
  const_iterator end() const { return schemas_.end(); }
  iterator begin() { return schemas_.begin(); }
  iterator end() { return schemas_.end(); }
  SchemaDecl& operator[](size_t index) { return schemas_[index]; }
  size_t size() const { return schemas_.size(); }
  bool empty() const { return schemas_.empty(); }
  const SchemaDecl& operator[](size_t index) const { return schemas_[index]; }
  const SchemaDecl& front() const { return schemas_.front(); }
  const SchemaDecl& back() const { return schemas_.back(); }

 private:
  friend const SchemaDecl* find_schema_by_name(const SchemaTable& table, std::string_view name);
  friend bool table_holds_class(const SchemaTable& table, const python::Stmt* class_stmt);
  std::vector<SchemaDecl> schemas_;
  std::map<std::string, size_t, std::less<>> first_by_name_;  // schema_name to its first entry
  std::set<const python::Stmt*> classes_;                    // membership only, never iterated
};

// The class statement's payload. Requires: `schema.class_def` is a ClassDef statement.
const python::ClassDef& schema_class(const SchemaDecl& schema);

// The alias when present, else the class name. The view lives as long as the schema.
std::string_view schema_name(const SchemaDecl& schema);

// The first schema of the table whose name (schema_name) equals `name` byte for byte; null when
// there is none.
const SchemaDecl* find_schema_by_name(const SchemaTable& table, std::string_view name);

// Whether an entry of the table has `class_stmt` as its class statement.
bool table_holds_class(const SchemaTable& table, const python::Stmt* class_stmt);

// The identifier texts of the class's positional bases that are plain names, in written order.
// Keyword arguments, attribute bases (m.Schema), calls and starred bases are left out. A
// statement that is not a class gives an empty list.
std::vector<std::string_view> class_base_names(const python::Stmt& class_stmt);

// The schemas among `classes` (a module's top-level class statements in source order; other
// statements are ignored): a class with a positional plain-name base "Schema", or one naming a
// schema class of the same list, decided as a fixpoint so that declaration order does not matter.
// One SchemaDecl per schema class in source order, with its ancestors (no known schemas), no
// alias, file index 0 and columns not yet built. Never fails.
SchemaTable collect_schemas(std::span<const python::Stmt* const> classes);

// The ancestor walk: depth first over base names (the last-written base first), each name looked
// up among `module_classes` first (the first class of that name, schema or not), then among the
// `known` schemas by schema name; unknown names are skipped, no class is listed twice, and at
// most MAX_SCHEMA_NESTING names are taken. A known schema brings its own `ancestors` (collected
// in the file that declares it, each counted as a name taken) instead of its bases being looked
// up here. A cycle of bases may list the starting class itself.
std::vector<const python::Stmt*> collect_schema_ancestors(const python::Stmt& class_stmt,
                                                          std::span<const python::Stmt* const> module_classes,
                                                          const SchemaTable& known);

// The first class statement of each name among a module's classes (other statements ignored):
// what the ancestor walk looks base names up in. Views into the module.
using ClassesByName = std::unordered_map<std::string_view, const python::Stmt*>;
ClassesByName first_class_by_name(std::span<const python::Stmt* const> classes);

// collect_schema_ancestors over an index of the module's classes made once, for a caller that
// walks the ancestors of many classes of one module: each walk then costs what it visits.
std::vector<const python::Stmt*> collect_schema_ancestors(const python::Stmt& class_stmt,
                                                          const ClassesByName& module_classes,
                                                          const SchemaTable& known);

// The (name, annotation) pairs of the annotated statements directly in `body` whose target is a
// plain name, in body order (a value after "=" does not matter; nested blocks are not entered).
std::vector<SchemaColumn> class_annotated_fields(python::StmtList body);

// The column list built from scratch: the annotated fields of each ancestor from the last to the
// first, then the class's own; a name seen again replaces the earlier annotation in place.
std::vector<SchemaColumn> init_schema_columns(const SchemaDecl& schema);

// The schema's column list, built by init_schema_columns on the first call and kept.
const std::vector<SchemaColumn>& schema_columns(const SchemaDecl& schema);

// The first column of that exact name; null when there is none.
const SchemaColumn* find_schema_column(const SchemaDecl& schema, std::string_view name);

// The class statement whose body supplies the column's annotation: the schema's own class or one
// of its ancestors, which may belong to another project file. Navigation answers there, not in
// the class the column was looked up on. Null when no class of the schema declares that
// annotation (a column built from another schema).
const python::Stmt* column_declaring_class(const SchemaDecl& schema, const SchemaColumn& column);

// What a declared column's annotation means.
struct Resolved {
  ColumnType column_type;
  bool operator==(const Resolved&) const = default;
};
// A plain name of a schema of the table; the column's type is that whole schema.
struct NestedSchema {
  const SchemaDecl* schema = nullptr;  // never null; points into the table given to the resolver
  bool operator==(const NestedSchema&) const = default;
};
// A plain name that is neither a type word nor a schema.
struct UnresolvedName {
  std::string_view name;  // the annotation's identifier (borrowed from the module)
  bool operator==(const UnresolvedName&) const = default;
};
// Any other annotation that does not read as a type.
struct Invalid {
  bool operator==(const Invalid&) const = default;
};
// enum[...] at the top of the annotation (inside any number of Optional[...]) with a rejected
// vocabulary.
struct InvalidEnum {
  EnumVocabularyError error;
  bool operator==(const InvalidEnum&) const = default;
};
using ColumnResolution = std::variant<Resolved, NestedSchema, UnresolvedName, Invalid, InvalidEnum>;

// Resolves a declared column against the table: a plain name is a type word, else a schema
// (NestedSchema, not expanded), else UnresolvedName; a subscript is first read as an enum
// vocabulary (errors give InvalidEnum), else as a type; a call is read as a type; an unreadable
// subscript or call and every other expression give Invalid. Reports nothing, never fails.
ColumnResolution resolve_column_type(const SchemaColumn& column, const SchemaTable& table);

}  // namespace marvolt::model
