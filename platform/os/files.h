// Files on disk: metadata with modification times, whole files read as UTF-8 text, and the
// walk of a directory tree that collects files by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/io.h"

namespace marvolt::os {

enum class FileKind { File, Directory, Other };

struct FileStat {
  FileKind kind = FileKind::Other;
  SystemTime modified = UNIX_EPOCH;  // nanosecond resolution where the file system has it
  uint64_t size = 0;
  bool operator==(const FileStat&) const = default;
};

// Metadata of `path`, following symbolic links. Nothing when it cannot be read (missing,
// dangling link, no permission, a NUL byte in the path).
std::optional<FileStat> stat_path(std::string_view path);

struct TextFile {
  std::string text;
  SystemTime modified = UNIX_EPOCH;  // read from the opened file, so it matches the text
};

// Reads a whole regular file (links followed). Errors: the file cannot be opened or read, is
// not a regular file, is larger than MAX_TEXT_FILE_BYTES, or is not valid UTF-8 (operation
// "utf-8", code 0). The text is returned as it is, byte-order mark included.
[[nodiscard]] OsResult<TextFile> read_text_file(std::string_view path);

// Larger files are not read at all; a source file of this size is not a program text.
constexpr uint64_t MAX_TEXT_FILE_BYTES = uint64_t{1} << 30;

struct WalkedFile {
  std::string path;                  // the walked root joined with the names below it by "/"
  std::optional<SystemTime> modified;  // nothing when the metadata cannot be read
  bool operator==(const WalkedFile&) const = default;
};

// Walks the tree under `root` depth first, names in byte order within each directory, and
// returns every entry that is not a directory and whose name `accept` takes. Unreadable
// directories and entries are skipped and the walk goes on. Symbolic links are never followed
// into directories (so a link cycle cannot trap the walk); a link to a file is reported with
// the target's time, a dangling link without a time. Directories deeper than
// MAX_WALK_DEPTH below the root are not entered. An unreadable root, or one that is not a
// directory, gives an empty list. "." and ".." are never reported.
std::vector<WalkedFile> walk_files(std::string_view root,
                                   const std::function<bool(std::string_view name)>& accept);

constexpr size_t MAX_WALK_DEPTH = 256;

}  // namespace marvolt::os
