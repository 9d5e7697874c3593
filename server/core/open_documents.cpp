/*
 * Keeps each open document's text under its URI key: setting a key replaces any earlier text,
 * removing an absent key does nothing, and a lookup returns a view of the stored text.
 */
#include "server/core/open_documents.h"

#include "platform/os/file_url.h"

namespace marvolt::core {

void set_document_text(OpenDocuments& documents, std::string uri_key, std::string text) {
  documents.texts.insert_or_assign(std::move(uri_key), std::move(text));
}

void remove_document(OpenDocuments& documents, std::string_view uri_key) {
  const auto found = documents.texts.find(uri_key);
  if (found != documents.texts.end()) documents.texts.erase(found);
}

std::optional<std::string_view> document_text(const OpenDocuments& documents, std::string_view uri_key) {
  const auto found = documents.texts.find(uri_key);
  if (found == documents.texts.end()) return std::nullopt;
  // The view points into the stored string, so it is valid only until that key's text is set again
  // or removed.
  return std::string_view(found->second);
}

std::optional<std::string> document_key(std::string_view uri) { return os::uri_key(uri); }

}  // namespace marvolt::core
