#include "server/workspace/project_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/file_url.h"
#include "platform/os/files.h"
#include "platform/os/thread.h"
#include "tests/support/temp_tree.h"

namespace marvolt::workspace {
namespace project_state_test {
namespace {

using namespace std::chrono_literals;
using workspace::OpenDocuments;
using workspace::remove_document;
using workspace::set_document_text;
using testing_support::TempTree;

void open_file(OpenDocuments& documents, const std::string& path, std::string text) {
  set_document_text(documents, *workspace::document_key(*os::path_to_file_url(path)), std::move(text));
}

// A fixed monotonic origin, so the schedule is driven by the test and not by the wall clock.
RefreshClock at(std::chrono::milliseconds since_start) {
  return {os::SteadyTime{} + 1000h + since_start, os::system_now()};
}

using ProjectTexts = std::vector<analyser::ProjectFile>;

// The project as the analyser reads an input, whole: the listed files and the open documents in
// path order, an open document's text in place of the disk's (and its spelling of the path), a
// file not held read from disk and left out when it cannot be read.
ProjectTexts project_texts(const analyser::ProjectInput& input) {
  std::map<std::string, std::string, PathOrder> texts;
  for (const auto& open : input.open) texts.emplace(open.path, open.text);
  for (const auto& file : *input.files) {
    if (texts.contains(file.path)) continue;
    if (file.text) {
      texts.emplace(file.path, *file.text);
    } else if (auto text = read_project_text(file.path)) {
      texts.emplace(file.path, std::move(*text));
    }
  }
  ProjectTexts files;
  for (auto& [path, text] : texts) files.push_back({path, std::move(text)});
  return files;
}

// Refreshes the state for the open documents as the server does and reads the project whole.
std::optional<ProjectTexts> refresh(ProjectState& state, const OpenDocuments& documents, RefreshClock clock) {
  const auto open_paths = open_document_paths(documents);
  const auto input = refresh_project_input(state, open_paths, clock);
  if (!input) return std::nullopt;
  return project_texts(*input);
}

std::vector<std::string> snapshot_paths(const ProjectTexts& snapshot) {
  std::vector<std::string> paths;
  for (const auto& file : snapshot) paths.push_back(file.path);
  return paths;
}

std::string snapshot_text(const ProjectTexts& snapshot, const std::string& path) {
  for (const auto& file : snapshot) {
    if (file.path == path) return file.text;
  }
  return "<missing>";
}

TEST(ProjectState, SnapshotJoinsProjectFilesAndOpenDocuments) {
  TempTree tree;
  tree.write("p/pyproject.toml", "");
  const auto a = tree.write("p/a.mrv", "a on disk");
  const auto b = tree.write("p/sub/b.mrv", "b on disk");
  const auto upper = tree.path("p/A.mrv");
  const auto outside = tree.write("z-elsewhere/notes.py", "notes on disk");
  OpenDocuments documents;
  open_file(documents, a, "a in editor");
  open_file(documents, upper, "A in editor");
  open_file(documents, outside, "notes in editor");
  set_document_text(documents, "untitled:1", "not a file");

  ProjectState state;
  const auto snapshot = refresh(state, documents, at(0ms));
  ASSERT_TRUE(snapshot);
  const std::vector<std::string> want = {upper, a, b, outside};
  EXPECT_EQ(snapshot_paths(*snapshot), want);
  EXPECT_EQ(snapshot_text(*snapshot, a), "a in editor");
  EXPECT_EQ(snapshot_text(*snapshot, b), "b on disk");
  EXPECT_EQ(snapshot_text(*snapshot, upper), "A in editor");
  EXPECT_EQ(snapshot_text(*snapshot, outside), "notes in editor");

  EXPECT_TRUE(project_contains_path(state, a));
  EXPECT_TRUE(project_contains_path(state, tree.path("p//sub/./b.mrv")));
  EXPECT_FALSE(project_contains_path(state, upper));
  EXPECT_FALSE(project_contains_path(state, outside));

  // Closing the outside document drops it from the next snapshot; it is no project file.
  remove_document(documents, *workspace::document_key(*os::path_to_file_url(outside)));
  const auto later = refresh(state, documents, at(100ms));
  const std::vector<std::string> want_later = {upper, a, b};
  EXPECT_EQ(snapshot_paths(*later), want_later);
}

TEST(ProjectState, NoProjectWithoutAFileDocument) {
  OpenDocuments documents;
  set_document_text(documents, "untitled:1", "x");
  ProjectState state;
  EXPECT_EQ(refresh(state, documents, at(0ms)), std::nullopt);
  EXPECT_FALSE(state.cache);
  EXPECT_FALSE(state.last_full_scan);
  EXPECT_FALSE(project_contains_path(state, "/anything.mrv"));
}

TEST(ProjectState, ScheduleOfRescansAndCheapChecks) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto recent = tree.write("recent.mrv", "recent v1");
  const auto old = tree.write("old.mrv", "old v1");
  const auto open = tree.write("open.mrv", "");
  tree.set_age("recent.mrv", 60s);
  tree.set_age("old.mrv", 600s);
  OpenDocuments documents;
  open_file(documents, open, "");
  ProjectState state;
  ASSERT_TRUE(refresh(state, documents, at(0ms)));

  tree.write("recent.mrv", "recent v2");
  tree.set_age("recent.mrv", 50s);
  tree.write("old.mrv", "old v2");
  tree.set_age("old.mrv", 590s);
  const auto created = tree.write("new.mrv", "new");

  // Within a second nothing is looked at again.
  auto snapshot = refresh(state, documents, at(500ms));
  EXPECT_EQ(snapshot_text(*snapshot, recent), "recent v1");
  EXPECT_EQ(snapshot_text(*snapshot, old), "old v1");

  // The cheap check re-reads a recently modified file that changed, not an old one, and finds
  // no new files.
  snapshot = refresh(state, documents, at(1500ms));
  EXPECT_EQ(snapshot_text(*snapshot, recent), "recent v2");
  EXPECT_EQ(snapshot_text(*snapshot, old), "old v1");
  EXPECT_EQ(snapshot_text(*snapshot, created), "<missing>");
  EXPECT_EQ(*state.last_full_scan, at(0ms).steady);
  EXPECT_EQ(*state.last_check, at(1500ms).steady);

  // Thirty seconds after the last full rescan the tree is walked again.
  snapshot = refresh(state, documents, at(30000ms));
  EXPECT_EQ(snapshot_text(*snapshot, old), "old v2");
  EXPECT_EQ(snapshot_text(*snapshot, created), "new");
  EXPECT_EQ(*state.last_full_scan, at(30000ms).steady);
}

TEST(ProjectState, ModificationInTheFutureIsAlwaysChecked) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto file = tree.write("f.mrv", "v1");
  tree.set_age("f.mrv", -3600s);
  OpenDocuments documents;
  open_file(documents, tree.write("open.mrv", ""), "");
  ProjectState state;
  refresh(state, documents, at(0ms));
  tree.write("f.mrv", "v2");
  tree.set_age("f.mrv", -7200s);
  const auto snapshot = refresh(state, documents, at(2000ms));
  EXPECT_EQ(snapshot_text(*snapshot, file), "v2");
}

TEST(ProjectState, RescanSharesUnchangedTexts) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto file = tree.write("f.mrv", "text");
  OpenDocuments documents;
  open_file(documents, tree.write("open.mrv", ""), "");
  ProjectState state;
  refresh(state, documents, at(0ms));
  const auto before = state.cache->files.at(file).text;
  refresh(state, documents, at(40000ms));
  EXPECT_EQ(state.cache->files.at(file).text.get(), before.get());
}

// The files of a rescan are read on several threads; a system that refuses some or all of them
// still gets every file read, each with its own text.
TEST(ProjectState, RescanReadsEveryFileWhateverThreadsTheSystemGrants) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  ProjectTexts expected;
  for (int k = 0; k < 40; ++k) {
    const std::string text = "text of " + std::to_string(k);
    expected.push_back({tree.write("m" + std::to_string(k) + ".mrv", text), text});
  }
  OpenDocuments documents;
  const auto open = tree.write("open.mrv", "");
  open_file(documents, open, "opened");
  expected.push_back({open, "opened"});
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return PathOrder{}(a.path, b.path); });
  const std::optional<size_t> allowances[] = {std::nullopt, 0, 1};
  for (const auto allowed : allowances) {
    SCOPED_TRACE("threads allowed: " + (allowed ? std::to_string(*allowed) : std::string("all")));
    std::optional<os::RefuseThreadStarts> refuse;
    if (allowed) refuse.emplace(*allowed);
    ProjectState state;
    const auto snapshot = refresh(state, documents, at(0ms));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot_paths(*snapshot), snapshot_paths(expected));
    for (const auto& file : expected) EXPECT_EQ(snapshot_text(*snapshot, file.path), file.text) << file.path;
    for (const auto& [path, cached] : state.cache->files) EXPECT_TRUE(cached.text) << path;
  }
}

TEST(ProjectState, TextBudgetKeepsFilesInPathOrderUntilTheFirstOverflow) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto a = tree.write("a.mrv", "aaaa");
  const auto b = tree.write("b.mrv", "bbbb");
  const auto c = tree.write("c.mrv", "cccc");
  const auto d = tree.write("d.mrv", "d");
  OpenDocuments documents;
  open_file(documents, tree.write("open.txt", ""), "");
  ProjectState state;
  state.max_cached_bytes = 10;
  const auto snapshot = refresh(state, documents, at(0ms));
  const auto& files = state.cache->files;
  EXPECT_TRUE(files.at(a).text);
  EXPECT_TRUE(files.at(b).text);
  EXPECT_FALSE(files.at(c).text);
  EXPECT_FALSE(files.at(d).text);  // not read although it would fit
  EXPECT_EQ(files.at(c).modified, os::UNIX_EPOCH);
  EXPECT_EQ(snapshot_text(*snapshot, c), "cccc");
  EXPECT_EQ(snapshot_text(*snapshot, d), "d");
}

// The analyser's input copies and reads nothing: a cached file shares the cache's text stamped
// with its time, a file beyond the budget holds nothing and carries the time the rescan saw, and
// the open document comes with the editor's text beside the listed files.
TEST(ProjectState, InputSharesCachedTextsAndStampsTheRest) {
  ProjectState state;
  state.max_cached_bytes = 10;
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto a = tree.write("a.mrv", "aaaa");
  const auto b = tree.write("b.mrv", "bbbbbbbbbbbb");
  OpenDocuments documents;
  const auto open = tree.write("open.mrv", "on disk");
  open_file(documents, open, "in the editor");
  const auto open_paths = open_document_paths(documents);
  const auto input = refresh_project_input(state, open_paths, at(0ms));
  ASSERT_TRUE(input);
  ASSERT_TRUE(input->files);
  const auto& sources = *input->files;
  ASSERT_EQ(sources.size(), 3u);
  const auto& files = state.cache->files;
  EXPECT_EQ(sources[0].path, a);
  EXPECT_EQ(sources[0].text, files.at(a).text);
  EXPECT_EQ(sources[0].stamp, files.at(a).modified.time_since_epoch().count());
  EXPECT_NE(sources[0].stamp, 0);
  EXPECT_EQ(sources[1].path, b);
  EXPECT_FALSE(sources[1].text);
  EXPECT_EQ(sources[1].stamp, os::stat_path(b)->modified.time_since_epoch().count());
  EXPECT_EQ(sources[2].path, open);
  ASSERT_EQ(input->open.size(), 1u);
  EXPECT_EQ(input->open[0].path, open);
  EXPECT_EQ(input->open[0].text, "in the editor");
  EXPECT_EQ(read_project_text(b), "bbbbbbbbbbbb");
  EXPECT_FALSE(read_project_text(tree.path("missing.mrv")));
  EXPECT_EQ(refresh_project_input(state, open_document_paths(OpenDocuments{}), at(0ms)), std::nullopt);
}

// The list of files stays the same object while nothing on disk changes, so the analyser can tell
// in one comparison that the project is as it was; a change a check or rescan finds makes a new one.
TEST(ProjectState, InputFilesChangeOnlyWithTheFiles) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("recent.mrv", "v1");
  tree.set_age("recent.mrv", 60s);
  OpenDocuments documents;
  open_file(documents, tree.write("open.mrv", ""), "typed");
  ProjectState state;
  const auto first = refresh_project_input(state, open_document_paths(documents), at(0ms));
  ASSERT_TRUE(first);
  open_file(documents, tree.path("open.mrv"), "typed more");
  const auto open_paths = open_document_paths(documents);
  const auto typed = refresh_project_input(state, open_paths, at(1500ms));
  EXPECT_EQ(typed->files, first->files);
  EXPECT_EQ(typed->open[0].text, "typed more");
  // A full rescan that finds the same files keeps the list.
  const auto rescanned = refresh_project_input(state, open_document_paths(documents), at(31000ms));
  EXPECT_EQ(rescanned->files, first->files);
  tree.write("recent.mrv", "v2");
  tree.set_age("recent.mrv", 30s);
  const auto checked = refresh_project_input(state, open_document_paths(documents), at(32500ms));
  EXPECT_NE(checked->files, first->files);
  EXPECT_EQ(*(*checked->files)[1].text, "v2");
}

// A cheap check looks at the files the last rescan found recent; when the system clock has run
// back since, every file may be recent again and all are looked at.
TEST(ProjectState, CheapCheckAfterTheClockRanBack) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto old = tree.write("old.mrv", "v1");
  tree.set_age("old.mrv", 3600s);
  OpenDocuments documents;
  open_file(documents, tree.write("open.mrv", ""), "");
  ProjectState state;
  ASSERT_TRUE(refresh(state, documents, at(0ms)));
  EXPECT_EQ(state.cache->recent, std::vector<std::string>{tree.path("open.mrv")});
  tree.write("old.mrv", "v2");
  tree.set_age("old.mrv", 3590s);
  auto snapshot = refresh(state, documents, at(1500ms));
  EXPECT_EQ(snapshot_text(*snapshot, old), "v1");
  RefreshClock back = at(3000ms);
  back.system -= 3500s;
  snapshot = refresh(state, documents, back);
  EXPECT_EQ(snapshot_text(*snapshot, old), "v2");
}

TEST(ProjectState, TwentyMebibyteBudget) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const std::string big(8 * 1024 * 1024, 'x');
  const auto a = tree.write("a.mrv", big);
  const auto b = tree.write("b.mrv", big);
  const auto c = tree.write("c.mrv", big);
  OpenDocuments documents;
  open_file(documents, tree.write("open.txt", ""), "");
  ProjectState state;
  EXPECT_EQ(state.max_cached_bytes, 20971520u);
  const auto snapshot = refresh(state, documents, at(0ms));
  EXPECT_TRUE(state.cache->files.at(a).text);
  EXPECT_TRUE(state.cache->files.at(b).text);
  EXPECT_FALSE(state.cache->files.at(c).text);
  EXPECT_EQ(snapshot_text(*snapshot, c).size(), big.size());
}

TEST(ProjectState, UnreadableFileIsNoCachedProjectFile) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto broken = tree.write("broken.mrv", std::string("\xff\xfe", 2));  // not UTF-8
  std::filesystem::create_symlink(tree.path("nowhere"), tree.path("dangling.mrv"));
  OpenDocuments documents;
  open_file(documents, tree.write("open.mrv", ""), "");
  ProjectState state;
  const auto snapshot = refresh(state, documents, at(0ms));
  EXPECT_FALSE(project_contains_path(state, broken));
  EXPECT_FALSE(project_contains_path(state, tree.path("dangling.mrv")));
  EXPECT_EQ(snapshot_paths(*snapshot), std::vector<std::string>{tree.path("open.mrv")});
}

TEST(ProjectState, RootOrConfigChangeResets) {
  TempTree tree;
  tree.write("one/pyproject.toml", "");
  tree.write("two/pyproject.toml", "");
  const auto first = tree.write("one/a.mrv", "");
  const auto second = tree.write("two/b.mrv", "");
  OpenDocuments documents;
  open_file(documents, first, "");
  ProjectState state;
  refresh(state, documents, at(0ms));
  EXPECT_EQ(state.cache->root, tree.path("one"));

  remove_document(documents, *workspace::document_key(*os::path_to_file_url(first)));
  open_file(documents, second, "");
  refresh(state, documents, at(100ms));
  EXPECT_EQ(state.cache->root, tree.path("two"));
  EXPECT_EQ(*state.last_full_scan, at(100ms).steady);

  tree.write("two/marvolt.json", "{}");
  refresh(state, documents, at(200ms));
  EXPECT_EQ(*state.last_full_scan, at(200ms).steady);
  EXPECT_EQ(state.cache->config_path, tree.path("two/marvolt.json"));
}

TEST(ProjectState, ValidConfigIsUsed) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("marvolt.json", R"({"typeCheckingMode": "strict", "exclude": ["gen/"], "rules": {"unknownColumn": "off"}})");
  OpenDocuments documents;
  open_file(documents, tree.write("a.mrv", ""), "");
  ProjectState state;
  ASSERT_TRUE(refresh(state, documents, at(0ms)));
  const auto& config = state.cache->config;
  EXPECT_EQ(config.type_checking_mode, "strict");
  EXPECT_EQ(config.exclude, std::vector<std::string>{"gen/"});
  EXPECT_EQ(config.rules.at("unknownColumn"), model::RuleSeverity::Off);
  EXPECT_EQ(take_config_error(state), std::nullopt);
}

TEST(ProjectState, MalformedConfigIsRecordedOncePerModification) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto config_path = tree.write("marvolt.json", "{ not json");
  tree.set_age("marvolt.json", 100s);
  OpenDocuments documents;
  open_file(documents, tree.write("a.mrv", ""), "");
  ProjectState state;

  ASSERT_TRUE(refresh(state, documents, at(0ms)));
  EXPECT_EQ(state.cache->config, model::Config{});
  const auto error = take_config_error(state);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->path, config_path);
  EXPECT_NE(error->message.find(" at line 1 column "), std::string::npos) << error->message;
  EXPECT_EQ(take_config_error(state), std::nullopt);

  // The same file found again by a later rescan, or after a reset, is not recorded again.
  refresh(state, documents, at(31000ms));
  EXPECT_EQ(take_config_error(state), std::nullopt);
  reset_project_state(state);
  refresh(state, documents, at(32000ms));
  EXPECT_EQ(take_config_error(state), std::nullopt);

  // Saved again, still malformed: recorded again.
  tree.write("marvolt.json", "{ still not json");
  tree.set_age("marvolt.json", 50s);
  refresh(state, documents, at(33000ms));
  EXPECT_TRUE(take_config_error(state));

  // Fixed, then broken again with the same time as before: recorded again.
  tree.write("marvolt.json", "{}");
  tree.set_age("marvolt.json", 40s);
  refresh(state, documents, at(34000ms));
  EXPECT_EQ(take_config_error(state), std::nullopt);
  tree.write("marvolt.json", "[");
  tree.set_age("marvolt.json", 50s);
  refresh(state, documents, at(35000ms));
  EXPECT_TRUE(take_config_error(state));
}

// What comes between two analyses reads the project the last one read: the disk is not looked at
// again (here a rescan would be due and find a new file), unless the state was dropped since.
TEST(ProjectState, AnalysedInputIsTheLastRefreshUntilAReset) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("a.mrv", "a");
  OpenDocuments documents;
  open_file(documents, tree.write("open.mrv", ""), "typed");
  const auto open_paths = open_document_paths(documents);
  ProjectState state;
  const auto refreshed = refresh_project_input(state, open_paths, at(0ms));
  ASSERT_TRUE(refreshed);
  const auto created = tree.write("new.mrv", "new");
  state.last_full_scan.reset();

  const auto analysed = analysed_project_input(state, open_paths);
  ASSERT_TRUE(analysed);
  EXPECT_EQ(analysed->files, refreshed->files);
  EXPECT_EQ(snapshot_text(project_texts(*analysed), created), "<missing>");
  EXPECT_EQ(snapshot_text(project_texts(*analysed), tree.path("open.mrv")), "typed");

  reset_project_state(state);
  const auto after_reset = analysed_project_input(state, open_paths);
  ASSERT_TRUE(after_reset);
  EXPECT_EQ(snapshot_text(project_texts(*after_reset), created), "new");

  ProjectState empty;
  EXPECT_EQ(analysed_project_input(empty, open_document_paths(OpenDocuments{})), std::nullopt);
}

TEST(ProjectState, ResetKeepsBudgetAndReportedStamp) {
  ProjectState state;
  state.cache = ProjectCache{};
  state.last_full_scan = os::SteadyTime{};
  state.last_check = os::SteadyTime{};
  state.max_cached_bytes = 7;
  state.reported_error_stamp = os::UNIX_EPOCH + std::chrono::seconds(5);
  reset_project_state(state);
  EXPECT_FALSE(state.cache);
  EXPECT_FALSE(state.last_full_scan);
  EXPECT_FALSE(state.last_check);
  EXPECT_EQ(state.max_cached_bytes, 7u);
  EXPECT_TRUE(state.reported_error_stamp);
}

}  // namespace
}  // namespace project_state_test
}  // namespace marvolt::workspace
