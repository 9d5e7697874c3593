// Sending a document's complete list of diagnostics to the editor. A publish replaces what the
// editor shows for the document, so callers always pass the whole joined list.
#pragma once

#include <string_view>
#include <vector>

#include "platform/lsp/connection.h"
#include "server/protocol/lsp_diagnostic.h"

namespace marvolt::core {

// Sends one "textDocument/publishDiagnostics" notification with publish_diagnostics_params.
// Error: the connection no longer takes messages (SEND_DISCONNECTED); nothing is retried.
[[nodiscard]] lsp::TransportStatus publish_diagnostics(lsp::Connection& connection, std::string_view uri,
                                                       std::vector<protocol::LspDiagnostic> diagnostics);

}  // namespace marvolt::core
