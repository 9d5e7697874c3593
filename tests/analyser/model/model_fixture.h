// Test helpers for the schema model: a parsed Python fixture with its top-level classes and
// schema table, lookups of its statements by name, and text forms of results for table tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::model::fixture {

// A parsed module with its top-level class statements and their schema table. Held by pointer:
// the table and every shape built from it refer into it by address.
struct Fixture {
  std::string source;
  python::Module module;
  std::vector<const python::Stmt*> classes;
  SchemaTable table;
};

inline std::unique_ptr<Fixture> load(std::string_view source) {
  auto fixture = std::make_unique<Fixture>();
  fixture->source = std::string(source);
  python::ParseResult parsed = python::parse_module(fixture->source);
  if (auto* error = std::get_if<python::SyntaxError>(&parsed)) {
    ADD_FAILURE() << "fixture does not parse: " << error->message << " at " << error->range.start << "\n"
                  << source;
    return fixture;
  }
  fixture->module = std::get<python::Module>(std::move(parsed));
  for (const python::Stmt* stmt : fixture->module.body) {
    if (stmt->as<python::ClassDef>() != nullptr) fixture->classes.push_back(stmt);
  }
  fixture->table = collect_schemas(fixture->classes);
  return fixture;
}

// A copy of `table` whose entry `index` goes by `alias` (a table's names are fixed once added).
inline SchemaTable with_alias(const SchemaTable& table, size_t index, std::string alias) {
  SchemaTable copy;
  for (size_t i = 0; i < table.size(); ++i) {
    SchemaDecl entry = table[i];
    if (i == index) entry.alias = alias;
    copy.push_back(std::move(entry));
  }
  return copy;
}

// The module-level statement defining `name` (class or def), or the last annotated statement
// whose target is `name`; null when there is none.
inline const python::Stmt* find_stmt(const Fixture& fixture, std::string_view name) {
  const python::Stmt* found = nullptr;
  for (const python::Stmt* stmt : fixture.module.body) {
    if (const auto* cls = stmt->as<python::ClassDef>(); cls && cls->name.text == name) found = stmt;
    if (const auto* def = stmt->as<python::FunctionDef>(); def && def->name.text == name) found = stmt;
    if (const auto* ann = stmt->as<python::AnnAssign>()) {
      if (const auto* target = ann->target->as<python::Name>(); target && target->id == name) found = stmt;
    }
  }
  return found;
}

// The annotation of the module-level `name: annotation`. Requires: there is one.
inline const python::Expr& annotation_of(const Fixture& fixture, std::string_view name) {
  const python::Stmt* stmt = find_stmt(fixture, name);
  static const python::Expr none{};
  if (stmt == nullptr || stmt->as<python::AnnAssign>() == nullptr) {
    ADD_FAILURE() << "no annotated statement " << name;
    return none;
  }
  return *stmt->as<python::AnnAssign>()->annotation;
}

inline const python::FunctionDef& function_of(const Fixture& fixture, std::string_view name) {
  const python::Stmt* stmt = find_stmt(fixture, name);
  static const python::FunctionDef none{};
  if (stmt == nullptr || stmt->as<python::FunctionDef>() == nullptr) {
    ADD_FAILURE() << "no function " << name;
    return none;
  }
  return *stmt->as<python::FunctionDef>();
}

inline const SchemaDecl& schema_of(const Fixture& fixture, std::string_view name) {
  const SchemaDecl* schema = find_schema_by_name(fixture.table, name);
  if (schema == nullptr) {
    ADD_FAILURE() << "no schema " << name;
    return fixture.table.front();
  }
  return *schema;
}

inline FrameShape declared(const Fixture& fixture, std::string_view name) {
  return FrameShape{Declared{&schema_of(fixture, name)}};
}

// The display form, or "unknown".
inline std::string show(const std::optional<ColumnType>& type) { return type ? fmt_column_type(*type) : "unknown"; }

// Class names of statements, in order.
inline std::vector<std::string> class_names(const std::vector<const python::Stmt*>& stmts) {
  std::vector<std::string> names;
  for (const python::Stmt* stmt : stmts) names.emplace_back(stmt->as<python::ClassDef>()->name.text);
  return names;
}

// "name: type" for every column of a frame, ", "-joined (types in display form, "unknown").
inline std::string show_columns(const std::vector<FrameColumn>& columns) {
  std::string out;
  for (const FrameColumn& column : columns) {
    if (!out.empty()) out += ", ";
    out += column.name + ": " + show(column.column_type);
  }
  return out;
}

}  // namespace marvolt::model::fixture
