/*
 * Reads the child's publishDiagnostics notifications back onto the editor's document and keeps,
 * per URI, the latest own and child lists. A rewritten document's diagnostics are shifted up past
 * the prefix before being stored. Each merge call replaces only its own side and hands back the
 * std::map entry, whose reference stays valid until that entry is erased by
 * forget_document_diagnostics.
 */
#include "server/multiplex/child_diagnostics.h"

#include <utility>

#include "platform/os/file_url.h"
#include "server/multiplex/shadow_prefix.h"

namespace marvolt::multiplex {
namespace {

using nlohmann::json;
using protocol::LspDiagnostic;

// Moves a child diagnostic from its rewritten copy onto the document; false when it lies wholly
// in the prefix.
bool move_onto_document(LspDiagnostic& diagnostic) {
  protocol::Range& range = diagnostic.range;
  if (range.end.line < SHADOW_PREFIX_LINES) return false;
  range.end.line -= SHADOW_PREFIX_LINES;
  if (range.start.line < SHADOW_PREFIX_LINES) {
    range.start = {0, 0};
  } else {
    range.start.line -= SHADOW_PREFIX_LINES;
  }
  return true;
}

}  // namespace

std::optional<ChildDiagnostics> parse_child_diagnostics(const json& params, const IsRewrittenDocument& is_rewritten) {
  if (!params.is_object()) return std::nullopt;
  const auto uri = params.find("uri");
  const auto list = params.find("diagnostics");
  if (uri == params.end() || !uri->is_string() || list == params.end() || !list->is_array()) return std::nullopt;
  // Keyed as the open documents are, so the child's spelling of the scheme does not matter.
  auto key = os::uri_key(uri->get_ref<const std::string&>());
  // A URI with no key rejects the whole notification, not just its diagnostics.
  if (!key) return std::nullopt;
  // An empty `is_rewritten` is checked before the call and counts as not rewritten.
  const bool rewritten = is_rewritten && is_rewritten(*key);
  ChildDiagnostics result{std::move(*key), {}};
  for (const json& element : *list) {
    auto diagnostic = protocol::read_lsp_diagnostic(element);
    if (!diagnostic) continue;
    if (rewritten && !move_onto_document(*diagnostic)) continue;
    // An existing source, even one other than "python", is kept.
    if (!diagnostic->source) diagnostic->source = "python";
    result.diagnostics.push_back(std::move(*diagnostic));
  }
  return result;
}

const DocumentDiagnostics& merge_own_diagnostics(DiagnosticsTable& table, std::string_view uri,
                                                 std::vector<LspDiagnostic> own) {
  // try_emplace leaves an existing entry's other list untouched, so one side's publish keeps the
  // other side's latest list.
  auto entry = table.try_emplace(std::string(uri)).first;
  entry->second.own = std::move(own);
  return entry->second;
}

const DocumentDiagnostics& merge_child_diagnostics(DiagnosticsTable& table, std::string_view uri,
                                                   std::vector<LspDiagnostic> child) {
  auto entry = table.try_emplace(std::string(uri)).first;
  entry->second.child = std::move(child);
  return entry->second;
}

void forget_document_diagnostics(DiagnosticsTable& table, std::string_view uri) {
  if (const auto entry = table.find(uri); entry != table.end()) table.erase(entry);
}

std::vector<LspDiagnostic> concat_diagnostics(const DocumentDiagnostics& entry) {
  std::vector<LspDiagnostic> joined = entry.own;
  joined.insert(joined.end(), entry.child.begin(), entry.child.end());
  return joined;
}

}  // namespace marvolt::multiplex
