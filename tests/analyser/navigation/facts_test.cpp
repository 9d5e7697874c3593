/*
 * Checks that answers given through a CheckCache, from held sources and open documents, equal
 * those the list features give on the plain file list, and that kept cursor facts are reused and
 * renewed at the right times. no_reads fails the test on any file read, so every cached answer
 * must come from held texts or the cache, and held wraps files as sources that all hold their
 * text. The CursorFacts tests look into cache.facts->kept to tell whether a request reused the
 * check's facts, replaced them after an edit, or dropped them past KEPT_FACTS_DOCUMENTS.
 */
#include "analyser/navigation/facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "platform/os/paths.h"
#include "tests/analyser/project/project_fixture.h"

namespace marvolt::navigation {
namespace {

namespace fs = std::filesystem;

using analyser::CheckCache;
using analyser::ProjectFile;
using analyser::ProjectInput;
using analyser::ProjectSource;

std::optional<std::string> no_reads(std::string_view path) {
  ADD_FAILURE() << "read " << path;
  return std::nullopt;
}

// Sorts by os::path_less and drops later entries that os::paths_equal calls equal, so each path
// appears once, in the order tests index into, as files[0] for job.mrv.
std::vector<ProjectFile> in_path_order(std::vector<ProjectFile> files) {
  std::sort(files.begin(), files.end(),
            [](const ProjectFile& a, const ProjectFile& b) { return os::path_less(a.path, b.path); });
  files.erase(std::unique(files.begin(), files.end(),
                          [](const ProjectFile& a, const ProjectFile& b) { return os::paths_equal(a.path, b.path); }),
              files.end());
  return files;
}

std::shared_ptr<const std::vector<ProjectSource>> held(const std::vector<ProjectFile>& files) {
  auto sources = std::make_shared<std::vector<ProjectSource>>();
  for (const auto& file : files) sources->push_back({file.path, std::make_shared<const std::string>(file.text), 0});
  return sources;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Entries compare by label, detail ("-" when absent) and kind, one line each, so a mismatch shows
// as readable text.
std::string render(const std::vector<analyser::CompletionEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    out += entry.label + "|" + entry.detail.value_or("-") + "|" +
           (entry.kind == analyser::CompletionKind::SchemaCompletion ? "schema" : "field") + "\n";
  }
  return out;
}

std::string render(const std::optional<analyser::DefinitionLocation>& location) {
  if (!location) return "none";
  return location->path + " " + project::testing::render_range(location->range);
}

// Only the location is rendered, so two found definitions compare equal when they land at the same
// place.
std::string render(const std::optional<analyser::FoundDefinition>& found) {
  if (!found) return "none";
  return render(std::optional(found->location));
}

// Every cursor of every open document: the answers through the cache equal those on the list of
// the union with its texts (the features' own reading of a project, or of a text alone).
void expect_cached_answers_equal_list_answers(const ProjectInput& input, const std::vector<ProjectFile>& list,
                                              CheckCache& cache) {
  for (const auto& document : input.open) {
    SCOPED_TRACE(std::string(document.path));
    const auto index = python::build_line_index(document.text);
    // Walks one line past the last and, on each line, one character past its length, the distance
    // to the next line's start, so positions at line ends and at the end of text are checked too.
    for (uint32_t line = 1; line <= python::line_count(index) + 1; ++line) {
      const uint32_t length = python::line_start(index, line + 1) - python::line_start(index, line);
      for (uint32_t character = 1; character <= length + 1; ++character) {
        SCOPED_TRACE(std::to_string(line) + ":" + std::to_string(character));
        const analyser::Cursor cursor{document.path, line, character};
        // no_reads makes any read by the cached side fail, while the list side sees nothing but
        // `list`.
        EXPECT_EQ(analyser::hover_at(input, cursor, cache, no_reads), analyser::hover_at(list, cursor));
        EXPECT_EQ(render(analyser::completions_at(input, cursor, cache, no_reads)),
                  render(analyser::completions_at(list, cursor)));
        EXPECT_EQ(render(analyser::definition_at(input, cursor, cache, no_reads)),
                  render(analyser::definition_at(list, cursor)));
      }
    }
  }
}

// job imports through ".." and a star import, builds Late on Priority on Orders, and uses rsh,
// which no schema declares, so inherited, imported and unknown names are all covered.
constexpr std::string_view NAVIGATION_PROJECT = R"(=== /marvolt-fixture/nav/schemas.mrv
class Orders(Schema):
    id: int
    amount: double
class Priority(Orders):
    rush: boolean
=== /marvolt-fixture/nav/more.mrv
class Customer(Schema):
    name: string
=== /marvolt-fixture/nav/jobs/job.mrv
from ..schemas import Orders, Priority
from ..more import *

class Late(Priority):
    delay: int

def run(df: SparkFrame[Orders], p: SparkFrame[Late]) -> SparkFrame[Orders]:
    a = df["amount"]
    b = p.select("rush", "id")
    c = b.rsh
    return df.withColumn("extra", df["id"])
)";

TEST(CursorFacts, CachedAnswersEqualTheListAnswers) {
  std::vector<std::vector<ProjectFile>> projects;
  projects.push_back(in_path_order(project::testing::project_files(NAVIGATION_PROJECT)));
  // Every .txt file under tests/analyser/project/cases adds one more project.
  const fs::path cases = fs::path(MARVOLT_SOURCE_DIR) / "tests/analyser/project/cases";
  for (const auto& entry : fs::directory_iterator(cases)) {
    if (entry.path().extension() == ".txt") {
      projects.push_back(in_path_order(project::testing::project_files(read_file(entry.path()))));
    }
  }
  for (const auto& files : projects) {
    SCOPED_TRACE(files.front().path);
    ProjectInput input{held(files), {}};
    for (const auto& file : files) input.open.push_back({file.path, file.text});
    // Facts left by the diagnostics, then facts made by the requests.
    CheckCache cache;
    // The check runs first and leaves facts that the following requests may reuse.
    analyser::check_open_documents(input, {}, cache, no_reads);
    expect_cached_answers_equal_list_answers(input, files, cache);
    // Each open document alone, as without a project.
    for (const auto& document : input.open) {
      // A null source list makes each document a text alone; the cache is shared with the project
      // runs, yet answers must still match the one-file list.
      const ProjectInput alone{nullptr, {document}};
      const std::vector<ProjectFile> list = {{std::string(document.path), std::string(document.text)}};
      expect_cached_answers_equal_list_answers(alone, list, cache);
    }
  }
}

// A project of one file is read as a text alone, as the list features read a one-file list.
TEST(CursorFacts, AOneFileProjectIsReadAlone) {
  const std::string text = "from solo import Orders\nclass Orders(Schema):\n    id: int\n"
                           "def f(df: SparkFrame[Orders]):\n    return df[\"id\"]\n";
  const std::vector<ProjectFile> files = {{"/marvolt-fixture/solo/solo.mrv", text}};
  const ProjectInput input{held(files), {{files[0].path, text}}};
  CheckCache cache;
  expect_cached_answers_equal_list_answers(input, files, cache);
  // The facts kept for the only file are marked alone, as for a text without a project.
  ASSERT_TRUE(cache.facts);
  ASSERT_FALSE(cache.facts->kept.empty());
  EXPECT_TRUE(cache.facts->kept.front()->alone);
}

// Returns the facts kept for `path`, or nullptr; tests compare these pointers to tell reuse from a
// rebuild.
const CursorFacts* kept_facts(const CheckCache& cache, std::string_view path) {
  if (!cache.facts) return nullptr;
  for (const auto& kept : cache.facts->kept) {
    if (kept->path == path) return kept.get();
  }
  return nullptr;
}

// The facts of the diagnostics' check serve the requests on the same text; an edit of the
// document or of a file it imports makes new ones, with the new answer.
TEST(CursorFacts, KeptFactsLastUntilTheTextOrAnImportChanges) {
  auto files = in_path_order(project::testing::project_files(NAVIGATION_PROJECT));
  ASSERT_EQ(files.size(), 3u);
  const ProjectFile& job = files[0];
  ASSERT_TRUE(job.path.ends_with("job.mrv"));
  std::string job_text = job.text;
  const auto input = [&](const std::vector<ProjectFile>& listed) {
    return ProjectInput{held(listed), {{job.path, job_text}}};
  };
  // The cursor on "amount" in df["amount"].
  const size_t at = job_text.find("\"amount\"") + 2;
  const uint32_t line = static_cast<uint32_t>(std::count(job_text.begin(), job_text.begin() + at, '\n') + 1);
  const uint32_t character = static_cast<uint32_t>(at - job_text.rfind('\n', at));
  const analyser::Cursor cursor{job.path, line, character};

  CheckCache cache;
  const auto first_input = input(files);
  analyser::check_open_documents(first_input, {}, cache, no_reads);
  const CursorFacts* from_check = kept_facts(cache, job.path);
  ASSERT_NE(from_check, nullptr);
  const auto hover = analyser::hover_at(first_input, cursor, cache, no_reads);
  ASSERT_TRUE(hover);
  EXPECT_NE(hover->find("Type: `Double`"), std::string::npos) << *hover;
  // Same pointer: the hover reused the check's facts instead of building new ones.
  EXPECT_EQ(kept_facts(cache, job.path), from_check);

  // The imported schema file changes on disk: new facts, the new type.
  auto changed = files;
  const size_t double_at = changed[2].text.find("amount: double");
  ASSERT_NE(double_at, std::string::npos);
  // changed[2] is schemas.mrv in path order; the 14 bytes of "amount: double" become "amount:
  // string".
  changed[2].text.replace(double_at, 14, "amount: string");
  const auto second_input = input(changed);
  const auto changed_hover = analyser::hover_at(second_input, cursor, cache, no_reads);
  ASSERT_TRUE(changed_hover);
  EXPECT_NE(changed_hover->find("Type: `String`"), std::string::npos) << *changed_hover;
  const CursorFacts* after_import = kept_facts(cache, job.path);
  // A changed imported file gives new facts, and asking again reuses them.
  EXPECT_NE(after_import, from_check);
  EXPECT_EQ(analyser::hover_at(second_input, cursor, cache, no_reads), changed_hover);
  EXPECT_EQ(kept_facts(cache, job.path), after_import);

  // The document changes: new facts again.
  job_text += "\n";
  const auto third_input = input(changed);
  EXPECT_EQ(analyser::hover_at(third_input, cursor, cache, no_reads), changed_hover);
  // The answer is unchanged, but the document's text differs, so its facts are rebuilt.
  EXPECT_NE(kept_facts(cache, job.path), after_import);
}

TEST(CursorFacts, OnlyAFewDocumentsKeepTheirFacts) {
  std::vector<ProjectFile> files;
  // Four more documents than the cache keeps.
  for (size_t i = 0; i < KEPT_FACTS_DOCUMENTS + 4; ++i) {
    files.push_back({"/marvolt-fixture/many/m" + std::to_string(10 + i) + ".mrv",
                     "class S" + std::to_string(i) + "(Schema):\n    id: int\n"});
  }
  ProjectInput input{held(files), {}};
  for (const auto& file : files) input.open.push_back({file.path, file.text});
  CheckCache cache;
  analyser::check_open_documents(input, {}, cache, no_reads);
  ASSERT_TRUE(cache.facts);
  // After the check only KEPT_FACTS_DOCUMENTS documents keep their facts.
  EXPECT_EQ(cache.facts->kept.size(), KEPT_FACTS_DOCUMENTS);
  for (const auto& file : files) {
    // 1:8 is the first digit after S in each class name; each hover brings its document's facts to
    // the front of kept.
    analyser::hover_at(input, {file.path, 1, 8}, cache, no_reads);
    EXPECT_EQ(cache.facts->kept.front()->path, file.path);
  }
  // The count stays capped while documents take turns at the front.
  EXPECT_EQ(cache.facts->kept.size(), KEPT_FACTS_DOCUMENTS);
  // A document that is not open gets no answer and no facts.
  EXPECT_FALSE(analyser::hover_at(input, {"/marvolt-fixture/many/other.mrv", 1, 8}, cache, no_reads));
}

}  // namespace
}  // namespace marvolt::navigation
