// Test support for the engine: fixtures written as Python text with markers, analysed the way the
// project analysis drives the engine (schemas and symbols of the module, then every typed
// top-level function walked statement by statement), and `# expect:` comments matched one to one
// against the diagnostics.
//
// Markers, which can never be valid Python: `[| ... |]` marks a range, `$name[| ... |]` a named
// one. On a line with `# expect:` comments, the k-th unnamed range of the line is the range of
// the k-th diagnostic of that line. An expect comment lists `CODE "message"` pairs, in the order
// the diagnostics of that line are reported.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/statements.h"
#include "analyser/model/frame.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::engine::testing {

struct Mark {
  std::string name;  // empty for an unnamed range
  text::ByteRange range;
};

struct Marked {
  std::string text;
  std::vector<Mark> marks;  // in the order their starts appear
};

// Strips the markers; offsets refer to the stripped text.
inline Marked strip_markers(std::string_view fixture) {
  Marked out;
  std::vector<size_t> open;  // indices into out.marks
  for (size_t i = 0; i < fixture.size();) {
    if (fixture[i] == '$') {
      size_t j = i + 1;
      while (j < fixture.size() && (std::isalnum(static_cast<unsigned char>(fixture[j])) || fixture[j] == '_')) ++j;
      if (fixture.substr(j, 2) == "[|") {
        out.marks.push_back({std::string(fixture.substr(i + 1, j - i - 1)), {}});
        out.marks.back().range.start = static_cast<uint32_t>(out.text.size());
        open.push_back(out.marks.size() - 1);
        i = j + 2;
        continue;
      }
    }
    if (fixture.substr(i, 2) == "[|") {
      out.marks.push_back({"", {static_cast<uint32_t>(out.text.size()), 0}});
      open.push_back(out.marks.size() - 1);
      i += 2;
      continue;
    }
    if (fixture.substr(i, 2) == "|]" && !open.empty()) {
      out.marks[open.back()].range.end = static_cast<uint32_t>(out.text.size());
      open.pop_back();
      i += 2;
      continue;
    }
    out.text.push_back(fixture[i]);
    ++i;
  }
  return out;
}

// The analysis of one typed function.
struct FunctionRun {
  std::string name;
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

  const FunctionRun& function(std::string_view name) const {
    for (const auto& run : functions) {
      if (run.name == name) return run;
    }
    ADD_FAILURE() << "no typed function " << name;
    return functions.front();
  }
  const AnalysisContext& ctx(std::string_view name = "f") const { return function(name).context; }
  text::ByteRange mark(std::string_view name) const {
    for (const auto& m : marked.marks) {
      if (m.name == name) return m.range;
    }
    ADD_FAILURE() << "no mark $" << name;
    return {};
  }
  const model::SchemaDecl& schema(std::string_view name) const {
    const auto* found = model::find_schema_by_name(schemas, name);
    if (found == nullptr) {
      ADD_FAILURE() << "no schema " << name;
      return schemas.front();
    }
    return *found;
  }
  model::FrameShape declared(std::string_view name) const { return model::FrameShape{model::Declared{&schema(name)}}; }
};

// Parses the module (the fixture must parse), builds its schemas and symbols, and walks every
// top-level function with at least one frame annotation, as the project analysis does.
inline std::unique_ptr<Analysis> analyse(std::string_view fixture) {
  auto analysis = std::make_unique<Analysis>();
  analysis->marked = strip_markers(fixture);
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
    FunctionRun run{std::string(def->name.text),
                    new_function_context(*def, params, analysis->schemas, analysis->symbols), std::nullopt};
    const auto declared = declared_return(params, analysis->schemas);
    Findings findings{text, analysis->index, analysis->diagnostics};
    for (const auto* body_stmt : def->body) check_stmt(*body_stmt, declared, run.context, findings, run.first_return);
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
  std::vector<Expected> out;
  uint64_t line = 1;
  size_t line_start = 0;
  while (line_start <= text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line_text = text.substr(line_start, line_end - line_start);
    size_t at = line_text.find("# expect:");
    if (at != std::string_view::npos) {
      std::string_view rest = line_text.substr(at + 9);
      while (true) {
        const size_t code_start = rest.find('D');
        if (code_start == std::string_view::npos) break;
        const std::string code(rest.substr(code_start, 5));
        const size_t quote = rest.find('"', code_start);
        const size_t close = rest.find('"', quote + 1);
        if (quote == std::string_view::npos || close == std::string_view::npos) {
          ADD_FAILURE() << "malformed expect on line " << line;
          break;
        }
        out.push_back({line, code, std::string(rest.substr(quote + 1, close - quote - 1))});
        rest = rest.substr(close + 1);
      }
    }
    if (line_end == text.size()) break;
    line_start = line_end + 1;
    ++line;
  }
  return out;
}

inline std::string render(const std::vector<Expected>& entries) {
  std::ostringstream out;
  for (const auto& e : entries) out << "line " << e.line << ": " << e.code << " \"" << e.message << "\"\n";
  return out.str();
}

// Matches the diagnostics one to one with the expect comments (sorted by start line, reporting
// order kept within a line), then checks the ranges of the lines that carry unnamed marks.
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
    if (!mark.name.empty()) continue;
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
