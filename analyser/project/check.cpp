#include "analyser/project/check.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/statements.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/rules.h"
#include "analyser/model/schema.h"
#include "analyser/project/declarations.h"
#include "analyser/project/imports.h"
#include "analyser/project/parse.h"
#include "platform/python/line_index.h"

namespace marvolt::project {
namespace {

// One schema class a file declares itself, for the duplicate-name pass.
struct SchemaRecord {
  std::string_view path;
  size_t file = 0;
  text::ByteRange range;  // the whole class statement
};

// Checks the signature of one typed top-level function, then walks its body; the logs the walk
// collects are not needed by the check.
void check_typed_function(const python::FunctionDef& def, const FileContext& context, std::string_view text,
                          const python::LineIndex& index, std::vector<engine::Diagnostic>& diagnostics) {
  const auto params = model::frame_param_annotations(def);
  if (params.empty()) return;
  const auto type_params = function_type_param_names(def);
  check_signature_annotations(params, type_params, context.schemas, text, index, diagnostics);
  walk_typed_body(def, params, context.schemas, context.symbols, text, index, diagnostics);
}

void check_parsed_file(const ParsedProject& project, size_t file, const python::LineIndex& index,
                       std::span<const std::optional<ModuleIndex>> module_index,
                       std::vector<engine::Diagnostic>& diagnostics) {
  const std::string_view text = project.files[file].text;
  FileContext context = build_file_context(project, file, text, index, module_index);
  diagnostics = std::move(context.diagnostics);
  // The file's own schemas only: a class extending an imported schema is checked nowhere.
  const model::SchemaTable own = model::collect_schemas(module_index[file]->classes);
  check_schema_columns(own, context.schemas, text, index, diagnostics);
  const python::Module& module = *parsed_module(project.modules[file]);
  for (const python::Stmt* stmt : module_functions(module)) {
    check_typed_function(*stmt->as<python::FunctionDef>(), context, text, index, diagnostics);
  }
}

// D0072 for every schema name that files with different path texts declare: each path after the
// first in byte order gets one, at its first declaration of the name.
void report_duplicate_schemas(const ParsedProject& project, std::span<const std::optional<ModuleIndex>> module_index,
                              std::span<const python::LineIndex> line_indexes, std::vector<FileReportEntry>& entries) {
  std::map<std::string_view, std::vector<SchemaRecord>> by_name;
  for (size_t file = 0; file < module_index.size(); ++file) {
    if (!module_index[file]) continue;
    for (const auto& schema : model::collect_schemas(module_index[file]->classes)) {
      by_name[model::schema_class(schema).name.text].push_back(
          {project.files[file].path, file, schema.class_def->range});
    }
  }
  for (const auto& [name, records] : by_name) {
    // Byte order of the path texts; the first record of a path stands for it.
    std::map<std::string_view, const SchemaRecord*> by_path;
    for (const auto& record : records) by_path.emplace(record.path, &record);
    if (by_path.size() < 2) continue;
    const std::string_view first_path = by_path.begin()->first;
    for (auto it = std::next(by_path.begin()); it != by_path.end(); ++it) {
      const SchemaRecord& record = *it->second;
      const std::string_view text = project.files[record.file].text;
      entries[record.file].report.diagnostics.push_back(engine::make_default_diagnostic(
          model::D0072,
          "Schema '" + std::string(name) + "' is declared in multiple files: " + std::string(first_path) + ", " +
              std::string(record.path) + ".",
          record.range.start, record.range.end, text, line_indexes[record.file]));
    }
  }
}

}  // namespace

engine::AnalysisContext walk_typed_body(const python::FunctionDef& def, std::span<const model::AnnotatedParam> params,
                                        const model::SchemaTable& schemas, const model::ModuleSymbols& symbols,
                                        std::string_view text, const python::LineIndex& index,
                                        std::vector<engine::Diagnostic>& diagnostics) {
  const auto declared = declared_return_frame(params, schemas);
  engine::AnalysisContext analysis = engine::new_function_context(def, params, schemas, symbols);
  std::optional<model::FrameShape> first_return;
  engine::Findings findings{text, index, diagnostics};
  for (const python::Stmt* stmt : def.body) engine::check_stmt(*stmt, declared, analysis, findings, first_return);
  return analysis;
}

std::vector<FileReportEntry> analyze_project(std::span<const ProjectFile> files) {
  const ParsedProject project = parse_project_files(files);
  const auto module_index = build_symbol_index(project.modules);
  std::vector<python::LineIndex> line_indexes;
  line_indexes.reserve(files.size());
  std::vector<FileReportEntry> entries;
  entries.reserve(files.size());
  for (size_t file = 0; file < files.size(); ++file) {
    line_indexes.push_back(python::build_line_index(files[file].text));
    entries.push_back({files[file].path, {}});
    auto& diagnostics = entries.back().report.diagnostics;
    if (const auto* error = std::get_if<python::SyntaxError>(&project.modules[file])) {
      diagnostics.push_back(engine::make_default_diagnostic(model::D0001, error->message, error->range.start,
                                                            error->range.end, files[file].text, line_indexes.back()));
      continue;
    }
    check_parsed_file(project, file, line_indexes.back(), module_index, diagnostics);
  }
  report_duplicate_schemas(project, module_index, line_indexes, entries);
  for (size_t file = 0; file < entries.size(); ++file) entries[file].report.lines = std::move(line_indexes[file]);
  return entries;
}

void apply_mode_filter(std::vector<FileReportEntry>& entries, model::TypeCheckingMode mode) {
  for (auto& entry : entries) {
    auto& diagnostics = entry.report.diagnostics;
    if (mode == model::TypeCheckingMode::Off) {
      diagnostics.clear();
      continue;
    }
    std::erase_if(diagnostics, [&](const engine::Diagnostic& diagnostic) { return diagnostic.min_mode > mode; });
    if (mode != model::TypeCheckingMode::Strict) continue;
    for (auto& diagnostic : diagnostics) {
      if (diagnostic.code == model::D0090 || diagnostic.code == model::D0091) diagnostic.severity = model::Severity::Error;
    }
  }
}

}  // namespace marvolt::project
