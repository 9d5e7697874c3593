#include "server/core/publish.h"

#include <string>

#include "server/core/diagnostic_conversion.h"

namespace marvolt::core {

lsp::TransportStatus publish_diagnostics(lsp::Connection& connection, std::string_view uri,
                                         std::vector<protocol::LspDiagnostic> diagnostics) {
  return connection.send(
      lsp::Notification{"textDocument/publishDiagnostics", publish_diagnostics_params(uri, diagnostics)});
}

}  // namespace marvolt::core
