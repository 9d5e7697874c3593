/*
 * Implements the analyser's entry points by handing each one to the project, incremental or
 * navigation layer. Each cursor feature has two forms. One works over an explicit file list: it
 * builds a view of the cursor's file and answers with no kept facts, passing nullptr. The other
 * works over a ProjectInput: on Current texts it reads facts kept in the caller's CheckCache, and
 * on Superseded texts it rebuilds the list or reads the open text for that one answer only. The
 * cache's two memories are allocated on first use, and check_open_documents fills the facts memory
 * that later Current cursor calls read.
 */
#include "analyser/analyser.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "analyser/engine/diagnostics.h"
#include "analyser/incremental/focused_check.h"
#include "analyser/incremental/kept_facts.h"
#include "analyser/incremental/project_memory.h"
#include "analyser/navigation/completion.h"
#include "analyser/navigation/definition.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/hover.h"
#include "analyser/navigation/occurrences.h"
#include "analyser/navigation/outline.h"
#include "analyser/navigation/schema_language.h"
#include "analyser/navigation/view.h"
#include "analyser/project/check.h"
#include "analyser/project/import_lines.h"
#include "analyser/project/imports.h"
#include "analyser/project/parse.h"
#include "analyser/project/project_root.h"
#include "analyser/project/schema_tables.h"

namespace marvolt::analyser {

// Defaulted here, where the included memory types are complete, so the cache's unique_ptr members
// can be built, moved and destroyed.
CheckCache::CheckCache() = default;
CheckCache::CheckCache(CheckCache&&) noexcept = default;
CheckCache& CheckCache::operator=(CheckCache&&) noexcept = default;
CheckCache::~CheckCache() = default;

TypeCheckingMode checking_mode(const CheckConfig& config) { return project::checking_mode(config); }

namespace {

// Creates the project memory on first use and returns the same object afterwards, so a
// default-constructed cache is valid and costs nothing until a call needs it.
incremental::ProjectMemory& project_memory(CheckCache& cache) {
  if (!cache.project) cache.project = std::make_unique<incremental::ProjectMemory>();
  return *cache.project;
}

incremental::FactsMemory& facts_memory(CheckCache& cache) {
  if (!cache.facts) cache.facts = std::make_unique<incremental::FactsMemory>();
  return *cache.facts;
}

// Facts for the cursor's document that include a file view; a result without a view is turned into
// nullptr, so callers test a single condition.
std::shared_ptr<const incremental::CursorFacts> cursor_facts(const ProjectInput& input, const Cursor& cursor,
                                                             CheckCache& cache, const TextReader& read) {
  auto facts = incremental::cursor_facts(project_memory(cache), facts_memory(cache), input, cursor.path, read);
  if (!facts || !facts->view) return nullptr;
  return facts;
}

// The facts references and rename read: the document's text alone.
std::shared_ptr<const incremental::CursorFacts> text_alone_facts(const ProjectInput& input, const Cursor& cursor,
                                                                 CheckCache& cache, const TextReader& read) {
  auto facts = incremental::text_alone_facts(project_memory(cache), facts_memory(cache), input, cursor.path, read);
  if (!facts || !facts->view) return nullptr;
  return facts;
}

// The text of the open document `path` (compared byte for byte) in `input`; none when none is
// open there.
std::optional<std::string_view> open_input_text(const ProjectInput& input, std::string_view path) {
  for (const auto& open : input.open) {
    if (open.path == path) return open.text;
  }
  return std::nullopt;
}

// definition_at on the list a request on superseded texts reads, with the target's text held for
// its line index.
std::optional<FoundDefinition> superseded_definition(const ProjectInput& input, const Cursor& cursor,
                                                     const TextReader& read) {
  // The list is local to this call, so the target's text must be copied before the list is
  // destroyed.
  const auto files = navigation::input_cursor_files(input, cursor.path, read);
  auto location = definition_at(files, cursor);
  if (!location) return std::nullopt;
  // The first file of the list whose path equals the found location's path is taken as the target.
  const auto target = std::find_if(files.begin(), files.end(),
                                   [&](const ProjectFile& file) { return file.path == location->path; });
  if (target == files.end()) return std::nullopt;
  // The line index views the string it is built over, so the copy is shared and travels in the
  // result; without it the index would point into the destroyed list.
  auto held = std::make_shared<const std::string>(target->text);
  auto lines = python::build_line_index(*held);
  return FoundDefinition{std::move(*location), std::move(lines), std::move(held)};
}

}  // namespace

std::vector<FileReportEntry> check_project(const std::vector<ProjectFile>& files, const CheckConfig& config) {
  // The project is analysed first, then finish_reports applies the checking mode and the
  // configuration file to every entry.
  auto entries = project::analyze_project(files);
  project::finish_reports(entries, config);
  return entries;
}

std::vector<FileReportEntry> check_open_documents(const ProjectInput& input, const CheckConfig& config,
                                                  CheckCache& cache, const TextReader& read) {
  // The check runs against the project memory, which decides which documents need checking again;
  // checks.fresh holds only those that were checked this time.
  auto checks = incremental::check_open_documents(project_memory(cache), input, config,
                                                  incremental::KEPT_FACTS_DOCUMENTS, read);
  // Runs after the check, so it reads the project memory as the check just left it, and before the
  // new facts are stored.
  incremental::drop_closed_facts(facts_memory(cache), project_memory(cache));
  // Each freshly checked document's facts are moved into the facts memory, where later Current
  // cursor calls find them without analysing again.
  for (auto& checked : checks.fresh) incremental::keep_checked_facts(facts_memory(cache), std::move(checked));
  return std::move(checks.entries);
}

FileReport check_one_document(const ProjectInput& input, std::string_view path, const CheckConfig& config,
                              const TextReader& read) {
  const auto files = navigation::input_cursor_files(input, path, read);
  // The first list entry with the document's path; when none exists, an empty report is returned.
  const auto listed = std::find_if(files.begin(), files.end(), [&](const ProjectFile& file) { return file.path == path; });
  if (listed == files.end()) return {};
  // The document's position in the list, used as its index into the parsed project passed to
  // check_project_file.
  const auto file = static_cast<size_t>(listed - files.begin());
  // The whole list is parsed and indexed so the document's imports resolve, but only the one file
  // is checked.
  const auto project = project::parse_project_files(files);
  const auto module_index = project::build_symbol_index(project.modules);
  const auto tables = project::build_schema_tables(project, module_index);
  // A one-entry list, because finish_reports takes a list of entries.
  std::vector<FileReportEntry> entries(1);
  entries.front().path = listed->path;
  auto& report = entries.front().report;
  report.lines = python::build_line_index(listed->text);
  report.diagnostics = project::check_project_file(project, file, report.lines, module_index, tables);
  project::finish_reports(entries, config);
  // The index was built over the copy above; the document's text in the input has the same line
  // starts.
  report.lines.text = open_input_text(input, path).value_or(std::string_view());
  return std::move(report);
}

FileReport check_file(std::string_view path, std::string_view text, TypeCheckingMode mode) {
  // A one-file list; analyze_project gives one entry per file, so entries.front() exists.
  const std::vector<ProjectFile> files = {ProjectFile{std::string(path), std::string(text)}};
  auto entries = project::analyze_project(files);
  // Only the mode filter applies here; no configuration file is read.
  project::apply_mode_filter(entries, mode);
  FileReport report = std::move(entries.front().report);
  // The index was built over the copy above; the caller's text has the same line starts.
  report.lines.text = text;
  return report;
}

std::vector<ProjectFile> cursor_project_files(const std::vector<ProjectSource>& files, std::string_view path,
                                              const TextReader& read) {
  return navigation::cursor_project_files(files, path, read);
}

std::vector<CompletionEntry> completions_at(const std::vector<ProjectFile>& files, const Cursor& cursor) {
  // The list forms pass nullptr for facts, so the navigation layer works from the view alone.
  const auto view = navigation::cursor_file_view(files, cursor.path);
  if (!view) return {};
  return navigation::build_completion_items(*view, nullptr, cursor.line, cursor.character);
}

std::optional<std::string> hover_at(const std::vector<ProjectFile>& files, const Cursor& cursor, HoverFormat format) {
  const auto view = navigation::cursor_file_view(files, cursor.path);
  if (!view) return std::nullopt;
  return navigation::hover_text(*view, nullptr, cursor.line, cursor.character, format);
}

std::optional<DefinitionLocation> definition_at(const std::vector<ProjectFile>& files, const Cursor& cursor) {
  const auto view = navigation::cursor_file_view(files, cursor.path);
  if (!view) return std::nullopt;
  const auto target = navigation::definition_target_at(*view, nullptr, cursor.line, cursor.character,
                                                       navigation::import_links(*view));
  if (!target) return std::nullopt;
  // A text alone has file index 0 for every schema: the answer lies in the same text.
  const ProjectFile& file = files.size() == 1 ? files.front() : files[target->file_index];
  // The index is built over the chosen file's text, so the range converts to lines and code-point
  // columns in that file.
  const auto index = python::build_line_index(file.text);
  return DefinitionLocation{file.path, engine::to_source_range(file.text, index, target->range)};
}

std::vector<SourceRange> column_reference_ranges(const std::vector<ProjectFile>& files, const Cursor& cursor,
                                                 Declarations declarations) {
  // The list forms of references and rename read only the cursor file's text, not the rest of the
  // list.
  const auto text = navigation::cursor_file_text(files, cursor.path);
  if (!text) return {};
  return navigation::column_reference_ranges(*text, cursor.line, cursor.character, declarations);
}

std::vector<SourceRange> symbol_occurrence_ranges(const std::vector<ProjectFile>& files, const Cursor& cursor) {
  const auto text = navigation::cursor_file_text(files, cursor.path);
  if (!text) return {};
  return navigation::symbol_occurrence_ranges(*text, cursor.line, cursor.character);
}

std::optional<SourceRange> symbol_range_at(const std::vector<ProjectFile>& files, const Cursor& cursor) {
  const auto text = navigation::cursor_file_text(files, cursor.path);
  if (!text) return std::nullopt;
  return navigation::symbol_range_at(*text, cursor.line, cursor.character);
}

std::vector<CompletionEntry> completions_at(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                            const TextReader& read, OpenTexts texts) {
  // Superseded texts rebuild the cursor's file list from the input and answer through the list
  // form; the cache is not touched.
  if (texts == OpenTexts::Superseded) return completions_at(navigation::input_cursor_files(input, cursor.path, read), cursor);
  // Current texts read the facts kept for the document's text, analysing it once when none are
  // kept.
  const auto facts = cursor_facts(input, cursor, cache, read);
  if (!facts) return {};
  return navigation::build_completion_items(*facts->view, facts->facts, cursor.line, cursor.character);
}

std::optional<std::string> hover_at(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                    const TextReader& read, HoverFormat format, OpenTexts texts) {
  if (texts == OpenTexts::Superseded) {
    return hover_at(navigation::input_cursor_files(input, cursor.path, read), cursor, format);
  }
  const auto facts = cursor_facts(input, cursor, cache, read);
  if (!facts) return std::nullopt;
  return navigation::hover_text(*facts->view, facts->facts, cursor.line, cursor.character, format);
}

std::optional<FoundDefinition> definition_at(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                             const TextReader& read, OpenTexts texts) {
  // On the superseded path the result carries its own copy of the target text; this path leaves
  // that member null.
  if (texts == OpenTexts::Superseded) return superseded_definition(input, cursor, read);
  const auto facts = cursor_facts(input, cursor, cache, read);
  if (!facts) return std::nullopt;
  const navigation::FileView& view = *facts->view;
  const auto target = navigation::definition_target_at(view, facts->facts, cursor.line, cursor.character,
                                                       navigation::import_links(view));
  if (!target) return std::nullopt;
  // A text alone holds every schema it sees: the answer lies in the same text.
  const project::ParsedProject* project = facts->alone ? nullptr : navigation::view_project(view);
  // With a project, the target's file_index picks the file in the parsed project; alone, the
  // answer is in the document itself, under the facts' path.
  const std::string_view path = project ? std::string_view(project->files[target->file_index].path) : facts->path;
  const std::string_view text = project ? std::string_view(project->files[target->file_index].text) : view.text;
  // The index is built over the target's text so the engine range becomes lines and code-point
  // columns in that file.
  auto lines = python::build_line_index(text);
  auto range = engine::to_source_range(text, lines, target->range);
  return FoundDefinition{DefinitionLocation{std::string(path), range}, std::move(lines), nullptr};
}

std::vector<SourceRange> schema_language_ranges(const ProjectInput& input, std::string_view path, CheckCache& cache,
                                                const TextReader& read) {
  const auto facts = cursor_facts(input, Cursor{path, 0, 0}, cache, read);
  if (!facts) return {};
  const navigation::FileView& view = *facts->view;
  // Ranges are converted with the view's own text and line index.
  return engine::to_source_ranges(view.text, view.line_index, navigation::schema_language_ranges(view));
}

std::vector<SourceRange> column_reference_ranges(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                                 const TextReader& read, Declarations declarations, OpenTexts texts) {
  // Superseded texts read the open document's text directly, because references and rename need no
  // analysis of other files.
  if (texts == OpenTexts::Superseded) {
    const auto text = open_input_text(input, cursor.path);
    if (!text) return {};
    return navigation::column_reference_ranges(*text, cursor.line, cursor.character, declarations);
  }
  // Current texts use the facts kept for the document read alone, which the other features share
  // when the document has no project.
  const auto facts = text_alone_facts(input, cursor, cache, read);
  if (!facts) return {};
  return navigation::column_reference_ranges(*facts->view, *facts->facts, cursor.line, cursor.character,
                                             declarations);
}

std::vector<SourceRange> symbol_occurrence_ranges(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                                  const TextReader& read, OpenTexts texts) {
  if (texts == OpenTexts::Superseded) {
    const auto text = open_input_text(input, cursor.path);
    if (!text) return {};
    return navigation::symbol_occurrence_ranges(*text, cursor.line, cursor.character);
  }
  const auto facts = text_alone_facts(input, cursor, cache, read);
  if (!facts) return {};
  return navigation::symbol_occurrence_ranges(*facts->view, *facts->facts, cursor.line, cursor.character);
}

std::optional<SourceRange> symbol_range_at(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                           const TextReader& read, OpenTexts texts) {
  if (texts == OpenTexts::Superseded) {
    const auto text = open_input_text(input, cursor.path);
    if (!text) return std::nullopt;
    return navigation::symbol_range_at(*text, cursor.line, cursor.character);
  }
  const auto facts = text_alone_facts(input, cursor, cache, read);
  if (!facts) return std::nullopt;
  return navigation::symbol_range_at(*facts->view, *facts->facts, cursor.line, cursor.character);
}

std::vector<OutlineNode> document_symbols(std::string_view text) { return navigation::outline(text); }

bool line_imports_project_file(const ProjectInput& input, std::string_view path, std::string_view line) {
  // Builds a fresh span function for each call and tests one line, so no index is kept between
  // calls.
  return !project_import_spans(input)(path, line).empty();
}

ProjectImportSpans project_import_spans(const ProjectInput& input) {
  // With no file list, or with an empty list and no open documents, every line yields no spans.
  if (!input.files || (input.files->empty() && input.open.empty())) {
    return [](std::string_view, std::string_view) { return std::vector<text::ByteRange>{}; };
  }
  // The paths are copied now, for the input's views may not outlive the test; the index over them
  // is built on the first import line.
  struct Index {
    std::vector<ProjectFile> paths;
    std::optional<project::ParsedProject> project;
    project::PackageDirectories packages;
  };
  auto index = std::make_shared<Index>();
  // Only paths are kept, with empty texts; the project index is built from the paths alone.
  index->paths.reserve(input.files->size() + input.open.size());
  for (const auto& file : *input.files) index->paths.push_back({file.path, {}});
  // An open document not yet saved is a file of the project all the same.
  for (const auto& open : input.open) index->paths.push_back({std::string(open.path), {}});
  return [index](std::string_view path, std::string_view line) {
    // A line with no import items returns at once without building the index; for example, `x = 1`
    // costs no parse.
    const auto items = project::read_import_line(line);
    if (items.empty()) return std::vector<text::ByteRange>{};
    // The first line that holds import items builds the project index and its package directories;
    // later lines reuse both.
    if (!index->project) {
      index->project = project::index_project_files(index->paths);
      index->packages = project::package_directories(*index->project);
    }
    // Resolves the line's items against the index, relative to the file `path`.
    return project::project_module_ranges(items, path, *index->project, index->packages);
  };
}

std::optional<std::string> discover_project_root(std::string_view path) {
  return project::discover_project_root(path);
}

}  // namespace marvolt::analyser
