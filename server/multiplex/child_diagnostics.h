// The per-document table of diagnostics from the two sources that publish for one document:
// the server's own analysis and the child. A publish replaces everything the editor shows, so
// each side's latest list is kept and the two are always sent together, own first. Also reads
// the child's notifications back onto the document.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/multiplex/merge.h"
#include "server/protocol/lsp_diagnostic.h"

namespace marvolt::multiplex {

struct DocumentDiagnostics {
  std::vector<protocol::LspDiagnostic> own;    // as last stored by merge_own_diagnostics
  std::vector<protocol::LspDiagnostic> child;  // as last stored by merge_child_diagnostics
  bool operator==(const DocumentDiagnostics&) const = default;
};

// By document URI text: the key of the open document that a URI names (matched whatever its
// spelling), else the URI's key text, so one document has one entry and one published list. An
// ordered map: nothing iterates it into output, but order stays deterministic.
using DiagnosticsTable = std::map<std::string, DocumentDiagnostics, std::less<>>;

struct ChildDiagnostics {
  std::string uri;
  std::vector<protocol::LspDiagnostic> diagnostics;
  bool operator==(const ChildDiagnostics&) const = default;
};

// Reads the "params" of a child "textDocument/publishDiagnostics": none unless they are an
// object whose "uri" is an absolute URL text (a scheme and ":"; the result holds its key text,
// os::uri_key) and whose "diagnostics" is an array. Elements that do not read as a protocol diagnostic are skipped. For a document the
// child holds rewritten (`is_rewritten` of the URI), a diagnostic ending inside the prefix is
// dropped and the others move up SHADOW_PREFIX_LINES lines, a start inside the prefix becoming
// the start of the document (line 0, character 0); a document the child read by itself keeps
// its positions. A diagnostic without a source gets "python". "relatedInformation" is untouched.
std::optional<ChildDiagnostics> parse_child_diagnostics(const nlohmann::json& params,
                                                        const IsRewrittenDocument& is_rewritten);

// Store one side's new list for a URI (creating the entry with empty lists when needed) and
// return the entry, whose two lists, own first, are what to publish. The entry is handed out
// rather than a joined copy: a long list would otherwise be held twice while it is sent.
const DocumentDiagnostics& merge_own_diagnostics(DiagnosticsTable& table, std::string_view uri,
                                                 std::vector<protocol::LspDiagnostic> own);
const DocumentDiagnostics& merge_child_diagnostics(DiagnosticsTable& table, std::string_view uri,
                                                   std::vector<protocol::LspDiagnostic> child);

// Removes the URI's entry, if there is one.
void forget_document_diagnostics(DiagnosticsTable& table, std::string_view uri);

// Copies of the own diagnostics in order, then of the child's.
std::vector<protocol::LspDiagnostic> concat_diagnostics(const DocumentDiagnostics& entry);

}  // namespace marvolt::multiplex
