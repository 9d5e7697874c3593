// The project check: every file of a project parsed, given its import context, its schema
// declarations and typed signatures checked, the body of every typed top-level function walked by
// the engine, and schema names declared in several files reported; then the findings that the
// type-checking mode does not report are removed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "analyser/project/imports.h"
#include "analyser/project/parse.h"
#include "analyser/values.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::project {

using analyser::FileReport;
using analyser::FileReportEntry;
using analyser::ProjectFile;

// One entry per file in input order, unfiltered, each with the line index of its file's text. In
// each list: import findings (D0070, D0071) in import order; the column findings of the file's
// own schemas (D0010, D0011); for each typed top-level function in source order, its signature
// findings and then those of its body; last, D0072 per duplicated schema name in byte order of
// the names. A file that does not parse has exactly one D0001 and takes no further part. Never
// fails; no input gives no entries.
std::vector<FileReportEntry> analyze_project(std::span<const ProjectFile> files);

// What the engine recorded while it walked the typed functions of one file, for the cursor
// features: each list holds the records of the first walked function first and, within a
// function, the records in the order the engine made them.
struct WalkLogs {
  std::vector<engine::ColumnReference> column_references;
  std::vector<engine::BindingSite> binding_sites;
  std::vector<engine::ExpressionFrame> expression_frames;
};

// Appends the navigation logs of one walk to `logs`.
void append_walk_logs(WalkLogs& logs, engine::AnalysisContext&& walked);

// Appends the logs of the parts to `logs` in the parts' order, each part left empty: the walks
// of a file's functions made side by side, joined as if made in turn.
void join_walk_logs(WalkLogs& logs, std::vector<WalkLogs>& parts);

// Below this many functions in a file, starting threads costs more than walking them in turn.
inline constexpr size_t PARALLEL_WALK_MIN_FUNCTIONS = 64;

// Walks the typed ones among `functions` (module_functions of a file; a function without a frame
// parameter is passed over) side by side, each as walk_typed_body walks it, and joins what the
// caller asks for in the functions' order, as if they were walked in turn. With `diagnostics`,
// each function's signature findings (check_signature_annotations) and then those of its body are
// appended there; without it neither is made. With `logs`, the walks' navigation logs are
// appended there; without it none are kept. `schemas` and `symbols` are the file's context.
// Requires: `index` was built over `text`.
void walk_typed_functions(std::span<const python::Stmt* const> functions, const model::SchemaTable& schemas,
                          const model::ModuleSymbols& symbols, std::string_view text, const python::LineIndex& index,
                          std::vector<engine::Diagnostic>* diagnostics, WalkLogs* logs);

// Appends the lists to `first` in their order, each left empty. The longest list, when longer than
// all the others together, is not copied: the others are joined around it.
void join_in_order(std::vector<engine::Diagnostic>& first, std::vector<std::vector<engine::Diagnostic>>& lists);

// What a check of one file leaves besides its findings: the file's import context (none when the
// file does not parse) and the logs of its walks, the very ones a cursor feature reads.
struct FileWalks {
  std::optional<FileContext> context;
  WalkLogs logs;
};

// The list of analyze_project for file `file` before the duplicate-name pass: D0001 for a file
// that does not parse, else its import, schema and function findings. With `walks`, the context
// and the walks' logs are kept there. Requires: `index` was built over the file's text;
// `module_index` is build_symbol_index of the project's modules and `tables` build_schema_tables
// over them, and every module that the file's imports lead to (import_reads) is parsed when the
// file is.
std::vector<engine::Diagnostic> check_project_file(const ParsedProject& project, size_t file,
                                                   const python::LineIndex& index,
                                                   std::span<const std::optional<ModuleIndex>> module_index,
                                                   std::span<const model::SchemaTable> tables,
                                                   FileWalks* walks = nullptr);

// The engine's walk of one typed function's body, the one walk that both the check and the
// cursor features make, so that what navigation shows can never disagree with what the check
// reports: a context made by new_function_context over `params` (frame_param_annotations of
// `def`, not empty), every top-level statement of the body checked in order against the declared
// return (declared_return_frame), findings appended to `diagnostics`. With NavigationLogs::Kept
// the returned context holds the walk's navigation logs in recording order; with Dropped it holds
// none (the check reads none, and they copy a frame per entry). It refers to `schemas` and
// `symbols`, which must outlive it. Requires: `index` was built over `text`.
enum class NavigationLogs : uint8_t { Kept, Dropped };
engine::AnalysisContext walk_typed_body(const python::FunctionDef& def, std::span<const model::AnnotatedParam> params,
                                        const model::SchemaTable& schemas, const model::ModuleSymbols& symbols,
                                        std::string_view text, const python::LineIndex& index,
                                        std::vector<engine::Diagnostic>& diagnostics, NavigationLogs logs);

// The two steps of walk_typed_body, for a caller that looks at the context in between (the
// engine's tests bind names in it). typed_body_context: the context the walk starts in.
// walk_typed_body_in: the walk itself in `context`, which typed_body_context made for the same
// function; returns the frame of the first return statement whose value is a frame (none
// without one).
engine::AnalysisContext typed_body_context(const python::FunctionDef& def,
                                           std::span<const model::AnnotatedParam> params,
                                           const model::SchemaTable& schemas, const model::ModuleSymbols& symbols,
                                           NavigationLogs logs);
std::optional<model::FrameShape> walk_typed_body_in(engine::AnalysisContext& context, const python::FunctionDef& def,
                                                    std::span<const model::AnnotatedParam> params,
                                                    const model::SchemaTable& schemas, std::string_view text,
                                                    const python::LineIndex& index,
                                                    std::vector<engine::Diagnostic>& diagnostics);

// Applies the mode to every list in place: Off empties them (the entries stay); otherwise a
// finding stays when its min_mode is not above the mode, in order; Strict also makes D0090 and
// D0091 errors.
void apply_mode_filter(std::vector<FileReportEntry>& entries, model::TypeCheckingMode mode);

// The mode a project check runs in: the configuration file's "typeCheckingMode" when present
// (exactly "off", "basic" or "strict", any other text standard), else the editor's mode.
model::TypeCheckingMode checking_mode(const analyser::CheckConfig& config);

// Finishes the lists for publishing: apply_mode_filter with checking_mode(config), then an
// excluded path gets an empty list and the other lists keep the findings whose rule is not off,
// with the configured severities.
void finish_reports(std::vector<FileReportEntry>& entries, const analyser::CheckConfig& config);

}  // namespace marvolt::project
