// The engine's one test fixture: Python text with markers (tests/support/markers.h), analysed the
// way the project check drives the engine (schemas and symbols of the module, then every typed
// top-level function walked by the project check's own walk through the real dispatcher and
// method table), `# expect:` comments matched one to one against the findings, and one text form
// for frames.
//
// The expect dialect: a line's comment lists `CODE "message"` pairs (a further `# expect:` may
// separate them), in the order the diagnostics of that line are reported. On a line with expect
// comments, the k-th unnamed range of the line (in order of starts) is the range of the k-th
// diagnostic of the line (in order of starts).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/walk/dispatcher.h"
#include "analyser/engine/walk/statements.h"
#include "analyser/model/frame.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "analyser/model/types.h"
#include "analyser/project/check.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"
#include "tests/support/markers.h"

namespace marvolt::engine::testing {

using testing_support::Marked;

// The analysis of one typed function.
struct FunctionRun {
  std::string name;
  const python::FunctionDef* def = nullptr;
  AnalysisContext context;
  std::optional<model::FrameShape> first_return;
};

// A fixture analysed. Held by pointer: the contexts and shapes point into the table and symbols.
struct Analysis {
  Marked marked;
  python::Module module;
  std::vector<const python::Stmt*> classes;
  model::SchemaTable schemas;
  model::ModuleSymbols symbols;
  python::LineIndex index;
  std::vector<Diagnostic> diagnostics;
  std::vector<FunctionRun> functions;

  std::string_view source() const { return marked.text; }
  const FunctionRun& function(std::string_view name) const {
    for (const auto& run : functions) {
      if (run.name == name) return run;
    }
    ADD_FAILURE() << "no typed function " << name;
    return functions.front();
  }
  const AnalysisContext& ctx(std::string_view name = "f") const { return function(name).context; }
  AnalysisContext& ctx(std::string_view name = "f") { return const_cast<FunctionRun&>(function(name)).context; }
  text::ByteRange mark(std::string_view name) const { return testing_support::named_mark(marked, name); }
  const model::SchemaDecl& schema(std::string_view name) const {
    const auto* found = model::find_schema_by_name(schemas, name);
    if (found == nullptr) {
      ADD_FAILURE() << "no schema " << name;
      return schemas.front();
    }
    return *found;
  }
  model::FrameShape declared(std::string_view name) const { return model::FrameShape{model::Declared{&schema(name)}}; }
  // The text a byte range covers.
  std::string covered(text::ByteRange range) const {
    return std::string(source().substr(range.start, range.end - range.start));
  }
};

// Whether the typed functions' bodies are walked, or only their contexts built (for tests of one
// engine operation that give it a fresh context).
enum class Bodies { Walked, NotWalked };

// A module of `prelude` (schemas and the like), then the function header `signature` (with its
// newline) and `body` below it, each line of the body indented once.
inline std::string module_with_function(std::string_view prelude, std::string_view signature, std::string_view body) {
  std::string source(prelude);
  source += signature;
  for (size_t start = 0; start < body.size();) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    source += "    ";
    source += body.substr(start, end - start);
    source += "\n";
    start = end + 1;
  }
  return source;
}

// Binds extra names in a function's context before its walk (grouped data, for instance).
using Prebind = std::function<void(AnalysisContext&, const model::SchemaTable&)>;

// Parses the module (the fixture must parse), builds its schemas and symbols, and walks every
// top-level function with at least one frame annotation, as the project analysis does.
inline std::unique_ptr<Analysis> analyse(std::string_view fixture, Bodies bodies = Bodies::Walked,
                                         const Prebind& prebind = nullptr) {
  auto analysis = std::make_unique<Analysis>();
  analysis->marked = testing_support::read_markers(fixture);
  if (!analysis->marked.error.empty()) ADD_FAILURE() << "fixture markers: " << analysis->marked.error;
  auto parsed = python::parse_module(analysis->marked.text);
  if (auto* error = std::get_if<python::SyntaxError>(&parsed)) {
    ADD_FAILURE() << "fixture does not parse: " << error->message << " at " << error->range.start;
    return analysis;
  }
  analysis->module = std::move(std::get<python::Module>(parsed));
  const std::string_view text = analysis->module.text;
  for (const auto* stmt : analysis->module.body) {
    if (stmt->kind == python::StmtKind::ClassDef) analysis->classes.push_back(stmt);
  }
  analysis->schemas = model::collect_schemas(analysis->classes);
  for (auto& schema : analysis->schemas) {
    schema.ancestors = model::collect_schema_ancestors(*schema.class_def, analysis->classes, analysis->schemas);
  }
  analysis->symbols = model::collect_module_symbols(analysis->module);
  analysis->index = python::build_line_index(text);
  for (const auto* stmt : analysis->module.body) {
    const auto* def = stmt->as<python::FunctionDef>();
    if (def == nullptr) continue;
    const auto params = model::frame_param_annotations(*def);
    if (params.empty()) continue;
    auto context = project::typed_body_context(*def, params, analysis->schemas, analysis->symbols,
                                               project::NavigationLogs::Kept);
    FunctionRun run{std::string(def->name.text), def, std::move(context), std::nullopt};
    if (prebind) prebind(run.context, analysis->schemas);
    if (bodies == Bodies::Walked) {
      run.first_return = project::walk_typed_body_in(run.context, *def, params, analysis->schemas, text,
                                                     analysis->index, analysis->diagnostics);
    }
    analysis->functions.push_back(std::move(run));
  }
  return analysis;
}

struct Expected {
  uint64_t line = 0;
  std::string code;
  std::string message;
};

// The `# expect:` entries of the text, by line, in comment order.
inline std::vector<Expected> expectations(std::string_view text) {
  constexpr std::string_view marker = "# expect:";
  std::vector<Expected> out;
  uint64_t line = 1;
  for (size_t line_start = 0; line_start <= text.size(); ++line) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    std::string_view rest = text.substr(line_start, line_end - line_start);
    const size_t at = rest.find(marker);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + marker.size());
    while (true) {
      while (rest.starts_with(' ')) rest.remove_prefix(1);
      if (rest.starts_with(marker)) {
        rest.remove_prefix(marker.size());
        continue;
      }
      if (rest.empty()) break;
      const size_t code_end = rest.find(' ');
      const size_t open = rest.find('"');
      const size_t close = open == std::string_view::npos ? open : rest.find('"', open + 1);
      if (code_end == std::string_view::npos || close == std::string_view::npos || code_end > open) {
        ADD_FAILURE() << "malformed expect on line " << line << ": " << rest;
        break;
      }
      out.push_back(
          {line, std::string(rest.substr(0, code_end)), std::string(rest.substr(open + 1, close - open - 1))});
      rest.remove_prefix(close + 1);
    }
    if (line_end == text.size()) break;
    line_start = line_end + 1;
  }
  return out;
}

inline std::string render(const std::vector<Expected>& entries) {
  std::ostringstream out;
  for (const auto& e : entries) out << "line " << e.line << ": " << e.code << " \"" << e.message << "\"\n";
  return out.str();
}

// Matches the diagnostics one to one with the expect comments (sorted by start line, reporting
// order kept within a line), then checks the ranges of the lines that carry unnamed ranges.
inline void expect_diagnostics(const Analysis& analysis) {
  std::vector<const Diagnostic*> actual;
  for (const auto& d : analysis.diagnostics) actual.push_back(&d);
  std::stable_sort(actual.begin(), actual.end(),
                   [](const Diagnostic* a, const Diagnostic* b) { return a->range.start_line < b->range.start_line; });
  std::vector<Expected> got;
  for (const auto* d : actual) got.push_back({d->range.start_line, std::string(d->code), d->message});
  const auto want = expectations(analysis.marked.text);
  EXPECT_EQ(render(got), render(want));
  if (render(got) != render(want)) return;

  // Ranges are compared line by line, both sides in order of their start.
  std::map<uint64_t, std::vector<model::SourceRange>> marks_by_line;
  for (const auto& mark : analysis.marked.marks) {
    if (!mark.name.empty() || mark.kind != testing_support::MarkKind::Range) continue;
    const auto range = to_source_range(analysis.marked.text, analysis.index, mark.range);
    marks_by_line[range.start_line].push_back(range);
  }
  std::map<uint64_t, std::vector<model::SourceRange>> diagnostics_by_line;
  for (const auto* d : actual) {
    if (marks_by_line.contains(d->range.start_line)) diagnostics_by_line[d->range.start_line].push_back(d->range);
  }
  const auto by_start = [](const model::SourceRange& x, const model::SourceRange& y) {
    return std::pair(x.start_line, x.start_column) < std::pair(y.start_line, y.start_column);
  };
  for (auto& [line, ranges] : marks_by_line) {
    auto& found = diagnostics_by_line[line];
    std::stable_sort(ranges.begin(), ranges.end(), by_start);
    std::stable_sort(found.begin(), found.end(), by_start);
    EXPECT_EQ(found, ranges) << "ranges of the diagnostics on line " << line;
  }
}

// "CODE `covered text` message [suggestion]", one line per diagnostic in reporting order, for
// tables whose cases are one statement each (the covered text stands for the range; the fixtures
// are ASCII, so code-point columns are bytes).
inline std::string show_diagnostics(const Analysis& analysis) {
  std::string out;
  for (const auto& diagnostic : analysis.diagnostics) {
    const auto offset = [&](uint64_t line, uint64_t column) {
      return python::line_start(analysis.index, static_cast<uint32_t>(line)) + static_cast<uint32_t>(column) - 1;
    };
    const uint32_t start = offset(diagnostic.range.start_line, diagnostic.range.start_column);
    const uint32_t end = offset(diagnostic.range.end_line, diagnostic.range.end_column);
    out += std::string(diagnostic.code) + " `" + analysis.covered({start, end}) + "` " + diagnostic.message;
    if (diagnostic.suggestion) out += " [" + *diagnostic.suggestion + "]";
    out += "\n";
  }
  return out;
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

// The one text form of a frame: "declared Orders", "inferred [a: Int, b: ?]", "grouped [k] of
// declared Orders" (with " pivoted" and " pandas" flags), or "none".
inline std::string show_frame(const std::optional<model::FrameShape>& frame) {
  if (!frame) return "none";
  if (const auto* declared = model::as<model::Declared>(*frame)) {
    return "declared " + std::string(model::schema_name(*declared->schema));
  }
  if (const auto* inferred = model::as<model::Inferred>(*frame)) {
    return "inferred [" + show_columns(inferred->columns) + "]";
  }
  const auto& grouped = std::get<model::Grouped>(frame->variant);
  std::string keys;
  for (const auto& key : grouped.keys) keys += (keys.empty() ? "" : ", ") + key;
  return "grouped [" + keys + "] of " + show_frame(*grouped.source) + (grouped.pivoted ? " pivoted" : "") +
         (grouped.pandas ? " pandas" : "");
}

// The frame the walk left `name` bound to in `function`.
inline std::string bound(const Analysis& analysis, std::string_view name, std::string_view function = "f") {
  return show_frame(scope_get_value(analysis.ctx(function), name));
}

// The value of the assignment `name = <expr>` in f; null when there is none.
inline const python::Expr* assigned_value(const Analysis& analysis, std::string_view name) {
  for (const python::Stmt* stmt : analysis.function("f").def->body) {
    const auto* assign = stmt->as<python::Assign>();
    if (assign == nullptr || assign->targets.size() != 1) continue;
    const auto* target = assign->targets[0]->as<python::Name>();
    if (target != nullptr && target->id == name) return assign->value;
  }
  return nullptr;
}

// Dispatches the method call assigned to `name` in f once more, in the context the walk left
// behind (its findings are dropped): "not handled", or "handled: " and the frame.
inline std::string outcome_of(Analysis& analysis, std::string_view name) {
  const python::Expr* call = assigned_value(analysis, name);
  if (call == nullptr || call->as<python::Call>() == nullptr ||
      call->as<python::Call>()->func->as<python::Attribute>() == nullptr) {
    ADD_FAILURE() << "no method call assigned to " << name;
    return "";
  }
  std::vector<Diagnostic> dropped;
  Findings findings{analysis.source(), analysis.index, dropped};
  const MethodCallOutcome outcome = eval_method_call(*call, analysis.ctx(), findings);
  if (std::holds_alternative<NotHandled>(outcome)) return "not handled";
  return "handled: " + show_frame(std::get<Handled>(outcome).frame);
}

// One row of a table of outcome_of expectations.
struct Outcome {
  std::string_view name;
  std::string_view want;
};

// outcome_of for every row, each failure named by its row.
inline void expect_outcomes(Analysis& analysis, std::span<const Outcome> table) {
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(outcome_of(analysis, row.name), row.want);
  }
}
inline void expect_outcomes(Analysis& analysis, std::initializer_list<Outcome> table) {
  expect_outcomes(analysis, std::span<const Outcome>(table.begin(), table.size()));
}

// The value of the last statement of `function` when it is an expression statement; a failure
// and a placeholder otherwise.
inline const python::Expr& last_expr(const Analysis& analysis, std::string_view function = "f") {
  static const python::Expr none{};
  const auto* def = analysis.function(function).def;
  const auto* statement = def == nullptr || def->body.empty() ? nullptr : def->body.back()->as<python::ExprStmt>();
  if (statement == nullptr) {
    ADD_FAILURE() << "the last statement of " << function << " is not an expression";
    return none;
  }
  return *statement->value;
}

// Column names of a frame, for compact comparisons.
inline std::vector<std::string> names(const model::FrameShape& shape) { return model::frame_column_names(shape); }

// "name@start-end" for each reference, for compact comparisons.
inline std::vector<std::string> references(const AnalysisContext& ctx) {
  std::vector<std::string> out;
  for (const auto& r : ctx.column_references) {
    out.push_back(r.name + "@" + std::to_string(r.range.start) + "-" + std::to_string(r.range.end));
  }
  return out;
}

// "name@covered text" for each reference, ", "-joined.
inline std::string covered_references(const Analysis& analysis, std::string_view function = "f") {
  std::string out;
  for (const auto& reference : analysis.ctx(function).column_references) {
    if (!out.empty()) out += ", ";
    out += reference.name + "@" + analysis.covered(reference.range);
  }
  return out;
}

inline std::string at(std::string_view name, text::ByteRange range) {
  return std::string(name) + "@" + std::to_string(range.start) + "-" + std::to_string(range.end);
}

}  // namespace marvolt::engine::testing

namespace marvolt::engine {
inline void PrintTo(const Diagnostic& d, std::ostream* os) {
  *os << d.code << " " << d.range.start_line << ":" << d.range.start_column << "-" << d.range.end_line << ":"
      << d.range.end_column << " \"" << d.message << "\"";
  if (d.suggestion) *os << " suggestion=" << *d.suggestion;
}
}  // namespace marvolt::engine

namespace marvolt::model {
inline void PrintTo(const SourceRange& r, std::ostream* os) {
  *os << r.start_line << ":" << r.start_column << "-" << r.end_line << ":" << r.end_column;
}
}  // namespace marvolt::model
