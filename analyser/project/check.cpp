#include "analyser/project/check.h"

#include <algorithm>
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
#include "analyser/project/duplicates.h"
#include "analyser/project/imports.h"
#include "analyser/project/parse.h"
#include "platform/python/line_index.h"

namespace marvolt::project {
namespace {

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
  findings.convert_ranges();
  return analysis;
}

std::vector<engine::Diagnostic> check_project_file(const ParsedProject& project, size_t file,
                                                  const python::LineIndex& index,
                                                  std::span<const std::optional<ModuleIndex>> module_index) {
  std::vector<engine::Diagnostic> diagnostics;
  const std::string_view text = project.files[file].text;
  if (const auto* error = std::get_if<python::SyntaxError>(&project.modules[file])) {
    diagnostics.push_back(engine::make_default_diagnostic(model::D0001, error->message, error->range.start,
                                                          error->range.end, text, index));
    return diagnostics;
  }
  check_parsed_file(project, file, index, module_index, diagnostics);
  return diagnostics;
}

std::vector<FileReportEntry> analyze_project(std::span<const ProjectFile> files) {
  const ParsedProject project = parse_project_files(files);
  const auto module_index = build_symbol_index(project.modules);
  std::vector<FileReportEntry> entries;
  entries.reserve(files.size());
  std::vector<FileSummary> summaries(files.size());
  std::vector<const FileSummary*> summary_of;
  std::vector<size_t> all;
  for (size_t file = 0; file < files.size(); ++file) {
    entries.push_back({files[file].path, {}});
    entries.back().report.lines = python::build_line_index(files[file].text);
    entries.back().report.diagnostics = check_project_file(project, file, entries.back().report.lines, module_index);
    if (module_index[file]) summaries[file].schemas = declared_schemas(*module_index[file]);
    summary_of.push_back(&summaries[file]);
    all.push_back(file);
  }
  for (const auto& duplicate : find_duplicate_schemas(files, summary_of, all)) {
    auto& report = entries[duplicate.file].report;
    report.diagnostics.push_back(duplicate_schema_diagnostic(duplicate, files, report.lines));
  }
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
