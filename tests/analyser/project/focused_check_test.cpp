#include "analyser/project/focused_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "analyser/project/check.h"
#include "tests/analyser/project/project_fixture.h"

namespace marvolt::project {
namespace {

namespace fs = std::filesystem;

std::vector<FileReportEntry> pick(std::vector<FileReportEntry> all, const std::vector<size_t>& focus) {
  std::vector<FileReportEntry> picked;
  for (const size_t file : focus) picked.push_back(std::move(all[file]));
  return picked;
}

// The files as held texts without stamps, with a reader that must not be needed.
std::vector<analyser::ProjectSource> held(const std::vector<ProjectFile>& files) {
  std::vector<analyser::ProjectSource> sources;
  for (const auto& file : files) sources.push_back({file.path, std::make_shared<const std::string>(file.text), 0});
  return sources;
}

std::optional<std::string> no_reads(std::string_view path) {
  ADD_FAILURE() << "read " << path;
  return std::nullopt;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Every golden project, answered for each file alone and for all files at once, with a fresh
// cache and with one kept from the previous answer, equals the full check at those files.
TEST(CheckProjectFocus, EqualsFullCheckOnEveryGoldenCase) {
  const fs::path cases = fs::path(MARVOLT_SOURCE_DIR) / "tests/analyser/project/cases";
  size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(cases)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto files = testing::project_files(read_file(entry.path()));
    const auto full = testing::render_reports(analyze_project(files));
    CheckCache kept;
    std::vector<std::vector<size_t>> focuses;
    std::vector<size_t> all;
    for (size_t file = 0; file < files.size(); ++file) {
      focuses.push_back({file});
      all.push_back(file);
    }
    focuses.push_back(all);
    for (const auto& focus : focuses) {
      SCOPED_TRACE(focus.size() == 1 ? files[focus.front()].path : "all files");
      const auto expected = testing::render_reports(pick(analyze_project(files), focus));
      CheckCache fresh;
      EXPECT_EQ(testing::render_reports(analyze_project_focus(held(files), focus, fresh, no_reads)), expected);
      EXPECT_EQ(testing::render_reports(analyze_project_focus(held(files), focus, kept, no_reads)), expected);
      for (const auto& file : files) EXPECT_TRUE(kept.files.contains(file.path)) << file.path;
      EXPECT_LE(kept.files.size(), files.size());
      ++compared;
    }
    EXPECT_EQ(testing::render_reports(analyze_project_focus(held(files), all, kept, no_reads)), full);
  }
  EXPECT_GT(compared, 10u);
}

// A small project edited at random, one cache kept over the whole sequence: after every edit the
// answer for the open files, in every mode, equals the full check's.
constexpr std::string_view BASE_PROJECT = R"(=== /marvolt-fixture/edit/schemas.mrv
class Orders(Schema):
    id: int
    amount: double
class Priority(Orders):
    rush: boolean
=== /marvolt-fixture/edit/more.mrv
class Customers(Schema):
    id: int
    name: string
LIMIT: int = 3
=== /marvolt-fixture/edit/job.mrv
from schemas import Orders, Priority
from more import Customers as C, LIMIT

class Late(Orders):
    delay: int

def run(df: SparkFrame[Orders], c: SparkFrame[C]) -> SparkFrame[Orders]:
    a = df["amount"]
    b = df["amout"]
    return df

def rush(p: SparkFrame[Priority]) -> SparkFrame[Late]:
    return p["rush"]
=== /marvolt-fixture/edit/other_job.mrv
from .more import Customers

def names(c: PandasFrame[Customers]):
    return c["name"]
)";

struct Edit {
  std::string_view name;
  size_t file;
  std::string_view from;
  std::string_view to;
};

// Each edit replaces the first occurrence of `from` (when present) in the file; an empty `from`
// appends. The file indexes follow BASE_PROJECT.
constexpr Edit EDITS[] = {
    {"rename a schema", 0, "class Orders(", "class Order("},
    {"rename it back", 0, "class Order(", "class Orders("},
    {"syntax error in an imported file", 0, "", "def broken(:\n"},
    {"mend the syntax error", 0, "def broken(:\n", ""},
    {"break an import", 2, "from schemas import", "from schemaz import"},
    {"mend the import", 2, "from schemaz import", "from schemas import"},
    {"import a missing name", 3, "import Customers", "import Customer"},
    {"restore the name", 3, "import Customer\n", "import Customers\n"},
    {"duplicate a schema", 1, "", "class Orders(Schema):\n    x: int\n"},
    {"drop the duplicate", 1, "class Orders(Schema):\n    x: int\n", ""},
    {"typo in a body", 2, "df[\"amount\"]", "df[\"amonut\"]"},
    {"fix the typo", 2, "df[\"amonut\"]", "df[\"amount\"]"},
    {"bad column type", 0, "amount: double", "amount: dubble"},
    {"good column type", 0, "amount: dubble", "amount: double"},
    {"syntax error in the open file", 2, "", ")\n"},
    {"mend it", 2, ")\n", ""},
    {"duplicate the local schema", 3, "", "class Late(Schema):\n    d: int\n"},
    {"too many dots", 3, "from .more", "from .....more"},
};

// The files are given at random as held texts, as stamps to be read (the stamp is the file's edit
// count, so it changes with the text), or as neither; a file's way and the open files change only
// now and then, so that summaries are reused across edits. A file given as neither and
// "unreadable" at a step cannot be read and drops out of the expected project.
TEST(CheckProjectFocus, RandomEditsKeepTheFullCheckAnswer) {
  auto files = testing::project_files(BASE_PROJECT);
  ASSERT_EQ(files.size(), 4u);
  std::vector<int64_t> versions(files.size(), 1);
  std::vector<unsigned> ways(files.size(), 1);
  std::vector<bool> open(files.size(), false);
  open[2] = true;
  std::mt19937 random(20261214);
  CheckCache cache;
  size_t reads = 0;
  for (int step = 0; step < 600; ++step) {
    const Edit& edit = EDITS[random() % std::size(EDITS)];
    std::string& text = files[edit.file].text;
    if (edit.from.empty()) {
      text += edit.to;
    } else if (const size_t at = text.find(edit.from); at != std::string::npos) {
      text.replace(at, edit.from.size(), edit.to);
    }
    ++versions[edit.file];
    const size_t unreadable = random() % 8;  // a file index, or none at all
    std::vector<size_t> focus;
    std::vector<analyser::ProjectSource> sources;
    std::vector<ProjectFile> readable;
    std::vector<size_t> readable_focus;
    for (size_t file = 0; file < files.size(); ++file) {
      if (random() % 6 == 0) open[file] = !open[file];
      if (random() % 6 == 0) ways[file] = static_cast<unsigned>(random() % 3);
      const unsigned way = open[file] ? 0u : ways[file];
      analyser::ProjectSource source{files[file].path, nullptr, 0};
      if (way == 0) source.text = std::make_shared<const std::string>(files[file].text);
      if (way == 1) source.stamp = versions[file];
      if (open[file]) focus.push_back(file);
      sources.push_back(std::move(source));
      if (file == unreadable && way == 2) continue;
      if (open[file]) readable_focus.push_back(readable.size());
      readable.push_back(files[file]);
    }
    const auto reader = [&](std::string_view path) -> std::optional<std::string> {
      ++reads;
      for (size_t file = 0; file < files.size(); ++file) {
        if (files[file].path == path && !(file == unreadable && sources[file].stamp == 0)) return files[file].text;
      }
      return std::nullopt;
    };
    const auto mode = static_cast<model::TypeCheckingMode>(random() % 4);
    SCOPED_TRACE("step " + std::to_string(step) + ": " + std::string(edit.name) + ", mode " +
                 std::string(testing::mode_name(mode)));
    const auto expected = testing::render_reports(pick(analyser::check_project(readable, mode), readable_focus));
    EXPECT_EQ(testing::render_reports(analyser::check_project_focus(sources, mode, focus, cache, reader)), expected);
  }
  EXPECT_GT(reads, 0u);
}

// A file given by stamp is read when its stamp changes and only then: a cached summary is
// believed while the stamp holds, even over a changed text, since the stamp stands for the text.
TEST(CheckProjectFocus, AStampedFileIsReadAgainOnlyWhenItsStampChanges) {
  const auto files = testing::project_files(R"(=== /marvolt-fixture/stamp/z.mrv
class Orders(Schema):
    id: int
=== /marvolt-fixture/stamp/b.mrv
x = 1
)");
  std::string b_text = files[1].text;
  size_t reads = 0;
  const auto reader = [&](std::string_view) -> std::optional<std::string> {
    ++reads;
    return b_text;
  };
  const auto sources = [&](int64_t b_stamp) {
    return std::vector<analyser::ProjectSource>{
        {files[0].path, std::make_shared<const std::string>(files[0].text), 0}, {files[1].path, nullptr, b_stamp}};
  };
  const auto d0072_count = [](const std::vector<FileReportEntry>& entries) {
    return std::count_if(entries.front().report.diagnostics.begin(), entries.front().report.diagnostics.end(),
                         [](const engine::Diagnostic& d) { return d.code == model::D0072; });
  };
  CheckCache cache;
  const std::vector<size_t> first = {0};
  EXPECT_EQ(d0072_count(analyser::check_project_focus(sources(1), model::TypeCheckingMode::Standard, first, cache,
                                                      reader)),
            0);
  EXPECT_EQ(reads, 1u);
  b_text = "class Orders(Schema):\n    id: int\n";
  EXPECT_EQ(d0072_count(analyser::check_project_focus(sources(1), model::TypeCheckingMode::Standard, first, cache,
                                                      reader)),
            0);
  EXPECT_EQ(reads, 1u);
  // b.mrv comes first in byte order, so z.mrv, the open file, gets the finding.
  EXPECT_EQ(d0072_count(analyser::check_project_focus(sources(2), model::TypeCheckingMode::Standard, first, cache,
                                                      reader)),
            1);
  EXPECT_EQ(reads, 2u);
}

}  // namespace
}  // namespace marvolt::project
