// Document URIs and file URLs: the key under which an editor's document is kept, and the
// conversions between "file" URLs and POSIX paths. Other schemes ("untitled:",
// "vscode-notebook-cell:") are kept as opaque keys and have no path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace marvolt::os {

// The key text of a URI: its scheme (RFC 3986: a letter, then letters, digits, "+", "-" or
// ".") lowercased, then ":" and the rest unchanged. Nothing when the text does not start with
// a valid scheme and ":" (not a URI at all).
std::optional<std::string> uri_key(std::string_view uri);

// The text under which two spellings of one URI compare equal, for matching a URI that another
// program wrote (the child's "%2B" for the editor's "+") to an open document: the scheme
// lowercased; every percent escape of a byte that needs no escaping decoded (letters, digits,
// "-._~", "!$&'()*+,;=", and outside the authority also ":" and "@"); every other escape
// written in upper-case hex; every raw byte that may not stand in a URI (space, control and
// non-ASCII bytes, '"<>\^`{|}') escaped. "/", "?", "#", "[", "]" and "%" keep their spelling,
// raw or escaped, since they delimit. Nothing when the text has no valid scheme and ":".
std::optional<std::string> normalize_uri(std::string_view uri);

// The local path of a "file" URL (scheme compared without case): the host must be empty or
// "localhost" (any case); "file:/p" without an authority is accepted; query and fragment are
// ignored; "." and ".." segments are resolved as a URL parser does (never above "/"); then
// percent escapes are decoded (a malformed escape stays as written). Nothing for other
// schemes, other hosts, or a path whose decoding holds a NUL byte. The path may hold bytes that
// are not UTF-8.
std::optional<std::string> file_url_to_path(std::string_view url);

// "file://" followed by the absolute path, percent-encoding every byte other than ASCII letters,
// digits, "/" and "-._~!$&'()*+,;=:@". Nothing for a relative path or one holding a NUL byte.
std::optional<std::string> path_to_file_url(std::string_view path);

}  // namespace marvolt::os
