/*
 * Runs the project check. analyze_project parses every file and builds the symbol index and schema
 * tables once, then checks each file in input order through check_project_file. That call reports
 * a syntax error on its own; otherwise check_parsed_file builds the file's import context, checks
 * its own schema columns, and walks its typed functions. walk_typed_functions walks the functions
 * side by side and joins their per-function lists back in source order with join_in_order and
 * join_walk_logs. Duplicate schema names across files are appended last, and finish_reports then
 * applies the mode, the path exclusions and the rule configuration.
 */
#include "analyser/project/check.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/walk/statements.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/rules.h"
#include "analyser/model/schema.h"
#include "analyser/project/declarations.h"
#include "analyser/project/duplicates.h"
#include "analyser/project/imports.h"
#include "analyser/project/parse.h"
#include "analyser/project/rule_config.h"
#include "analyser/project/schema_tables.h"
#include "platform/os/parallel.h"
#include "platform/python/line_index.h"

namespace marvolt::project {
namespace {

// Moves the elements across but leaves `from` holding moved-from elements; the callers that
// promise an empty source reset it themselves.
template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The context lives in `walks` when the caller keeps it: the walks' frames refer to its schemas.
void check_parsed_file(const ParsedProject& project, size_t file, const python::LineIndex& index,
                       std::span<const std::optional<ModuleIndex>> module_index,
                       std::span<const model::SchemaTable> tables, std::vector<engine::Diagnostic>& diagnostics,
                       FileWalks* walks) {
  const std::string_view text = project.files[file].text;
  std::optional<FileContext> local;
  // With `walks`, the context is built directly in walks->context so it outlives this call; the
  // frames recorded by the walk point into its schemas. Without it, the context is `local` and
  // dies on return.
  std::optional<FileContext>& held = walks ? walks->context : local;
  held = build_file_context(project, file, text, index, module_index, tables);
  const FileContext& context = *held;
  // Moving the context's import findings out first puts them ahead of the column and function
  // findings; the clear gives a kept context a defined empty list instead of a moved-from one.
  diagnostics = std::move(held->diagnostics);
  held->diagnostics.clear();
  // The file's own schemas only: a class extending an imported schema is checked nowhere.
  const model::SchemaTable own = model::collect_schemas(module_index[file]->classes);
  check_schema_columns(own, context.schemas, text, index, diagnostics);
  // The dereference relies on check_project_file having already returned for a SyntaxError, so the
  // module here is parsed.
  const python::Module& module = *parsed_module(project.modules[file]);
  walk_typed_functions(module_functions(module), context.schemas, context.symbols, text, index, &diagnostics,
                       walks ? &walks->logs : nullptr);
}

}  // namespace

// Example: `first` holds 2 items and the lists hold 1, 10 and 3, so total is 16. List 1 has 10
// items, more than the other 6 together. `before` gathers 2+1, list 1 becomes `first`, those 3 are
// inserted at its front, and list 2 is appended, giving 16 in the original order.
void join_in_order(std::vector<engine::Diagnostic>& first, std::vector<std::vector<engine::Diagnostic>>& lists) {
  const auto append_moved = [](std::vector<engine::Diagnostic>& to, std::vector<engine::Diagnostic>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from = {};
  };
  size_t total = first.size();
  size_t largest = 0;
  for (size_t i = 0; i < lists.size(); ++i) {
    total += lists[i].size();
    // Strictly greater, so the earliest of several equal longest lists is chosen.
    if (lists[i].size() > lists[largest].size()) largest = i;
  }
  // A list longer than all the others together is kept where it is and the rest joined around
  // it, so that a file whose findings lie mostly in one function never holds them twice.
  if (lists.empty() || lists[largest].size() <= total - lists[largest].size()) {
    first.reserve(total);
    for (auto& list : lists) append_moved(first, list);
    return;
  }
  std::vector<engine::Diagnostic> before = std::move(first);
  for (size_t i = 0; i < largest; ++i) append_moved(before, lists[i]);
  first = std::move(lists[largest]);
  // Reset after the move so every list is left empty, as promised, not in a moved-from state.
  lists[largest] = {};
  first.reserve(total);
  // The buffer already has room for `total`, so inserting at the front only shifts the large list
  // within it rather than reallocating.
  first.insert(first.begin(), std::make_move_iterator(before.begin()), std::make_move_iterator(before.end()));
  before = {};
  for (size_t i = largest + 1; i < lists.size(); ++i) append_moved(first, lists[i]);
}

engine::AnalysisContext walk_typed_body(const python::FunctionDef& def, std::span<const model::AnnotatedParam> params,
                                        const model::SchemaTable& schemas, const model::ModuleSymbols& symbols,
                                        std::string_view text, const python::LineIndex& index,
                                        std::vector<engine::Diagnostic>& diagnostics, NavigationLogs logs) {
  // The frame of the first return that walk_typed_body_in reports is dropped; this caller wants
  // only the findings and the context.
  engine::AnalysisContext analysis = typed_body_context(def, params, schemas, symbols, logs);
  walk_typed_body_in(analysis, def, params, schemas, text, index, diagnostics);
  return analysis;
}

engine::AnalysisContext typed_body_context(const python::FunctionDef& def,
                                           std::span<const model::AnnotatedParam> params,
                                           const model::SchemaTable& schemas, const model::ModuleSymbols& symbols,
                                           NavigationLogs logs) {
  engine::AnalysisContext analysis = engine::new_function_context(def, params, schemas, symbols);
  analysis.keeps_logs = logs == NavigationLogs::Kept;
  return analysis;
}

std::optional<model::FrameShape> walk_typed_body_in(engine::AnalysisContext& context, const python::FunctionDef& def,
                                                    std::span<const model::AnnotatedParam> params,
                                                    const model::SchemaTable& schemas, std::string_view text,
                                                    const python::LineIndex& index,
                                                    std::vector<engine::Diagnostic>& diagnostics) {
  // The declared return is read once per function; every statement is compared against the same
  // value.
  const auto declared = declared_return_frame(params, schemas);
  std::optional<model::FrameShape> first_return;
  engine::Findings findings{text, index, diagnostics};
  // first_return is shared by every statement's check so only the first frame-valued return fills
  // it.
  for (const python::Stmt* stmt : def.body) engine::check_stmt(*stmt, declared, context, findings, first_return);
  // Ranges are converted in one batch after every statement has added its findings.
  findings.convert_ranges();
  return first_return;
}

void walk_typed_functions(std::span<const python::Stmt* const> functions, const model::SchemaTable& schemas,
                          const model::ModuleSymbols& symbols, std::string_view text, const python::LineIndex& index,
                          std::vector<engine::Diagnostic>* diagnostics, WalkLogs* logs) {
  // Each function is walked on its own, so a large file's functions are walked side by side.
  std::vector<std::vector<engine::Diagnostic>> found(diagnostics ? functions.size() : 0);
  std::vector<WalkLogs> walked(logs ? functions.size() : 0);
  os::for_each_parallel(functions.size(), PARALLEL_WALK_MIN_FUNCTIONS, [&](size_t i) {
    const auto* def = functions[i]->as<python::FunctionDef>();
    if (!def) return;
    const auto params = model::frame_param_annotations(*def);
    // Functions with no frame parameter leave their slots empty, which join_in_order and
    // join_walk_logs pass through harmlessly.
    if (params.empty()) return;
    // When no diagnostics are wanted, the findings go into a throwaway list; the walk still runs
    // so its logs can be kept.
    std::vector<engine::Diagnostic> dropped;
    std::vector<engine::Diagnostic>& findings = diagnostics ? found[i] : dropped;
    if (diagnostics) {
      check_signature_annotations(params, function_type_param_names(*def), schemas, text, index, findings);
    }
    auto walk = walk_typed_body(*def, params, schemas, symbols, text, index, findings,
                                logs ? NavigationLogs::Kept : NavigationLogs::Dropped);
    if (logs) append_walk_logs(walked[i], std::move(walk));
  });
  // Joining by slot index gives the same order a walk in turn would.
  if (diagnostics) join_in_order(*diagnostics, found);
  if (logs) join_walk_logs(*logs, walked);
}

void join_walk_logs(WalkLogs& logs, std::vector<WalkLogs>& parts) {
  for (auto& part : parts) {
    append(logs.column_references, std::move(part.column_references));
    append(logs.binding_sites, std::move(part.binding_sites));
    append(logs.expression_frames, std::move(part.expression_frames));
    // Resets each part so it is left empty after its lists are moved.
    part = {};
  }
}

void append_walk_logs(WalkLogs& logs, engine::AnalysisContext&& walked) {
  append(logs.column_references, std::move(walked.column_references));
  append(logs.binding_sites, std::move(walked.binding_sites));
  append(logs.expression_frames, std::move(walked.expression_frames));
}

std::vector<engine::Diagnostic> check_project_file(const ParsedProject& project, size_t file,
                                                  const python::LineIndex& index,
                                                  std::span<const std::optional<ModuleIndex>> module_index,
                                                  std::span<const model::SchemaTable> tables, FileWalks* walks) {
  std::vector<engine::Diagnostic> diagnostics;
  const std::string_view text = project.files[file].text;
  // A file that does not parse gets one D0001 and returns early: no context is built and `walks`
  // is left untouched.
  if (const auto* error = std::get_if<python::SyntaxError>(&project.modules[file])) {
    diagnostics.push_back(engine::make_default_diagnostic(model::D0001, error->message, error->range.start,
                                                          error->range.end, text, index));
    return diagnostics;
  }
  check_parsed_file(project, file, index, module_index, tables, diagnostics, walks);
  return diagnostics;
}

std::vector<FileReportEntry> analyze_project(std::span<const ProjectFile> files) {
  const ParsedProject project = parse_project_files(files);
  // The symbol index and schema tables are built once and shared by every file's check.
  const auto module_index = build_symbol_index(project.modules);
  const auto tables = build_schema_tables(project, module_index);
  std::vector<FileReportEntry> entries;
  entries.reserve(files.size());
  std::vector<std::vector<DeclaredSchema>> declared(files.size());
  std::vector<size_t> all;
  for (size_t file = 0; file < files.size(); ++file) {
    entries.push_back({files[file].path, {}});
    // The line index is stored in the entry before the check, because the check's ranges are
    // converted through it and the duplicate pass below reuses it.
    entries.back().report.lines = python::build_line_index(files[file].text);
    entries.back().report.diagnostics = check_project_file(project, file, entries.back().report.lines, module_index, tables);
    // A file without a module index declares nothing and keeps an empty list here.
    if (module_index[file]) declared[file] = declared_schemas(*module_index[file]);
    all.push_back(file);
  }
  // Duplicates are appended after all per-file findings, into the entry of the file each one
  // names.
  for (const auto& duplicate : find_duplicate_schemas(files, declared, all)) {
    auto& report = entries[duplicate.file].report;
    report.diagnostics.push_back(duplicate_schema_diagnostic(duplicate, files, report.lines));
  }
  return entries;
}

void apply_mode_filter(std::vector<FileReportEntry>& entries, model::TypeCheckingMode mode) {
  for (auto& entry : entries) {
    auto& diagnostics = entry.report.diagnostics;
    // Off empties the findings but keeps every entry.
    if (mode == model::TypeCheckingMode::Off) {
      diagnostics.clear();
      continue;
    }
    // Relies on the modes being ordered, so a finding stays only when its min_mode is at or below
    // the mode.
    std::erase_if(diagnostics, [&](const engine::Diagnostic& diagnostic) { return diagnostic.min_mode > mode; });
    if (mode != model::TypeCheckingMode::Strict) continue;
    for (auto& diagnostic : diagnostics) {
      // A code that rule_of_code does not know keeps its severity.
      if (const auto* rule = model::rule_of_code(diagnostic.code)) diagnostic.severity = rule->strict_severity;
    }
  }
}

model::TypeCheckingMode checking_mode(const analyser::CheckConfig& config) {
  // The configuration file's setting takes precedence over the editor's mode.
  if (config.file.type_checking_mode) return model::parse_type_checking_mode(*config.file.type_checking_mode);
  return config.editor_mode;
}

void finish_reports(std::vector<FileReportEntry>& entries, const analyser::CheckConfig& config) {
  apply_mode_filter(entries, checking_mode(config));
  for (auto& entry : entries) {
    auto& diagnostics = entry.report.diagnostics;
    // The mode filter has already run, so an excluded path ends with an empty list but keeps its
    // entry.
    if (is_path_excluded(config.file, entry.path)) {
      diagnostics.clear();
      continue;
    }
    apply_rule_config(config.file, diagnostics);
  }
}

}  // namespace marvolt::project
