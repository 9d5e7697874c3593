// The editor's open documents as files: the local path of each document that has one, one
// document per path, in path order. The project's root is found from these paths, and the
// analyser reads the open documents under them, with the editor's texts in place of the disk's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/workspace/open_documents.h"

namespace marvolt::workspace {

// The local file path of an open document's URI key; empty optional for other schemes.
std::optional<std::string> document_file_path(std::string_view uri_key);

// The path under which an open document appears in a project: its file path when that is valid
// Unicode text; empty optional otherwise.
std::optional<std::string> document_snapshot_path(std::string_view uri_key);

// An open document as found by its local file path: the path, its URI key, its text and the
// text's revision (workspace::OpenDocuments::revisions).
struct OpenPath {
  std::string path;
  std::string_view uri;
  std::string_view text;
  uint64_t revision = 0;
};

// The open documents with a local file path in path order, one per path; a later document with
// an equal path takes the place of an earlier one (the first spelling of the path stays). Views
// into `documents`.
using OpenPaths = std::vector<OpenPath>;
OpenPaths open_document_paths(const workspace::OpenDocuments& documents);

// The open document at `path` (compared by components); null when none is there.
const OpenPath* find_open_path(const OpenPaths& open_paths, std::string_view path);

// Whether an open document's path takes part in the project's analysis: it is valid Unicode text.
bool analysed_path(std::string_view path);

}  // namespace marvolt::workspace
