// Parsing in parts must give the serial parse byte for byte. The texts are cut at every possible
// point (the smallest part size), and the parts run in reverse order or on several threads, so
// that no part can lean on another having run first.
#include "platform/python/parse_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/python/ast_dump.h"
#include "tests/support/markers.h"

namespace marvolt::python {
namespace parse_parts_test {
namespace {

namespace fs = std::filesystem;
using testing_support::read_markers;

// The parts run from the highest index down, so a part cannot rely on an earlier index having run.
// With `i-- > 0`, a count of 0 runs nothing and index 0 is still visited.
void run_in_reverse(size_t count, const std::function<void(size_t)>& work) {
  for (size_t i = count; i-- > 0;) work(i);
}

void run_on_threads(size_t count, const std::function<void(size_t)>& work) {
  // Each atomic fetch-and-increment hands out a distinct index, so every index is worked exactly
  // once across the four threads.
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Runs `work` concurrently, so the parts must not share mutable state. The threads capture by
    // reference and are joined before returning, which keeps `next` and `work` alive.
    threads.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) work(i);
    });
  }
  for (auto& thread : threads) thread.join();
}

// The parts a runner was asked to run, added up over its calls.
struct CountingRunner {
  // Every runner call adds its count, so this is the total number of parts requested.
  size_t parts = 0;
  RunParts runner() {
    // Captures `this`, so the CountingRunner must outlive every parse that uses the runner.
    return [this](size_t count, const std::function<void(size_t)>& work) {
      parts += count;
      run_in_reverse(count, work);
    };
  }
};

// A part size of 1 takes every possible cut. dump_parse_result prints errors too, so failing texts
// must fail the same way in parts.
void expect_same_as_serial(std::string_view text) {
  const std::string serial = dump_parse_result(parse_module(text));
  EXPECT_EQ(dump_parse_result(detail::parse_module_in_parts(text, run_in_reverse, 1)), serial);
  EXPECT_EQ(dump_parse_result(detail::parse_module_in_parts(text, run_on_threads, 1)), serial);
}

std::string read_file(const fs::path& path) {
  // Binary mode passes the bytes on unchanged, so CRLF, lone CR and invalid bytes reach the parser
  // as stored.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> python_files(const std::string& folder) {
  std::vector<fs::path> paths;
  // MARVOLT_SOURCE_DIR comes from the build. directory_iterator order is unspecified, hence the
  // sort for a stable order.
  const fs::path dir = fs::path(MARVOLT_SOURCE_DIR) / "tests/platform/python" / folder;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".py") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(ParseParts, CorpusAndCasesParseAsInOnePiece) {
  size_t parsed_in_parts = 0;
  // The "cases/err" files do not parse; they check that in-parts errors match the serial ones.
  for (const std::string folder : {"corpus", "cases/ok", "cases/err"}) {
    const auto paths = python_files(folder);
    ASSERT_FALSE(paths.empty()) << folder;
    for (const auto& path : paths) {
      SCOPED_TRACE(path.filename().string());
      const std::string text = read_file(path);
      expect_same_as_serial(text);
      // None of these files hides a cut in a string or between a decorator and its definition,
      // so each one that parses and has a cut parses in parts.
      const bool can_cut = !detail::part_cuts(text, 1).empty() && std::holds_alternative<Module>(parse_module(text));
      // The cases below show no value when there is no cut, when a part fails, or when a cut falls
      // inside a string or bracket.
      const bool in_parts = detail::parse_in_parts(text, run_in_reverse, 1).has_value();
      EXPECT_EQ(in_parts, can_cut);
      if (in_parts) ++parsed_in_parts;
    }
  }
  // At least five files must really take the in-parts path, so the comparison does not pass on
  // fallbacks alone.
  EXPECT_GE(parsed_in_parts, 5u);
}

struct Case {
  std::string name;
  std::string fixture;  // `<|>` marks each place where a part starts after the first
  // This sets whether parse_in_parts should give a value; part_cuts must match the marks either
  // way.
  bool parses_in_parts = true;
};

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::vector<Case> tricky_cases() {
  using namespace std::string_literals;
  // part_cuts also cuts inside strings and brackets that stay open across column-0 definition
  // lines; parse_in_parts then gives no value. Lookalikes such as `defx`, `def\tf` and `async
  // def` get no cut. The `s` suffix on the NUL case keeps the embedded '\0' and the text after it,
  // which a plain literal would end at.
  return {
      {"definitions", "import os\n<|>def f():\n    pass\n<|>async def g(): pass\n<|>class C: pass\n<|>@d\nclass E: pass\n"},
      {"triple-quoted string holding a def", "x = \"\"\"\n<|>def f():\n\"\"\"\n<|>def g(): pass\n", false},
      {"bracket open across a column-0 line", "x = (a\n<|>@ b)\ny = 2\n<|>def f(): pass\n", false},
      {"backslash continuation before a line", "x = 1 \\\n@ 2\ny = 3\n<|>def f(): pass\n"},
      {"string with backslash-newline before def", "x = 'a\\\ndef f(): pass'\n<|>def g(): pass\n"},
      {"comment ending in a backslash", "# note \\\ndef f(): pass\n", false},
      {"decorators stay with their definition", "@a\ndef f(): pass\n<|>@b\n@c(1)\nclass C: pass\n"},
      {"decorator apart from its definition", "@a\n\n<|>def f(): pass\n", false},
      {"if and else at column 0", "if x:\n    pass\nelse:\n    pass\n<|>def f(): pass\n"},
      {"try at column 0", "try:\n    pass\nexcept E:\n    pass\nfinally:\n    pass\n<|>class C: pass\n"},
      {"match before a cut", "match x:\n    case 1:\n        pass\n<|>def f(): pass\n"},
      {"comments and blank lines before a cut", "x = 1\n\n# c\n\n   # d\n<|>def f(): pass\n"},
      {"CRLF and lone CR", "x = 1\r\n<|>def f():\r\n    pass\r\n<|>class C: pass\r<|>def g(): pass\r"},
      {"a BOM", "\xEF\xBB\xBF" "def f(): pass\n<|>def g(): pass\n"},
      {"a BOM before a decorator", "\xEF\xBB\xBF" "@d\ndef f(): pass\n<|>def g(): pass\n"},
      {"tabs and form feeds", "def f():\n\tif x:\n\t\tpass\n\fdef g(): pass\n<|>class C:\n \tpass\n"},
      {"syntax error in a later part", "def f(): pass\n<|>def g(: pass\n<|>def h(): pass\n", false},
      {"invalid UTF-8 in a later part", "def f(): pass\n<|>def g(): return '\xff'\n", false},
      {"NUL in a later part", "def f(): pass\n<|>def g(): return '\0'\n"s, false},
      {"brackets too deep in a later part",
       "def f(): pass\n<|>def g(): return " + repeated("(", 250) + "1" + repeated(")", 250) + "\n", false},
      {"expression too deep in a later part", "def f(): pass\n<|>def g(): return " + repeated("-", 250) + "1\n", false},
      {"no final newline", "def f(): pass\n<|>def g(): pass"},
      {"indented block open at a part's end", "def f():\n    if x:\n        pass\n<|>def g():\n    if y:\n        pass"},
      {"dedent error at the cut", "def f():\n        pass\n  x = 1\n<|>def g(): pass\n", false},
      {"f-string spanning lines", "x = f\"\"\"{a}\n<|>def f():\n\"\"\"\n<|>def g(): pass\n", false},
      {"f-string field across a column-0 line", "x = f\"{a\n<|>@ b}\"\ny = 1\n<|>def g(): pass\n", false},
      {"statement ending in a semicolon", "x = 1;\n<|>def f(): pass\n"},
      {"not a definition", "defx = 1\ndef\tf(): pass\nclassy = 2\nasync  def g(): pass\n    \n", false},
      {"unexpected indent in a later part", "def f(): pass\n<|>def g(): pass\n  x = 1\n", false},
      {"unterminated string at a part's end", "def f(): return 'a\n<|>def g(): pass\n", false},
  };
}

TEST(ParseParts, TrickyTextsParseAsInOnePiece) {
  for (const Case& c : tricky_cases()) {
    SCOPED_TRACE(c.name);
    // read_markers removes each `<|>` and records where it stood, so each mark's start is an
    // expected cut offset in the stripped text.
    const auto marked = read_markers(c.fixture);
    ASSERT_TRUE(marked.error.empty()) << marked.error;
    std::vector<uint32_t> want_cuts;
    for (const auto& mark : marked.marks) want_cuts.push_back(mark.range.start);
    // With size 1, every cut is returned in increasing order.
    EXPECT_EQ(detail::part_cuts(marked.text, 1), want_cuts);
    expect_same_as_serial(marked.text);
    EXPECT_EQ(detail::parse_in_parts(marked.text, run_in_reverse, 1).has_value(), c.parses_in_parts);
  }
}

TEST(ParseParts, PartSizeKeepsPartsApart) {
  const std::string text = "def a(): pass\ndef b(): pass\ndef c(): pass\ndef d(): pass\n";
  // Each "def x(): pass\n" is 14 bytes, so definitions start at 14, 28 and 42. A cut is kept only
  // when at least the part size lies since the text start or the last kept cut. With 15, 14 and 42
  // fall short; with 29, only 42 qualifies, even though the tail after it is 14 bytes.
  EXPECT_EQ(detail::part_cuts(text, 1), (std::vector<uint32_t>{14, 28, 42}));
  EXPECT_EQ(detail::part_cuts(text, 15), (std::vector<uint32_t>{28}));
  EXPECT_EQ(detail::part_cuts(text, 29), (std::vector<uint32_t>{42}));
  EXPECT_TRUE(detail::part_cuts(text, 43).empty());
}

TEST(ParseParts, RandomSnippetsParseAsInOnePiece) {
  std::vector<std::string> snippets;
  for (const Case& c : tricky_cases()) snippets.push_back(read_markers(c.fixture).text);
  snippets.insert(snippets.end(), {"\n", "x = (\n", ")\n", "\"\"\"\n", "    return 1\n", "@dec\n", "\r", "\\\n",
                                   "def f(x):\n    return [\n        x\n    ]\n", "class C:\n    a: int\n"});
  // A fixed seed makes the random texts the same on every run.
  std::mt19937 random(20240615);
  std::uniform_int_distribution<size_t> pick(0, snippets.size() - 1);
  std::uniform_int_distribution<int> length(1, 8);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Joins 1 to 8 snippets, some unbalanced such as "x = (\n" or a lone triple quote, so cuts
    // land inside open constructs. Only equality with the serial parse is checked.
    for (int n = length(random); n > 0; --n) text += snippets[pick(random)];
    SCOPED_TRACE(text);
    expect_same_as_serial(text);
  }
}

TEST(ParseParts, SmallTextsParseInOnePieceAndLargeOnesInParts) {
  CountingRunner small;
  const std::string few = "def f(): pass\ndef g(): pass\n";
  // The text is below PARTS_MIN_TEXT_SIZE, so the runner must never be called.
  EXPECT_EQ(dump_parse_result(parse_module(few, small.runner())), dump_parse_result(parse_module(few)));
  EXPECT_EQ(small.parts, 0u);

  std::string many;
  // The text grows until it is at least the minimum text size plus one minimum part, so the
  // default part size leaves room for cuts. The expectation below requires at least 4 parts.
  for (int i = 0; many.size() < PARTS_MIN_TEXT_SIZE + PARTS_MIN_PART_SIZE; ++i) {
    many += "def f" + std::to_string(i) + "(df):\n    return df.select('a', 'b')\n\n";
  }
  CountingRunner large;
  const ParseResult in_parts = parse_module(many, large.runner());
  EXPECT_EQ(dump_parse_result(in_parts), dump_parse_result(parse_module(many)));
  EXPECT_GE(large.parts, 4u);
}

}  // namespace
}  // namespace parse_parts_test
}  // namespace marvolt::python
