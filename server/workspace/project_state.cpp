#include "server/workspace/project_state.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "platform/os/files.h"
#include "platform/os/parallel.h"
#include "platform/unicode/utf8.h"
#include "server/workspace/project_layout.h"

namespace marvolt::workspace {

namespace {

size_t add_saturating(size_t total, size_t amount) {
  if (amount > std::numeric_limits<size_t>::max() - total) return std::numeric_limits<size_t>::max();
  return total + amount;
}

std::optional<os::TextFile> read_text(std::string_view path) {
  auto read = os::read_text_file(path);
  if (auto* file = std::get_if<os::TextFile>(&read)) return std::move(*file);
  return std::nullopt;
}

bool cache_is_current(const ProjectState& state, const ProjectRoot& root) {
  if (!state.cache) return false;
  const auto& cache = *state.cache;
  if (!os::paths_equal(cache.root, root.root)) return false;
  if (!cache.config_path && !root.config_path) return true;
  if (!cache.config_path || !root.config_path) return false;
  return os::paths_equal(*cache.config_path, *root.config_path) && cache.config_stamp == root.config_stamp;
}

struct LoadedConfig {
  analyser::Config config;
  std::optional<ConfigFileError> error;
};

LoadedConfig load_config(std::string_view root) {
  const auto path = find_config_upward(root);
  if (!path) return {};
  const auto file = read_text(*path);
  if (!file) return {};
  auto parsed = analyser::deserialize_config(file->text);
  if (parsed.ok()) return {std::move(parsed).value(), std::nullopt};
  return {{}, ConfigFileError{*path, analyser::config_error_message(parsed.error())}};
}

// A malformed file is reported once per modification: its time is remembered, across resets,
// and the same time found again drops the error.
std::optional<ConfigFileError> record_config_error(ProjectState& state, std::string_view root,
                                                   std::optional<ConfigFileError> error) {
  if (!error) {
    state.reported_error_stamp.reset();
    return std::nullopt;
  }
  if (const auto stat = os::stat_path(error->path)) {
    if (state.reported_error_stamp == stat->modified) return std::nullopt;
    state.reported_error_stamp = stat->modified;
    return error;
  }
  const auto fallback = os::stat_path(os::join_path(root, CONFIG_FILE_NAME));
  if (fallback) {
    state.reported_error_stamp = fallback->modified;
  } else {
    state.reported_error_stamp.reset();
  }
  return error;
}

bool outside_recent_window(os::SystemTime modified, os::SystemTime system_now) {
  return modified <= system_now && system_now - modified > RECENT_CHANGE_WINDOW;
}

bool same_cached_file(const CachedFile& a, const CachedFile& b) {
  return a.text == b.text && a.modified == b.modified && a.seen == b.seen;
}

// Whether a rescan found exactly the files, texts and times the cache had.
bool same_files(const std::map<std::string, CachedFile, PathOrder>& a,
                const std::map<std::string, CachedFile, PathOrder>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.first == y.first && same_cached_file(x.second, y.second);
         });
}

// Reading is most of a rescan of a large project, so the files are read ahead of the walk over
// them, this many at a time, spread over the machine's cores; those read beyond the budget are
// dropped unused.
constexpr size_t READ_AHEAD_FILES = 512;

// Reads the files `indexes` of `walked` into `texts` (the same indexes), on up to one thread per
// core; a file that cannot be read stays empty.
void read_files(const std::vector<os::WalkedFile>& walked, const std::vector<size_t>& indexes,
                std::vector<std::optional<os::TextFile>>& texts) {
  // Two files are worth a thread each: a read waits on the disk rather than the processor.
  os::for_each_parallel(indexes.size(), 2, [&](size_t i) { texts[indexes[i]] = read_text(walked[indexes[i]].path); });
}

// Reads the next READ_AHEAD_FILES files from `from` on that have no text to reuse; returns the
// index up to which every such file has been read.
size_t read_ahead(const std::vector<os::WalkedFile>& walked, const std::vector<const CachedFile*>& reusable,
                  size_t from, std::vector<std::optional<os::TextFile>>& texts) {
  std::vector<size_t> indexes;
  size_t end = from;
  for (; end < walked.size() && indexes.size() < READ_AHEAD_FILES; ++end) {
    if (!reusable[end]) indexes.push_back(end);
  }
  read_files(walked, indexes, texts);
  return end;
}

void full_rescan(ProjectState& state, const ProjectRoot& root, RefreshClock clock) {
  std::map<std::string, CachedFile, PathOrder> old_files;
  std::shared_ptr<const std::vector<analyser::ProjectSource>> old_sources;
  if (state.cache) {
    old_files = std::move(state.cache->files);
    old_sources = std::move(state.cache->sources);
  }
  state.cache.reset();

  auto walked = walk_project_files(root.root);
  // The cached file whose text a path can keep (unchanged time), found by walking the old files
  // along with the new paths, which come in the same order.
  std::vector<const CachedFile*> reusable(walked.size(), nullptr);
  auto old = old_files.begin();
  for (size_t i = 0; i < walked.size(); ++i) {
    const os::SystemTime modified = walked[i].modified.value_or(os::UNIX_EPOCH);
    while (old != old_files.end() && os::path_less(old->first, walked[i].path)) ++old;
    const bool known = old != old_files.end() && !os::path_less(walked[i].path, old->first);
    if (known && old->second.text && old->second.modified == modified) reusable[i] = &old->second;
  }

  // Filled in path order, each file placed at the end.
  std::map<std::string, CachedFile, PathOrder> files;
  std::vector<std::optional<os::TextFile>> texts(walked.size());
  size_t read_up_to = 0;
  size_t total = 0;
  bool budget_exhausted = false;
  for (size_t i = 0; i < walked.size(); ++i) {
    // Read ahead before this path is moved out: the files read include it.
    if (!budget_exhausted && !reusable[i] && i >= read_up_to) read_up_to = read_ahead(walked, reusable, i, texts);
    std::string path = std::move(walked[i].path);
    const os::SystemTime modified = walked[i].modified.value_or(os::UNIX_EPOCH);
    if (budget_exhausted) {
      files.emplace_hint(files.end(), std::move(path), CachedFile{nullptr, os::UNIX_EPOCH, modified});
      continue;
    }
    if (const CachedFile* kept = reusable[i]) {
      total = add_saturating(total, kept->text->size());
      if (total > state.max_cached_bytes) {
        budget_exhausted = true;
        files.emplace_hint(files.end(), std::move(path), CachedFile{nullptr, os::UNIX_EPOCH, modified});
      } else {
        files.emplace_hint(files.end(), std::move(path), CachedFile{kept->text, modified, modified});
      }
      continue;
    }
    auto file = std::exchange(texts[i], std::nullopt);
    if (!file) continue;  // unreadable now: it reaches a snapshot only when it is open
    total = add_saturating(total, file->text.size());
    if (total > state.max_cached_bytes) {
      budget_exhausted = true;
      files.emplace_hint(files.end(), std::move(path), CachedFile{nullptr, os::UNIX_EPOCH, file->modified});
      continue;
    }
    files.emplace_hint(files.end(), std::move(path),
                       CachedFile{std::make_shared<const std::string>(std::move(file->text)), file->modified,
                                  file->modified});
  }
  std::vector<std::string> recent;
  for (const auto& [path, file] : files) {
    if (!outside_recent_window(file.seen, clock.system)) recent.push_back(path);
  }
  if (!same_files(old_files, files)) old_sources.reset();

  auto loaded = load_config(root.root);
  auto error = record_config_error(state, root.root, std::move(loaded.error));
  state.cache = ProjectCache{root.root,           root.config_path,  root.config_stamp,    std::move(loaded.config),
                             std::move(error),    std::move(files),  std::move(recent),    clock.system,
                             std::move(old_sources)};
  state.last_full_scan = clock.steady;
  state.last_check = clock.steady;
}

// Returns whether it changed anything the analyser reads.
bool check_cached_file(std::map<std::string, CachedFile, PathOrder>::iterator entry, RefreshClock clock) {
  if (outside_recent_window(entry->second.seen, clock.system)) return false;
  const auto stat = os::stat_path(entry->first);
  if (!entry->second.text) {
    // Beyond the budget only the time is kept; a check reads the file when it changed.
    if (!stat || stat->modified == entry->second.seen) return false;
    entry->second.seen = stat->modified;
    return true;
  }
  if (!stat || stat->modified == entry->second.modified) return false;
  auto file = read_text(entry->first);
  if (!file) return false;
  entry->second =
      CachedFile{std::make_shared<const std::string>(std::move(file->text)), file->modified, file->modified};
  return true;
}

// Looks at the files the last rescan found recently modified; all files when the system clock ran
// back since, as any of them may be recent again.
void cheap_check(ProjectState& state, RefreshClock clock) {
  auto& cache = *state.cache;
  bool changed = false;
  if (clock.system < cache.scanned_at) {
    cache.recent.clear();
    for (auto entry = cache.files.begin(); entry != cache.files.end(); ++entry) {
      changed = check_cached_file(entry, clock) || changed;
      if (!outside_recent_window(entry->second.seen, clock.system)) cache.recent.push_back(entry->first);
    }
    cache.scanned_at = clock.system;
  } else {
    for (const auto& path : cache.recent) {
      const auto entry = cache.files.find(path);
      if (entry != cache.files.end()) changed = check_cached_file(entry, clock) || changed;
    }
  }
  if (changed) cache.sources.reset();
  state.last_check = clock.steady;
}

// A modification time as a check's stamp: nanoseconds since the epoch, 0 when unknown.
int64_t stamp_of(os::SystemTime time) { return time.time_since_epoch().count(); }

void populate_project_state(ProjectState& state, const ProjectRoot& root, RefreshClock clock) {
  if (!cache_is_current(state, root)) {
    reset_project_state(state);
    full_rescan(state, root, clock);
    return;
  }
  if (!state.last_full_scan || clock.steady - *state.last_full_scan >= PROJECT_RESCAN_INTERVAL) {
    full_rescan(state, root, clock);
    return;
  }
  if (state.last_check && clock.steady - *state.last_check < PROJECT_CHECK_INTERVAL) return;
  cheap_check(state, clock);
}

// Makes the list of the cached files anew when a rescan or check dropped it.
void list_sources(ProjectCache& cache) {
  if (cache.sources) return;
  auto sources = std::make_shared<std::vector<analyser::ProjectSource>>();
  sources->reserve(cache.files.size());
  for (const auto& [path, cached] : cache.files) {
    if (!unicode::is_valid_utf8(path)) continue;
    if (cached.text) {
      sources->push_back({path, cached.text, stamp_of(cached.modified)});
    } else {
      sources->push_back({path, nullptr, stamp_of(cached.seen)});
    }
  }
  cache.sources = std::move(sources);
}

analyser::ProjectInput input_of(const ProjectState& state, const OpenPaths& open_paths) {
  const ProjectCache& cache = *state.cache;
  const OpenView& view = state.open_view;
  if (&open_paths == &view.paths) return {cache.sources, view.analysed, view.generation};
  analyser::ProjectInput input{cache.sources, {}};
  input.open.reserve(open_paths.size());
  for (const auto& open : open_paths) {
    if (analysed_path(open.path)) input.open.push_back({open.path, open.text, open.revision});
  }
  return input;
}

}  // namespace

const OpenPaths& open_paths_of(ProjectState& state, const OpenDocuments& documents) {
  OpenView& view = state.open_view;
  if (view.documents == &documents && view.generation == documents.generation && documents.generation != 0) {
    return view.paths;
  }
  view.documents = &documents;
  view.generation = documents.generation;
  view.paths = open_document_paths(documents);
  view.analysed.clear();
  for (const auto& open : view.paths) {
    if (analysed_path(open.path)) view.analysed.push_back({open.path, open.text, open.revision});
  }
  ++view.builds;
  return view.paths;
}

RefreshClock read_refresh_clock() { return {os::steady_now(), os::system_now()}; }

void reset_project_state(ProjectState& state) {
  state.cache.reset();
  state.last_full_scan.reset();
  state.last_check.reset();
}

std::optional<analyser::ProjectInput> refresh_project_input(ProjectState& state, const OpenPaths& open_paths,
                                                            RefreshClock clock) {
  const auto root = project_root_for_paths(open_paths);
  if (!root) return std::nullopt;
  populate_project_state(state, *root, clock);
  list_sources(*state.cache);
  return input_of(state, open_paths);
}

std::optional<analyser::ProjectInput> analysed_project_input(ProjectState& state, const OpenPaths& open_paths) {
  if (!state.cache || !state.cache->sources) return refresh_project_input(state, open_paths);
  return input_of(state, open_paths);
}

analyser::ProjectInput single_documents_input(const workspace::OpenDocuments& documents) {
  analyser::ProjectInput input;
  input.open.reserve(documents.texts.size());
  for (const auto& [uri, text] : documents.texts) {
    input.open.push_back({uri, text, workspace::document_revision(documents, uri)});
  }
  return input;
}

std::optional<std::string> read_project_text(std::string_view path) {
  auto file = read_text(path);
  if (!file) return std::nullopt;
  return std::move(file->text);
}

std::optional<ConfigFileError> take_config_error(ProjectState& state) {
  if (!state.cache) return std::nullopt;
  return std::exchange(state.cache->config_error, std::nullopt);
}

bool project_contains_path(const ProjectState& state, std::string_view path) {
  if (!state.cache) return false;
  return state.cache->files.find(path) != state.cache->files.end();
}

}  // namespace marvolt::workspace
