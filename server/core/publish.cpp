/*
 * Sends diagnostic lists to the editor as publishDiagnostics notifications, and skips a send whose
 * JSON text equals the last one stored for the URI in PublishedLists. publish_diagnostics records
 * a text only after the connection accepts it, while publish_cleared forgets the URI everywhere,
 * notes the close and sends the empty list.
 */
#include "server/core/publish.h"

#include <utility>

#include "server/core/diagnostic_conversion.h"

namespace marvolt::core {

namespace {

constexpr std::string_view PUBLISH_METHOD = "textDocument/publishDiagnostics";

lsp::TransportStatus send_publication(lsp::Connection& connection, const lsp::Json& params) {
  return connection.send(lsp::Notification{std::string(PUBLISH_METHOD), params});
}

}  // namespace

lsp::TransportStatus publish_diagnostics(lsp::Connection& connection, PublishedLists& published, std::string_view uri,
                                         std::span<const protocol::LspDiagnostic> first,
                                         std::span<const protocol::LspDiagnostic> then) {
  // The one text built here is compared with the last sent and, once sent, becomes the stored
  // value.
  auto text = std::make_shared<const std::string>(diagnostics_json_text(first, then));
  const auto last = published.by_uri.find(uri);
  if (last != published.by_uri.end() && *last->second == *text) return {};
  lsp::Notification notification{std::string(PUBLISH_METHOD), lsp::Json{{"uri", uri}}, {{"diagnostics", text}}};
  auto status = connection.send(std::move(notification));
  // A failed send records nothing, so the next call with the same list tries again.
  if (!status.ok()) return status;
  if (last != published.by_uri.end()) {
    last->second = std::move(text);
  } else {
    published.by_uri.emplace(std::string(uri), std::move(text));
  }
  return {};
}

lsp::TransportStatus publish_cleared(lsp::Connection& connection, PublishedLists& published, std::string_view uri) {
  if (const auto last = published.by_uri.find(uri); last != published.by_uri.end()) published.by_uri.erase(last);
  if (const auto left = published.unanalysed.find(uri); left != published.unanalysed.end()) {
    published.unanalysed.erase(left);
  }
  // Set even when nothing was stored for this URI.
  published.closed_since_analysis = true;
  // Sent without the duplicate test, so an empty list goes out even if one was last sent.
  return send_publication(connection, publish_diagnostics_params(uri, {}));
}

}  // namespace marvolt::core
