/*
 * Builds the three document notifications and hands them to the child with send_to_child, each
 * carrying build_shadow_text of the editor's text rather than the text itself. The forward_
 * functions send nothing when mux has no child. Open and close also keep mux.closed_documents, a
 * set of normalized URIs that closed_at_child reads: open removes a URI before its message goes
 * out, and close adds it after its message is sent, so a reopened document stops counting as
 * closed.
 */
#include "server/multiplex/documents.h"

#include <string>

#include "platform/os/file_url.h"
#include "server/multiplex/shadow_text.h"

namespace marvolt::multiplex {

namespace {

// Wraps params in a JSON-RPC envelope without an "id", which makes it a notification that the
// child does not answer.
lsp::Json notification(const char* method, lsp::Json params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

}  // namespace

lsp::Json did_open_message(std::string_view uri, std::string_view language_id, int32_t version,
                           std::string_view text) {
  lsp::Json document = {{"uri", std::string(uri)},
                        {"languageId", std::string(language_id)},
                        {"version", version},
                        {"text", build_shadow_text(text)}};
  return notification("textDocument/didOpen", {{"textDocument", std::move(document)}});
}

lsp::Json did_change_message(std::string_view uri, int32_t version, std::string_view text) {
  // The change has only "text" and no "range", which the protocol reads as a replacement of the
  // whole document.
  lsp::Json change = lsp::Json::object();
  change["text"] = build_shadow_text(text);
  lsp::Json params = {{"textDocument", {{"uri", std::string(uri)}, {"version", version}}},
                      {"contentChanges", lsp::Json::array({std::move(change)})}};
  return notification("textDocument/didChange", std::move(params));
}

lsp::Json did_close_message(std::string_view uri) {
  lsp::Json document = lsp::Json::object();
  document["uri"] = std::string(uri);
  lsp::Json params = lsp::Json::object();
  params["textDocument"] = std::move(document);
  return notification("textDocument/didClose", std::move(params));
}

void forward_did_open(Multiplexer& mux, std::string_view uri, std::string_view language_id, int32_t version,
                      std::string_view text) {
  // The URI is erased before the child check, so a reopen clears the record even without a child.
  // A URI that os::normalize_uri cannot read is neither erased nor recorded.
  if (const auto normal = os::normalize_uri(uri)) mux.closed_documents.erase(*normal);
  if (!mux.child) return;
  send_to_child(mux, did_open_message(uri, language_id, version, text));
}

void forward_did_change(Multiplexer& mux, std::string_view uri, int32_t version, std::string_view text) {
  if (!mux.child) return;
  send_to_child(mux, did_change_message(uri, version, text));
}

void forward_did_close(Multiplexer& mux, std::string_view uri) {
  if (!mux.child) return;
  send_to_child(mux, did_close_message(uri));
  // The URI is recorded only with a child and after the close was handed on. An unreadable URI
  // stays unrecorded, so closed_at_child is false for it.
  if (auto normal = os::normalize_uri(uri)) mux.closed_documents.insert(std::move(*normal));
}

bool closed_at_child(const Multiplexer& mux, std::string_view uri) {
  const auto normal = os::normalize_uri(uri);
  return normal && mux.closed_documents.contains(*normal);
}

}  // namespace marvolt::multiplex
