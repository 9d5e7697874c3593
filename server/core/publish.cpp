#include "server/core/publish.h"

#include <utility>

#include "server/core/diagnostic_conversion.h"

namespace marvolt::core {

namespace {

lsp::TransportStatus send_publication(lsp::Connection& connection, const lsp::Json& params) {
  return connection.send(lsp::Notification{"textDocument/publishDiagnostics", params});
}

}  // namespace

lsp::TransportStatus publish_diagnostics(lsp::Connection& connection, PublishedLists& published, std::string_view uri,
                                         std::vector<protocol::LspDiagnostic> diagnostics) {
  auto params = publish_diagnostics_params(uri, diagnostics);
  const auto last = published.by_uri.find(uri);
  if (last != published.by_uri.end() && last->second == params) return {};
  auto status = send_publication(connection, params);
  if (!status.ok()) return status;
  if (last != published.by_uri.end()) {
    last->second = std::move(params);
  } else {
    published.by_uri.emplace(std::string(uri), std::move(params));
  }
  return {};
}

lsp::TransportStatus publish_cleared(lsp::Connection& connection, PublishedLists& published, std::string_view uri) {
  if (const auto last = published.by_uri.find(uri); last != published.by_uri.end()) published.by_uri.erase(last);
  return send_publication(connection, publish_diagnostics_params(uri, {}));
}

}  // namespace marvolt::core
