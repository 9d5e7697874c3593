/*
 * Keeps the open documents' texts by URI key, with a per-key revision and a generation stamp that
 * changes when the set of texts changes. An index maps each URI's normal form to one key, so that
 * other spellings of the same URI find the document. Setting and removing keep the texts,
 * revisions and index in step.
 */
#include "server/workspace/open_documents.h"

#include <atomic>

#include "platform/os/file_url.h"

namespace marvolt::workspace {

namespace {

// The counter is shared by every OpenDocuments in the process, so no two changes anywhere get the
// same generation; it is atomic so increments from several threads do not collide. The first value
// is 1.
uint64_t next_generation() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

// The index points at the key set most recently for that normal form. uri_key is copied into the
// index and the revisions before it is moved into `texts` last. Moving it earlier would leave
// those first two entries with an empty key.
void set_document_text(OpenDocuments& documents, std::string uri_key, std::string text) {
  if (auto normal = os::normalize_uri(uri_key)) {
    documents.keys_by_normal_uri.insert_or_assign(std::move(*normal), uri_key);
  }
  documents.revisions.insert_or_assign(uri_key, ++documents.last_revision);
  documents.generation = next_generation();
  documents.texts.insert_or_assign(std::move(uri_key), std::move(text));
}

// The generation changes only when a text was actually removed. The index entry is dropped only
// when it points at this very key.
void remove_document(OpenDocuments& documents, std::string_view uri_key) {
  const auto found = documents.texts.find(uri_key);
  if (found != documents.texts.end()) {
    documents.texts.erase(found);
    documents.generation = next_generation();
  }
  if (const auto revision = documents.revisions.find(uri_key); revision != documents.revisions.end()) {
    documents.revisions.erase(revision);
  }
  const auto normal = os::normalize_uri(uri_key);
  if (!normal) return;
  const auto indexed = documents.keys_by_normal_uri.find(*normal);
  if (indexed == documents.keys_by_normal_uri.end() || indexed->second != uri_key) return;
  documents.keys_by_normal_uri.erase(indexed);
  // Another spelling of the same URI may still be open under a key of its own.
  for (const auto& entry : documents.texts) {
    // If several other spellings are still open, the last one met while going through `texts`
    // becomes the indexed key.
    if (os::normalize_uri(entry.first) == normal) documents.keys_by_normal_uri.insert_or_assign(*normal, entry.first);
  }
}

// A URI that does not normalize gives none. The view points into the index's stored key, so it
// lasts only until that entry is replaced or erased.
std::optional<std::string_view> open_document_key(const OpenDocuments& documents, std::string_view uri) {
  const auto normal = os::normalize_uri(uri);
  if (!normal) return std::nullopt;
  const auto found = documents.keys_by_normal_uri.find(*normal);
  if (found == documents.keys_by_normal_uri.end()) return std::nullopt;
  return std::string_view(found->second);
}

std::optional<std::string_view> document_text(const OpenDocuments& documents, std::string_view uri_key) {
  const auto found = documents.texts.find(uri_key);
  if (found == documents.texts.end()) return std::nullopt;
  return std::string_view(found->second);
}

// Gives 0 for a key that has no revision entry.
uint64_t document_revision(const OpenDocuments& documents, std::string_view uri_key) {
  const auto found = documents.revisions.find(uri_key);
  return found == documents.revisions.end() ? 0 : found->second;
}

std::optional<std::string> document_key(std::string_view uri) { return os::uri_key(uri); }

}  // namespace marvolt::workspace
