// The diagnostics cycle: after the document changes waiting are applied, the open documents are
// checked (the analyser checks again only those whose text or imports changed) and each list that
// changed is published, the server's own findings joined with the child's last ones. With a
// project the documents are checked as part of it under marvolt.json (its mode, rule severities
// and exclusions); without one each document is checked alone.
#pragma once

#include <string>
#include <string_view>

#include "analyser/analyser.h"
#include "platform/lsp/connection.h"
#include "server/core/publish.h"
#include "server/multiplex/multiplexer.h"
#include "server/workspace/open_documents.h"
#include "server/workspace/project_state.h"

namespace marvolt::core {

using workspace::OpenDocuments;

// The two notifications of a malformed configuration, "window/showMessage" and then
// "window/logMessage", both of type 2 (warning).
std::string malformed_config_show_text(std::string_view path);
std::string malformed_config_log_text(std::string_view path, std::string_view error);

// Re-analyses the open documents and publishes. Single-document mode (no open document has a
// file path): every open document, checked alone under its URI with the editor's mode.
// Project mode: the state is refreshed once (workspace::refresh_project_input), and what reads the
// project before the next analysis reads it as this one left it (workspace::analysed_project_input);
// the malformed configuration waiting in the state is reported once; the open documents are
// checked as part of the project under its configuration (analyser::check_open_documents, which
// checks again only those whose text or imports changed); each open document that is a project
// file gets its own diagnostics joined with the child's, in path order. A list equal
// to the one last sent for the document is not sent again (publish_diagnostics). An open
// document that is not analysed (project mode: one without a file path, or the spelling of a
// path that open_document_paths does not keep) is sent its list without the server's own
// diagnostics, the child's alone, when the server's were part of what it was sent; it is
// remembered among the unanalysed documents (PublishedLists), so that its next analysis is
// sent whatever the analyser says of the path's list. After the analysis that follows a
// document's close (PublishedLists), the memory freed is handed back to the system when the
// allocator's background thread does not run (os::hand_back_freed_memory). After a stop signal
// (Inbox::interrupted), nothing is checked, and a check under way when it came publishes nothing.
// Error:
// a notification cannot be handed to the connection; nothing further is sent then.
[[nodiscard]] lsp::TransportStatus analyze_and_publish(lsp::Connection& editor, PublishedLists& published,
                                                       workspace::ProjectState& state, const OpenDocuments& documents,
                                                       multiplex::Multiplexer& mux,
                                                       analyser::TypeCheckingMode editor_mode);

}  // namespace marvolt::core
