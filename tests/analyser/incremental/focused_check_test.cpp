#include "analyser/incremental/focused_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "analyser/project/check.h"
#include "analyser/incremental/project_memory.h"
#include "platform/os/paths.h"
#include "tests/analyser/project/project_fixture.h"

namespace marvolt::incremental {

namespace {

namespace fs = std::filesystem;

using analyser::CheckCache;
using analyser::OpenSource;
using analyser::ProjectInput;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::optional<std::string> no_reads(std::string_view path) {
  ADD_FAILURE() << "read " << path;
  return std::nullopt;
}

// The files in path order, the later of equal paths kept, as a project lists them.
std::vector<ProjectFile> listed_in_path_order(std::vector<ProjectFile> files) {
  std::vector<ProjectFile> listed;
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    const bool later_kept = std::any_of(listed.begin(), listed.end(),
                                        [&](const ProjectFile& kept) { return os::paths_equal(kept.path, file->path); });
    if (!later_kept) listed.push_back(std::move(*file));
  }
  std::sort(listed.begin(), listed.end(),
            [](const ProjectFile& a, const ProjectFile& b) { return os::path_less(a.path, b.path); });
  return listed;
}

std::shared_ptr<const std::vector<ProjectSource>> held(const std::vector<ProjectFile>& files) {
  auto sources = std::make_shared<std::vector<ProjectSource>>();
  for (const auto& file : files) sources->push_back({file.path, std::make_shared<const std::string>(file.text), 0});
  return sources;
}

std::vector<FileReportEntry> pick(std::vector<FileReportEntry> all, const std::vector<size_t>& focus) {
  std::vector<FileReportEntry> picked;
  for (const size_t file : focus) picked.push_back(std::move(all[file]));
  return picked;
}

// Every golden project, with each file open alone and with all open, with a fresh cache and with
// one kept from the previous answer, equals the full check at the open files.
TEST(CheckOpenDocuments, EqualsFullCheckOnEveryGoldenCase) {
  const fs::path cases = fs::path(MARVOLT_SOURCE_DIR) / "tests/analyser/project/cases";
  size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(cases)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto files = listed_in_path_order(project::testing::project_files(read_file(entry.path())));
    const auto listing = held(files);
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
      ProjectInput input{listing, {}};
      for (const size_t file : focus) input.open.push_back({files[file].path, files[file].text});
      const auto expected = project::testing::render_reports(pick(analyser::check_project(files, {}), focus));
      CheckCache fresh;
      EXPECT_EQ(project::testing::render_reports(analyser::check_open_documents(input, {}, fresh, no_reads)), expected);
      EXPECT_EQ(project::testing::render_reports(analyser::check_open_documents(input, {}, kept, no_reads)), expected);
      ++compared;
    }
  }
  EXPECT_GT(compared, 10u);
}

// The project edited at random: jobs that import schemas directly, through another module and
// relatively, many of them open at once, schema files edited on disk and in the editor, files
// created, deleted and unreadable, documents opened and closed. One cache is kept over the
// whole run, and after every step the answer for the open documents, under a random
// configuration, equals the full check's.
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
LIMIT: SparkFrame[Customers]
=== /marvolt-fixture/edit/base.mrv
from schemas import Orders

class Base(Orders):
    extra: int
=== /marvolt-fixture/edit/sub/nested.mrv
from ..schemas import Orders, Priority
from ..more import Customers

def nested(df: SparkFrame[Priority], c: SparkFrame[Customers]) -> SparkFrame[Orders]:
    x = c["name"]
    return df.select("id", "amount")
)";

// A job module of one of five kinds, by its number.
std::string job_text(int number) {
  const std::string n = std::to_string(number);
  switch (number % 5) {
    case 0:
      return "from schemas import Orders, Priority\n\n"
             "def run_" + n + "(df: SparkFrame[Orders], p: SparkFrame[Priority]) -> SparkFrame[Orders]:\n"
             "    a = df[\"amount\"]\n    b = p[\"rush\"]\n    return df\n";
    case 1:
      return "from more import Customers as C, Customers, LIMIT\n\n"
             "def names_" + n + "(c: PandasFrame[C]):\n    x = LIMIT[\"nam\"]\n    return c[\"name\"]\n";
    case 2:
      return "from base import Base\n\nclass Local" + n + "(Schema):\n    k: int\n\n"
             "def extend_" + n + "(df: SparkFrame[Base]) -> SparkFrame[Base]:\n"
             "    e = df[\"extra\"]\n    return df.withColumn(\"extra\", df[\"id\"])\n";
    case 4:
      return "from schemas import Priority as P\n\n"
             "def inherited_" + n + "(df: SparkFrame[P]) -> SparkFrame[P]:\n"
             "    a = df[\"amount\"]\n    return df.select(\"id\", \"rush\")\n";
    default:
      return "from .schemas import Orders\nfrom job_" + std::to_string(number - 1) + " import Local" +
             std::to_string(number - 1) + "\n\n"
             "def pick_" + n + "(df: SparkFrame[Orders], l: SparkFrame[Local" + std::to_string(number - 1) + "]):\n"
             "    return df.select(\"id\", \"amont\")\n";
  }
}

constexpr std::string_view ROOT = "/marvolt-fixture/edit/";

std::vector<ProjectFile> random_edit_project() {
  auto files = project::testing::project_files(BASE_PROJECT);
  for (int number = 0; number < 28; ++number) {
    files.push_back({std::string(ROOT) + "job_" + std::to_string(number) + ".mrv", job_text(number)});
  }
  return files;
}

struct Edit {
  std::string_view name;
  std::string_view file;  // the path after ROOT; "job" for a random job module
  std::string_view from;  // empty: append
  std::string_view to;
};

constexpr Edit EDITS[] = {
    {"rename a schema", "schemas.mrv", "class Orders(", "class Order("},
    {"rename it back", "schemas.mrv", "class Order(", "class Orders("},
    {"drop a column", "schemas.mrv", "    amount: double\n", ""},
    {"bring it back", "schemas.mrv", "    id: int\n", "    id: int\n    amount: double\n"},
    {"syntax error in a schema file", "schemas.mrv", "", "def broken(:\n"},
    {"mend it", "schemas.mrv", "def broken(:\n", ""},
    {"a function beside the schemas", "schemas.mrv", "", "def helper():\n    return 1\n"},
    {"drop the function", "schemas.mrv", "def helper():\n    return 1\n", ""},
    {"a schema nobody imports", "schemas.mrv", "", "class Unused(Schema):\n    u: int\n"},
    {"drop it", "schemas.mrv", "class Unused(Schema):\n    u: int\n", ""},
    {"retype a module frame", "more.mrv", "LIMIT: SparkFrame[Customers]", "LIMIT: SparkFrame[Nothing]"},
    {"type it back", "more.mrv", "LIMIT: SparkFrame[Nothing]", "LIMIT: SparkFrame[Customers]"},
    {"a comment in an imported module", "more.mrv", "", "# just a note\n"},
    {"drop the comment", "more.mrv", "# just a note\n", ""},
    {"bind an imported name as a function", "base.mrv", "", "def Priority():\n    pass\n"},
    {"unbind it", "base.mrv", "def Priority():\n    pass\n", ""},
    {"rename a heir's base", "base.mrv", "class Base(Orders)", "class Base(Order)"},
    {"mend the base", "base.mrv", "class Base(Order)", "class Base(Orders)"},
    {"drop the imported name", "base.mrv", "from schemas import Orders", "from schemas import Priority"},
    {"import it again", "base.mrv", "from schemas import Priority", "from schemas import Orders"},
    {"rename a customer column", "more.mrv", "name: string", "nom: string"},
    {"rename it back", "more.mrv", "nom: string", "name: string"},
    {"duplicate a schema", "more.mrv", "", "class Orders(Schema):\n    x: int\n"},
    {"drop the duplicate", "more.mrv", "class Orders(Schema):\n    x: int\n", ""},
    {"a duplicate across a line join", "more.mrv", "", "class \\\n    Priority(Schema):\n    x: int\n"},
    {"drop it", "more.mrv", "class \\\n    Priority(Schema):\n    x: int\n", ""},
    {"a name beyond ASCII", "more.mrv", "", "class \xC3\x96rders(Schema):\n    x: int\n"},
    {"the same name in a job", "job", "", "class \xC3\x96rders(Schema):\n    y: int\n"},
    {"typo in a job", "job", "df[\"amount\"]", "df[\"amonut\"]"},
    {"fix the typo", "job", "df[\"amonut\"]", "df[\"amount\"]"},
    {"fix a wrong column", "job", "\"amont\"", "\"amount\""},
    {"break an import", "job", "from more import", "from mroe import"},
    {"mend the import", "job", "from mroe import", "from more import"},
    {"too many dots", "job", "from .schemas", "from .....schemas"},
    {"fewer dots", "job", "from .....schemas", "from .schemas"},
    {"a local schema that another file declares", "job", "", "class Customers(Schema):\n    z: int\n"},
    {"syntax error in a job", "job", "", ")\n"},
    {"mend the job", "job", ")\n", ""},
    {"nested file reads a new column", "sub/nested.mrv", "x = c[\"name\"]", "x = c[\"nom\"]"},
    {"and back", "sub/nested.mrv", "x = c[\"nom\"]", "x = c[\"name\"]"},
};

// A file of the random run: its text on disk (none once deleted or before it is created), the
// editor's text while it is open, how the listing gives it, and whether it can be read now.
struct PathOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return os::path_less(a, b); }
};

struct RunFile {
  std::optional<std::string> disk;
  std::optional<std::string> editor;
  uint64_t revision = 0;  // of the editor's text
  int64_t stamp = 1;
  unsigned way = 0;  // 0: held text, 1: stamped and read when needed, 2: neither (read every call)
  bool unreadable = false;
};

bool apply_edit(std::string& text, const Edit& edit) {
  if (edit.from.empty()) {
    text += edit.to;
    return true;
  }
  const size_t at = text.find(edit.from);
  if (at == std::string::npos) return false;
  text.replace(at, edit.from.size(), edit.to);
  return true;
}

TEST(CheckOpenDocuments, RandomEditsOfManyOpenDocumentsKeepTheFullCheckAnswer) {
  // In path order, as a project lists its files.
  std::map<std::string, RunFile, PathOrder> run;
  for (auto& file : random_edit_project()) run[file.path].disk = std::move(file.text);
  const std::string created = std::string(ROOT) + "created.mrv";
  run[created];
  std::vector<std::string> paths;
  for (const auto& [path, file] : run) paths.push_back(path);
  std::mt19937 random(20261215);
  int64_t stamps = 1;
  uint64_t revisions = 0;
  analyser::CheckConfig config;
  CheckCache cache;
  std::shared_ptr<const std::vector<ProjectSource>> listing;
  bool disk_changed = true;
  std::map<std::string, std::pair<std::string, std::string>> last_answer;  // path -> (text, rendering)
  // The reader is called from several threads at once.
  std::atomic<size_t> reads = 0;
  size_t unchanged_entries = 0;
  for (int step = 0; step < 500; ++step) {
    std::string what;
    const unsigned action = random() % 20;
    const std::string& path = paths[random() % paths.size()];
    RunFile& file = run[path];
    if (action < 12) {
      const Edit& edit = EDITS[random() % std::size(EDITS)];
      const std::string target =
          edit.file == "job" ? std::string(ROOT) + "job_" + std::to_string(random() % 28) + ".mrv"
                             : std::string(ROOT) + std::string(edit.file);
      RunFile& edited = run[target];
      // An open document is edited in the editor and saved now and then; a closed one on disk.
      const bool saved = !edited.editor || random() % 3 == 0;
      std::string text = edited.editor ? *edited.editor : edited.disk.value_or("");
      apply_edit(text, edit);
      if (edited.editor) {
        edited.editor = text;
        edited.revision = ++revisions;
      }
      if (saved && edited.disk) {
        edited.disk = text;
        edited.stamp = ++stamps;
        disk_changed = true;
      }
      what = std::string(edit.name) + " in " + target + (saved ? ", saved" : "");
    } else if (action < 15) {
      if (file.editor) {
        file.editor.reset();
        what = "close " + path;
      } else {
        file.editor = file.disk.value_or("class Fresh(Schema):\n    f: int\n");
        file.revision = ++revisions;
        what = "open " + path;
      }
    } else if (action < 17) {
      file.way = static_cast<unsigned>(random() % 3);
      file.unreadable = file.way == 2 && random() % 2 == 0;
      disk_changed = true;
      what = "list " + path + " another way";
    } else if (action < 18) {
      if (file.disk) {
        file.disk.reset();
        what = "delete " + path;
      } else {
        file.disk = "from schemas import Orders\nclass Local3(Schema):\n    k: int\nclass Orders(Schema):\n    y: int\n";
        what = "create " + path;
      }
      file.stamp = ++stamps;
      disk_changed = true;
    } else {
      what = "nothing";
    }

    if (disk_changed) {
      auto sources = std::make_shared<std::vector<ProjectSource>>();
      for (const auto& [listed_path, listed] : run) {
        if (!listed.disk) continue;
        ProjectSource source{listed_path, nullptr, 0};
        if (listed.way == 0) source.text = std::make_shared<const std::string>(*listed.disk);
        if (listed.way == 1) source.stamp = listed.stamp;
        sources->push_back(std::move(source));
      }
      listing = std::move(sources);
      disk_changed = false;
    }
    ProjectInput input{listing, {}};
    std::vector<ProjectFile> expected_files;
    std::vector<size_t> open_at;
    for (const auto& [listed_path, listed] : run) {
      if (listed.editor) {
        // The revision is given or not; the caller claims to show the last list of a text only when
        // it has one for that text.
        const auto last = last_answer.find(listed_path);
        const bool shown = last != last_answer.end() && last->second.first == *listed.editor && random() % 2 == 0;
        input.open.push_back({listed_path, *listed.editor, random() % 4 == 0 ? 0 : listed.revision, shown});
        open_at.push_back(expected_files.size());
        expected_files.push_back({listed_path, *listed.editor});
      } else if (listed.disk && !(listed.way == 2 && listed.unreadable)) {
        expected_files.push_back({listed_path, *listed.disk});
      }
    }
    const auto reader = [&](std::string_view read_path) -> std::optional<std::string> {
      ++reads;
      const auto found = run.find(read_path);
      if (found == run.end() || !found->second.disk) return std::nullopt;
      if (found->second.way == 2 && found->second.unreadable) return std::nullopt;
      return *found->second.disk;
    };
    if (random() % 6 == 0) {
      config = analyser::CheckConfig(static_cast<model::TypeCheckingMode>(random() % 4));
      if (random() % 3 == 0) config.file.rules["unknownColumn"] = model::RuleSeverity::Warning;
      if (random() % 4 == 0) config.file.exclude.push_back("job_1");
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what + ", mode " +
                 std::string(project::testing::mode_name(config.editor_mode)));
    const auto expected = pick(analyser::check_project(expected_files, config), open_at);
    const auto answer = analyser::check_open_documents(input, config, cache, reader);
    // An unchanged entry of a shown document comes empty: its list is the one last returned.
    std::string answered;
    ASSERT_EQ(answer.size(), input.open.size());
    for (size_t i = 0; i < answer.size(); ++i) {
      std::string rendering = project::testing::render_reports({answer[i]});
      const std::string text(input.open[i].text);
      if (answer[i].unchanged) {
        ++unchanged_entries;
        const auto last = last_answer.find(answer[i].path);
        ASSERT_NE(last, last_answer.end());
        EXPECT_EQ(last->second.first, text);
        if (input.open[i].shown) {
          EXPECT_TRUE(answer[i].report.diagnostics.empty());
          rendering = last->second.second;
        }
        EXPECT_EQ(last->second.second, rendering);
      }
      answered += rendering;
      last_answer[answer[i].path] = {text, rendering};
    }
    ASSERT_EQ(answered, project::testing::render_reports(expected));
  }
  EXPECT_GT(reads.load(), 0u);
  EXPECT_GT(unchanged_entries, 100u);
}

// Each open document is checked again only when what it reads changed: the files its imports
// name are stamped and read through the reader whenever a check needs them, so the reads show
// which documents were checked.
TEST(CheckOpenDocuments, ChecksAgainOnlyTheDocumentsWhoseTextOrImportsChanged) {
  const std::string root(ROOT);
  const auto listing = [&](int64_t first_stamp, int64_t second_stamp) {
    auto sources = std::make_shared<std::vector<ProjectSource>>();
    sources->push_back({root + "a.mrv", nullptr, 0});
    sources->push_back({root + "first.mrv", nullptr, first_stamp});
    sources->push_back({root + "second.mrv", nullptr, second_stamp});
    return std::shared_ptr<const std::vector<ProjectSource>>(std::move(sources));
  };
  std::string first_text = "class First(Schema):\n    id: int\n";
  const std::string second_text = "class Second(Schema):\n    id: int\n";
  std::map<std::string, int> reads;
  std::mutex reads_mutex;  // the reader is called from several threads at once
  const auto reader = [&](std::string_view path) -> std::optional<std::string> {
    {
      const std::lock_guard lock(reads_mutex);
      ++reads[std::string(path.substr(root.size()))];
    }
    if (path.ends_with("first.mrv")) return first_text;
    if (path.ends_with("second.mrv")) return second_text;
    return std::string();
  };
  std::string one = "from first import First\n\ndef f(df: SparkFrame[First]):\n    return df[\"id\"]\n";
  const std::string two = "from second import Second\n\ndef g(df: SparkFrame[Second]):\n    return df[\"idd\"]\n";
  const std::string one_path = root + "one.mrv";
  const std::string two_path = root + "two.mrv";
  const auto input = [&](std::shared_ptr<const std::vector<ProjectSource>> files) {
    return ProjectInput{std::move(files), {{one_path, one}, {two_path, two}}};
  };
  CheckCache cache;
  const auto stamps_1 = listing(1, 1);
  auto answer = analyser::check_open_documents(input(stamps_1), {}, cache, reader);
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[1].report.diagnostics.size(), 1u);
  // The listing is summarised once (a volatile a.mrv is read on every call) and each document
  // reads its import.
  EXPECT_EQ(reads, (std::map<std::string, int>{{"a.mrv", 1}, {"first.mrv", 2}, {"second.mrv", 2}}));

  reads.clear();
  answer = analyser::check_open_documents(input(stamps_1), {}, cache, reader);
  EXPECT_EQ(reads, (std::map<std::string, int>{{"a.mrv", 1}}));
  EXPECT_TRUE(answer[0].unchanged);
  EXPECT_TRUE(answer[1].unchanged);

  // The first document changes: only it is checked again.
  reads.clear();
  one += "\n";
  answer = analyser::check_open_documents(input(stamps_1), {}, cache, reader);
  EXPECT_EQ(reads, (std::map<std::string, int>{{"a.mrv", 1}, {"first.mrv", 1}}));
  EXPECT_FALSE(answer[0].unchanged);
  EXPECT_TRUE(answer[1].unchanged);

  // The file the first document imports changes on disk: a new listing has each stamped file read
  // to compare it with its summary (a stamp alone vouches for nothing); the changed one is
  // summarised from that read, parsed to compare what the document imports from it, and the
  // first document checked again; the second document is untouched.
  reads.clear();
  first_text = "class First(Schema):\n    other: int\n";
  answer = analyser::check_open_documents(input(listing(2, 1)), {}, cache, reader);
  EXPECT_EQ(reads, (std::map<std::string, int>{{"a.mrv", 1}, {"first.mrv", 3}, {"second.mrv", 1}}));
  EXPECT_FALSE(answer[0].unchanged);
  EXPECT_EQ(answer[0].report.diagnostics.size(), 1u);
  EXPECT_TRUE(answer[1].unchanged);

  // It changes again where the document does not look: parsed to compare, not checked again.
  reads.clear();
  first_text += "\ndef helper():\n    return 1\n";
  const auto stamps_3 = listing(3, 1);
  answer = analyser::check_open_documents(input(stamps_3), {}, cache, reader);
  EXPECT_EQ(reads, (std::map<std::string, int>{{"a.mrv", 1}, {"first.mrv", 2}, {"second.mrv", 1}}));
  EXPECT_TRUE(answer[0].unchanged);
  EXPECT_TRUE(answer[1].unchanged);
  // ... and the next call knows it.
  reads.clear();
  analyser::check_open_documents(input(stamps_3), {}, cache, reader);
  EXPECT_EQ(reads, (std::map<std::string, int>{{"a.mrv", 1}}));
}

// What a document imports from a file changes with every kind of thing an import reads there; a
// change elsewhere in that file leaves the document's check as it was. The open document's
// answer after the imported file changes on disk equals the full check's.
TEST(CheckOpenDocuments, ImportedChangesOfEveryKindReachTheImporter) {
  struct Case {
    const char* name;
    std::string_view before;
    std::string_view after;
  };
  const Case cases[] = {
      {"a module frame retyped", "class Customers(Schema):\n    name: string\nLIMIT: SparkFrame[Customers]\n",
       "class Customers(Schema):\n    name: string\nLIMIT: SparkFrame[Nothing]\n"},
      {"a base of the imported schema loses a column",
       "class Base(Schema):\n    nam: string\nclass Customers(Base):\n    x: int\nLIMIT: SparkFrame[Customers]\n",
       "class Base(Schema):\n    other: string\nclass Customers(Base):\n    x: int\nLIMIT: SparkFrame[Customers]\n"},
      {"the imported schema gains the column", "class Customers(Schema):\n    name: string\nLIMIT = 1\n",
       "class Customers(Schema):\n    name: string\n    nam: int\nLIMIT = 1\n"},
      {"an imported name no longer bound", "class Customers(Schema):\n    name: string\ndef LIMIT():\n    pass\n",
       "class Customers(Schema):\n    name: string\n"},
      {"a star import may bind it", "class Customers(Schema):\n    name: string\n",
       "from elsewhere import *\nclass Customers(Schema):\n    name: string\n"},
      {"the imported file stops parsing", "class Customers(Schema):\n    name: string\nLIMIT = 1\n",
       "class Customers(Schema:\n"},
      {"a change where the importer does not look", "class Customers(Schema):\n    name: string\nLIMIT = 1\n",
       "class Customers(Schema):\n    name: string\nLIMIT = 1\ndef more():\n    return 2\n"},
  };
  const std::string importer_path = std::string(ROOT) + "a_job.mrv";
  const std::string importer =
      "from more import Customers, LIMIT\n\ndef f(c: SparkFrame[Customers]):\n    x = LIMIT[\"nam\"]\n"
      "    return c[\"nam\"]\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckCache cache;
    for (int64_t stamp : {1, 2}) {
      const std::vector<ProjectFile> files = {{importer_path, importer},
                                              {std::string(ROOT) + "more.mrv", std::string(stamp == 1 ? c.before : c.after)}};
      auto listing = std::make_shared<std::vector<ProjectSource>>();
      listing->push_back({files[0].path, std::make_shared<const std::string>(files[0].text), stamp});
      listing->push_back({files[1].path, std::make_shared<const std::string>(files[1].text), stamp});
      const ProjectInput input{std::move(listing), {{importer_path, importer}}};
      EXPECT_EQ(project::testing::render_reports(analyser::check_open_documents(input, {}, cache, no_reads)),
                project::testing::render_reports(pick(analyser::check_project(files, {}), {0})));
    }
  }
}

// A schema of the importer built on an imported one reads the ancestors that schema has in its
// own file: when they change there, the importer is checked again and answers as the full check.
TEST(CheckOpenDocuments, AncestorsOfAnImportedSchemaReachTheImportersOwnSchemas) {
  const std::string importer_path = std::string(ROOT) + "a_job.mrv";
  const std::string importer =
      "from more import Trip\n\nclass Scored(Ref):\n    s: int\nclass Ref(Trip):\n    r: int\n\n"
      "def f(df: PandasFrame[Scored]):\n    return df[\"trip_id\"]\n";
  const std::string before = "class Base(Schema):\n    trip_id: int\nclass Trip(Base):\n    fare: double\n";
  const std::string after = "class Base(Schema):\n    trip: int\nclass Trip(Base):\n    fare: double\n";
  const std::string missing =
      "  9:15-9:24 D0030 Error min=Basic Column 'trip_id' does not exist on schema 'Scored'.\n";
  CheckCache cache;
  int64_t stamp = 0;
  for (const auto& [imported, finding] : {std::pair{before, std::string()}, std::pair{after, missing}}) {
    ++stamp;
    const std::vector<ProjectFile> files = {{importer_path, importer}, {std::string(ROOT) + "more.mrv", imported}};
    auto listing = std::make_shared<std::vector<ProjectSource>>();
    for (const auto& file : files) {
      listing->push_back({file.path, std::make_shared<const std::string>(file.text), stamp});
    }
    const ProjectInput input{std::move(listing), {{importer_path, importer}}};
    const std::string kept = project::testing::render_reports(analyser::check_open_documents(input, {}, cache, no_reads));
    EXPECT_EQ(kept, project::testing::render_reports(pick(analyser::check_project(files, {}), {0})));
    EXPECT_EQ(kept, importer_path + "\n" + (finding.empty() ? "  (none)\n" : finding));
  }
}

// A schema that a file builds on a schema of a further file, or only imports from there, reaches
// the importer: what it reads two files away changes its answer, which after every change equals
// the full check's, with one cache over the whole run; a change where nobody looks checks nothing
// again.
TEST(CheckOpenDocuments, ChangesTwoImportsAwayReachTheImporter) {
  struct Step {
    const char* name;
    std::string base;    // base.mrv; empty: no such file
    std::string middle;  // middle.mrv
    bool checked_again;
  };
  const std::string base = "class Root(Schema):\n    trip_id: int\n";
  const std::string middle = "from base import Root\nclass Trip(Root):\n    fare: double\n";
  const Step steps[] = {
      {"first check", base, middle, true},
      {"the root loses the column", "class Root(Schema):\n    trip: int\n", middle, true},
      {"the root has it again", base, middle, true},
      {"a change where the importer does not look", base + "def helper():\n    return 1\n", middle, false},
      {"the middle file imports the root from elsewhere", base, "from other import Root\nclass Trip(Root):\n    fare: double\n",
       true},
      {"back, and the root file is gone", "", middle, true},
      {"the root file comes back", base, middle, true},
      {"the middle file only imports the schema", base, "from base import Root as Trip\n", true},
  };
  const std::string job_path = std::string(ROOT) + "job.mrv";
  const std::string job =
      "from middle import Trip\n\ndef f(df: SparkFrame[Trip]):\n    return df.select(\"trip_id\", \"fare\")\n";
  CheckCache cache;
  int64_t stamp = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ++stamp;
    std::vector<ProjectFile> files;
    if (!step.base.empty()) files.push_back({std::string(ROOT) + "base.mrv", step.base});
    files.push_back({job_path, job});
    files.push_back({std::string(ROOT) + "middle.mrv", step.middle});
    files.push_back({std::string(ROOT) + "other.mrv", "class Root(Schema):\n    trip_id: int\n    fare: int\n"});
    auto listing = std::make_shared<std::vector<ProjectSource>>();
    for (const auto& file : files) listing->push_back({file.path, std::make_shared<const std::string>(file.text), stamp});
    const ProjectInput input{std::move(listing), {{job_path, job}}};
    const auto checks = [&] { return cache.project ? cache.project->checks : 0; };
    const auto before = checks();
    const auto answer = analyser::check_open_documents(input, {}, cache, no_reads);
    EXPECT_EQ(checks() != before, step.checked_again);
    const auto job_file = std::find_if(files.begin(), files.end(), [&](const ProjectFile& f) { return f.path == job_path; });
    EXPECT_EQ(project::testing::render_reports(answer),
              project::testing::render_reports(
                  pick(analyser::check_project(files, {}), {static_cast<size_t>(job_file - files.begin())})));
  }
}

// Without a project each open document is a project of its own, even one whose URI text equals
// another's by path components.
TEST(CheckOpenDocuments, WithoutAProjectEachDocumentIsCheckedAlone) {
  const std::string broken = "class Orders(Schema):\n    id: int\ndef f(df: SparkFrame[Orders]):\n    return df[\"x\"]\n";
  const std::string fine = "class Orders(Schema):\n    x: int\ndef f(df: SparkFrame[Orders]):\n    return df[\"x\"]\n";
  const std::string self_import = "from one import Orders\n" + fine;
  const ProjectInput input{nullptr,
                           {{"untitled:a/one", broken}, {"untitled:a//one", fine}, {"untitled:one", self_import}}};
  for (const auto mode : {model::TypeCheckingMode::Off, model::TypeCheckingMode::Strict}) {
    SCOPED_TRACE(project::testing::mode_name(mode));
    std::vector<FileReportEntry> expected;
    for (const auto& document : input.open) {
      expected.push_back({std::string(document.path), analyser::check_file(document.path, document.text, mode)});
    }
    CheckCache cache;
    EXPECT_EQ(project::testing::render_reports(analyser::check_open_documents(input, mode, cache, no_reads)),
              project::testing::render_reports(expected));
    EXPECT_EQ(project::testing::render_reports(analyser::check_open_documents(input, mode, cache, no_reads)),
              project::testing::render_reports(expected));
  }
}

// A cache carried from a project to documents without one and back answers as a fresh one.
TEST(CheckOpenDocuments, ACacheFollowsTheProjectComingAndGoing) {
  const auto files = listed_in_path_order(project::testing::project_files(BASE_PROJECT));
  const ProjectInput project{held(files), {{files[0].path, files[0].text}}};
  const ProjectInput alone{nullptr, {{files[0].path, files[0].text}}};
  CheckCache kept;
  for (const auto* input : {&project, &alone, &project}) {
    CheckCache fresh;
    EXPECT_EQ(project::testing::render_reports(analyser::check_open_documents(*input, {}, kept, no_reads)),
              project::testing::render_reports(analyser::check_open_documents(*input, {}, fresh, no_reads)));
  }
}

}  // namespace
}  // namespace marvolt::incremental
