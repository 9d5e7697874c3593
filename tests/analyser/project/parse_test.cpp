/*
 * Tests `parse_project_files` and its helpers. Root choice is covered: the nearest
 * `pyproject.toml` above the first file wins, and without one the root is the ancestor that all
 * paths share. A file that fails to parse keeps its position as a null module and an empty
 * symbol-index entry. `file_index` maps spellings of the same path to one entry. Only top-level
 * classes and functions are collected, and `parse_python` gives the same top-level outline as
 * `python::parse_module` on a large text. Paths built by `nowhere` lie under a missing directory,
 * so real markers on the machine cannot change the root.
 */
#include "analyser/project/parse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "tests/analyser/project/project_fixture.h"
#include "tests/support/temp_tree.h"

namespace marvolt::project {
namespace {

// Paths under a directory that does not exist, so that no "pyproject.toml" is found above them
// (as long as the machine has none at "/").
constexpr std::string_view NOWHERE = "/marvolt-no-such-dir";

// Joins with a single slash, so `nowhere("p/a")` gives "/marvolt-no-such-dir/p/a".
std::string nowhere(std::string_view relative) { return std::string(NOWHERE) + "/" + std::string(relative); }

// Every file gets the same one-line body, so cases differ only in their paths.
std::vector<ProjectFile> files_at(const std::vector<std::string>& paths) {
  std::vector<ProjectFile> files;
  for (const auto& path : paths) files.push_back({path, "x = 1\n"});
  return files;
}

TEST(ParseProject, EmptyList) {
  const std::vector<ProjectFile> files;
  // With no files there is nothing to take a directory from, and the root comes out as ".".
  const auto project = parse_project_files(files);
  EXPECT_TRUE(project.modules.empty());
  EXPECT_EQ(project.root, ".");
  EXPECT_TRUE(project.file_index.empty());
}

TEST(ParseProject, RootWithoutMarker) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string want;
  };
  // An absolute and a relative path share no ancestor, so the root is the empty string. A path of
  // "/" has no parent, and it turns the root into "." whether it comes first or later.
  const std::vector<Case> cases = {
      {"one file: its directory", {nowhere("p/a/x.mrv")}, nowhere("p/a")},
      {"two directories: their common ancestor", {nowhere("p/a/x.mrv"), nowhere("p/b/y.mrv")}, nowhere("p")},
      {"deeper file later", {nowhere("p/x.mrv"), nowhere("p/a/b/y.mrv")}, nowhere("p")},
      {"absolute and relative: empty", {nowhere("p/x.mrv"), "rel/y.mrv"}, ""},
      {"a later path without parent gives '.'", {nowhere("p/x.mrv"), "/"}, "."},
      {"a first path without parent gives '.'", {"/", nowhere("p/x.mrv")}, "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = files_at(c.paths);
    EXPECT_EQ(parse_project_files(files).root, c.want);
  }
}

TEST(ParseProject, MarkerAboveTheFirstFileWins) {
  testing_support::TempTree dir;
  dir.write("pyproject.toml", "");
  // The second file lies outside the temporary tree, yet the marker found above the first file
  // still decides the root.
  const auto files = files_at({dir.path("src/pkg/x.mrv"), nowhere("elsewhere/y.mrv")});
  EXPECT_EQ(parse_project_files(files).root, dir.root());
}

TEST(ParseProject, MarkerThatIsADirectory) {
  testing_support::TempTree dir;
  // A directory named `pyproject.toml` counts as a marker, and the root is the directory that
  // holds it, "inner", not the tree's root.
  std::filesystem::create_directories(dir.path("inner/pyproject.toml"));
  const auto files = files_at({dir.path("inner/a/x.mrv")});
  EXPECT_EQ(parse_project_files(files).root, dir.path("inner"));
}

// `b.mrv` holds a syntax error between two valid files.
TEST(ParseProject, BrokenFileKeepsItsPlace) {
  const std::vector<ProjectFile> files = {
      {nowhere("a.mrv"), "class A(Schema):\n    x: int\n"},
      {nowhere("b.mrv"), "def f(:\n"},
      {nowhere("c.mrv"), "class C:\n    pass\n"},
  };
  const auto project = parse_project_files(files);
  // All three files keep their input order, so a position in `modules` is also a position in the
  // symbol index and a value in `file_index`.
  ASSERT_EQ(project.modules.size(), 3u);
  EXPECT_NE(parsed_module(project.modules[0]), nullptr);
  EXPECT_EQ(parsed_module(project.modules[1]), nullptr);
  EXPECT_NE(parsed_module(project.modules[2]), nullptr);
  const auto index = build_symbol_index(project.modules);
  ASSERT_EQ(index.size(), 3u);
  EXPECT_TRUE(index[0].has_value());
  EXPECT_FALSE(index[1].has_value());
  ASSERT_TRUE(index[2].has_value());
  ASSERT_EQ(index[2]->classes.size(), 1u);
  EXPECT_TRUE(index[2]->symbols.classes.contains("C"));
  // The broken file in the middle does not shift the later file's position.
  EXPECT_EQ(project.file_index.at(nowhere("c.mrv")), 2u);
}

TEST(ParseProject, EqualPathsShareOneEntryHoldingTheLaterIndex) {
  // The third spelling, with a doubled slash, "." and a trailing slash, names the same file as the
  // first.
  const auto files = files_at({nowhere("a/x.mrv"), nowhere("b.mrv"), nowhere("a//./x.mrv/")});
  const auto project = parse_project_files(files);
  // Two entries, not three: the third path replaced the first one's entry with its own index, 2.
  EXPECT_EQ(project.file_index.size(), 2u);
  EXPECT_EQ(project.file_index.at(nowhere("a/x.mrv")), 2u);
  EXPECT_EQ(project.file_index.at(nowhere("a/x.mrv")), project.file_index.at(nowhere("a//x.mrv")));
  // Case is kept in paths, so "A" does not find "a".
  EXPECT_FALSE(project.file_index.contains(nowhere("A/x.mrv")));
}

// Classes and functions nested in a class, inside an `if` block or inside a function are left out,
// while `async def` counts as a function.
TEST(ParseProject, OnlyTopLevelClassesAndFunctions) {
  const std::string text = R"py(
class A:
    class Inner:
        pass
    def method(self):
        pass

if True:
    class Hidden:
        pass
    def hidden():
        pass

def f():
    def nested():
        pass

async def g():
    pass

class B(A):
    pass
)py";
  auto parsed = python::parse_module(text);
  const auto* module = parsed_module(parsed);
  ASSERT_NE(module, nullptr);
  std::vector<std::string_view> classes;
  for (const auto* stmt : module_classes(*module)) classes.push_back(stmt->as<python::ClassDef>()->name.text);
  std::vector<std::string_view> functions;
  for (const auto* stmt : module_functions(*module)) functions.push_back(stmt->as<python::FunctionDef>()->name.text);
  EXPECT_EQ(classes, (std::vector<std::string_view>{"A", "B"}));
  EXPECT_EQ(functions, (std::vector<std::string_view>{"f", "g"}));
}

// Top-level statements as "kind start..end", one per line, and the text the module holds.
std::string top_level_outline(const python::ParseResult& result) {
  const auto* module = parsed_module(result);
  if (module == nullptr) {
    // Without a module the result holds a `SyntaxError`. Its start offset and message make two
    // failed parses compare error for error.
    const auto& error = std::get<python::SyntaxError>(result);
    return "error " + std::to_string(error.range.start) + " " + error.message;
  }
  // The text size comes first, so outlines of modules holding different text never match.
  std::string out = std::to_string(module->text.size()) + "\n";
  for (const auto* stmt : module->body) {
    out += std::to_string(static_cast<int>(stmt->kind)) + " " + std::to_string(stmt->range.start) + ".." +
           std::to_string(stmt->range.end) + "\n";
  }
  return out;
}

TEST(ParseProject, LargeTextParsesAsInOnePiece) {
  std::string text = "from pyspark.sql import functions as F\n\n";
  // The loop stops once the text reaches 3 << 19 = 1,572,864 characters. Each round adds one
  // schema class and one decorated function, both numbered by `i`.
  for (int i = 0; text.size() < (size_t{3} << 19); ++i) {
    const std::string n = std::to_string(i);
    text += "class S" + n + "(Schema):\n    id: int\n\n@typed\ndef f" + n +
            "(df: SparkFrame[S" + n + "]):\n    return df.select(F.col('id'))\n\n";
  }
  EXPECT_EQ(top_level_outline(parse_python(text)), top_level_outline(python::parse_module(text)));
  // The broken `def` goes at the very end, after all the valid statements.
  const std::string broken = text + "def g(:\n    pass\n";
  EXPECT_EQ(top_level_outline(parse_python(broken)), top_level_outline(python::parse_module(broken)));
  // The outline holds an error, so the equality above compared two failures and not two successes.
  EXPECT_NE(top_level_outline(parse_python(broken)).find("error"), std::string::npos);
}

}  // namespace
}  // namespace marvolt::project
