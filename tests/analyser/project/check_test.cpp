/*
 * Tests project checking. Golden files record each fixture case under every mode, and other tests
 * cover the count and order of report entries and how a configuration picks the mode and finishes
 * reports. Findings on lines with multi-byte characters must land where those on an ASCII twin
 * land, and mode filtering must keep the order of diagnostics. The walk over many functions on
 * several threads, and join_in_order, must keep the order of the functions. Truncated inputs must
 * never change the number of entries. Fixture projects are read from text files through
 * testing::project_files, and results are compared as rendered text so that a mismatch reads as a
 * diff.
 */
#include "analyser/project/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "platform/os/thread.h"
#include "tests/analyser/project/project_fixture.h"

namespace marvolt::project {
namespace {

namespace fs = std::filesystem;

// The four modes, in the order render_case writes their sections.
constexpr model::TypeCheckingMode ALL_MODES[] = {model::TypeCheckingMode::Off, model::TypeCheckingMode::Basic,
                                                 model::TypeCheckingMode::Standard, model::TypeCheckingMode::Strict};

// MARVOLT_SOURCE_DIR is supplied at build time, so the cases are found in the source tree whatever
// the working directory is.
fs::path cases_dir() { return fs::path(MARVOLT_SOURCE_DIR) / "tests/analyser/project/cases"; }

std::string read_file(const fs::path& path) {
  // Binary mode keeps the bytes unchanged, so line endings in fixtures and golden files compare
  // exactly; a file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The unfiltered analysis, then the result of every mode.
std::string render_case(const std::vector<ProjectFile>& files) {
  // analyze_project gives the findings before any mode filter, so each golden file shows both what
  // was found and what each mode keeps.
  std::string out = "## analysis (unfiltered)\n" + testing::render_reports(analyze_project(files));
  for (const auto mode : ALL_MODES) {
    out += "## mode " + std::string(testing::mode_name(mode)) + "\n";
    out += testing::render_reports(analyser::check_project(files, mode));
  }
  return out;
}

// Every cases/NAME.txt against cases/NAME.golden; UPDATE_GOLDEN=1 rewrites the golden files.
TEST(CheckProject, GoldenCases) {
  std::vector<fs::path> fixtures;
  for (const auto& entry : fs::directory_iterator(cases_dir())) {
    if (entry.path().extension() == ".txt") fixtures.push_back(entry.path());
  }
  // directory_iterator gives no fixed order, and sorting keeps the order of runs and failure
  // traces stable.
  std::sort(fixtures.begin(), fixtures.end());
  ASSERT_FALSE(fixtures.empty());
  const char* update = std::getenv("UPDATE_GOLDEN");
  for (const auto& fixture : fixtures) {
    SCOPED_TRACE(fixture.filename().string());
    const auto rendered = render_case(testing::project_files(read_file(fixture)));
    auto golden_path = fixture;
    golden_path.replace_extension(".golden");
    // Only the exact value 1 rewrites the golden files; any other value, or none, runs the
    // comparison.
    if (update != nullptr && std::string_view(update) == "1") {
      // An update run writes the golden file and skips the comparison, so that case cannot fail.
      std::ofstream(golden_path, std::ios::binary) << rendered;
      continue;
    }
    ASSERT_TRUE(fs::exists(golden_path)) << "missing golden file; run with UPDATE_GOLDEN=1";
    EXPECT_EQ(rendered, read_file(golden_path));
  }
}

TEST(CheckProject, EmptyListGivesEmptyResult) {
  EXPECT_TRUE(analyser::check_project({}, model::TypeCheckingMode::Strict).empty());
  EXPECT_TRUE(analyze_project({}).empty());
}

TEST(CheckProject, OneEntryPerFileInInputOrderEvenForEqualPaths) {
  const std::vector<ProjectFile> files = {
      {"/marvolt-fixture/p/b.mrv", "class S(Schema):\n    id: int\n"},
      {"/marvolt-fixture/p/a.mrv", "x = (\n"},
      {"/marvolt-fixture/p/b.mrv", "class S(Schema):\n    id: int\n"},
  };
  for (const auto mode : ALL_MODES) {
    SCOPED_TRACE(testing::mode_name(mode));
    const auto entries = analyser::check_project(files, mode);
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(entries[i].path, files[i].path);
    // The same path text twice counts as one path: no duplicate-name finding.
    EXPECT_TRUE(entries[0].report.diagnostics.empty());
    EXPECT_TRUE(entries[2].report.diagnostics.empty());
    // The unclosed parenthesis in a.mrv is one parse error, reported in every mode except Off.
    EXPECT_EQ(entries[1].report.diagnostics.size(), mode == model::TypeCheckingMode::Off ? 0u : 1u);
  }
}

TEST(CheckProject, ModeFollowsTheConfiguration) {
  // With no mode in the file configuration, the editor's mode is used.
  analyser::CheckConfig config{model::TypeCheckingMode::Strict, {}};
  EXPECT_EQ(analyser::checking_mode(config), model::TypeCheckingMode::Strict);
  config.file.type_checking_mode = "off";
  EXPECT_EQ(analyser::checking_mode(config), model::TypeCheckingMode::Off);
  // Matching is exact: 'Off' and ' strict' are not recognised, and the result is then Standard
  // rather than the editor's mode, as the Off and Basic editor modes here show.
  config.file.type_checking_mode = "Off";
  config.editor_mode = model::TypeCheckingMode::Off;
  EXPECT_EQ(analyser::checking_mode(config), model::TypeCheckingMode::Standard);
  config.file.type_checking_mode = " strict";
  config.editor_mode = model::TypeCheckingMode::Basic;
  EXPECT_EQ(analyser::checking_mode(config), model::TypeCheckingMode::Standard);
}

// Rule severities and exclusions of the configuration file act on the finished reports.
TEST(CheckProject, ConfigurationFileFinishesTheReports) {
  const std::vector<ProjectFile> files = {
      {"/marvolt-fixture/p/gen/a.mrv", "x = (\n"},
      {"/marvolt-fixture/p/b.mrv", "x = (\n"},
  };
  analyser::CheckConfig config{model::TypeCheckingMode::Standard, {}};
  // The gen/ exclusion removes every finding in gen/a.mrv, and the rule table lowers parseError in
  // b.mrv to a warning.
  config.file.exclude = {"gen/"};
  config.file.rules = {{"parseError", model::RuleSeverity::Warning}};
  const auto entries = analyser::check_project(files, config);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].report.diagnostics.empty());
  ASSERT_EQ(entries[1].report.diagnostics.size(), 1u);
  EXPECT_EQ(entries[1].report.diagnostics[0].severity, model::Severity::Warning);
  // The finished report still carries its line index: 'x = (\n' has line starts 0 and 6.
  EXPECT_EQ(entries[1].report.lines.line_starts.size(), 2u);
  // A rule can also be named by its code; setting D0001, the syntax-error code, to Off empties
  // b.mrv's findings.
  config.file.rules = {{"D0001", model::RuleSeverity::Off}};
  EXPECT_TRUE(analyser::check_project(files, config)[1].report.diagnostics.empty());
}

// Every character outside ASCII replaced by one letter: the twin has the same code points, so
// every finding must lie at the same range, which in ASCII is reckoned without walking a line.
std::string ascii_twin(std::string_view text) {
  std::string twin;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A byte of 0xC0 or above starts a UTF-8 character and becomes one 'z'; continuation bytes
    // 0x80 to 0xBF are dropped. A four-byte character thus becomes one byte, and every line keeps
    // its count of code points.
    if (byte >= 0xC0) twin += 'z';
    if (byte < 0x80) twin += c;
  }
  return twin;
}

// Code and range of every finding, per file; messages may name the replaced characters.
std::vector<std::string> codes_and_ranges(const std::vector<FileReportEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    // Each line reads path, code and range, so equal lists mean equal findings at equal places in
    // equal order.
    for (const auto& d : entry.report.diagnostics) out.push_back(entry.path + " " + std::string(d.code) + " " +
                                                                 testing::render_range(d.range));
  }
  return out;
}

// Many findings of every kind on single long lines that hold accents, CJK and emoji, before and
// between the findings: imports, schema columns, signatures, annotated assignments and bodies.
TEST(CheckProject, ManyFindingsOnNonAsciiLinesLieWhereTheirAsciiTwinsLie) {
  std::string imports = "from .m import S";
  std::string columns = "class T(Schema): \xC3\xA9: int = '\xF0\x9F\x98\x80'";
  std::string params = "def f(\xE4\xB8\xAD: SparkFrame[T]";
  std::string merge = "Merge[T";
  std::string selected = "'\xC3\xA9'";
  // Each round adds one entry to every list, giving 150 entries each: imported names that m.mrv
  // does not define, columns of unknown types Xn, and parameters alternating between an unknown
  // schema Nn and DataFrame[T]. Merge also grows by one argument and the selection by one column
  // per round.
  for (int i = 0; i < 150; ++i) {
    const std::string n = std::to_string(i);
    // Every tenth name starts with a multi-byte character, so findings lie both after and between
    // such characters on the same line.
    imports += i % 10 == 0 ? ", \xC3\xA9" + n : ", n" + n;
    columns += (i % 10 == 0 ? "; \xC3\xA9" : "; c") + n + ": X" + n;
    params += ", p" + n + (i % 2 == 0 ? ": SparkFrame[N" + n + "]" : ": DataFrame[T]");
    merge += ", M" + n;
    selected += i % 7 == 0 ? ", '\xF0\x9F\x98\x80s" + n + "'" : ", 'u" + n + "'";
  }
  const std::string text = imports + "  # \xC3\xA9\n\n" + columns + "\n\n" + params + ") -> None:\n    pass\n\n" +
                           "def g(df: SparkFrame[T]) -> None:\n    y: SparkFrame[" + merge + "]] = df.select(" +
                           selected + ")  # \xC3\xA9\n";
  const std::string schemas = "class S(Schema):\n    a: int\n";
  // m.mrv defines only S, so every other imported name is unknown to use.mrv.
  const std::vector<ProjectFile> files = {{"/p/m.mrv", schemas}, {"/p/use.mrv", text}};
  const std::vector<ProjectFile> twins = {{"/p/m.mrv", schemas}, {"/p/use.mrv", ascii_twin(text)}};
  const auto found = codes_and_ranges(analyser::check_project(files, model::TypeCheckingMode::Strict));
  // Equality holds only if ranges count characters as code points, since each multi-byte character
  // became a single byte in the twin.
  EXPECT_EQ(found, codes_and_ranges(analyser::check_project(twins, model::TypeCheckingMode::Strict)));
  for (const char* code : {"D0010", "D0020", "D0030", "D0071", "D0090"}) {
    SCOPED_TRACE(code);
    // 150 rounds must produce at least 15 findings of each listed code.
    EXPECT_GE(std::count_if(found.begin(), found.end(),
                            [&](const std::string& line) { return line.find(code) != std::string::npos; }),
              15);
  }
}

TEST(CheckFile, SyntaxErrorUnlessOff) {
  // 'def f(:' is a syntax error, reported as D0001 with Error severity under Basic and not at all
  // under Off.
  const auto report = analyser::check_file("/marvolt-fixture/p/x.mrv", "def f(:\n", model::TypeCheckingMode::Basic);
  ASSERT_EQ(report.diagnostics.size(), 1u);
  EXPECT_EQ(report.diagnostics[0].code, "D0001");
  EXPECT_EQ(report.diagnostics[0].severity, model::Severity::Error);
  EXPECT_TRUE(analyser::check_file("/marvolt-fixture/p/x.mrv", "def f(:\n", model::TypeCheckingMode::Off)
                  .diagnostics.empty());
}

TEST(CheckFile, LineIndexViewsTheCallersText) {
  const std::string text = "x = 1\ndef f(:\n";
  const auto report = analyser::check_file("/marvolt-fixture/p/x.mrv", text, model::TypeCheckingMode::Basic);
  // The report's line index points into the caller's string, not into a copy, so the text must
  // outlive any use of report.lines.
  EXPECT_EQ(report.lines.text.data(), text.data());
  // The line starts are 0, then 6 after 'x = 1\n', then 14 after 'def f(:\n'; the last entry is
  // the position after the final newline.
  EXPECT_EQ(report.lines.line_starts, (std::vector<uint32_t>{0, 6, 14}));
}

TEST(ApplyModeFilter, KeepsOrderAndRaisesDeprecationsUnderStrict) {
  const auto diagnostic = [](std::string_view code, model::Severity severity, model::TypeCheckingMode min_mode) {
    engine::Diagnostic d;
    d.message = std::string(code);
    d.code = code;
    d.severity = severity;
    d.min_mode = min_mode;
    return d;
  };
  using model::Severity;
  using model::TypeCheckingMode;
  // Each diagnostic carries the lowest mode that shows it; only D0081 needs Strict.
  const std::vector<engine::Diagnostic> all = {
      diagnostic("D0090", Severity::Warning, TypeCheckingMode::Basic),
      diagnostic("D0081", Severity::Warning, TypeCheckingMode::Strict),
      diagnostic("D0030", Severity::Error, TypeCheckingMode::Basic),
      diagnostic("D0091", Severity::Warning, TypeCheckingMode::Basic),
      diagnostic("D0072", Severity::Warning, TypeCheckingMode::Basic),
  };
  struct Case {
    TypeCheckingMode mode;
    std::string want;
  };
  // Off drops everything and Basic and Standard drop D0081. Strict keeps all five in order,
  // raising the Warnings D0090 and D0091 to Error while D0081 and D0072 stay Warning.
  const std::vector<Case> cases = {
      {TypeCheckingMode::Off, ""},
      {TypeCheckingMode::Basic, "D0090 Warning|D0030 Error|D0091 Warning|D0072 Warning|"},
      {TypeCheckingMode::Standard, "D0090 Warning|D0030 Error|D0091 Warning|D0072 Warning|"},
      {TypeCheckingMode::Strict, "D0090 Error|D0081 Warning|D0030 Error|D0091 Error|D0072 Warning|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::mode_name(c.mode));
    // The second entry has no diagnostics and must stay empty; filtering keeps both entries in
    // place.
    std::vector<FileReportEntry> entries = {{"x", {all, {}}}, {"y", {}}};
    apply_mode_filter(entries, c.mode);
    ASSERT_EQ(entries.size(), 2u);
    std::string got;
    for (const auto& d : entries[0].report.diagnostics) {
      got += std::string(d.code) + " " + std::string(testing::severity_name(d.severity)) + "|";
    }
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(entries[1].report.diagnostics.empty());
  }
}

// A file of many typed functions is walked on several threads; its findings are those of each
// function checked alone, in the order of the functions.
TEST(CheckProject, ManyFunctionsGiveTheFindingsOfEachFunctionInOrder) {
  const std::string schema = "class Orders(Schema):\n    id: int\n    amount: double\n\n";
  const auto function = [](int k) {
    const std::string n = std::to_string(k);
    // Each function selects one missing column missing_N and refers to the column amont that
    // Orders lacks, so it yields at least two findings.
    return "def f" + n + "(df: SparkFrame[Orders]) -> SparkFrame[Orders]:\n    x = df.select(\"id\", \"missing_" + n +
           "\")\n    y = df.withColumn(\"c\", F.col(\"amont\") + " + n + ")\n    return x\n\n";
  };
  constexpr int COUNT = 300;
  std::string whole = schema;
  std::vector<std::string> one_by_one;
  for (int k = 0; k < COUNT; ++k) {
    whole += function(k);
    const std::vector<ProjectFile> alone = {{"/marvolt-fixture/p/x.mrv", schema + function(k)}};
    const auto entries = analyze_project(alone);
    for (const auto& diagnostic : entries.front().report.diagnostics) {
      // Alone, the function starts on line 5; in the whole file on line 5 + 5k.
      const uint64_t line = diagnostic.range.start_line + 5 * static_cast<uint64_t>(k);
      one_by_one.push_back(std::string(diagnostic.code) + " " + std::to_string(line) + ": " + diagnostic.message);
    }
  }
  const std::vector<ProjectFile> files = {{"/marvolt-fixture/p/x.mrv", whole}};
  // A system that refuses some or all of the threads gives the same findings: the work it
  // refused is done by the threads it granted, at worst by the caller alone.
  const std::optional<size_t> allowances[] = {std::nullopt, 0, 1};
  for (const auto allowed : allowances) {
    SCOPED_TRACE("threads allowed: " + (allowed ? std::to_string(*allowed) : std::string("all")));
    // The guard lives for one loop pass, so each pass runs analyze_project under its own thread
    // allowance, and nullopt leaves threads unrestricted.
    std::optional<os::RefuseThreadStarts> refuse;
    if (allowed) refuse.emplace(*allowed);
    std::vector<std::string> together;
    const auto entries = analyze_project(files);
    for (const auto& diagnostic : entries.front().report.diagnostics) {
      const uint64_t line = diagnostic.range.start_line;
      together.push_back(std::string(diagnostic.code) + " " + std::to_string(line) + ": " + diagnostic.message);
    }
    EXPECT_EQ(together, one_by_one);
    // At least two findings per function, as each function holds two faulty column names.
    EXPECT_GE(together.size(), static_cast<size_t>(2 * COUNT));
  }
}

// Joining the functions' lists gives their plain concatenation whichever list is the longest and
// wherever it stands, and leaves every list empty.
TEST(JoinInOrder, EqualsThePlainConcatenationOnRandomTables) {
  // A fixed seed makes every round reproducible.
  std::mt19937 random(20261215);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const auto make = [&](const std::string& label, size_t count) {
      std::vector<engine::Diagnostic> list(count);
      for (size_t k = 0; k < count; ++k) list[k].message = label + ":" + std::to_string(k);
      return list;
    };
    std::vector<engine::Diagnostic> first = make("file", random() % 4);
    // There are zero to five lists. When any exist, the chosen one gets 20 to 69 entries two times
    // in three, so the long list's position varies across rounds.
    std::vector<std::vector<engine::Diagnostic>> lists(random() % 6);
    const size_t dominant = lists.empty() ? 0 : random() % lists.size();
    for (size_t i = 0; i < lists.size(); ++i) {
      const size_t count = i == dominant && random() % 3 != 0 ? 20 + random() % 50 : random() % 5;
      lists[i] = make("f" + std::to_string(i), count);
    }
    std::vector<std::string> expected;
    for (const auto& d : first) expected.push_back(d.message);
    for (const auto& list : lists) {
      for (const auto& d : list) expected.push_back(d.message);
    }
    // After joining, first holds its own entries followed by each list's entries in list order.
    join_in_order(first, lists);
    std::vector<std::string> joined;
    for (const auto& d : first) joined.push_back(d.message);
    EXPECT_EQ(joined, expected);
    for (const auto& list : lists) EXPECT_TRUE(list.empty());
  }
}

TEST(CheckProject, TruncatedFilesNeverBreakTheCheck) {
  for (const auto& entry : fs::directory_iterator(cases_dir())) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const auto files = testing::project_files(read_file(entry.path()));
    for (size_t file = 0; file < files.size(); ++file) {
      // Cuts at every fifth byte, starting at zero, leave partial tokens, unclosed brackets and
      // empty files.
      for (size_t cut = 0; cut < files[file].text.size(); cut += 5) {
        auto truncated = files;
        truncated[file].text.resize(cut);
        const auto entries = analyser::check_project(truncated, model::TypeCheckingMode::Strict);
        // Only the entry count is checked: a truncated file may give any findings, but every input
        // file must still get its entry.
        ASSERT_EQ(entries.size(), files.size());
      }
    }
  }
}

}  // namespace
}  // namespace marvolt::project
