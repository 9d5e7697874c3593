#include "analyser/incremental/project_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyser/incremental/focused_check.h"
#include "analyser/project/parse.h"
#include "tests/support/temp_tree.h"

namespace marvolt::incremental {

using project::index_project_files;
namespace project_memory_test {
namespace {

std::optional<std::string> no_reads(std::string_view path) {
  ADD_FAILURE() << "read " << path;
  return std::nullopt;
}

std::shared_ptr<const std::vector<ProjectSource>> held(const std::vector<ProjectFile>& files) {
  auto sources = std::make_shared<std::vector<ProjectSource>>();
  for (const auto& file : files) sources->push_back({file.path, std::make_shared<const std::string>(file.text), 0});
  return sources;
}

TEST(ClassNameCandidates, NamesAfterTheKeywordAtLineStarts) {
  struct Case {
    const char* name;
    std::string_view text;
    std::optional<std::vector<std::string>> want;
  };
  using Names = std::vector<std::string>;
  const Case cases[] = {
      {"top-level classes, sorted, each once", "class B(Schema):\n  x: int\nclass A:\n  pass\nclass B: pass\n",
       Names{"A", "B"}},
      {"nested and indented classes count too", "def f():\n    class Inner(Schema):\n        pass\n", Names{"Inner"}},
      {"a line join between keyword and name", "class \\\n    Joined(Schema):\n    x: int\n", Names{"Joined"}},
      {"a line join with CRLF", "class \\\r\nJoined(Schema): pass\r\n", Names{"Joined"}},
      {"lone CR line ends", "x = 1\rclass Cr(Schema): pass\r", Names{"Cr"}},
      {"a byte-order mark before the first line", "\xEF\xBB\xBF" "class Bom(Schema): pass\n", Names{"Bom"}},
      {"form feed and tab before the keyword", "\f\tclass Fed: pass\n", Names{"Fed"}},
      {"the keyword inside a name is none", "classy = 1\nsubclass = 2\nx = class_\n", Names{}},
      {"the keyword later on a line is none", "x = 1  # class Comment\n", Names{}},
      {"a decorated class", "@decorate\nclass Decorated(Schema): pass\n", Names{"Decorated"}},
      {"text in a string still counts (more is fine)", "'''\nclass InString\n'''\n", Names{"InString"}},
      {"a name beyond ASCII needs the parser", "class \xC3\x96rders(Schema): pass\n", std::nullopt},
      {"an empty text", "", Names{}},
      {"the keyword at the very end", "class", Names{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(class_name_candidates(c.text), c.want);
  }
}

// The root of the memory equals the full check's root of the union, whatever the open documents
// add in front of the listed files or beside them.
TEST(ProjectMemory, ImportRootEqualsTheFullCheckRoot) {
  testing_support::TempTree tree;
  tree.write("proj/pyproject.toml", "");
  const std::string with_root = tree.path("proj/a.mrv");
  const std::string beside = tree.path("proj2/b.mrv");
  struct Case {
    const char* name;
    std::vector<std::string> listed;
    std::vector<std::string> open;
  };
  const Case cases[] = {
      {"listed files only", {"/marvolt-fixture/r/x/a.mrv", "/marvolt-fixture/r/y/b.mrv"}, {}},
      {"an open document joins above them",
       {"/marvolt-fixture/r/x/a.mrv", "/marvolt-fixture/r/y/b.mrv"},
       {"/marvolt-fixture/q/c.mrv"}},
      {"an open document takes a listed file's place", {"/marvolt-fixture/r/x/a.mrv"}, {"/marvolt-fixture/r/x/a.mrv"}},
      {"open documents only", {}, {"/marvolt-fixture/r/x/a.mrv", "/marvolt-fixture/r/x/b.mrv"}},
      {"a relative path without parent", {"a.mrv", "/marvolt-fixture/r/b.mrv"}, {}},
      {"a project root found from the first file", {with_root, beside}, {}},
      {"the first file is open and has a project root", {beside}, {with_root}},
      {"an open document in front of the root's file", {with_root}, {"/marvolt-fixture/z/b.mrv"}},
      {"an open document without parent", {"/marvolt-fixture/r/x/a.mrv"}, {"b.mrv"}},
      {"open documents meet above the listed files",
       {"/marvolt-fixture/r/x/a.mrv"},
       {"/marvolt-fixture/r/x/y/b.mrv", "/marvolt-fixture/r/z/c.mrv"}},
      {"nothing at all", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ProjectFile> listed;
    for (const auto& path : c.listed) listed.push_back({path, ""});
    std::sort(listed.begin(), listed.end(),
              [](const ProjectFile& a, const ProjectFile& b) { return os::path_less(a.path, b.path); });
    ProjectInput input{held(listed), {}};
    for (const auto& path : c.open) input.open.push_back({path, ""});
    std::vector<ProjectFile> all = listed;
    for (const auto& path : c.open) {
      if (std::none_of(all.begin(), all.end(), [&](const ProjectFile& file) { return file.path == path; })) {
        all.push_back({path, ""});
      }
    }
    std::sort(all.begin(), all.end(),
              [](const ProjectFile& a, const ProjectFile& b) { return os::path_less(a.path, b.path); });
    ProjectMemory memory;
    sync_memory(memory, input, no_reads);
    EXPECT_EQ(import_root(memory, input, {}), index_project_files(all).root);
  }
}

// The caller's stamp stands for its open list: the list under the stamp last taken in is not
// looked at again, and what is read of the open documents (the root, how many files a document
// reads with) stays as it was.
TEST(ProjectMemory, AnOpenListUnderTheLastStampIsTakenAsItWas) {
  const std::vector<ProjectFile> listed = {{"/marvolt-fixture/s/x/a.mrv", "x = 1\n"}};
  ProjectInput input{held(listed),
                     {{"/marvolt-fixture/s/y/b.mrv", "y = 1\n", 1}, {"/marvolt-fixture/s/y/c.mrv", "z = 1\n", 2}},
                     7};
  ProjectMemory memory;
  sync_memory(memory, input, no_reads);
  const std::string root = import_root(memory, input, {});
  EXPECT_EQ(root, "/marvolt-fixture/s");
  struct Case {
    const char* name;
    uint64_t stamp;
    bool looked_at;
  };
  const Case cases[] = {
      {"the same stamp", 7, false}, {"another stamp", 8, true}, {"that stamp again", 8, false},
      {"no stamp", 0, true},        {"no stamp again", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input.open_stamp = c.stamp;
    const uint64_t before = memory.observations;
    sync_memory(memory, input, no_reads);
    EXPECT_EQ(memory.observations - before, c.looked_at ? 1u : 0u);
    EXPECT_EQ(import_root(memory, input, {}), root);
    EXPECT_FALSE(reads_alone(memory, input, {}));
  }
}

// Names declared by several files: the open document's own names stand for its path, and a
// listed file is parsed only once a name it may declare is asked for.
TEST(ProjectMemory, NameDeclarersFollowTheOpenDocuments) {
  const std::vector<ProjectFile> listed = {
      {"/marvolt-fixture/n/b.mrv", "class Orders(Schema):\n    id: int\n"},
      {"/marvolt-fixture/n/c.mrv", "class Other(Schema):\n    id: int\nclass Orders:\n    pass\n"},
  };
  ProjectInput input{held(listed), {}};
  ProjectMemory memory;
  sync_memory(memory, input, no_reads);
  const auto& c_summary = memory.paths.find(listed[1].path)->second.listed->summary;
  EXPECT_FALSE(c_summary.schemas);
  const std::vector<std::string_view> orders = {"Orders"};
  prepare_names(memory, orders, no_reads);
  ASSERT_TRUE(c_summary.schemas);  // it may declare Orders: parsed, and Orders is no schema there
  auto declarers = name_declarers(memory, "Orders");
  ASSERT_TRUE(declarers);
  EXPECT_EQ(declarers->first, listed[0].path);
  EXPECT_FALSE(declarers->several);

  // An open document at a.mrv declaring Orders too comes first in byte order.
  const std::string a_path = "/marvolt-fixture/n/a.mrv";
  input.open.push_back({a_path, "class Orders(Schema):\n    x: int\n"});
  sync_memory(memory, input, no_reads);
  CheckedDocument checked;
  checked.schemas = {{"Orders", {0, 10}}};
  record_check(memory, *open_file_at(memory, a_path), checked);
  declarers = name_declarers(memory, "Orders");
  ASSERT_TRUE(declarers);
  EXPECT_EQ(declarers->first, a_path);
  EXPECT_TRUE(declarers->several);

  // Opened over b.mrv with a text that declares no Orders, b.mrv no longer counts.
  input.open = {{listed[0].path, "x = 1\n"}};
  sync_memory(memory, input, no_reads);
  record_check(memory, *open_file_at(memory, listed[0].path), CheckedDocument{});
  EXPECT_EQ(name_declarers(memory, "Orders"), std::nullopt);
}

// The file of an open document is not parsed for names while the document is open (its listed
// names do not count then, and it may be as large as the document); once closed it is.
TEST(ProjectMemory, AnOpenDocumentsFileIsParsedForNamesOnlyOnceClosed) {
  const std::vector<ProjectFile> listed = {{"/marvolt-fixture/n/d.mrv", "class Orders(Schema):\n    id: int\n"}};
  ProjectInput input{held(listed), {{listed[0].path, "class Orders(Schema):\n    id: int\n"}}};
  ProjectMemory memory;
  sync_memory(memory, input, no_reads);
  CheckedDocument checked;
  checked.schemas = {{"Orders", {0, 10}}};
  record_check(memory, *open_file_at(memory, listed[0].path), checked);
  const std::vector<std::string_view> orders = {"Orders"};
  prepare_names(memory, orders, no_reads);
  const auto& summary = memory.paths.find(listed[0].path)->second.listed->summary;
  EXPECT_FALSE(summary.schemas);
  auto declarers = name_declarers(memory, "Orders");
  ASSERT_TRUE(declarers);
  EXPECT_EQ(declarers->first, listed[0].path);
  EXPECT_FALSE(declarers->several);

  input.open.clear();
  sync_memory(memory, input, no_reads);
  EXPECT_EQ(name_declarers(memory, "Orders"), std::nullopt);
  prepare_names(memory, orders, no_reads);
  EXPECT_TRUE(summary.schemas);
  declarers = name_declarers(memory, "Orders");
  ASSERT_TRUE(declarers);
  EXPECT_EQ(declarers->first, listed[0].path);
}

// A listed file rewritten while its stamp stays (a clock coarser than the two writes, a tool that
// keeps times) is summarised again once the caller lists it anew: its version moves and the names
// it declares are the new text's. The same text listed anew keeps its version.
TEST(ProjectMemory, AListedFileIsCurrentByItsTextNeverByItsStampAlone) {
  const std::string path = "/marvolt-fixture/s/schemas.mrv";
  const std::string before = "class Orders(Schema):\n    id: int\n";
  const std::string after = "class Others(Schema):\n    id: int\n";
  struct Case {
    const char* name;
    bool held;  // the caller holds the text, else it is read through the reader
  };
  for (const Case& c : {Case{"held text", true}, Case{"read through the reader", false}}) {
    SCOPED_TRACE(c.name);
    std::string disk = before;
    const auto reader = [&](std::string_view) -> std::optional<std::string> { return disk; };
    const auto listing = [&] {
      auto sources = std::make_shared<std::vector<ProjectSource>>();
      sources->push_back({path, c.held ? std::make_shared<const std::string>(disk) : nullptr, 1700000000});
      return std::shared_ptr<const std::vector<ProjectSource>>(std::move(sources));
    };
    const auto declares = [&](ProjectMemory& memory, std::string_view name) {
      const std::vector<std::string_view> names = {name};
      prepare_names(memory, names, reader);
      return name_declarers(memory, name).has_value();
    };
    ProjectMemory memory;
    sync_memory(memory, {listing(), {}}, reader);
    const uint64_t first = version_at(memory, path);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(declares(memory, "Orders"));

    sync_memory(memory, {listing(), {}}, reader);
    EXPECT_EQ(version_at(memory, path), first);

    disk = after;
    sync_memory(memory, {listing(), {}}, reader);
    EXPECT_NE(version_at(memory, path), first);
    EXPECT_FALSE(declares(memory, "Orders"));
    EXPECT_TRUE(declares(memory, "Others"));
  }
}

// The one rule for a kept check: a target rewritten where the document does not look leaves the
// key current (and the key takes the new version); one whose imported class moved, changed, or
// that came or went, does not, and the answer says which; a target only a star import leads to
// counts by its presence and spelling alone.
TEST(ProjectMemory, StillCurrentFollowsWhatTheDocumentReads) {
  const std::string schemas = "/marvolt-fixture/k/schemas.mrv";
  const std::string other = "/marvolt-fixture/k/other.mrv";
  const std::string base = "class Orders(Schema):\n    id: int\n";
  struct Case {
    const char* name;
    std::optional<std::string> schemas_after;  // none: the file is gone
    std::string other_after;
    KeyChange want;
  };
  const Case cases[] = {
      {"nothing changed", base, "x = 1\n", KeyChange::Current},
      {"a function appended", base + "def helper():\n    return 1\n", "x = 1\n", KeyChange::Current},
      {"the star target rewritten", base, "y = 2\n", KeyChange::Current},
      {"a line above the class", "\n" + base, "x = 1\n", KeyChange::TargetReadsOtherwise},
      {"a column added", base + "    more: int\n", "x = 1\n", KeyChange::TargetReadsOtherwise},
      {"the target stops parsing", base + "def (:\n", "x = 1\n", KeyChange::TargetReadsOtherwise},
      {"the target is gone", std::nullopt, "x = 1\n", KeyChange::TargetCameOrWent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto listing = [&](std::optional<std::string> schemas_text, const std::string& other_text) {
      std::vector<ProjectFile> files = {{other, other_text}};
      if (schemas_text) files.push_back({schemas, *schemas_text});
      return held(files);
    };
    const std::string job = "/marvolt-fixture/k/job.mrv";
    const std::string text = "from schemas import Orders\nfrom other import *\n"
                             "def f(df: SparkFrame[Orders]):\n    return df[\"id\"]\n";
    ProjectInput input{listing(base, "x = 1\n"), {{job, text}}};
    ProjectMemory memory;
    sync_memory(memory, input, no_reads);
    const std::string root = import_root(memory, input, {});
    auto checked = check_open_document(memory, *open_file_at(memory, job), root, false, no_reads, nullptr);
    ASSERT_EQ(checked->key.targets.size(), 2u);
    OpenFile& document = *open_file_at(memory, job);
    record_check(memory, document, checked_document(*checked));

    input.files = listing(c.schemas_after, c.other_after);
    sync_memory(memory, input, no_reads);
    const KeyQuestion question{&document.checked->key, document.version, root};
    EXPECT_EQ(still_current(memory, {&question, 1}, no_reads), std::vector<KeyChange>{c.want});
    if (c.want == KeyChange::Current) {
      // The key took the new versions: the next question parses nothing.
      for (const auto& target : document.checked->key.targets) EXPECT_EQ(target.version, version_at(memory, target.path));
    }
    // Another version or root of the document is never current.
    const KeyQuestion moved{&document.checked->key, document.version + 1, root};
    EXPECT_EQ(still_current(memory, {&moved, 1}, no_reads), std::vector<KeyChange>{KeyChange::DocumentChanged});
    const std::string elsewhere = root + "/elsewhere";
    const KeyQuestion rooted{&document.checked->key, document.version, elsewhere};
    EXPECT_EQ(still_current(memory, {&rooted, 1}, no_reads), std::vector<KeyChange>{KeyChange::RootChanged});
  }
}

}  // namespace
}  // namespace project_memory_test
}  // namespace marvolt::incremental
