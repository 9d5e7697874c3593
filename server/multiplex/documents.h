// Keeping the child's copies of the editor's open documents current. The child never sees a
// document as the editor holds it: it gets the shadow text, always as a whole, so its copy is
// the shadow text of the editor's latest full text. Only which documents it was told are closed
// is recorded.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/lsp/json.h"
#include "server/multiplex/multiplexer.h"

namespace marvolt::multiplex {

// The notifications as sent, {"jsonrpc": "2.0", "method", "params"}; the URI, language id and
// version are copied unchanged (negative versions too) and a text becomes its shadow text.
// "textDocument/didOpen": params {"textDocument": {"uri", "languageId", "version", "text"}}.
lsp::Json did_open_message(std::string_view uri, std::string_view language_id, int32_t version,
                           std::string_view text);
// "textDocument/didChange": params {"textDocument": {"uri", "version"}, "contentChanges":
// [{"text"}]}, one change without a range that replaces the child's whole copy.
lsp::Json did_change_message(std::string_view uri, int32_t version, std::string_view text);
// "textDocument/didClose": params {"textDocument": {"uri"}}.
lsp::Json did_close_message(std::string_view uri);

// Hand the matching notification to the child's writer; nothing without a child or once its
// writer has failed. A full text that the child has not been sent yet takes the newest text
// instead (queue_child_message). forward_did_change takes the whole new text:
// the caller passes the first content change and skips a notification without changes.
// forward_did_close with a child records the document as closed at the child, and
// forward_did_open takes it out of that record again.
void forward_did_open(Multiplexer& mux, std::string_view uri, std::string_view language_id, int32_t version,
                      std::string_view text);
void forward_did_change(Multiplexer& mux, std::string_view uri, int32_t version, std::string_view text);
void forward_did_close(Multiplexer& mux, std::string_view uri);

// Whether `uri`, in any spelling (compared by os::normalize_uri), names a document the child was
// told is closed and was not told is open again since. The child knew such a document only as
// the shadow text the server sent it: a list it sends for one afterwards was made for a text that
// no editor shows, with the positions of the rewritten copy, so it is not the editor's to see.
bool closed_at_child(const Multiplexer& mux, std::string_view uri);

}  // namespace marvolt::multiplex
