// The navigation facts of a few open documents, kept between requests: a walk can take seconds
// on a large file, and the cursor features ask for the same document again and again while its
// text and imports stay. Kept facts hold by the rule the diagnostics follow (still_current), so a
// check and the cursor facts never disagree on whether a document must be read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/incremental/focused_check.h"
#include "analyser/incremental/project_memory.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/view.h"
#include "analyser/values.h"

namespace marvolt::incremental {

using navigation::FileView;
using navigation::NavigationFacts;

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
  // Read in the project: the serial of the check that made them (CheckedDocument), whose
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
void keep_checked_facts(FactsMemory& memory, std::shared_ptr<const CheckedFile> checked);

// Frees the kept facts of every document that is no longer open in the project memory (by its
// spelling): a closed document's trees and walk logs are its largest share of memory.
void drop_closed_facts(FactsMemory& memory, const ProjectMemory& project);

// The facts for a cursor in the open document whose path is `path` (byte for byte) in the input:
// those kept while the check that made them is the document's last one and still current
// (still_current, the rule the diagnostics follow too); else made now (the document
// checked against its imports, which the memory records as its last check; or read alone when
// there is no project or the cursor list holds that document only, as cursor_file_view reads a
// one-file list) and kept. Null when no open document has that path.
std::shared_ptr<const CursorFacts> cursor_facts(ProjectMemory& project, FactsMemory& memory,
                                                const analyser::ProjectInput& input, std::string_view path,
                                                const analyser::TextReader& read);

// The facts of the open document whose path is `path` (byte for byte) in the input, its text read
// alone, for references and rename, which read a document by itself: those kept for its text (the
// cursor facts themselves when the document reads alone), else walked now and kept beside its
// facts in the project. Null when no open document has that path.
std::shared_ptr<const CursorFacts> text_alone_facts(ProjectMemory& project, FactsMemory& memory,
                                                    const analyser::ProjectInput& input, std::string_view path,
                                                    const analyser::TextReader& read);

// The view of an open document as a check made it: its own file of the check's project, whose
// context the check walked with. Empty when the document does not parse.
std::optional<FileView> checked_file_view(std::shared_ptr<const CheckedFile> checked);

}  // namespace marvolt::incremental
