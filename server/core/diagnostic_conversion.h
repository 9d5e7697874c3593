// The analyser's findings as the editor receives them: rule names as codes, "marvolt" as the
// source, protocol ranges in UTF-16 units, and the suggestion in "data" where the quick fix
// finds it again; and the parameters of the "textDocument/publishDiagnostics" notification.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analyser/analyser.h"
#include "platform/python/line_index.h"
#include "server/protocol/lsp_diagnostic.h"

namespace marvolt::core {

// The fixed source of every own diagnostic.
inline constexpr std::string_view DIAGNOSTIC_SOURCE = "marvolt";

// The rule name of a code ("D0030" gives "unknownColumn"), compared byte for byte with the
// codes of the rule table; any other text, of any length or case, comes back unchanged.
std::string_view diagnostic_code_name(std::string_view code);

// One analyser finding as a protocol diagnostic: the range converted by protocol_position
// (protocol_range in positions.h) over `index`, the line index of the text the analyser checked, so characters
// count UTF-16 units and a 0 in the analyser's range never wraps; severity 1 for Error and 2
// for Warning; the code's rule name; source "marvolt"; the message; "data" {"suggestion": s}
// only when there is a suggestion (also an empty one); the unknown name kept beside, unpublished.
// `min_mode` plays no part.
protocol::LspDiagnostic to_lsp_diagnostic(const analyser::Diagnostic& diagnostic, const python::LineIndex& index);

// to_lsp_diagnostic of each finding, in order; the ranges go through protocol_ranges, so many
// findings on one long line cost one walk of that line. The findings' texts move into the
// result (pass a copy to keep them).
std::vector<protocol::LspDiagnostic> to_lsp_diagnostics(std::vector<analyser::Diagnostic> diagnostics,
                                                        const python::LineIndex& index);

// The parameters of "textDocument/publishDiagnostics": exactly "uri" and "diagnostics" (the
// list in its order, an empty list as []); there is no "version".
nlohmann::json publish_diagnostics_params(std::string_view uri, const std::vector<protocol::LspDiagnostic>& diagnostics);

// The compact JSON text of the list `first` then `then` as publish_diagnostics_params writes it
// under "diagnostics", built one diagnostic at a time, so that a long list is never held as JSON
// values all at once.
std::string diagnostics_json_text(std::span<const protocol::LspDiagnostic> first,
                                  std::span<const protocol::LspDiagnostic> then = {});

}  // namespace marvolt::core
