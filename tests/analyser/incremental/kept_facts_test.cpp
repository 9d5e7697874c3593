#include "analyser/incremental/kept_facts.h"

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

namespace marvolt::incremental {
namespace kept_facts_test {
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

std::string render(const std::optional<analyser::FoundDefinition>& found) {
  if (!found) return "none";
  return render(std::optional(found->location));
}

std::string render(const std::vector<model::SourceRange>& ranges) {
  std::string out;
  for (const auto& range : ranges) out += project::testing::render_range(range) + " ";
  return out;
}

std::string render(const std::optional<model::SourceRange>& range) {
  return range ? project::testing::render_range(*range) : "none";
}

// Every cursor of every open document: the answers through the cache equal those on the list of
// the union with its texts (the features' own reading of a project, or of a text alone, walked
// anew for each answer; references and rename read the document's text alone).
void expect_cached_answers_equal_list_answers(const ProjectInput& input, const std::vector<ProjectFile>& list,
                                              CheckCache& cache) {
  for (const auto& document : input.open) {
    SCOPED_TRACE(std::string(document.path));
    const auto index = python::build_line_index(document.text);
    for (uint32_t line = 1; line <= python::line_count(index) + 1; ++line) {
      const uint32_t length = python::line_start(index, line + 1) - python::line_start(index, line);
      for (uint32_t character = 1; character <= length + 1; ++character) {
        SCOPED_TRACE(std::to_string(line) + ":" + std::to_string(character));
        const analyser::Cursor cursor{document.path, line, character};
        EXPECT_EQ(analyser::hover_at(input, cursor, cache, no_reads), analyser::hover_at(list, cursor));
        EXPECT_EQ(render(analyser::completions_at(input, cursor, cache, no_reads)),
                  render(analyser::completions_at(list, cursor)));
        EXPECT_EQ(render(analyser::definition_at(input, cursor, cache, no_reads)),
                  render(analyser::definition_at(list, cursor)));
        EXPECT_EQ(render(analyser::column_reference_ranges(input, cursor, cache, no_reads)),
                  render(analyser::column_reference_ranges(list, cursor)));
        EXPECT_EQ(render(analyser::symbol_occurrence_ranges(input, cursor, cache, no_reads)),
                  render(analyser::symbol_occurrence_ranges(list, cursor)));
        EXPECT_EQ(render(analyser::symbol_range_at(input, cursor, cache, no_reads)),
                  render(analyser::symbol_range_at(list, cursor)));
      }
    }
  }
}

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
    analyser::check_open_documents(input, {}, cache, no_reads);
    expect_cached_answers_equal_list_answers(input, files, cache);
    // Each open document alone, as without a project.
    for (const auto& document : input.open) {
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
  ASSERT_TRUE(cache.facts);
  ASSERT_FALSE(cache.facts->kept.empty());
  EXPECT_TRUE(cache.facts->kept.front()->alone);
}

// The kept facts of the document, of either reading or of the one asked for.
const CursorFacts* kept_facts(const CheckCache& cache, std::string_view path, std::optional<bool> alone = {}) {
  if (!cache.facts) return nullptr;
  for (const auto& kept : cache.facts->kept) {
    if (kept->path == path && (!alone || kept->alone == *alone)) return kept.get();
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
  EXPECT_EQ(kept_facts(cache, job.path), from_check);

  // The imported schema file changes on disk: new facts, the new type.
  auto changed = files;
  const size_t double_at = changed[2].text.find("amount: double");
  ASSERT_NE(double_at, std::string::npos);
  changed[2].text.replace(double_at, 14, "amount: string");
  const auto second_input = input(changed);
  const auto changed_hover = analyser::hover_at(second_input, cursor, cache, no_reads);
  ASSERT_TRUE(changed_hover);
  EXPECT_NE(changed_hover->find("Type: `String`"), std::string::npos) << *changed_hover;
  const CursorFacts* after_import = kept_facts(cache, job.path);
  EXPECT_NE(after_import, from_check);
  EXPECT_EQ(analyser::hover_at(second_input, cursor, cache, no_reads), changed_hover);
  EXPECT_EQ(kept_facts(cache, job.path), after_import);

  // The document changes: new facts again.
  job_text += "\n";
  const auto third_input = input(changed);
  EXPECT_EQ(analyser::hover_at(third_input, cursor, cache, no_reads), changed_hover);
  EXPECT_NE(kept_facts(cache, job.path), after_import);
}

TEST(CursorFacts, OnlyAFewDocumentsKeepTheirFacts) {
  std::vector<ProjectFile> files;
  for (size_t i = 0; i < KEPT_FACTS_DOCUMENTS + 4; ++i) {
    files.push_back({"/marvolt-fixture/many/m" + std::to_string(10 + i) + ".mrv",
                     "class S" + std::to_string(i) + "(Schema):\n    id: int\n"});
  }
  ProjectInput input{held(files), {}};
  for (const auto& file : files) input.open.push_back({file.path, file.text});
  CheckCache cache;
  analyser::check_open_documents(input, {}, cache, no_reads);
  ASSERT_TRUE(cache.facts);
  EXPECT_EQ(cache.facts->kept.size(), KEPT_FACTS_DOCUMENTS);
  for (const auto& file : files) {
    analyser::hover_at(input, {file.path, 1, 8}, cache, no_reads);
    EXPECT_EQ(cache.facts->kept.front()->path, file.path);
  }
  EXPECT_EQ(cache.facts->kept.size(), KEPT_FACTS_DOCUMENTS);
  // A document that is not open gets no answer and no facts.
  EXPECT_FALSE(analyser::hover_at(input, {"/marvolt-fixture/many/other.mrv", 1, 8}, cache, no_reads));
}

// The cursor in the first `needle` of `text`, `skip` bytes into it.
analyser::Cursor cursor_at(std::string_view path, std::string_view text, std::string_view needle, size_t skip) {
  const size_t at = text.find(needle) + skip;
  const uint32_t line = static_cast<uint32_t>(std::count(text.begin(), text.begin() + at, '\n') + 1);
  const uint32_t character = static_cast<uint32_t>(at - (text.rfind('\n', at - 1) + 1) + 1);
  return {path, line, character};
}

// The facts the check made stand for the requests as long as the check's own judgement holds: an
// edit of an imported file where the document does not look leaves them (whoever looks first,
// the check or a request, the other does not parse the file again); one that moves what the
// document imports does not, and definitions land on the new place.
TEST(CursorFacts, KeptFactsFollowTheCheckOnEditsOfAnImportedFile) {
  const std::string schemas_path = "/marvolt-fixture/harmless/schemas.mrv";
  const std::string job_path = "/marvolt-fixture/harmless/job.mrv";
  std::string schemas = "class Orders(Schema):\n    id: int\n    amount: double\n";
  const std::string job = "from schemas import Orders\n\ndef run(df: SparkFrame[Orders]):\n"
                          "    a = df[\"amount\"]\n    return df.select(\"amount\", \"id\")\n";
  size_t schema_reads = 0;
  const auto reader = [&](std::string_view path) -> std::optional<std::string> {
    if (path != schemas_path) return std::nullopt;
    ++schema_reads;
    return schemas;
  };
  int64_t stamp = 1;
  // The schema file stamped and read when needed, as a project beyond the server's text budget.
  const auto input = [&] {
    auto sources = std::make_shared<std::vector<ProjectSource>>();
    sources->push_back({job_path, std::make_shared<const std::string>(job), 1});
    sources->push_back({schemas_path, nullptr, stamp});
    return ProjectInput{std::move(sources), {{job_path, job}}};
  };
  const auto cursor = cursor_at(job_path, job, "\"amount\"]", 2);
  const auto list = [&] { return std::vector<ProjectFile>{{job_path, job}, {schemas_path, schemas}}; };

  CheckCache cache;
  auto now = input();
  analyser::check_open_documents(now, {}, cache, reader);
  const CursorFacts* made = kept_facts(cache, job_path);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(render(analyser::definition_at(now, cursor, cache, reader)), render(analyser::definition_at(list(), cursor)));

  // A function appended: the check finds nothing changed, the requests read the same facts.
  schemas += "def helper():\n    return 1\n";
  ++stamp;
  now = input();
  const auto entries = analyser::check_open_documents(now, {}, cache, reader);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].unchanged);
  EXPECT_TRUE(analyser::hover_at(now, cursor, cache, reader));
  EXPECT_EQ(kept_facts(cache, job_path), made);

  // Another such edit, a request first: it reads the file to confirm its summary and once to
  // compare what the document imports; the check after it reads nothing more.
  schemas += "def other():\n    return 2\n";
  ++stamp;
  now = input();
  schema_reads = 0;
  EXPECT_TRUE(analyser::hover_at(now, cursor, cache, reader));
  EXPECT_EQ(schema_reads, 2u);
  EXPECT_TRUE(analyser::check_open_documents(now, {}, cache, reader)[0].unchanged);
  EXPECT_EQ(schema_reads, 2u);
  EXPECT_EQ(kept_facts(cache, job_path), made);

  // A line above the schema: the definition moves with it.
  schemas = "# moved\n" + schemas;
  ++stamp;
  now = input();
  analyser::check_open_documents(now, {}, cache, reader);
  EXPECT_EQ(render(analyser::definition_at(now, cursor, cache, reader)), render(analyser::definition_at(list(), cursor)));
  EXPECT_NE(kept_facts(cache, job_path), made);
}

// References and rename read the document's text alone, from facts kept beside those of its
// reading in the project: each reading is walked once per text, and neither pushes the other out.
TEST(CursorFacts, ReferencesAndRenameKeepTheFactsOfTheTextAlone) {
  auto files = in_path_order(project::testing::project_files(NAVIGATION_PROJECT));
  const ProjectFile& job = files[0];
  ASSERT_TRUE(job.path.ends_with("job.mrv"));
  std::string job_text = job.text;
  const auto input = [&] { return ProjectInput{held(files), {{job.path, job_text}}}; };
  const auto cursor = cursor_at(job.path, job_text, "\"rush\"", 2);
  const std::vector<ProjectFile> alone_list = {{job.path, job_text}};

  CheckCache cache;
  auto now = input();
  analyser::check_open_documents(now, {}, cache, no_reads);
  const CursorFacts* in_project = kept_facts(cache, job.path, false);
  ASSERT_NE(in_project, nullptr);
  EXPECT_EQ(kept_facts(cache, job.path, true), nullptr);
  EXPECT_EQ(analyser::column_reference_ranges(now, cursor, cache, no_reads),
            analyser::column_reference_ranges(alone_list, cursor));
  const CursorFacts* alone = kept_facts(cache, job.path, true);
  ASSERT_NE(alone, nullptr);
  EXPECT_TRUE(analyser::hover_at(now, cursor, cache, no_reads));
  EXPECT_EQ(analyser::symbol_occurrence_ranges(now, cursor, cache, no_reads),
            analyser::symbol_occurrence_ranges(alone_list, cursor));
  EXPECT_EQ(analyser::symbol_range_at(now, cursor, cache, no_reads), analyser::symbol_range_at(alone_list, cursor));
  EXPECT_EQ(kept_facts(cache, job.path, false), in_project);
  EXPECT_EQ(kept_facts(cache, job.path, true), alone);

  // The document changes: the diagnostics make facts in the project, and the text alone's go.
  job_text += "\n";
  now = input();
  analyser::check_open_documents(now, {}, cache, no_reads);
  EXPECT_NE(kept_facts(cache, job.path, false), nullptr);
  EXPECT_EQ(kept_facts(cache, job.path, true), nullptr);
}

// Closing documents frees their facts, whether the diagnostics or a request come next.
TEST(CursorFacts, ClosedDocumentsKeepNoFacts) {
  auto files = in_path_order(project::testing::project_files(NAVIGATION_PROJECT));
  ProjectInput input{held(files), {}};
  for (const auto& file : files) input.open.push_back({file.path, file.text});
  CheckCache cache;
  analyser::check_open_documents(input, {}, cache, no_reads);
  for (const auto& file : files) analyser::hover_at(input, {file.path, 1, 1}, cache, no_reads);
  for (const auto& file : files) EXPECT_NE(kept_facts(cache, file.path), nullptr) << file.path;

  // All but the first closed, then analysed.
  input.open.resize(1);
  analyser::check_open_documents(input, {}, cache, no_reads);
  ASSERT_TRUE(cache.facts);
  for (const auto& kept : cache.facts->kept) EXPECT_EQ(kept->path, files[0].path);

  // The first closed too, then a request on a document opened anew.
  analyser::hover_at(input, {files[0].path, 1, 1}, cache, no_reads);
  EXPECT_NE(kept_facts(cache, files[0].path), nullptr);
  input.open = {{files[1].path, files[1].text}};
  analyser::hover_at(input, {files[1].path, 1, 1}, cache, no_reads);
  EXPECT_EQ(kept_facts(cache, files[0].path), nullptr);

  // Without a project, each document read alone.
  const ProjectInput alone{nullptr, {{files[2].path, files[2].text}}};
  analyser::check_open_documents(alone, {}, cache, no_reads);
  analyser::hover_at(alone, {files[2].path, 1, 1}, cache, no_reads);
  EXPECT_NE(kept_facts(cache, files[2].path), nullptr);
  analyser::check_open_documents(ProjectInput{nullptr, {}}, {}, cache, no_reads);
  EXPECT_TRUE(cache.facts->kept.empty());
}


// The kept facts, by address, in the order the cache holds them.
std::vector<const CursorFacts*> kept_addresses(const CheckCache& cache) {
  std::vector<const CursorFacts*> addresses;
  if (cache.facts) {
    for (const auto& kept : cache.facts->kept) addresses.push_back(kept.get());
  }
  return addresses;
}

// A request on superseded texts answers as on the list of the union with the input's texts (an
// open document's text over the listed file's), and neither reads nor changes what the cache
// keeps of the current texts; a fresh cache stays empty.
TEST(CursorFacts, SupersededTextsAreAnsweredFromTheInputAlone) {
  const auto files = in_path_order(project::testing::project_files(NAVIGATION_PROJECT));
  ASSERT_EQ(files.size(), 3u);
  const ProjectFile& job = files[0];
  const ProjectFile& schemas = files[2];
  ASSERT_TRUE(schemas.path.ends_with("schemas.mrv"));
  CheckCache cache;
  const ProjectInput current{held(files), {{job.path, job.text}, {schemas.path, schemas.text}}};
  analyser::check_open_documents(current, {}, cache, no_reads);
  const auto kept_before = kept_addresses(cache);
  ASSERT_FALSE(kept_before.empty());
  // The editor's older texts: the schema's column is called otherwise, the job reads it.
  std::string older_schemas = schemas.text;
  older_schemas.replace(older_schemas.find("amount"), 6, "total");
  std::string older_job = job.text + "    d = df[\"total\"]\n";
  const ProjectInput superseded{held(files), {{job.path, older_job}, {schemas.path, older_schemas}}};
  auto list = files;
  list[0].text = older_job;
  list[2].text = older_schemas;
  const auto index = python::build_line_index(older_job);
  for (CheckCache* kept : {&cache, static_cast<CheckCache*>(nullptr)}) {
    CheckCache fresh;
    CheckCache& used = kept ? *kept : fresh;
    for (uint32_t line = 1; line <= python::line_count(index) + 1; ++line) {
      const uint32_t length = python::line_start(index, line + 1) - python::line_start(index, line);
      for (uint32_t character = 1; character <= length + 1; ++character) {
        SCOPED_TRACE(std::to_string(line) + ":" + std::to_string(character));
        const analyser::Cursor cursor{job.path, line, character};
        const auto texts = analyser::OpenTexts::Superseded;
        EXPECT_EQ(analyser::hover_at(superseded, cursor, used, no_reads, analyser::HoverFormat::Markdown, texts),
                  analyser::hover_at(list, cursor));
        EXPECT_EQ(render(analyser::completions_at(superseded, cursor, used, no_reads, texts)),
                  render(analyser::completions_at(list, cursor)));
        EXPECT_EQ(render(analyser::definition_at(superseded, cursor, used, no_reads, texts)),
                  render(analyser::definition_at(list, cursor)));
        // References and rename read the document's text alone.
        const std::vector<ProjectFile> alone = {list[0]};
        for (const auto declarations : {analyser::Declarations::Included, analyser::Declarations::LeftOut}) {
          EXPECT_EQ(
              render(analyser::column_reference_ranges(superseded, cursor, used, no_reads, declarations, texts)),
              render(analyser::column_reference_ranges(alone, cursor, declarations)));
        }
        EXPECT_EQ(render(analyser::symbol_occurrence_ranges(superseded, cursor, used, no_reads, texts)),
                  render(analyser::symbol_occurrence_ranges(alone, cursor)));
        EXPECT_EQ(render(analyser::symbol_range_at(superseded, cursor, used, no_reads, texts)),
                  render(analyser::symbol_range_at(alone, cursor)));
      }
    }
    EXPECT_FALSE(fresh.project);
    EXPECT_FALSE(fresh.facts);
  }
  EXPECT_EQ(kept_addresses(cache), kept_before);
}

// One document's findings read the input's texts of the files its imports name, as a check of
// the union reports them, and keep nothing; without a project the document is checked alone.
TEST(CursorFacts, OneDocumentsFindingsReadTheOpenTexts) {
  const auto files = in_path_order(project::testing::project_files(NAVIGATION_PROJECT));
  const ProjectFile& job = files[0];
  const ProjectFile& schemas = files[2];
  std::string older_schemas = schemas.text;
  older_schemas.replace(older_schemas.find("amount"), 6, "total");
  auto list = files;
  list[2].text = older_schemas;
  const ProjectInput input{held(files), {{job.path, job.text}, {schemas.path, older_schemas}}};
  const auto report = analyser::check_one_document(input, job.path, {}, no_reads);
  const auto entries = analyser::check_project(list, {});
  ASSERT_EQ(entries[0].path, job.path);
  EXPECT_EQ(report.diagnostics, entries[0].report.diagnostics);
  EXPECT_FALSE(report.diagnostics.empty());
  EXPECT_EQ(report.lines.text.data(), job.text.data());
  // The listed file's own text says nothing of the kind.
  const ProjectInput listed{held(files), {{job.path, job.text}}};
  EXPECT_NE(analyser::check_one_document(listed, job.path, {}, no_reads).diagnostics, report.diagnostics);
  const ProjectInput alone{nullptr, {{job.path, job.text}}};
  EXPECT_EQ(analyser::check_one_document(alone, job.path, {}, no_reads).diagnostics,
            analyser::check_project({job}, {})[0].report.diagnostics);
  EXPECT_TRUE(analyser::check_one_document(alone, "/elsewhere.mrv", {}, no_reads).diagnostics.empty());
}

}  // namespace
}  // namespace kept_facts_test
}  // namespace marvolt::incremental
