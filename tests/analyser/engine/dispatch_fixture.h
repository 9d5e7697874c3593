// Test support for the dispatcher, dialect and join tests: a Python fixture parsed with its
// schemas and module symbols, one function of it walked by the engine, the frames its names end up
// bound to rendered as text, and the `# expect: CODE "message"` comments of the fixture matched one
// to one against the findings. Header-only, because the test build compiles only *_test.cpp files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/dispatcher.h"
#include "analyser/engine/statements.h"
#include "analyser/model/frame.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::engine::fixture {

// A parsed module and the state of one walked function. Held by pointer: the schema table, the
// symbols and every frame refer into the module and the table by address.
struct Walk {
  std::string source;
  python::Module module;
  python::LineIndex index;
  model::SchemaTable schemas;
  model::ModuleSymbols symbols;
  std::optional<AnalysisContext> ctx;
  std::vector<Diagnostic> diagnostics;
};

inline const python::FunctionDef* find_function(const python::Module& module, std::string_view name) {
  for (const python::Stmt* stmt : module.body) {
    if (const auto* def = stmt->as<python::FunctionDef>(); def != nullptr && def->name.text == name) return def;
  }
  return nullptr;
}

// Binds extra names before the walk (grouped data, for instance), given the function's context.
using Prebind = std::function<void(AnalysisContext&, const model::SchemaTable&)>;

// Parses `source` and walks the body of its function `function` as the project check does.
inline std::unique_ptr<Walk> walk(std::string_view source, std::string_view function = "f",
                                  const Prebind& prebind = nullptr) {
  auto w = std::make_unique<Walk>();
  w->source = std::string(source);
  python::ParseResult parsed = python::parse_module(w->source);
  if (auto* error = std::get_if<python::SyntaxError>(&parsed)) {
    ADD_FAILURE() << "fixture does not parse: " << error->message << " at " << error->range.start << "\n" << source;
    return w;
  }
  w->module = std::get<python::Module>(std::move(parsed));
  w->index = python::build_line_index(w->module.text);
  std::vector<const python::Stmt*> classes;
  for (const python::Stmt* stmt : w->module.body) {
    if (stmt->as<python::ClassDef>() != nullptr) classes.push_back(stmt);
  }
  w->schemas = model::collect_schemas(classes);
  w->symbols = model::collect_module_symbols(w->module);
  const python::FunctionDef* def = find_function(w->module, function);
  if (def == nullptr) {
    ADD_FAILURE() << "no function " << function;
    return w;
  }
  const auto params = model::frame_param_annotations(*def);
  const auto declared = declared_return(params, w->schemas);
  w->ctx.emplace(new_function_context(*def, params, w->schemas, w->symbols));
  if (prebind) prebind(*w->ctx, w->schemas);
  std::optional<model::FrameShape> first_return;
  Findings findings{w->module.text, w->index, w->diagnostics};
  for (const python::Stmt* stmt : def->body) check_stmt(*stmt, declared, *w->ctx, findings, first_return);
  return w;
}

inline std::string show_type(const std::optional<model::ColumnType>& type) {
  return type ? model::fmt_column_type(*type) : "?";
}

inline std::string show_columns(const std::vector<model::FrameColumn>& columns) {
  std::string out;
  for (const auto& column : columns) {
    if (!out.empty()) out += ", ";
    out += column.name + ": " + show_type(column.column_type);
  }
  return out;
}

// "declared Orders", "inferred [a: Int, b: ?]", "grouped [k] of declared Orders" (with
// " pivoted" and " pandas" flags), or "none".
inline std::string show_frame(const std::optional<model::FrameShape>& frame) {
  if (!frame) return "none";
  if (const auto* declared = model::as<model::Declared>(*frame)) {
    return "declared " + std::string(model::schema_name(*declared->schema));
  }
  if (const auto* inferred = model::as<model::Inferred>(*frame))
    return "inferred [" + show_columns(inferred->columns) + "]";
  const auto& grouped = std::get<model::Grouped>(frame->variant);
  std::string keys;
  for (const auto& key : grouped.keys) keys += (keys.empty() ? "" : ", ") + key;
  return "grouped [" + keys + "] of " + show_frame(*grouped.source) + (grouped.pivoted ? " pivoted" : "") +
         (grouped.pandas ? " pandas" : "");
}

// The frame the walked function bound `name` to.
inline std::string bound(const Walk& w, std::string_view name) {
  if (!w.ctx) return "no context";
  return show_frame(scope_get_value(*w.ctx, name));
}

// The value of the walked function's assignment `name = <call>`; null when there is none.
inline const python::Expr* assigned_value(const Walk& w, std::string_view name) {
  const python::FunctionDef* def = nullptr;
  for (const python::Stmt* stmt : w.module.body) {
    if (const auto* d = stmt->as<python::FunctionDef>(); d != nullptr && d->name.text == "f") def = d;
  }
  if (def == nullptr) return nullptr;
  for (const python::Stmt* stmt : def->body) {
    const auto* assign = stmt->as<python::Assign>();
    if (assign == nullptr || assign->targets.size() != 1) continue;
    const auto* target = assign->targets[0]->as<python::Name>();
    if (target != nullptr && target->id == name) return assign->value;
  }
  return nullptr;
}

// Dispatches the call assigned to `name` once more, in the context the walk left behind (its
// findings are dropped): "not handled", or "handled: " and the frame.
inline std::string outcome_of(Walk& w, std::string_view name) {
  const python::Expr* call = assigned_value(w, name);
  if (call == nullptr || call->as<python::Call>() == nullptr ||
      call->as<python::Call>()->func->as<python::Attribute>() == nullptr) {
    ADD_FAILURE() << "no method call assigned to " << name;
    return "";
  }
  std::vector<Diagnostic> dropped;
  Findings findings{w.module.text, w.index, dropped};
  const MethodCallOutcome outcome = eval_method_call(*call, *w.ctx, findings);
  if (std::holds_alternative<NotHandled>(outcome)) return "not handled";
  return "handled: " + show_frame(std::get<Handled>(outcome).frame);
}

// "L CODE message" for findings and for `# expect: CODE "message"` comments (several may follow
// one another on a line); both sorted, so that a test compares them as multisets.
inline std::vector<std::string> expected_findings(std::string_view source) {
  std::vector<std::string> out;
  size_t line = 1;
  size_t start = 0;
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view rest = source.substr(start, end - start);
    constexpr std::string_view marker = "# expect: ";
    for (size_t at = rest.find(marker); at != std::string_view::npos; at = rest.find(marker)) {
      rest.remove_prefix(at + marker.size());
      const size_t open = rest.find('"');
      const size_t close = rest.rfind('"');
      const size_t next = rest.find(marker);
      const size_t stop = next == std::string_view::npos ? rest.size() : next;
      if (open == std::string_view::npos || close <= open) {
        ADD_FAILURE() << "malformed expectation on line " << line;
        break;
      }
      const size_t quote_end = rest.substr(0, stop).rfind('"');
      out.push_back(std::to_string(line) + " " + std::string(rest.substr(0, open - 1)) + " " +
                    std::string(rest.substr(open + 1, quote_end - open - 1)));
    }
    start = end + 1;
    ++line;
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> actual_findings(const Walk& w) {
  std::vector<std::string> out;
  for (const auto& d : w.diagnostics) {
    out.push_back(std::to_string(d.range.start_line) + " " + std::string(d.code) + " " + d.message);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline void expect_findings(const Walk& w) { EXPECT_EQ(actual_findings(w), expected_findings(w.source)); }

}  // namespace marvolt::engine::fixture
