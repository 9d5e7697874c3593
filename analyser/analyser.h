// The analyser's outward face: every entry point the language server calls, with the value
// types they take and return. The analyser keeps no state between calls; each call receives the
// texts it needs, parses them again and returns plain values. Positions going in are 1-based
// cursors whose character counts bytes from the line start; ranges coming out are SourceRange
// values (1-based lines, columns in code points).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/ranges.h"

namespace marvolt::analyser {

// One file of a project as the analyser receives it: its path text (valid Unicode) and its
// current text. The order of a list of them is the order of every per-file result.
struct ProjectFile {
  std::string path;
  std::string text;
  bool operator==(const ProjectFile&) const = default;
};

// The diagnostics of one file, in reporting order.
struct FileReport {
  std::vector<engine::Diagnostic> diagnostics;
  bool operator==(const FileReport&) const = default;
};

// One element of a project result: a copy of the file's path text with its report.
struct FileReportEntry {
  std::string path;
  FileReport report;
  bool operator==(const FileReportEntry&) const = default;
};

enum class CompletionKind : uint8_t {
  SchemaCompletion,  // a schema name
  FieldCompletion,   // a column name or a column type keyword
};

struct CompletionEntry {
  std::string label;                  // the name offered and inserted
  std::optional<std::string> detail;  // a short description shown beside the label
  CompletionKind kind = CompletionKind::FieldCompletion;
  bool operator==(const CompletionEntry&) const = default;
};

enum class OutlineKind : uint8_t {
  ClassOutline,     // a module-level class, schema or not
  ColumnOutline,    // a column of a schema class
  FunctionOutline,  // a module-level function
};

// One node of a document's outline. Only schema classes have children (their columns).
struct OutlineNode {
  std::string name;
  std::vector<OutlineNode> children;
  std::optional<std::string> detail;
  model::SourceRange range;            // the extent of the item
  model::SourceRange selection_range;  // its name
  OutlineKind kind = OutlineKind::ClassOutline;
  bool operator==(const OutlineNode&) const = default;
};

// Where a definition lies: the target file's path text exactly as the caller gave it in the
// file list, and the range in that file's text.
struct DefinitionLocation {
  std::string path;
  model::SourceRange range;
  bool operator==(const DefinitionLocation&) const = default;
};

// ---- Checking ----------------------------------------------------------------------------

// One entry per input file, in input order (equal paths get an entry each), filtered by mode:
// Off empties every list; otherwise a diagnostic stays when its min_mode is not above the mode;
// Strict also raises D0090 and D0091 to errors. An empty list gives an empty result.
std::vector<FileReportEntry> check_project(const std::vector<ProjectFile>& files,
                                           model::TypeCheckingMode mode);

// check_project over the single file (path, text); the report of its only entry.
FileReport check_file(std::string_view path, std::string_view text, model::TypeCheckingMode mode);

// ---- Cursor features ----------------------------------------------------------------------
// `line` and `character` count from 1; the character counts bytes from the start of the line.
// Line 0, character 0, or a line beyond the line after the last gives the empty answer; the
// line after the last means the end of the text. A text that does not parse, or a path that is
// not one of the files (compared byte for byte), gives the empty answer as well.

// Completion items at the cursor, in the order offered; empty when nothing applies.
std::vector<CompletionEntry> completions_at(std::string_view text, uint32_t line, uint32_t character);
std::vector<CompletionEntry> completions_in_project(const std::vector<ProjectFile>& files,
                                                    std::string_view path, uint32_t line,
                                                    uint32_t character);

// Markdown text about what lies under the cursor; empty optional when nothing applies.
std::optional<std::string> hover_at(std::string_view text, uint32_t line, uint32_t character);
std::optional<std::string> hover_in_project(const std::vector<ProjectFile>& files, std::string_view path,
                                            uint32_t line, uint32_t character);

// Where the thing under the cursor is declared: in the same text for a single text; anywhere
// in the project (path and range) with a file list. Empty optional when nothing is found.
std::optional<model::SourceRange> definition_at(std::string_view text, uint32_t line, uint32_t character);
std::optional<DefinitionLocation> definition_in_project(const std::vector<ProjectFile>& files,
                                                        std::string_view path, uint32_t line,
                                                        uint32_t character);

// The column name under the cursor and its occurrences in this one text, sorted by position
// and without duplicates: for references the whole ranges (quotes of a string included) ...
std::vector<model::SourceRange> column_reference_ranges(std::string_view text, uint32_t line,
                                                        uint32_t character);
// ... for rename the ranges narrowed to the text between the quotes. Empty when there is no name.
std::vector<model::SourceRange> symbol_occurrence_ranges(std::string_view text, uint32_t line,
                                                         uint32_t character);
// The rename occurrence that holds the cursor; empty optional when none does.
std::optional<model::SourceRange> symbol_range_at(std::string_view text, uint32_t line, uint32_t character);

// The outline of one text: its module-level classes (schema classes with their columns as
// children), then its module-level functions. Empty when the text does not parse.
std::vector<OutlineNode> document_symbols(std::string_view text);

// ---- Project layout -----------------------------------------------------------------------

// The nearest directory, from `path` itself when it is a directory, else from its parent,
// upwards, that holds an entry named "pyproject.toml" (of any kind; its content is never
// read). Empty optional when no directory up to the root holds one, or when the path has no
// parent. Reads file metadata and nothing else.
std::optional<std::string> discover_project_root(std::string_view path);

}  // namespace marvolt::analyser
