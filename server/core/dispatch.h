// Request dispatch: each request takes the road of its row in the method table
// (server/protocol/methods.h): its own part computed here, then forwarded to the child, whose
// answer is merged in later, or answered at once; every other method gets -32601.
#pragma once

#include <optional>
#include <string_view>

#include "platform/lsp/connection.h"
#include "platform/lsp/message.h"
#include "server/core/handlers.h"
#include "server/multiplex/multiplexer.h"
#include "server/protocol/methods.h"
#include "server/workspace/open_documents.h"
#include "server/workspace/project_state.h"

namespace marvolt::core {

using workspace::OpenDocuments;

// "marvolt-lsp doesn't yet handle '{}'" with the method.
std::string unhandled_method_message(std::string_view method);

// Answers or forwards one editor request (not `shutdown`, which the event loop settles), on the
// open documents as they stand, which are `texts` to it (OpenTexts, handlers.h); `mode` is the editor's.
// A code action on current texts reads the findings last published, so the caller has analysed
// those texts first; on superseded texts it reads findings made for it (document_findings).
// Requests on the AtOnce road and unknown methods are answered before the call returns, and so
// is a completion whose cursor stands inside a string literal (cursor_in_string_literal) where
// the own answer lists items: it is not forwarded, the child having nothing to add there.
// Errors, all fatal: the params of a method whose params are read do not read (no response is
// sent), or a response cannot be handed to the connection.
[[nodiscard]] lsp::TransportStatus dispatch_request(lsp::Connection& editor, const OpenDocuments& documents,
                                                    multiplex::Multiplexer& mux, workspace::ProjectState& state,
                                                    lsp::Request request, OpenTexts texts,
                                                    analyser::TypeCheckingMode mode);

// The only road to the child: brings the cursor's numbers into the 32-bit range and, when the
// request's document is open, clamps the cursor into its text (clamp_request_position); then
// moves a non-negative integer "/position/line" down by SHADOW_PREFIX_LINES (nothing else
// changes), and hands the request to the multiplexer. Without a child, or once its writer has
// failed, the own result is sent to the editor at once, unmerged. Error: that response cannot
// be sent.
[[nodiscard]] lsp::TransportStatus forward_request_to_child(lsp::Connection& editor, multiplex::Multiplexer& mux,
                                                            const OpenDocuments& documents, lsp::Request request,
                                                            lsp::Json own_result);

// The params with "/position" read as protocol::read_position_number reads its numbers (any
// JSON number; a fraction, a negative number or one beyond 32 bits is never passed on as it
// came) and, given the document's `text`, moved into it by clamp_position, so that the child
// never gets a cursor far beyond its line: some child servers spend seconds walking towards
// one. Unchanged unless both "/position/line" and "/position/character" are numbers.
lsp::Json clamp_request_position(lsp::Json params, std::optional<std::string_view> text);

// The params as the child receives them: "/position/line" plus SHADOW_PREFIX_LINES when it is a
// non-negative integer; everything else unchanged.
lsp::Json shift_request_position(lsp::Json params);

}  // namespace marvolt::core
