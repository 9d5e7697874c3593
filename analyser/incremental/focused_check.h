// The project check answered for the open documents of a project that an editor keeps editing.
// Each open document is checked against the files its imports name, which is all the check
// reads of the project besides the schema names other files declare, and it is checked again
// only when its text, the root or one of those files changed since its last check; the names
// come from the memory's index. So a call costs what the changed documents and their imports
// cost, not what the project does.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/project/check.h"
#include "analyser/project/import_reads.h"
#include "analyser/project/parse.h"
#include "analyser/incremental/project_memory.h"
#include "analyser/values.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::incremental {

using analyser::CheckConfig;
using analyser::FileReportEntry;
using analyser::ProjectFile;
using project::FileWalks;
using project::ImportTarget;
using project::ModuleIndex;
using project::ParsedProject;

// One open document checked against the files its imports lead to (import_reads: the targets of
// its imports and the files the names it imports lead to in turn), with everything the check made,
// which the cursor features read as it is. It refers to itself: it is made shared and never moved.
struct CheckedFile {
  std::shared_ptr<const std::string> text;  // the document's text, which `project.modules[0]` views
  // The document, then the readable files its imports lead to (import_reads), with their texts.
  std::vector<ProjectFile> files;
  ParsedProject project;           // over `files`, with the root of the whole project
  std::vector<std::optional<ModuleIndex>> module_index;
  python::LineIndex lines;  // of files[0].text
  FileWalks walks;          // the document's import context and walk logs
  bool serves_cursors = false;  // whether the walks recorded their logs (check_open_document)
  std::vector<engine::Diagnostic> findings;  // check_project_file's list, until checked_document takes it
  std::vector<std::string> named_targets;    // the import_reads targets that names are read from
  CheckKey key;
  uint64_t serial = 0;  // the serial record_check gave it; 0 while it is not recorded
};

// The check of the open document in the project the memory describes, its imports resolved
// against `root`; with `alone` no other file is looked at (the document is a project of its own).
// Its findings equal check_project_file's for the document in the full check's project. An import
// target not held is read through `read`; one that cannot be read takes no part.
// The walks record their logs (in `walks`) only when the file may be kept for cursor requests,
// which is all the logs are for: `keep_for` names the input the check is made for, and the
// document must not read alone in it (reads_alone); null records none. `serves_cursors` tells.
std::shared_ptr<CheckedFile> check_open_document(const ProjectMemory& memory, const OpenFile& document,
                                                 std::string_view root, bool alone, const TextReader& read,
                                                 const ProjectInput* keep_for);

// What a check of one file keeps for the memory: key, findings, declared schemas, line starts.
// The findings move out of `file` (nothing else reads them there), so a long list is held once.
CheckedDocument checked_document(CheckedFile& file);

// The result of check_open_documents.
struct OpenChecks {
  // One entry per open document in input order, equal to check_project's entry for it (each
  // document a project of its own when there is no project), finished under `config`, its line
  // index viewing the input's text.
  std::vector<FileReportEntry> entries;
  // The checks made of documents whose own text was checked anew (at most `keep`, in input
  // order; none that a cursor feature would read as a text alone), for the cursor features.
  std::vector<std::shared_ptr<const CheckedFile>> fresh;
};

// Checks the open documents of the input, each only when what it reads changed since the memory's
// last check of it (still_current; a fresh memory checks them all), spread over the machine's
// cores.
OpenChecks check_open_documents(ProjectMemory& memory, const ProjectInput& input, const CheckConfig& config,
                                size_t keep, const TextReader& read);

}  // namespace marvolt::incremental
