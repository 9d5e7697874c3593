// A temporary directory tree for tests that need files on disk: created empty under the
// system's temporary directory, named after the running test, removed at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace marvolt::testing_support {

class TempTree {
 public:
  TempTree() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::filesystem::temp_directory_path() /
            ("marvolt-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // The canonical spelling, so that paths built here equal the paths the server derives.
    root_ = std::filesystem::canonical(root_);
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  std::string root() const { return root_.string(); }
  std::string path(const std::string& relative) const { return (root_ / relative).string(); }

  // Writes a file (creating its directories) and returns its path.
  std::string write(const std::string& relative, const std::string& text) const {
    const auto file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return file.string();
  }

  std::string make_dir(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
    return (root_ / relative).string();
  }

  // Sets a file's modification time to `age` before the current system time (negative: later).
  void set_age(const std::string& relative, std::chrono::seconds age) const {
    const auto when = std::chrono::file_clock::now() - age;
    std::filesystem::last_write_time(root_ / relative, when);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace marvolt::testing_support
