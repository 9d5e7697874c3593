// The server's memory of the project on disk: the root found from the open documents, the
// configuration file above it, and the cached texts of the project's "mrv" files, revalidated
// lazily (a full rescan at most every 30 seconds, a cheap check of recently changed files at
// most once a second). Every project-wide analysis starts from the input built here: the files as
// one shared list that changes only when a file does, so that the analyser, which keeps nothing
// between calls but what the caller's cache holds, tells an unchanged project at a glance.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/analyser.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "server/core/open_documents.h"

namespace marvolt::core {

inline constexpr std::chrono::seconds PROJECT_RESCAN_INTERVAL{30};
inline constexpr std::chrono::seconds PROJECT_CHECK_INTERVAL{1};
inline constexpr std::chrono::seconds RECENT_CHANGE_WINDOW{300};
inline constexpr size_t MAX_CACHED_TEXT_BYTES = 20 * 1024 * 1024;
inline constexpr std::string_view CONFIG_FILE_NAME = "marvolt.json";
inline constexpr std::string_view PROJECT_FILE_EXTENSION = "mrv";

// Orders path texts by their components (os::path_less), so that two spellings of one
// path are one key and a walk over the keys is in path order.
struct PathOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return os::path_less(a, b); }
};

struct CachedFile {
  // Shared and immutable: a rescan carries an unchanged text over without copying it. Absent
  // for files beyond the text budget.
  std::shared_ptr<const std::string> text;
  // When the text was read; the Unix epoch when unknown and for files beyond the budget.
  os::SystemTime modified = os::UNIX_EPOCH;
  // The modification time the last rescan or check found, for files beyond the budget too, so
  // that a check can tell an unchanged file without reading it; the Unix epoch when unknown.
  os::SystemTime seen = os::UNIX_EPOCH;
};

// A malformed configuration waiting to be reported: the file's path and the reader's error.
struct ConfigFileError {
  std::string path;
  std::string message;
  bool operator==(const ConfigFileError&) const = default;
};

struct ProjectCache {
  std::string root;
  std::optional<std::string> config_path;   // the configuration file found when the cache was built
  os::SystemTime config_stamp = os::UNIX_EPOCH;  // its modification time then (with config_path)
  analyser::Config config;                       // what it said, or the default Config
  std::optional<ConfigFileError> config_error;
  std::map<std::string, CachedFile, PathOrder> files;  // the files of the last full rescan
  // The files whose modification time the last rescan found within RECENT_CHANGE_WINDOW of its
  // system time (or later): the only ones a cheap check looks at, as long as the system clock does
  // not run back before `scanned_at`.
  std::vector<std::string> recent;
  os::SystemTime scanned_at = os::UNIX_EPOCH;
  // The files as the analyser reads them (refresh_project_input), made again only after a rescan
  // or a check changed a file: an unchanged list tells the analyser that nothing on disk changed.
  std::shared_ptr<const std::vector<analyser::ProjectSource>> sources;
};

struct ProjectState {
  std::optional<ProjectCache> cache;
  std::optional<os::SteadyTime> last_full_scan;  // when the last full rescan began
  std::optional<os::SteadyTime> last_check;      // when the last rescan or cheap check began
  size_t max_cached_bytes = MAX_CACHED_TEXT_BYTES;
  // The modification time of the malformed configuration last recorded for reporting; kept
  // across resets so that one broken file is reported once per modification.
  std::optional<os::SystemTime> reported_error_stamp;
  // The analyser's memory of the project and of the open documents' last analyses; keyed by
  // path, text and version, so it never needs dropping.
  analyser::CheckCache check_cache;
};

struct ProjectRoot {
  std::string root;
  std::optional<std::string> config_path;        // the first marvolt.json from the root upwards
  os::SystemTime config_stamp = os::UNIX_EPOCH;  // its modification time (with config_path)
  bool operator==(const ProjectRoot&) const = default;
};

// Every project file and every open document with a file path, each with the editor's text
// when it is open, in path order, no two equal paths.
using ProjectSnapshot = std::vector<analyser::ProjectFile>;

// The two clocks read once at the start of a refresh: the monotonic instant that decides the
// schedule and the system time that file modification times are compared with.
struct RefreshClock {
  os::SteadyTime steady;
  os::SystemTime system;
};
RefreshClock read_refresh_clock();

// Drops the cache and both scan times; max_cached_bytes and reported_error_stamp stay. The
// next refresh runs a full rescan.
void reset_project_state(ProjectState& state);

// The local file path of an open document's URI key; empty optional for other schemes.
std::optional<std::string> document_file_path(std::string_view uri_key);

// The path under which an open document appears in a project snapshot: its file path when that
// is valid Unicode text; empty optional otherwise.
std::optional<std::string> document_snapshot_path(std::string_view uri_key);

// An open document as found by its local file path: the path, its URI key, its text and the
// text's revision (OpenDocuments::revisions).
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
OpenPaths open_document_paths(const OpenDocuments& documents);

// The open document at `path` (compared by components); null when none is there.
const OpenPath* find_open_path(const OpenPaths& open_paths, std::string_view path);

// Whether an open document's path takes part in the project's analysis: it is valid Unicode text.
bool analysed_path(std::string_view path);

// Refreshes the state for the open documents' project and returns its snapshot, every file
// with its whole text. Empty optional, and the state untouched, when no open document has a file
// path (no project). Kept for the refresh tests, which compare the state as whole texts; the
// server reads the state through refresh_project_input, which copies and reads no text.
std::optional<ProjectSnapshot> refresh_project_snapshot(ProjectState& state, const OpenDocuments& documents,
                                                        RefreshClock clock = read_refresh_clock());

// The same project for the analyser, without copying or reading a text: the project's files as
// one shared list (ProjectCache::sources) in path order, a cached file with its text stamped with
// its modification time and a file beyond the budget with no text, stamped with the time last
// seen (no stamp when unknown); and the open documents of `open_paths` whose path is
// analysed_path, with the editor's texts, in path order (views into `open_paths`). Empty optional,
// and the state untouched, when there is no project.
std::optional<analyser::ProjectInput> refresh_project_input(ProjectState& state, const OpenPaths& open_paths,
                                                            RefreshClock clock = read_refresh_clock());

// The open documents as the analyser reads them when there is no project: each by its URI key,
// in key order, a project of its own.
analyser::ProjectInput single_documents_input(const OpenDocuments& documents);

// The current text of a project file; empty optional when it cannot be read.
std::optional<std::string> read_project_text(std::string_view path);

// Refreshes like refresh_project_snapshot and returns a copy of the project's configuration;
// the default Config when there is no project.
analyser::Config project_config(ProjectState& state, const OpenDocuments& documents,
                                RefreshClock clock = read_refresh_clock());

// Takes out the malformed configuration waiting to be reported, so it is reported once.
std::optional<ConfigFileError> take_config_error(ProjectState& state);

// True when the state holds a cache whose files include `path` (path equality). Refreshes
// nothing; false for an empty state.
bool project_contains_path(const ProjectState& state, std::string_view path);

// Brings the state up to date for `root`: a full rescan when the cache is not for this root
// and configuration file (state reset first) or the last rescan is PROJECT_RESCAN_INTERVAL old;
// otherwise a cheap check unless one ran within PROJECT_CHECK_INTERVAL.
void populate_project_state(ProjectState& state, const ProjectRoot& root, RefreshClock clock);

// The root of the open documents' project: from the first local file path in path order, the
// nearest directory upwards holding "pyproject.toml", else that file's directory. Empty optional
// when no open document has a file path.
std::optional<ProjectRoot> project_root_for_documents(const OpenDocuments& documents);
// The same from the open documents' paths (open_document_paths).
std::optional<ProjectRoot> project_root_for_paths(const OpenPaths& open_paths);

// The first CONFIG_FILE_NAME from `directory` upwards whose metadata is readable and which is
// not a directory; empty optional when none is.
std::optional<std::string> find_config_upward(std::string_view directory);

// The project files under `directory`, in path order: every entry that is not a directory and
// whose name has the extension "mrv" exactly. Unreadable directories and entries are skipped
// and the walk goes on; links to directories are not followed (so a link cycle cannot trap
// it); a link to a file counts as a file. An unreadable root gives no files.
std::vector<std::string> walk_project_dir(std::string_view directory);

// True when the part of `name` after its last "." is exactly "mrv"; a name whose only "." is
// its first character, and "..", have no extension.
bool has_project_extension(std::string_view name);

}  // namespace marvolt::core
