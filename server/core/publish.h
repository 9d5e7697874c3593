// Sending a document's complete list of diagnostics to the editor. A publish replaces what the
// editor shows for the document, so callers always pass the whole joined list. The server
// remembers what each open document was last sent and leaves out a publish that would repeat
// it: a cycle hands over every list the analyser reports changed, and a changed text can still
// leave the list as it was.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lsp/connection.h"
#include "platform/lsp/json.h"
#include "server/protocol/lsp_diagnostic.h"

namespace marvolt::core {

// The list last sent for each document, by the URI it was sent under, as its JSON text
// (diagnostics_json_text): far smaller than the JSON values, and shared with the notification.
// And the open documents that the last analysis did not read (analyze_and_publish): whatever
// they were sent, the editor shows no list of the analysis for them.
// And whether a document was closed since the last analysis, which then frees what the server
// kept of it.
struct PublishedLists {
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> by_uri;
  std::set<std::string, std::less<>> unanalysed;
  bool closed_since_analysis = false;
};

// Sends one "textDocument/publishDiagnostics" notification with the parameters of
// publish_diagnostics_params for the list `first` then `then`, unless exactly this list was the
// last sent for `uri`; remembers it once sent. The list goes out as text (a text member of the
// params), never as JSON values, and is never copied whole: its parts are read where they are.
// Error: the connection no longer takes messages (SEND_DISCONNECTED); nothing is retried.
[[nodiscard]] lsp::TransportStatus publish_diagnostics(lsp::Connection& connection, PublishedLists& published,
                                                       std::string_view uri,
                                                       std::span<const protocol::LspDiagnostic> first,
                                                       std::span<const protocol::LspDiagnostic> then = {});

// Sends the empty list for a document the editor closed, whatever was sent before, and forgets
// everything about it, so that a reopened document is sent its list again; notes the close.
[[nodiscard]] lsp::TransportStatus publish_cleared(lsp::Connection& connection, PublishedLists& published,
                                                   std::string_view uri);

}  // namespace marvolt::core
