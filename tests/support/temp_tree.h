// A temporary directory tree for tests that need files on disk: a fresh directory under the
// system's temporary directory, removed with everything in it at the end. One helper for every
// test binary, so that each file-system test builds its tree the same way.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace marvolt::testing_support {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "marvolt-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "no temporary directory";
      return;
    }
    // The canonical spelling, so that paths built here equal the paths the code under test derives.
    root_ = std::filesystem::canonical(pattern);
  }
  ~TempTree() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  std::string root() const { return root_.string(); }
  std::string path(std::string_view relative) const { return (root_ / relative).string(); }

  // Writes a file (creating its directories) and returns its path.
  std::string write(std::string_view relative, std::string_view text = "") const {
    const auto file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return file.string();
  }

  // Creates a directory (and its parents) and returns its path.
  std::string make_dir(std::string_view relative) const {
    std::filesystem::create_directories(root_ / relative);
    return (root_ / relative).string();
  }

  // Sets a file's modification time to `age` before the current system time (negative: later).
  void set_age(std::string_view relative, std::chrono::seconds age) const {
    const auto when = std::chrono::file_clock::now() - age;
    std::filesystem::last_write_time(root_ / relative, when);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace marvolt::testing_support
