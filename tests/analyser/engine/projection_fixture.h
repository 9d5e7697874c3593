// Test support for projections and column-method arguments: a parsed module whose function `f`
// gives the analysis context, a small stand-in for the method table that routes the column
// methods to their operations (so that chains of them can be followed directly), and text forms
// of frames and diagnostics for table tests. Header-only, because the test build compiles only
// *_test.cpp files.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analyser/engine/column_method_args.h"
#include "analyser/engine/column_setters.h"
#include "analyser/engine/enums.h"
#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/projection.h"
#include "analyser/model/frame.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "platform/python/ast_readers.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::engine::fixture {

// A parsed module, its schemas and symbols, and the context of its function `f`. Held by pointer:
// shapes and the context refer into the table and the tree by address.
struct Fixture {
  std::string source;
  python::Module module;
  python::LineIndex index;
  std::vector<const python::Stmt*> classes;
  model::SchemaTable table;
  model::ModuleSymbols symbols;
  const python::FunctionDef* function = nullptr;
  std::optional<AnalysisContext> ctx;
  std::vector<Diagnostic> diagnostics;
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
  fixture->index = python::build_line_index(fixture->module.text);
  for (const python::Stmt* stmt : fixture->module.body) {
    if (stmt->as<python::ClassDef>() != nullptr) fixture->classes.push_back(stmt);
    if (const auto* def = stmt->as<python::FunctionDef>(); def != nullptr && def->name.text == "f") {
      fixture->function = def;
    }
  }
  fixture->table = model::collect_schemas(fixture->classes);
  fixture->symbols = model::collect_module_symbols(fixture->module);
  if (fixture->function == nullptr) {
    ADD_FAILURE() << "fixture has no function f";
    return fixture;
  }
  const auto params = model::frame_param_annotations(*fixture->function);
  fixture->ctx = new_function_context(*fixture->function, params, fixture->table, fixture->symbols);
  return fixture;
}

// "schema 'Orders'", "[a: Int, b: ?]", "grouped [k] of <source>" (with " pivoted" and " pandas"
// marks), or "none".
inline std::string show_frame(const std::optional<model::FrameShape>& frame, const model::SchemaTable& table) {
  if (!frame) return "none";
  if (const auto* declared = model::as<model::Declared>(*frame)) {
    return "schema '" + std::string(model::schema_name(*declared->schema)) + "'";
  }
  if (const auto* grouped = model::as<model::Grouped>(*frame)) {
    std::string out = "grouped [";
    for (size_t i = 0; i < grouped->keys.size(); ++i) out += (i > 0 ? ", " : "") + grouped->keys[i];
    out += "]";
    if (grouped->pivoted) out += " pivoted";
    if (grouped->pandas) out += " pandas";
    return out + " of " + show_frame(grouped->source.get(), table);
  }
  std::string out = "[";
  const auto columns = model::frame_columns(*frame, table);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ", ";
    out += columns[i].name + ": " + (columns[i].column_type ? model::fmt_column_type(*columns[i].column_type) : "?");
  }
  return out + "]";
}

// "CODE `covered text` message [suggestion]", one per line.
inline std::string show_diagnostics(const Fixture& fixture) {
  std::string out;
  for (const auto& diagnostic : fixture.diagnostics) {
    // Back from 1-based lines and code-point columns to the covered text (the fixtures are ASCII).
    const auto offset = [&](uint64_t line, uint64_t column) {
      return python::line_start(fixture.index, static_cast<uint32_t>(line)) + static_cast<uint32_t>(column) - 1;
    };
    const uint32_t start = offset(diagnostic.range.start_line, diagnostic.range.start_column);
    const uint32_t end = offset(diagnostic.range.end_line, diagnostic.range.end_column);
    out += std::string(diagnostic.code) + " `" + fixture.source.substr(start, end - start) + "` " + diagnostic.message;
    if (diagnostic.suggestion) out += " [" + *diagnostic.suggestion + "]";
    out += "\n";
  }
  return out;
}

// The column references recorded so far: "name@covered text", ", "-joined.
inline std::string show_references(const Fixture& fixture) {
  std::string out;
  for (const auto& reference : fixture.ctx->column_references) {
    if (!out.empty()) out += ", ";
    out += reference.name + "@" + fixture.source.substr(reference.range.start, reference.range.end - reference.range.start);
  }
  return out;
}

// A stand-in for the method table, for the methods whose operations live in projections and
// column-method arguments, run in the table's order of checks. A receiver is a frame-bound name
// or another such call; anything else has no frame.
inline std::optional<model::FrameShape> run(Fixture& fixture, const python::Expr& expr);

inline std::optional<model::FrameShape> run_method(Fixture& fixture, const python::Call& call,
                                                   const python::Attribute& callee) {
  AnalysisContext& ctx = *fixture.ctx;
  Findings findings{fixture.source, fixture.index, fixture.diagnostics};
  const auto receiver = run(fixture, *callee.value);
  if (!receiver) return std::nullopt;
  bool pandas = false;
  if (const auto root = python::plain_name(*callee.value)) pandas = binding_dialect(ctx, *root) == model::FrameDialect::Pandas;
  const std::string_view method = callee.attr.text;
  const python::Expr* first = call.args.empty() ? nullptr : call.args.front();
  if (method == "fillna" || method == "dropna" || method == "dropDuplicates" || method == "drop_duplicates") {
    check_subset_kwarg(call.keywords, *receiver, ctx, findings);
    if (method == "fillna") check_column_value_dict(first, *receiver, ctx, findings);
  }
  if (method == "selectExpr") return eval_select_expr(call.args, *receiver, fixture.table);
  if (method == "withColumns") {
    check_enum_values_in_dict(first, *receiver, ctx, findings);
    return eval_with_columns_dict(first, *receiver, ctx, findings);
  }
  if (method == "withColumnsRenamed") return rename_if_dict(first, *receiver, ctx);
  if (pandas && method == "rename") {
    const auto* columns = python::keyword_value(call.keywords, "columns");
    if (columns != nullptr && columns->as<python::Dict>()) {
      return eval_rename_columns(columns->as<python::Dict>()->entries, *receiver, ctx);
    }
    return std::nullopt;
  }
  if (pandas && method == "assign") {
    check_enum_values_in_kwargs(call.keywords, *receiver, ctx, findings);
    return eval_column_kwargs(call.keywords, *receiver, ctx, findings);
  }
  if (pandas && method == "drop") {
    const auto* columns = python::keyword_value(call.keywords, "columns");
    if (columns == nullptr) return receiver;
    return drop_listed_columns(*columns, *receiver, ctx, findings);
  }
  if ((!pandas && method == "melt") || method == "unpivot") return eval_unpivot(call, *receiver, ctx, findings);
  const auto kind = method_column_arg_kind(method);
  if (!std::holds_alternative<Unlisted>(kind)) {
    check_method_column_args(call.args, *receiver, kind, method, ctx, findings);
    if (method == "withColumn") check_enum_value_arg(call.args, *receiver, ctx, findings);
    return eval_projection(method, *receiver, call.args, ctx, fixture.table, pandas);
  }
  if (method == "fillna") return drop_column_nullability(*receiver, fixture.table);
  return std::nullopt;
}

inline std::optional<model::FrameShape> run(Fixture& fixture, const python::Expr& expr) {
  if (const auto name = python::plain_name(expr)) return scope_get_value(*fixture.ctx, *name);
  const auto* call = expr.as<python::Call>();
  const auto* callee = call != nullptr ? call->func->as<python::Attribute>() : nullptr;
  if (callee == nullptr) return std::nullopt;
  return run_method(fixture, *call, *callee);
}

// Runs the body of `f`: `name = expr` binds the name to the frame of expr (keeping the dialect
// of a receiver chain's root); an expression statement is run for its findings. Returns the frame
// of the last statement.
inline std::optional<model::FrameShape> run_body(Fixture& fixture) {
  std::optional<model::FrameShape> last;
  if (fixture.function == nullptr) return last;
  for (const python::Stmt* stmt : fixture.function->body) {
    if (const auto* assign = stmt->as<python::Assign>()) {
      last = run(fixture, *assign->value);
      const auto target = assign->targets.size() == 1 ? python::plain_name(*assign->targets[0]) : std::nullopt;
      if (target && last) {
        const python::Expr* root = assign->value;
        while (const auto* call = root->as<python::Call>()) {
          const auto* callee = call->func->as<python::Attribute>();
          if (callee == nullptr) break;
          root = callee->value;
        }
        const auto root_name = python::plain_name(*root);
        scope_bind(*fixture.ctx, *target, *last,
                   root_name ? binding_dialect(*fixture.ctx, *root_name) : std::nullopt);
      }
    } else if (const auto* statement = stmt->as<python::ExprStmt>()) {
      last = run(fixture, *statement->value);
    }
  }
  return last;
}

// The value of the last expression statement of `f`.
inline const python::Expr& last_expr(const Fixture& fixture) {
  static const python::Expr none{};
  if (fixture.function == nullptr || fixture.function->body.empty()) return none;
  const auto* statement = fixture.function->body.back()->as<python::ExprStmt>();
  if (statement == nullptr) {
    ADD_FAILURE() << "the last statement of f is not an expression";
    return none;
  }
  return *statement->value;
}

}  // namespace marvolt::engine::fixture
