// The analyser's outward face: every entry point the language server calls, all defined in
// analyser.cpp; a few serve only the tests and benchmarks, as marked. The analyser keeps no state
// of its own between calls: each call receives the texts it needs and returns plain values
// (analyser/values.h). What a later call may reuse (parsed files, the last checks, cursor facts)
// the caller holds in a CheckCache, which the entries that take one read and update. Positions
// going in are 1-based cursors whose character counts bytes from the line start; ranges coming
// out are SourceRange values (1-based lines, columns in code points).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/values.h"

namespace marvolt::analyser {

// ---- Checking ----------------------------------------------------------------------------

// The mode a project check runs in: the configuration file's "typeCheckingMode" when present
// (exactly "off", "basic" or "strict", any other text standard), else the editor's mode.
// Tests only: the server reads the mode through check_open_documents.
TypeCheckingMode checking_mode(const CheckConfig& config);

// One entry per input file, in input order (equal paths get an entry each), finished for
// publishing. Filtered by checking_mode(config): Off empties every list; otherwise a diagnostic
// stays when its min_mode is not above the mode; Strict also raises D0090 and D0091 to errors.
// Then the configuration file applies: an excluded path gets an empty list, and the other lists
// keep the findings whose rule is not off, with the configured severities. An empty list gives
// an empty result.
// Tests and benchmarks only: the server checks its open documents (check_open_documents), whose
// entries this one defines.
std::vector<FileReportEntry> check_project(const std::vector<ProjectFile>& files, const CheckConfig& config);

// The entries of check_project for the open documents of `input`, one per open document in
// input order and equal to check_project's entry for it over the input's union (without a
// project, each document checked alone: check_file's list under `config`'s editor mode), for an
// editor that shows the diagnostics of its open documents only. The line indexes view the input's
// texts. `cache` is the caller's, carried from one call to the next for the same project: a
// document is checked again only when its text, the import root or a file its imports name
// changed since; a listed file is read and parsed only when the listing changed it; an entry
// equal to the previous call's for the same text is marked unchanged. A fresh cache is always
// correct.
std::vector<FileReportEntry> check_open_documents(const ProjectInput& input, const CheckConfig& config,
                                                  CheckCache& cache, const TextReader& read);

// The findings of the open document `path` of `input` (compared byte for byte) as a check of the
// input's union reports them, finished under `config`, but without those that compare it with
// every other file (duplicate schema names): what a check of the document and the files its
// imports name (an open one with the input's text, any other held or read through `read`) says
// of it. Without a project, the document checked alone. For a caller that needs one document's
// findings for a text it does not publish: made for the one call, nothing read from or kept for
// later calls. Empty when no open document has that path; the line index views the document's
// text in `input`.
FileReport check_one_document(const ProjectInput& input, std::string_view path, const CheckConfig& config,
                              const TextReader& read);

// The single file (path, text) checked alone in `mode`, without a configuration file; its line
// index views `text`. Tests and benchmarks only.
FileReport check_file(std::string_view path, std::string_view text, TypeCheckingMode mode);

// ---- Cursor features ----------------------------------------------------------------------
// Every feature reads the cursor's file from the list and the rest of the project from the other
// files; a single text is the one-file list. Line 0, character 0, or a line beyond the line after
// the last gives the empty answer; the line after the last means the end of the text. A text that
// does not parse, or a path that is not one of the files (compared byte for byte), gives the
// empty answer as well.

// The list the features below read for a cursor in the file `path` of a project, built from the
// project's sources without reading or copying the files the cursor's file does not import: every
// file in order, with the texts of the cursor's file and of the files its imports name (held, or
// read through `read`; an imported file that cannot be read is left out), the others empty. The
// features answer on it as on the list of every file with its text.
std::vector<ProjectFile> cursor_project_files(const std::vector<ProjectSource>& files, std::string_view path,
                                              const TextReader& read);

// Completion items at the cursor, in the order offered; empty when nothing applies.
std::vector<CompletionEntry> completions_at(const std::vector<ProjectFile>& files, const Cursor& cursor);

// A text about what lies under the cursor, in Markdown or plain text; empty optional when
// nothing applies.
std::optional<std::string> hover_at(const std::vector<ProjectFile>& files, const Cursor& cursor,
                                    HoverFormat format = HoverFormat::Markdown);

// Where the thing under the cursor is declared: a path of the list and a range in that file's
// text. Empty optional when nothing is found.
std::optional<DefinitionLocation> definition_at(const std::vector<ProjectFile>& files, const Cursor& cursor);

// The column name under the cursor and its occurrences in the cursor's file, sorted by position
// and without duplicates: for references the whole ranges (quotes of a string included), the
// columns' declarations in schema classes left out when `declarations` says so ...
std::vector<SourceRange> column_reference_ranges(const std::vector<ProjectFile>& files, const Cursor& cursor,
                                                 Declarations declarations = Declarations::Included);
// ... for rename the ranges narrowed to the text between the quotes. Empty when there is no name.
std::vector<SourceRange> symbol_occurrence_ranges(const std::vector<ProjectFile>& files, const Cursor& cursor);
// The rename occurrence that holds the cursor; empty optional when none does.
std::optional<SourceRange> symbol_range_at(const std::vector<ProjectFile>& files, const Cursor& cursor);

// The features above for a cursor in an open document of `input` (cursor.path names it byte for
// byte), answering as on the list of the input's union with its texts (without a project, on
// the document alone). On Current texts they read the facts of the last analysis of the
// document's exact text through `cache` when its imports are unchanged since (the last check for
// the diagnostics leaves them), else analyse it once and keep them; on Superseded texts they
// analyse the document and what its imports name for the one answer, and `cache` is neither read
// nor written. A document that is not open gives the empty answer.
std::vector<CompletionEntry> completions_at(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                            const TextReader& read, OpenTexts texts = OpenTexts::Current);
std::optional<std::string> hover_at(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                    const TextReader& read, HoverFormat format = HoverFormat::Markdown,
                                    OpenTexts texts = OpenTexts::Current);
// The target's path is as the input spells it (the document's URI-like path without a project).
std::optional<FoundDefinition> definition_at(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                             const TextReader& read, OpenTexts texts = OpenTexts::Current);
// References and rename of a cursor in an open document of `input`, which read the document by
// itself: they answer as the list entries above on the document's text alone. On Current texts
// they read the facts of that text kept through `cache` (the same ones the features above read
// when the document reads alone), else walk it once and keep them; on Superseded texts they walk
// it for the one answer, and `cache` is neither read nor written. A document that is not open
// gives the empty answer.
std::vector<SourceRange> column_reference_ranges(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                                 const TextReader& read,
                                                 Declarations declarations = Declarations::Included,
                                                 OpenTexts texts = OpenTexts::Current);
std::vector<SourceRange> symbol_occurrence_ranges(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                                  const TextReader& read, OpenTexts texts = OpenTexts::Current);
std::optional<SourceRange> symbol_range_at(const ProjectInput& input, const Cursor& cursor, CheckCache& cache,
                                           const TextReader& read, OpenTexts texts = OpenTexts::Current);

// The stretches of the open document `path` of `input` written in the schema language, which the
// check answers for and Python tools misread: the annotation of each column that the document's
// own schema classes declare (a class extending an imported schema included), and the schema
// between the brackets of each frame annotation (SparkFrame[...], PandasFrame[...] or
// DataFrame[...], inside Optional[...] too) of a parameter, a return or an annotated assignment
// anywhere in the document. Sorted by start. The document is read as the cursor features read it
// (through `cache`, usually the facts its last analysis left). Empty when no open document has
// that path or its text does not parse.
std::vector<SourceRange> schema_language_ranges(const ProjectInput& input, std::string_view path, CheckCache& cache,
                                                const TextReader& read);

// The outline of one text: its module-level classes (schema classes with their columns as
// children), then its module-level functions. Empty when the text does not parse.
std::vector<OutlineNode> document_symbols(std::string_view text);

// ---- Imports ------------------------------------------------------------------------------

// The stretches of `line`, one line (without its line end) of the file `path`, that name a module
// of the project `input` (its files on disk and its open documents), resolved as the check
// resolves imports (leading dots from the file's directory, else from the root the check finds for
// those files): the dotted module of each `import a.b` that is a project file or a package of the
// project (a directory below the root that holds one); each name `x` of a from-import that is such
// a module inside the from-import's module (`from . import x` with `x.mrv` or the package `x`
// beside the file); and the whole statement, as far as the line holds it, of a from-import whose
// module is a project file. Byte offsets into the line, sorted, overlapping or touching stretches
// joined. Only the line is read, so the answer holds while the file does not parse. None without
// a project.
using ProjectImportSpans = std::function<std::vector<text::ByteRange>(std::string_view path, std::string_view line)>;
ProjectImportSpans project_import_spans(const ProjectInput& input);

// Whether project_import_spans finds any such stretch on the line. Tests only.
bool line_imports_project_file(const ProjectInput& input, std::string_view path, std::string_view line);

// ---- Project layout -----------------------------------------------------------------------

// The nearest directory, from `path` itself when it is a directory, else from its parent,
// upwards, that holds an entry named "pyproject.toml" (of any kind; its content is never
// read). Empty optional when no directory up to the root holds one, or when the path has no
// parent. Reads file metadata and nothing else.
std::optional<std::string> discover_project_root(std::string_view path);

}  // namespace marvolt::analyser
