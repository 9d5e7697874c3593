/*
 * Exercises find_executable_in, which searches a colon-separated list of directories for an
 * executable regular file with the given name. find_executable does the same over the process's
 * PATH.
 */
#include "platform/os/executable_lookup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/temp_tree.h"

namespace marvolt::os {
namespace {

TEST(ExecutableLookup, FirstExecutableFileOnTheSearchPath) {
  testing_support::TempTree dir;
  const std::string plain = dir.write("a/pyright-langserver", "#!/bin/sh\n");
  const std::string runnable = dir.write("b/pyright-langserver", "#!/bin/sh\n");
  const std::string later = dir.write("c/pyright-langserver", "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  ::chmod(runnable.c_str(), 0755);
  ::chmod(later.c_str(), 0755);
  ::mkdir(dir.path("d").c_str(), 0755);
  ::mkdir(dir.path("d/basedpyright-langserver").c_str(), 0755);
  // The path lists, in order, a missing directory, an empty entry, d (holding a directory with the
  // server's name), a (a file without execute permission), b with a trailing slash, and c. The
  // first match is in b, so c is never reached, and the result has a single slash.
  const std::string path = dir.path("missing") + "::" + dir.path("d") + ":" + dir.path("a") + ":" + dir.path("b") + "/:" +
                           dir.path("c");
  struct Case {
    const char* name;
    std::string search_path;
    std::optional<std::string> want;
  };
  // An empty search path, an empty name and a name containing a slash all find nothing, even
  // though b/pyright-langserver exists under the root.
  const Case cases[] = {
      {"pyright-langserver", path, dir.path("b") + "/pyright-langserver"},
      {"basedpyright-langserver", path, std::nullopt},  // a directory of that name does not count
      {"no-such-server", path, std::nullopt},
      {"pyright-langserver", "", std::nullopt},
      {"", path, std::nullopt},
      {"b/pyright-langserver", dir.root(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_executable_in(c.name, c.search_path), c.want);
  }
}

TEST(ExecutableLookup, UsesPath) {
  // Relies on sh being reachable through the test's own PATH.
  EXPECT_TRUE(find_executable("sh").has_value());
  EXPECT_FALSE(find_executable("marvolt-no-such-program").has_value());
}

}  // namespace
}  // namespace marvolt::os
