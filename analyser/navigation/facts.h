// The navigation facts of a file: the column lookups, frame bindings and frame-valued calls that
// the engine records while it walks the file's typed functions, gathered by the very walk the
// project check makes (project/check.h walk_typed_body), so that a cursor feature and the
// diagnostics always see the same frames. A walk can take seconds on a large file, so the facts
// of the last analysis of a few open documents are kept, by text and imports, for the requests
// that follow.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "analyser/navigation/view.h"
#include "analyser/project/check.h"
#include "analyser/project/focused_check.h"
#include "analyser/project/project_memory.h"
#include "analyser/values.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::navigation {

// Each list holds the records of the first walked function first and, within a function, the
// records in the order the engine made them; features take the first record that holds a cursor,
// so the order is part of what they answer.
using NavigationFacts = project::WalkLogs;

// Walks every function statement of `functions` that has frame annotations, in order, and keeps
// the logs of each walk; the findings of the walk are dropped. Functions without frame
// annotations, module-level statements, class bodies and methods are not walked. Requires:
// `index` was built over `text`, the text the functions were parsed from.
NavigationFacts collect_navigation_facts(std::span<const python::Stmt* const> functions, std::string_view text,
                                         const python::LineIndex& index, const model::SchemaTable& schemas,
                                         const model::ModuleSymbols& symbols);

// The column references of collect_navigation_facts with the same arguments.
std::vector<engine::ColumnReference> collect_column_references(std::span<const python::Stmt* const> functions,
                                                               std::string_view text, const python::LineIndex& index,
                                                               const model::SchemaTable& schemas,
                                                               const model::ModuleSymbols& symbols);

// The facts a feature reads for a view: `given` when they were kept, else walked at first need
// (the rules answered from declarations alone never walk).
struct FactsAtHand {
  const NavigationFacts* given = nullptr;
  std::optional<NavigationFacts> walked;
};
const NavigationFacts& facts_for(const FileView& view, FactsAtHand& hand);

// An open document ready for the cursor features: its view with the facts of its walk (no view
// when its text does not parse), and what they were made from, so that a later request can tell
// whether they still hold. Made shared and never moved: the view and the facts refer into it.
struct CursorFacts {
  std::optional<FileView> view;
  const NavigationFacts* facts = nullptr;  // never null: `walked` or the check's logs
  NavigationFacts walked;
  std::string text;  // the document's text, for a text alone
  std::string path;  // the document's spelling
  uint64_t version = 0;  // the document's version in the project memory
  // Read in the project: the serial of the check that made them (project::CheckedDocument), whose
  // record's key says whether they still hold. Unused for a text alone, which holds while the
  // document's version does.
  uint64_t check = 0;
  bool alone = false;  // read as a text alone
  std::vector<std::string> named_targets;
  size_t text_bytes = 0;  // of the texts it holds
};

// The kept facts, the most recently made or used first; at most one of each reading (in its
// project, alone) per document, both of its current text.
struct FactsMemory {
  std::vector<std::shared_ptr<const CursorFacts>> kept;
};

// At most this many documents' facts are kept, and beyond the first no more than this many bytes
// of their texts (trees and facts are a multiple of that).
inline constexpr size_t KEPT_FACTS_DOCUMENTS = 8;
inline constexpr size_t KEPT_FACTS_TEXT_BYTES = 64 * 1024 * 1024;

// Keeps the facts of a check made for the diagnostics: the document is read in its project.
// Requires: the check is recorded (its serial is set).
void keep_checked_facts(FactsMemory& memory, std::shared_ptr<const project::CheckedFile> checked);

// Frees the kept facts of every document that is no longer open in the project memory (by its
// spelling): a closed document's trees and walk logs are its largest share of memory.
void drop_closed_facts(FactsMemory& memory, const project::ProjectMemory& project);

// The facts for a cursor in the open document whose path is `path` (byte for byte) in the input:
// those kept while the check that made them is the document's last one and still current
// (project::still_current, the rule the diagnostics follow too); else made now (the document
// checked against its imports, which the memory records as its last check; or read alone when
// there is no project or the cursor list holds that document only, as cursor_file_view reads a
// one-file list) and kept. Null when no open document has that path.
std::shared_ptr<const CursorFacts> cursor_facts(project::ProjectMemory& project, FactsMemory& memory,
                                                const analyser::ProjectInput& input, std::string_view path,
                                                const analyser::TextReader& read);

// The facts of the open document whose path is `path` (byte for byte) in the input, its text read
// alone, for references and rename, which read a document by itself: those kept for its text (the
// cursor facts themselves when the document reads alone), else walked now and kept beside its
// facts in the project. Null when no open document has that path.
std::shared_ptr<const CursorFacts> text_alone_facts(project::ProjectMemory& project, FactsMemory& memory,
                                                    const analyser::ProjectInput& input, std::string_view path,
                                                    const analyser::TextReader& read);

}  // namespace marvolt::navigation
