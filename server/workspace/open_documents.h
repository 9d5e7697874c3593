// The editor's open documents: the current full text of each, by URI. The event loop owns the
// table; handlers, the analysis cycle and the project state read it. No version and no language
// id are kept: full-text synchronisation makes every change a replacement of the whole text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace marvolt::workspace {

struct OpenDocuments {
  // By the URI's key text (os::uri_key: the scheme lowercased, the rest as sent), so two
  // spellings of one URI meet in one entry. An ordered map, so every walk over the open
  // documents happens in the same order from run to run.
  std::map<std::string, std::string, std::less<>> texts;
  // The key of each open document by its normalised URI (os::normalize_uri), so that a URI
  // another program spelt differently ("%2B" for "+") finds the editor's document.
  std::map<std::string, std::string, std::less<>> keys_by_normal_uri;
  // A number for each open document's text, by key, given anew whenever set_document_text
  // replaces the text (never given twice), so that a reader can tell an unchanged text without
  // comparing it.
  std::map<std::string, uint64_t, std::less<>> revisions;
  uint64_t last_revision = 0;
  // Changes with every set_document_text and remove_document, to a number that no other change
  // of any OpenDocuments in the process was given (0: never changed), so that what is made from
  // the documents as they stand can be kept until they change (workspace::open_paths_of).
  uint64_t generation = 0;
  bool operator==(const OpenDocuments&) const = default;
};

// Inserts or replaces the text of a document. Requires: `uri_key` is a key text (os::uri_key).
void set_document_text(OpenDocuments& documents, std::string uri_key, std::string text);

// Removes a document; nothing happens when it is not open.
void remove_document(OpenDocuments& documents, std::string_view uri_key);

// The revision of an open document's text; 0 when it is not open.
uint64_t document_revision(const OpenDocuments& documents, std::string_view uri_key);

// The current text of an open document; empty optional when it is not open. The view lives
// until the document is changed or removed.
std::optional<std::string_view> document_text(const OpenDocuments& documents, std::string_view uri_key);

// The key of the open document that a URI names, whatever its spelling (compared by
// os::normalize_uri); empty optional when no open document matches. The view lives until the
// document is removed.
std::optional<std::string_view> open_document_key(const OpenDocuments& documents, std::string_view uri);

// The key text of a URI as the editor sent it (os::uri_key); empty optional for a text that is
// not a URI. Handlers and the event loop look documents up through it.
std::optional<std::string> document_key(std::string_view uri);

}  // namespace marvolt::workspace
