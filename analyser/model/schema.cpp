/*
 * Finds which classes of a module are schemas, records them in a name-indexed table, and derives
 * each schema's columns from its own and its ancestors' annotated fields. collect_schemas marks
 * schema classes by spreading outward from those that name Schema, then walk_ancestors records the
 * ancestor classes of each one; collect_schema_ancestors does the same walk with schemas of other
 * files in reach. schema_columns merges fields from the ancestors up to the class itself, once per
 * schema, and caches them in a LazySchemaColumns cell. find_schema_column, column_declaring_class
 * and resolve_column_type then read those columns. The ancestor order set by the walk decides
 * which annotation of a shared field wins.
 */
#include "analyser/model/schema.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <map>
#include <mutex>
#include <unordered_map>

#include "analyser/model/annotations.h"
#include "platform/python/ast_readers.h"

namespace marvolt::model {
namespace {

using python::ClassDef;
using python::Expr;
using python::Stmt;

// Null-tolerant: a null statement and a statement that is not a class both give null.
const ClassDef* as_class(const Stmt* stmt) { return stmt == nullptr ? nullptr : stmt->as<ClassDef>(); }

// A base found among the module's classes, or a known schema (`known` set) of another file.
struct BaseClass {
  const Stmt* stmt = nullptr;
  // Set only when the base came from the known table; then stmt is that schema's class_def, and
  // its precomputed ancestors are used instead of its base names.
  const SchemaDecl* known = nullptr;
};

// Module classes take precedence over a known schema of the same name; an empty result means the
// name resolves to neither.
BaseClass find_base_class(std::string_view name, const ClassesByName& module_classes, const SchemaTable& known) {
  if (auto found = module_classes.find(name); found != module_classes.end()) return {found->second, nullptr};
  if (const SchemaDecl* schema = find_schema_by_name(known, name)) return {schema->class_def, schema};
  return {};
}

// Collects the distinct ancestor classes of a class in visiting order. pending is a stack, so the
// last-written base is visited first: for class C(A, B) the walk reaches B and then B's own bases
// before it reaches A.
std::vector<const Stmt*> walk_ancestors(const Stmt& class_stmt, const ClassesByName& module_classes,
                                        const SchemaTable& known) {
  std::vector<const Stmt*> result;
  // Deduplicating by statement pointer stops cycles such as A(B), B(A) from looping and keeps each
  // ancestor only once.
  const auto add_once = [&](const Stmt* stmt) {
    if (std::find(result.begin(), result.end(), stmt) != result.end()) return false;
    result.push_back(stmt);
    return true;
  };
  std::vector<std::string_view> pending = class_base_names(class_stmt);
  // Counts the names popped and the known ancestors added; once it reaches MAX_SCHEMA_NESTING the
  // walk stops and returns what it has, even partway up a chain.
  uint32_t taken = 0;
  while (!pending.empty() && taken < MAX_SCHEMA_NESTING) {
    const std::string_view name = pending.back();
    pending.pop_back();
    ++taken;
    const BaseClass found = find_base_class(name, module_classes, known);
    // An unresolvable name, or a class already in the result, adds nothing, and its bases are not
    // followed.
    if (found.stmt == nullptr || !add_once(found.stmt)) continue;
    if (found.known == nullptr) {
      // A module class's own bases resolve in this module, so they go back on the stack by name.
      for (std::string_view base : class_base_names(*found.stmt)) pending.push_back(base);
      continue;
    }
    // A known schema's bases are names of the file that declares it, where its ancestors were
    // already collected: here they may name nothing, or other classes. Each one counts as taken,
    // so the walk stays bounded however the files chain.
    for (const Stmt* ancestor : found.known->ancestors) {
      if (taken >= MAX_SCHEMA_NESTING) break;
      ++taken;
      add_once(ancestor);
    }
  }
  return result;
}

}  // namespace

// once_flag and atomic can be neither copied nor moved, so the cell sits behind a pointer that
// LazySchemaColumns owns.
struct LazySchemaColumns::Cell {
  std::once_flag once;
  std::atomic<bool> built = false;
  std::vector<SchemaColumn> columns;
};

LazySchemaColumns::LazySchemaColumns() : cell_(std::make_unique<Cell>()) {}
// A copy starts with an empty, unbuilt cell, so the copy rebuilds its columns on demand instead of
// sharing them.
LazySchemaColumns::LazySchemaColumns(const LazySchemaColumns&) : cell_(std::make_unique<Cell>()) {}
LazySchemaColumns& LazySchemaColumns::operator=(const LazySchemaColumns& other) {
  if (this != &other) cell_ = std::make_unique<Cell>();
  return *this;
}
// A move hands over the built cache and leaves the source with a fresh cell, so cell_ is never
// null and schema_columns can still be called on the source.
LazySchemaColumns::LazySchemaColumns(LazySchemaColumns&& other) : cell_(std::move(other.cell_)) {
  other.cell_ = std::make_unique<Cell>();
}
LazySchemaColumns& LazySchemaColumns::operator=(LazySchemaColumns&& other) {
  if (this != &other) {
    cell_ = std::move(other.cell_);
    other.cell_ = std::make_unique<Cell>();
  }
  return *this;
}
LazySchemaColumns::~LazySchemaColumns() = default;

// The acquire load pairs with the release store in schema_columns, so a true result means the
// columns are fully written.
bool LazySchemaColumns::is_built() const { return cell_->built.load(std::memory_order_acquire); }

// Precondition: class_def is a ClassDef statement; only the assert checks this, and only in builds
// where asserts are active.
const ClassDef& schema_class(const SchemaDecl& schema) {
  const ClassDef* cls = as_class(schema.class_def);
  assert(cls != nullptr && "a schema's class_def is a class statement");
  return *cls;
}

// An alias, when set, replaces the class name for lookups and for the first-by-name index.
std::string_view schema_name(const SchemaDecl& schema) {
  if (schema.alias) return *schema.alias;
  return schema_class(schema).name.text;
}

// try_emplace keeps the index of the first schema of each name. A later schema with the same name
// is still stored and recorded in classes_, but find_schema_by_name never returns it. The index is
// taken before the push, so it equals the new element's position.
void SchemaTable::push_back(SchemaDecl schema) {
  first_by_name_.try_emplace(std::string(schema_name(schema)), schemas_.size());
  classes_.insert(schema.class_def);
  schemas_.push_back(std::move(schema));
}

const SchemaDecl* find_schema_by_name(const SchemaTable& table, std::string_view name) {
  const auto found = table.first_by_name_.find(name);
  return found == table.first_by_name_.end() ? nullptr : &table.schemas_[found->second];
}

// Matches by statement pointer, so it holds for every pushed schema, including duplicates by name.
bool table_holds_class(const SchemaTable& table, const python::Stmt* class_stmt) {
  return table.classes_.contains(class_stmt);
}

// Only bases that python::plain_name reads as a name are kept, in written order; other base
// expressions are skipped, and a non-class statement gives an empty list.
std::vector<std::string_view> class_base_names(const Stmt& class_stmt) {
  std::vector<std::string_view> names;
  const ClassDef* cls = class_stmt.as<ClassDef>();
  if (cls == nullptr) return names;
  for (const Expr* base : cls->bases) {
    if (auto name = python::plain_name(*base)) names.push_back(*name);
  }
  return names;
}

SchemaTable collect_schemas(std::span<const Stmt* const> classes) {
  std::vector<const Stmt*> class_stmts;
  // Non-class statements are dropped first, so every index below refers to class_stmts.
  for (const Stmt* stmt : classes) {
    if (as_class(stmt) != nullptr) class_stmts.push_back(stmt);
  }
  // Name to index, a later class of the same name replacing an earlier one.
  std::unordered_map<std::string_view, size_t> index_by_name;
  for (size_t i = 0; i < class_stmts.size(); ++i) index_by_name[as_class(class_stmts[i])->name.text] = i;

  // A class is a schema when a base is "Schema" or names a schema class: the least fixpoint,
  // found by spreading marks from the direct schemas to the classes that name them.
  std::vector<std::vector<size_t>> named_by(class_stmts.size());
  std::vector<bool> marked(class_stmts.size(), false);
  std::vector<size_t> work;
  for (size_t i = 0; i < class_stmts.size(); ++i) {
    for (std::string_view base : class_base_names(*class_stmts[i])) {
      // The check on marked pushes a class only once, even when it names Schema twice.
      if (base == "Schema" && !marked[i]) {
        marked[i] = true;
        work.push_back(i);
      }
      // Adds an edge from the named base to the class that names it; a base name that matches no
      // class of this module adds no edge.
      if (auto found = index_by_name.find(base); found != index_by_name.end()) named_by[found->second].push_back(i);
    }
  }
  // Each class is marked and pushed at most once, so the loop ends. Example: for A(Schema), B(A),
  // C(B) the work list starts as [A]; A marks B, and B marks C.
  while (!work.empty()) {
    const size_t schema = work.back();
    work.pop_back();
    for (size_t derived : named_by[schema]) {
      if (marked[derived]) continue;
      marked[derived] = true;
      work.push_back(derived);
    }
  }

  // Ancestors are walked over this module only, with an empty known table; in this map the first
  // class of a name wins.
  const ClassesByName module_classes = first_class_by_name(class_stmts);
  const SchemaTable no_known_schemas;
  SchemaTable table;
  // The table follows class order and stores statement pointers, so the statements passed in must
  // outlive it.
  for (size_t i = 0; i < class_stmts.size(); ++i) {
    if (!marked[i]) continue;
    SchemaDecl schema;
    schema.ancestors = walk_ancestors(*class_stmts[i], module_classes, no_known_schemas);
    schema.class_def = class_stmts[i];
    table.push_back(std::move(schema));
  }
  return table;
}

// Builds the name map on every call; the ClassesByName overload lets a caller reuse one map across
// many classes.
std::vector<const Stmt*> collect_schema_ancestors(const Stmt& class_stmt, std::span<const Stmt* const> module_classes,
                                                  const SchemaTable& known) {
  return walk_ancestors(class_stmt, first_class_by_name(module_classes), known);
}

// emplace leaves an existing entry alone, so the first class of a name wins; non-class statements
// are skipped.
ClassesByName first_class_by_name(std::span<const Stmt* const> classes) {
  ClassesByName first;
  first.reserve(classes.size());
  for (const Stmt* stmt : classes) {
    if (const ClassDef* cls = as_class(stmt)) first.emplace(cls->name.text, stmt);
  }
  return first;
}

std::vector<const Stmt*> collect_schema_ancestors(const Stmt& class_stmt, const ClassesByName& module_classes,
                                                  const SchemaTable& known) {
  return walk_ancestors(class_stmt, module_classes, known);
}

// Only annotated assignments whose target is a plain name become fields, in body order; methods,
// plain assignments and other targets are skipped. The annotation is kept as an unresolved
// expression pointer.
std::vector<SchemaColumn> class_annotated_fields(python::StmtList body) {
  std::vector<SchemaColumn> fields;
  for (const Stmt* stmt : body) {
    const auto* annotated = stmt->as<python::AnnAssign>();
    if (annotated == nullptr || annotated->annotation == nullptr) continue;
    if (auto name = python::plain_name(*annotated->target)) fields.push_back({*name, annotated->annotation});
  }
  return fields;
}

// Applies the ancestors from the back of the list to the front, then the class itself. A field
// keeps the position where it first appears and the annotation that is applied last. Example: for
// C(A, B) the ancestors are [B, A], so a field x declared in both A and B takes B's annotation,
// and C's own x would override both.
std::vector<SchemaColumn> init_schema_columns(const SchemaDecl& schema) {
  std::vector<SchemaColumn> columns;
  std::unordered_map<std::string_view, size_t> position;  // looked up only, never walked
  auto take_fields_of = [&](const Stmt* stmt) {
    const ClassDef* cls = as_class(stmt);
    if (cls == nullptr) return;
    for (const SchemaColumn& field : class_annotated_fields(cls->body)) {
      auto [at, inserted] = position.emplace(field.name, columns.size());
      if (inserted) {
        columns.push_back(field);
      } else {
        columns[at->second].annotation = field.annotation;
      }
    }
  };
  for (auto ancestor = schema.ancestors.rbegin(); ancestor != schema.ancestors.rend(); ++ancestor) {
    take_fields_of(*ancestor);
  }
  take_fields_of(schema.class_def);
  return columns;
}

// call_once builds the columns at most once per cell, even with concurrent callers. The cell is
// reached through a pointer, so a const schema can still fill it. The returned reference lives as
// long as the cell, and a move carries the cell to the new owner.
const std::vector<SchemaColumn>& schema_columns(const SchemaDecl& schema) {
  LazySchemaColumns::Cell& cell = *schema.columns.cell_;
  std::call_once(cell.once, [&] {
    cell.columns = init_schema_columns(schema);
    cell.built.store(true, std::memory_order_release);
  });
  return cell.columns;
}

// Linear scan by exact name; the first call for a schema also builds its columns.
const SchemaColumn* find_schema_column(const SchemaDecl& schema, std::string_view name) {
  for (const SchemaColumn& column : schema_columns(schema)) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

// Searches the class itself first, then the ancestors front to back, which is the same precedence
// init_schema_columns gives annotations. Returns null when no class holds a field equal to column.
const Stmt* column_declaring_class(const SchemaDecl& schema, const SchemaColumn& column) {
  const auto declares = [&](const Stmt* stmt) {
    const ClassDef* cls = as_class(stmt);
    if (cls == nullptr) return false;
    const auto fields = class_annotated_fields(cls->body);
    // Re-reads the class body on every call, because nothing here is cached.
    return std::find(fields.begin(), fields.end(), column) != fields.end();
  };
  if (declares(schema.class_def)) return schema.class_def;
  const auto found = std::find_if(schema.ancestors.begin(), schema.ancestors.end(), declares);
  return found == schema.ancestors.end() ? nullptr : *found;
}

// Precondition: column.annotation is non-null.
ColumnResolution resolve_column_type(const SchemaColumn& column, const SchemaTable& table) {
  const Expr& annotation = *column.annotation;
  // A plain name is tried first as an atomic type, then as a schema of table (the first one of
  // that name); anything else becomes an UnresolvedName for the caller to report.
  if (auto name = python::plain_name(annotation)) {
    if (auto type = parse_type_name(*name)) return Resolved{std::move(*type)};
    if (const SchemaDecl* schema = find_schema_by_name(table, *name)) return NestedSchema{schema};
    return UnresolvedName{*name};
  }
  // A subscript is first read as an enum vocabulary; a read that is neither an error nor a type
  // falls through to the general parser below.
  if (annotation.as<python::Subscript>() != nullptr) {
    EnumVocabularyRead read = parse_enum_vocabulary(annotation);
    if (auto* error = std::get_if<EnumVocabularyError>(&read)) return InvalidEnum{std::move(*error)};
    if (auto* type = std::get_if<ColumnType>(&read)) return Resolved{std::move(*type)};
  }
  // Subscripts that are not enums, and call expressions, go to parse_column_annotation; if it
  // fails, or the expression has any other form, the result is Invalid.
  if (annotation.as<python::Subscript>() != nullptr || annotation.as<python::Call>() != nullptr) {
    if (auto type = parse_column_annotation(annotation, table, 0)) return Resolved{std::move(*type)};
  }
  return Invalid{};
}

}  // namespace marvolt::model
