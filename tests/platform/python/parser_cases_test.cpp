// Golden cases: cases/ok/NAME.py and cases/err/NAME.py, each with NAME.dump beside it holding
// the dump (ok) or the error (err). UPDATE_GOLDEN=1 rewrites the dumps. The dump also checks the
// range invariants: every range lies inside its parent's and inside the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/python/ast.h"
#include "tests/platform/python/ast_dump.h"

namespace marvolt::python {
namespace parser_cases_test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> cases_in(const std::string& folder) {
  std::vector<fs::path> paths;
  const fs::path dir = fs::path(MARVOLT_SOURCE_DIR) / "tests/platform/python/cases" / folder;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".py") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void check_cases(const std::string& folder, bool want_error) {
  const auto paths = cases_in(folder);
  ASSERT_FALSE(paths.empty());
  const char* update = std::getenv("UPDATE_GOLDEN");
  for (const auto& path : paths) {
    SCOPED_TRACE(path.filename().string());
    const ParseResult result = parse_module(read_file(path));
    EXPECT_EQ(std::holds_alternative<SyntaxError>(result), want_error);
    const std::string dump = dump_parse_result(result);
    EXPECT_EQ(dump.find("\nrange invariant violated: "), std::string::npos) << dump;
    EXPECT_NE(dump.rfind("range invariant violated: ", 0), 0u) << dump;
    fs::path golden = path;
    golden.replace_extension(".dump");
    if (update != nullptr && std::string(update) == "1") {
      std::ofstream(golden, std::ios::binary) << dump;
      continue;
    }
    EXPECT_EQ(dump, read_file(golden)) << "refresh with UPDATE_GOLDEN=1";
  }
}

TEST(ParserCases, Ok) { check_cases("ok", false); }
TEST(ParserCases, Err) { check_cases("err", true); }

}  // namespace
}  // namespace parser_cases_test
}  // namespace marvolt::python
