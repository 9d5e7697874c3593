/*
 * Keeps the cursor facts of a few open documents in a short list, most recently used first, and
 * hands them out while they still hold. Each request syncs the project memory, drops the facts of
 * closed documents, then looks for facts that match the document's current version and reading. A
 * match moves to the front. Otherwise new facts are made, by walking the text alone or by a
 * project check recorded as the document's last one, and then kept; every keep trims the list to
 * the limits.
 */
#include "analyser/incremental/kept_facts.h"

#include <utility>

#include "analyser/project/parse.h"

namespace marvolt::incremental {
namespace {

// Puts the facts first and drops the document's other facts but those of the other reading of the
// same text (in its project, alone), then the least recent ones beyond the limits.
void keep(FactsMemory& memory, std::shared_ptr<const CursorFacts> facts) {
  // An entry for the same path goes when its version is stale or it is the same reading as the new
  // one, so a document holds at most one reading of each kind, both of one version.
  std::erase_if(memory.kept, [&](const auto& kept) {
    return kept->path == facts->path && (kept->version != facts->version || kept->alone == facts->alone);
  });
  memory.kept.insert(memory.kept.begin(), std::move(facts));
  size_t bytes = 0;
  for (size_t i = 0; i < memory.kept.size(); ++i) {
    bytes += memory.kept[i]->text_bytes;
    // The first entry stays whatever its size. With entries of 30, 30 and 10 MiB, bytes reach 70
    // MiB at index 2, so the list is cut to two.
    if (i > 0 && (i >= KEPT_FACTS_DOCUMENTS || bytes > KEPT_FACTS_TEXT_BYTES)) {
      memory.kept.resize(i);
      return;
    }
  }
}

std::shared_ptr<const CursorFacts> alone_facts(const OpenFile& document,
                                               std::vector<std::string> named_targets) {
  auto facts = std::make_shared<CursorFacts>();
  facts->text = *document.text;
  facts->path = document.path;
  facts->version = document.version;
  facts->alone = true;
  facts->named_targets = std::move(named_targets);
  facts->text_bytes = facts->text.size();
  facts->view = navigation::single_file_view(facts->text);
  // With no parse there is no view, and `facts` points at a `walked` that was never filled.
  if (facts->view) {
    const FileView& view = *facts->view;
    facts->walked = navigation::collect_navigation_facts(project::module_functions(*view.module), view.text,
                                                         view.line_index, *view.schemas, *view.symbols);
  }
  facts->facts = &facts->walked;
  return facts;
}

std::shared_ptr<const CursorFacts> project_facts(std::shared_ptr<const CheckedFile> checked) {
  auto facts = std::make_shared<CursorFacts>();
  facts->path = checked->files.front().path;
  facts->version = checked->key.version;
  facts->check = checked->serial;
  facts->named_targets = checked->named_targets;
  for (const auto& file : checked->files) facts->text_bytes += file.text.size();
  // The facts point into the check's walk logs rather than copying them.
  facts->facts = &checked->walks.logs;
  facts->view = checked_file_view(std::move(checked));
  return facts;
}

bool still_holds(ProjectMemory& project, const analyser::ProjectInput& input, const CursorFacts& facts,
                 OpenFile& document, std::string_view root, const analyser::TextReader& read) {
  if (facts.path != document.path || facts.version != document.version) return false;
  // If the document's targets now make it read alone, or no longer do, it needs new facts even at
  // the same version.
  if (reads_alone(project, input, facts.named_targets) != facts.alone) return false;
  if (facts.alone) return true;
  // Project facts hold only while their check is the document's recorded one and its key is still
  // current.
  if (!document.checked || document.checked->serial != facts.check) return false;
  const KeyQuestion question{&document.checked->key, document.version, root};
  return still_current(project, {&question, 1}, read).front() == KeyChange::Current;
}

}  // namespace

void keep_checked_facts(FactsMemory& memory, std::shared_ptr<const CheckedFile> checked) {
  keep(memory, project_facts(std::move(checked)));
}

void drop_closed_facts(FactsMemory& memory, const ProjectMemory& project) {
  std::erase_if(memory.kept, [&](const auto& kept) {
    const OpenFile* document = open_file_at(project, kept->path);
    // open_file_at may find a document spelled differently; only an exact byte match counts as
    // open.
    return !document || document->path != kept->path;
  });
}

namespace {

// The open document at `path` (byte for byte) after the memory took the input in; null when none
// is open there.
OpenFile* open_document(ProjectMemory& project, FactsMemory& memory, const analyser::ProjectInput& input,
                        std::string_view path, const analyser::TextReader& read) {
  sync_memory(project, input, read);
  drop_closed_facts(memory, project);
  OpenFile* document = open_file_at(project, path);
  if (!document || document->path != path) return nullptr;
  return document;
}

}  // namespace

std::shared_ptr<const CursorFacts> text_alone_facts(ProjectMemory& project, FactsMemory& memory,
                                                    const analyser::ProjectInput& input, std::string_view path,
                                                    const analyser::TextReader& read) {
  OpenFile* document = open_document(project, memory, input, path, read);
  if (!document) return nullptr;
  for (const auto& kept : memory.kept) {
    if (kept->path != document->path || kept->version != document->version || !kept->alone) continue;
    // Copy the pointer before keep, because keep erases this entry from the list being walked and
    // puts it back at the front; returning at once avoids touching the changed list.
    auto found = kept;
    keep(memory, found);
    return found;
  }
  auto made = alone_facts(*document, {});
  keep(memory, made);
  return made;
}

std::shared_ptr<const CursorFacts> cursor_facts(ProjectMemory& project, FactsMemory& memory,
                                                const analyser::ProjectInput& input, std::string_view path,
                                                const analyser::TextReader& read) {
  OpenFile* document = open_document(project, memory, input, path, read);
  if (!document) return nullptr;
  const std::string root = import_root(project, input, path);
  for (const auto& kept : memory.kept) {
    if (!still_holds(project, input, *kept, *document, root, read)) continue;
    auto found = kept;
    keep(memory, found);
    return found;
  }
  std::shared_ptr<const CursorFacts> made;
  if (!input.files) {
    made = alone_facts(*document, {});
  } else {
    // Passing the input as keep_for lets the walks record logs, unless the document reads alone in
    // it.
    auto checked = check_open_document(project, *document, root, false, read, &input);
    // The check is the document's current one: the next diagnostics need not make it again.
    checked->serial = record_check(project, *document, checked_document(*checked));
    if (!checked->serves_cursors) {
      // The document reads alone in this input. Its targets are kept so still_holds can tell when
      // that stops being true.
      made = alone_facts(*document, checked->named_targets);
    } else {
      made = project_facts(std::move(checked));
    }
  }
  keep(memory, made);
  return made;
}

std::optional<FileView> checked_file_view(std::shared_ptr<const CheckedFile> checked) {
  const python::Module* module = project::parsed_module(checked->project.modules.front());
  // The result is also empty when the walks recorded no context.
  if (!module || !checked->walks.context) return std::nullopt;
  const navigation::OwnedParts parts{module, checked->files.front().text, checked->lines,
                                     &checked->walks.context->schemas, &checked->walks.context->symbols, 0};
  const project::ParsedProject& project = checked->project;
  return navigation::owned_file_view(std::move(checked), project, parts);
}

}  // namespace marvolt::incremental
