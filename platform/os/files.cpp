#include "platform/os/files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unicode/utf8.h"

namespace marvolt::os {
namespace {

SystemTime modified_time(const struct stat& info) {
  return SystemTime{std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::nanoseconds{info.st_mtim.tv_nsec}};
}

FileKind kind_of(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return FileKind::File;
  if (S_ISDIR(info.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string join(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// The entry names of a directory in byte order, without "." and ".."; nothing when it
// cannot be opened or read to the end. At most `max_names` are read: a directory of millions
// of entries is cut short rather than held whole.
std::optional<std::vector<std::string>> list_directory(const std::string& dir, size_t max_names) {
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return std::nullopt;
  std::vector<std::string> names;
  bool failed = false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(handle);
    if (entry == nullptr) {
      failed = errno != 0;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (names.size() == max_names) break;
    names.emplace_back(name);
  }
  ::closedir(handle);
  if (failed) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

struct WalkFrame {
  std::string dir;
  std::vector<std::string> names;
  size_t next = 0;
  size_t depth = 0;
};

}  // namespace

std::optional<FileStat> stat_path(std::string_view path) {
  if (has_nul(path)) return std::nullopt;
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0) return std::nullopt;
  return FileStat{kind_of(info), modified_time(info), static_cast<uint64_t>(info.st_size)};
}

OsResult<TextFile> read_text_file(std::string_view path) {
  if (has_nul(path)) return OsError{"open", ENOENT, {}};
  // Opening a FIFO for reading waits for a writer; without waiting it opens at once and the
  // check below refuses it.
  Fd fd(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return OsError{"open", errno, {}};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return OsError{"fstat", errno, {}};
  if (!S_ISREG(info.st_mode)) return OsError{"read", EISDIR, "not a regular file"};
  if (static_cast<uint64_t>(info.st_size) > MAX_TEXT_FILE_BYTES) return OsError{"read", EFBIG, {}};
  TextFile file;
  file.modified = modified_time(info);
  file.text.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    auto n = read_some(fd.get(), buffer);
    if (auto* error = std::get_if<OsError>(&n)) return *error;
    const size_t count = std::get<size_t>(n);
    if (count == 0) break;
    // The file may grow while it is read; the bound holds for what is read, not only the size.
    if (file.text.size() + count > MAX_TEXT_FILE_BYTES) return OsError{"read", EFBIG, {}};
    file.text.append(buffer, count);
  }
  if (!unicode::is_valid_utf8(file.text)) return OsError{"utf-8", 0, "stream did not contain valid UTF-8"};
  return file;
}

std::vector<WalkedFile> walk_files(std::string_view root,
                                   const std::function<bool(std::string_view name)>& accept,
                                   WalkLimits limits) {
  std::vector<WalkedFile> found;
  const SteadyTime deadline = steady_now() + limits.max_time;
  const auto root_stat = stat_path(root);
  if (!root_stat || root_stat->kind != FileKind::Directory) return found;
  auto root_names = list_directory(std::string(root), limits.max_entries);
  if (!root_names) return found;
  size_t listed = root_names->size();
  std::vector<WalkFrame> stack;
  stack.push_back(WalkFrame{std::string(root), std::move(*root_names), 0, 0});
  while (!stack.empty()) {
    if (steady_now() >= deadline) break;
    WalkFrame& frame = stack.back();
    if (frame.next == frame.names.size()) {
      stack.pop_back();
      continue;
    }
    const std::string& name = frame.names[frame.next++];
    std::string path = join(frame.dir, name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;  // vanished or unreadable: skip it
    if (S_ISDIR(info.st_mode)) {
      if (frame.depth + 1 > MAX_WALK_DEPTH || listed >= limits.max_entries) continue;
      auto names = list_directory(path, limits.max_entries - listed);
      if (!names) continue;  // unreadable directory: skip it and go on
      listed += names->size();
      const size_t depth = frame.depth + 1;
      stack.push_back(WalkFrame{std::move(path), std::move(*names), 0, depth});  // `frame` dangles now
      continue;
    }
    std::optional<SystemTime> modified = modified_time(info);
    if (S_ISLNK(info.st_mode)) {
      const auto target = stat_path(path);
      // Never into a directory through a link: that is how cycles and escapes happen.
      if (target && target->kind != FileKind::File) continue;
      if (target) {
        modified = target->modified;
      } else {
        modified.reset();
      }
    } else if (!S_ISREG(info.st_mode)) {
      continue;  // a FIFO, socket or device: reading it could block or never end
    }
    if (!accept(name)) continue;
    found.push_back(WalkedFile{std::move(path), modified});
  }
  return found;
}

}  // namespace marvolt::os
