#include "server/core/project_state.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <limits>
#include <utility>
#include <variant>

#include "platform/os/file_url.h"
#include "platform/os/files.h"
#include "platform/unicode/utf8.h"

namespace marvolt::core {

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

// The project files under `directory` in path order, each with the time the walk read (the Unix
// epoch when unknown), so that a rescan asks for no file's metadata twice.
std::vector<os::WalkedFile> walk_project_files(std::string_view directory) {
  auto files = os::walk_files(directory, has_project_extension);
  const auto in_path_order = [](const os::WalkedFile& a, const os::WalkedFile& b) {
    return os::path_less(a.path, b.path);
  };
  // A walk that lists each directory's names in byte order yields path order already.
  if (!std::is_sorted(files.begin(), files.end(), in_path_order)) std::sort(files.begin(), files.end(), in_path_order);
  files.erase(std::unique(files.begin(), files.end(),
                          [](const os::WalkedFile& a, const os::WalkedFile& b) { return os::paths_equal(a.path, b.path); }),
              files.end());
  return files;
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
  const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), indexes.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < indexes.size(); i = next++) texts[indexes[i]] = read_text(walked[indexes[i]].path);
  };
  std::vector<std::jthread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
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

// The union of the open documents' paths and the cached files in path order, each path with its
// cached file (null for an open document). An open document comes first so that its spelling of
// the path is the one a snapshot carries: handlers look the document up by it. The few open
// paths are placed among the many cached ones by search, so the walk itself compares no paths.
std::vector<std::pair<std::string_view, const CachedFile*>> project_paths(const ProjectState& state,
                                                                          const OpenPaths& open_paths) {
  const auto& files = state.cache->files;
  struct Placed {
    std::map<std::string, CachedFile, PathOrder>::const_iterator before;
    std::string_view path;
    bool replaces = false;  // the cached file at `before` is this open document's path
  };
  std::vector<Placed> placed;
  for (const auto& entry : open_paths) {
    const auto before = files.lower_bound(entry.path);
    placed.push_back({before, entry.path, before != files.end() && !os::path_less(entry.path, before->first)});
  }
  std::vector<std::pair<std::string_view, const CachedFile*>> paths;
  paths.reserve(files.size() + placed.size());
  size_t next = 0;
  for (auto file = files.begin();; ++file) {
    bool replaced = false;
    for (; next < placed.size() && placed[next].before == file; ++next) {
      paths.emplace_back(placed[next].path, nullptr);
      replaced = replaced || placed[next].replaces;
    }
    if (file == files.end()) break;
    if (!replaced) paths.emplace_back(file->first, &file->second);
  }
  return paths;
}

// A modification time as a check's stamp: nanoseconds since the epoch, 0 when unknown.
int64_t stamp_of(os::SystemTime time) { return time.time_since_epoch().count(); }

}  // namespace

RefreshClock read_refresh_clock() { return {os::steady_now(), os::system_now()}; }

OpenPaths open_document_paths(const OpenDocuments& documents) {
  OpenPaths found;
  for (const auto& [key, text] : documents.texts) {
    if (auto path = document_file_path(key)) found.push_back({std::move(*path), key, text, document_revision(documents, key)});
  }
  // Ordered by components split once per path, not once per comparison.
  std::vector<std::vector<os::PathComponent>> components;
  components.reserve(found.size());
  for (const auto& open : found) components.push_back(os::path_components(open.path));
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto component_less = [](const os::PathComponent& a, const os::PathComponent& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::lexicographical_compare(components[a].begin(), components[a].end(), components[b].begin(),
                                        components[b].end(), component_less);
  });
  OpenPaths paths;
  paths.reserve(found.size());
  const std::vector<os::PathComponent>* last = nullptr;
  for (const size_t i : order) {
    if (last && *last == components[i]) {
      paths.back().uri = found[i].uri;
      paths.back().text = found[i].text;
      paths.back().revision = found[i].revision;
      continue;
    }
    paths.push_back(found[i]);
    last = &components[i];
  }
  return paths;
}

const OpenPath* find_open_path(const OpenPaths& open_paths, std::string_view path) {
  const auto at = std::lower_bound(open_paths.begin(), open_paths.end(), path,
                                   [](const OpenPath& open, std::string_view wanted) {
                                     return os::path_less(open.path, wanted);
                                   });
  if (at == open_paths.end() || os::path_less(path, at->path)) return nullptr;
  return &*at;
}

bool analysed_path(std::string_view path) { return unicode::is_valid_utf8(path); }

void reset_project_state(ProjectState& state) {
  state.cache.reset();
  state.last_full_scan.reset();
  state.last_check.reset();
}

std::optional<std::string> document_file_path(std::string_view uri_key) { return os::file_url_to_path(uri_key); }

std::optional<std::string> document_snapshot_path(std::string_view uri_key) {
  auto path = document_file_path(uri_key);
  if (!path || !unicode::is_valid_utf8(*path)) return std::nullopt;
  return path;
}

bool has_project_extension(std::string_view name) {
  if (name == "..") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == PROJECT_FILE_EXTENSION;
}

std::vector<std::string> walk_project_dir(std::string_view directory) {
  std::vector<std::string> paths;
  for (auto& file : walk_project_files(directory)) paths.push_back(std::move(file.path));
  return paths;
}

std::optional<std::string> find_config_upward(std::string_view directory) {
  std::optional<std::string> current{std::string(directory)};
  while (current) {
    auto candidate = os::join_path(*current, CONFIG_FILE_NAME);
    const auto stat = os::stat_path(candidate);
    if (stat && stat->kind != os::FileKind::Directory) return candidate;
    current = os::parent_path(*current);
  }
  return std::nullopt;
}

namespace {

ProjectRoot root_from_first_path(const std::string& first) {
  ProjectRoot result;
  if (auto root = analyser::discover_project_root(first)) {
    result.root = std::move(*root);
  } else {
    result.root = os::parent_path(first).value_or(".");
  }
  if (auto config = find_config_upward(result.root)) {
    if (const auto stat = os::stat_path(*config)) {
      result.config_path = std::move(config);
      result.config_stamp = stat->modified;
    }
  }
  return result;
}

}  // namespace

std::optional<ProjectRoot> project_root_for_documents(const OpenDocuments& documents) {
  std::optional<std::string> first;
  for (const auto& entry : documents.texts) {
    auto path = document_file_path(entry.first);
    if (path && (!first || os::path_less(*path, *first))) first = std::move(path);
  }
  if (!first) return std::nullopt;
  return root_from_first_path(*first);
}

std::optional<ProjectRoot> project_root_for_paths(const OpenPaths& open_paths) {
  if (open_paths.empty()) return std::nullopt;
  return root_from_first_path(open_paths.front().path);
}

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

std::optional<ProjectSnapshot> refresh_project_snapshot(ProjectState& state, const OpenDocuments& documents,
                                                        RefreshClock clock) {
  const OpenPaths open_paths = open_document_paths(documents);
  const auto root = project_root_for_documents(documents);
  if (!root) return std::nullopt;
  populate_project_state(state, *root, clock);

  ProjectSnapshot snapshot;
  for (const auto& [path, cached] : project_paths(state, open_paths)) {
    if (!unicode::is_valid_utf8(path)) continue;
    if (const auto* open = find_open_path(open_paths, path)) {
      snapshot.push_back({std::string(path), std::string(open->text)});
      continue;
    }
    if (cached && cached->text) {
      snapshot.push_back({std::string(path), *cached->text});
      continue;
    }
    if (auto file = read_text(path)) snapshot.push_back({std::string(path), std::move(file->text)});
  }
  return snapshot;
}

std::optional<analyser::ProjectInput> refresh_project_input(ProjectState& state, const OpenPaths& open_paths,
                                                            RefreshClock clock) {
  const auto root = project_root_for_paths(open_paths);
  if (!root) return std::nullopt;
  populate_project_state(state, *root, clock);
  auto& cache = *state.cache;
  if (!cache.sources) {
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
  analyser::ProjectInput input{cache.sources, {}};
  input.open.reserve(open_paths.size());
  for (const auto& open : open_paths) {
    if (analysed_path(open.path)) input.open.push_back({open.path, open.text, open.revision});
  }
  return input;
}

analyser::ProjectInput single_documents_input(const OpenDocuments& documents) {
  analyser::ProjectInput input;
  input.open.reserve(documents.texts.size());
  for (const auto& [uri, text] : documents.texts) input.open.push_back({uri, text, document_revision(documents, uri)});
  return input;
}

std::optional<std::string> read_project_text(std::string_view path) {
  auto file = read_text(path);
  if (!file) return std::nullopt;
  return std::move(file->text);
}

analyser::Config project_config(ProjectState& state, const OpenDocuments& documents, RefreshClock clock) {
  const auto root = project_root_for_documents(documents);
  if (!root) return {};
  populate_project_state(state, *root, clock);
  return state.cache->config;
}

std::optional<ConfigFileError> take_config_error(ProjectState& state) {
  if (!state.cache) return std::nullopt;
  return std::exchange(state.cache->config_error, std::nullopt);
}

bool project_contains_path(const ProjectState& state, std::string_view path) {
  if (!state.cache) return false;
  return state.cache->files.find(path) != state.cache->files.end();
}

}  // namespace marvolt::core
