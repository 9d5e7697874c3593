// The server's memory of the project on disk: the cached texts of the project's "mrv" files and
// what its configuration file said, revalidated lazily (a full rescan at most every 30 seconds, a
// cheap check of recently changed files at most once a second). Every project-wide analysis
// starts from the input built here: the files as one shared list that changes only when a file
// does, so that the analyser, which keeps nothing between calls but what the caller's cache
// holds, tells an unchanged project at a glance.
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
#include "server/workspace/open_documents.h"
#include "server/workspace/open_paths.h"

namespace marvolt::workspace {

inline constexpr std::chrono::seconds PROJECT_RESCAN_INTERVAL{30};
inline constexpr std::chrono::seconds PROJECT_CHECK_INTERVAL{1};
inline constexpr std::chrono::seconds RECENT_CHANGE_WINDOW{300};
inline constexpr size_t MAX_CACHED_TEXT_BYTES = 20 * 1024 * 1024;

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
  // Every refresh leaves it set.
  std::shared_ptr<const std::vector<analyser::ProjectSource>> sources;
};

// The open documents as every reader of the project takes them, made once per change of the
// documents rather than once per request, so that a request costs what its own document costs
// however many are open: the open paths (open_document_paths) and those of them the analysis
// reads (analysed_path) as the project input lists them. Views into the documents it was made
// from, which it names with their generation.
struct OpenView {
  const OpenDocuments* documents = nullptr;
  uint64_t generation = 0;
  OpenPaths paths;
  std::vector<analyser::OpenSource> analysed;
  size_t builds = 0;  // how many times it was made, for tests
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
  OpenView open_view;
};

// The open paths of `documents` as they stand (open_document_paths), kept in the state's view and
// made again only when the documents changed (another generation, or other documents). The
// reference lives until the next call with other documents or after a change; an input made
// from it (refresh_project_input, analysed_project_input) takes its open documents from the view
// and carries the documents' generation as its open_stamp.
const OpenPaths& open_paths_of(ProjectState& state, const OpenDocuments& documents);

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

// Brings the state up to date for the open documents' project (project_root_for_paths) and
// returns it for the analyser, without copying or reading a text. Up to date: a full rescan when
// the cache is not for this root and configuration file (state reset first) or the last rescan
// is PROJECT_RESCAN_INTERVAL old; otherwise a cheap check unless one ran within
// PROJECT_CHECK_INTERVAL. The input: the project's files as one shared list
// (ProjectCache::sources) in path order, a cached file with its text stamped with its
// modification time and a file beyond the budget with no text, stamped with the time last seen
// (no stamp when unknown); and the open documents of `open_paths` whose path is analysed_path,
// with the editor's texts, in path order (views into `open_paths`). Empty optional, and the state
// untouched, when there is no project.
std::optional<analyser::ProjectInput> refresh_project_input(ProjectState& state, const OpenPaths& open_paths,
                                                            RefreshClock clock = read_refresh_clock());

// The project as the last refresh left it, for readers that come between two analyses of the
// same open documents: the input refresh_project_input gave then (its file list, with the open
// documents of `open_paths`), the disk not looked at again, so what they read is what the
// analysis read. When the state holds no project (never refreshed, or reset since) it is
// refreshed as refresh_project_input does. Empty optional when there is no project.
std::optional<analyser::ProjectInput> analysed_project_input(ProjectState& state, const OpenPaths& open_paths);

// The open documents as the analyser reads them when there is no project: each by its URI key,
// in key order, a project of its own.
analyser::ProjectInput single_documents_input(const workspace::OpenDocuments& documents);

// The current text of a project file; empty optional when it cannot be read.
std::optional<std::string> read_project_text(std::string_view path);

// Takes out the malformed configuration waiting to be reported, so it is reported once.
std::optional<ConfigFileError> take_config_error(ProjectState& state);

// True when the state holds a cache whose files include `path` (path equality). Refreshes
// nothing; false for an empty state.
bool project_contains_path(const ProjectState& state, std::string_view path);

}  // namespace marvolt::workspace
