#include "analyser/navigation/facts.h"

#include <utility>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/project/parse.h"
#include "platform/os/parallel.h"

namespace marvolt::navigation {
namespace {

// Puts the facts first and drops the document's other facts but those of the other reading of the
// same text (in its project, alone), then the least recent ones beyond the limits.
void keep(FactsMemory& memory, std::shared_ptr<const CursorFacts> facts) {
  std::erase_if(memory.kept, [&](const auto& kept) {
    return kept->path == facts->path && (kept->version != facts->version || kept->alone == facts->alone);
  });
  memory.kept.insert(memory.kept.begin(), std::move(facts));
  size_t bytes = 0;
  for (size_t i = 0; i < memory.kept.size(); ++i) {
    bytes += memory.kept[i]->text_bytes;
    if (i > 0 && (i >= KEPT_FACTS_DOCUMENTS || bytes > KEPT_FACTS_TEXT_BYTES)) {
      memory.kept.resize(i);
      return;
    }
  }
}

std::shared_ptr<const CursorFacts> alone_facts(const project::OpenFile& document,
                                               std::vector<std::string> named_targets) {
  auto facts = std::make_shared<CursorFacts>();
  facts->text = *document.text;
  facts->path = document.path;
  facts->version = document.version;
  facts->alone = true;
  facts->named_targets = std::move(named_targets);
  facts->text_bytes = facts->text.size();
  facts->view = single_file_view(facts->text);
  if (facts->view) {
    const FileView& view = *facts->view;
    facts->walked = collect_navigation_facts(project::module_functions(*view.module), view.text, view.line_index,
                                             *view.schemas, *view.symbols);
  }
  facts->facts = &facts->walked;
  return facts;
}

std::shared_ptr<const CursorFacts> project_facts(std::shared_ptr<const project::CheckedFile> checked) {
  auto facts = std::make_shared<CursorFacts>();
  facts->path = checked->files.front().path;
  facts->version = checked->key.version;
  facts->check = checked->serial;
  facts->named_targets = checked->named_targets;
  for (const auto& file : checked->files) facts->text_bytes += file.text.size();
  facts->facts = &checked->walks.logs;
  facts->view = checked_file_view(std::move(checked));
  return facts;
}

bool still_holds(project::ProjectMemory& project, const analyser::ProjectInput& input, const CursorFacts& facts,
                 project::OpenFile& document, std::string_view root, const analyser::TextReader& read) {
  if (facts.path != document.path || facts.version != document.version) return false;
  if (project::reads_alone(project, input, facts.named_targets) != facts.alone) return false;
  if (facts.alone) return true;
  if (!document.checked || document.checked->serial != facts.check) return false;
  const project::KeyQuestion question{&document.checked->key, document.version, root};
  return project::still_current(project, {&question, 1}, read).front();
}

}  // namespace

NavigationFacts collect_navigation_facts(std::span<const python::Stmt* const> functions, std::string_view text,
                                         const python::LineIndex& index, const model::SchemaTable& schemas,
                                         const model::ModuleSymbols& symbols) {
  // The functions are walked side by side, as the check walks them, and their logs joined in order.
  std::vector<NavigationFacts> walked(functions.size());
  os::for_each_parallel(functions.size(), project::PARALLEL_WALK_MIN_FUNCTIONS, [&](size_t i) {
    const auto* def = functions[i]->as<python::FunctionDef>();
    if (!def) return;
    const auto params = model::frame_param_annotations(*def);
    if (params.empty()) return;
    std::vector<engine::Diagnostic> dropped;
    project::append_walk_logs(walked[i], project::walk_typed_body(*def, params, schemas, symbols, text, index, dropped,
                                                                  project::NavigationLogs::Kept));
  });
  NavigationFacts facts;
  project::join_walk_logs(facts, walked);
  return facts;
}

std::vector<engine::ColumnReference> collect_column_references(std::span<const python::Stmt* const> functions,
                                                               std::string_view text, const python::LineIndex& index,
                                                               const model::SchemaTable& schemas,
                                                               const model::ModuleSymbols& symbols) {
  return collect_navigation_facts(functions, text, index, schemas, symbols).column_references;
}

const NavigationFacts& facts_for(const FileView& view, FactsAtHand& hand) {
  if (hand.given) return *hand.given;
  if (!hand.walked) {
    hand.walked = collect_navigation_facts(project::module_functions(*view.module), view.text, view.line_index,
                                           *view.schemas, *view.symbols);
  }
  return *hand.walked;
}

void keep_checked_facts(FactsMemory& memory, std::shared_ptr<const project::CheckedFile> checked) {
  keep(memory, project_facts(std::move(checked)));
}

void drop_closed_facts(FactsMemory& memory, const project::ProjectMemory& project) {
  std::erase_if(memory.kept, [&](const auto& kept) {
    const project::OpenFile* document = project::open_file_at(project, kept->path);
    return !document || document->path != kept->path;
  });
}

namespace {

// The open document at `path` (byte for byte) after the memory took the input in; null when none
// is open there.
project::OpenFile* open_document(project::ProjectMemory& project, FactsMemory& memory,
                                 const analyser::ProjectInput& input, std::string_view path,
                                 const analyser::TextReader& read) {
  project::sync_memory(project, input, read);
  drop_closed_facts(memory, project);
  project::OpenFile* document = project::open_file_at(project, path);
  if (!document || document->path != path) return nullptr;
  return document;
}

}  // namespace

std::shared_ptr<const CursorFacts> text_alone_facts(project::ProjectMemory& project, FactsMemory& memory,
                                                    const analyser::ProjectInput& input, std::string_view path,
                                                    const analyser::TextReader& read) {
  project::OpenFile* document = open_document(project, memory, input, path, read);
  if (!document) return nullptr;
  for (const auto& kept : memory.kept) {
    if (kept->path != document->path || kept->version != document->version || !kept->alone) continue;
    auto found = kept;
    keep(memory, found);
    return found;
  }
  auto made = alone_facts(*document, {});
  keep(memory, made);
  return made;
}

std::shared_ptr<const CursorFacts> cursor_facts(project::ProjectMemory& project, FactsMemory& memory,
                                                const analyser::ProjectInput& input, std::string_view path,
                                                const analyser::TextReader& read) {
  project::OpenFile* document = open_document(project, memory, input, path, read);
  if (!document) return nullptr;
  const std::string root = project::import_root(project, input, path);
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
    auto checked = project::check_open_document(project, *document, root, false, read, &input);
    // The check is the document's current one: the next diagnostics need not make it again.
    checked->serial = project::record_check(project, *document, project::checked_document(*checked));
    if (!checked->serves_cursors) {
      made = alone_facts(*document, checked->named_targets);
    } else {
      made = project_facts(std::move(checked));
    }
  }
  keep(memory, made);
  return made;
}

}  // namespace marvolt::navigation
