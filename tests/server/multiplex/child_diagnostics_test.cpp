#include "server/multiplex/child_diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::multiplex {
namespace child_diagnostics_test {
namespace {

using nlohmann::json;
using protocol::LspDiagnostic;

json parse(const char* text) { return json::parse(text); }

// Only these two URIs count as rewritten, so any other URI, such as the child's own library file,
// keeps its lines.
bool rewritten(std::string_view uri) { return uri == "file:///p/a.mrv" || uri == "file:///p/b.py"; }

// Builds the smallest diagnostic the parser accepts: a range and a message.
json child_diagnostic(int start_line, int start_character, int end_line, int end_character) {
  return json{{"range", {{"start", {{"line", start_line}, {"character", start_character}}},
                         {"end", {{"line", end_line}, {"character", end_character}}}}},
              {"message", "m"}};
}

// These diagnostics differ only in message, which lets list equality tell them apart.
LspDiagnostic own(const char* message) { return LspDiagnostic{{{0, 0}, {0, 1}}, 1, std::nullopt, std::nullopt, "marvolt", message, {}, {}, {}}; }

TEST(ParseChildDiagnostics, MovesRangesOffThePrefix) {
  struct Case {
    const char* name;
    json diagnostic;
    std::optional<protocol::Range> want;
  };
  const Case cases[] = {
      {"inside the stub", child_diagnostic(3, 0, 5, 2), std::nullopt},
      {"on the header line", child_diagnostic(0, 0, 0, 9), std::nullopt},
      {"ending on the last prefix line", child_diagnostic(19, 0, 20, 4), std::nullopt},
      {"starting in the prefix starts the document", child_diagnostic(20, 7, 22, 3), protocol::Range{{0, 0}, {1, 3}}},
      {"document line", child_diagnostic(30, 2, 30, 5), protocol::Range{{9, 2}, {9, 5}}},
      {"first document line", child_diagnostic(21, 0, 21, 1), protocol::Range{{0, 0}, {0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json params = {{"uri", "file:///p/a.mrv"}, {"diagnostics", json::array({c.diagnostic})}};
    const auto got = parse_child_diagnostics(params, rewritten);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->uri, "file:///p/a.mrv");
    if (!c.want) {
      EXPECT_TRUE(got->diagnostics.empty());
      continue;
    }
    ASSERT_EQ(got->diagnostics.size(), 1u);
    EXPECT_EQ(got->diagnostics[0].range, *c.want);
  }
}

TEST(ParseChildDiagnostics, SourcesOrderAndSkippedElements) {
  const json params = parse(R"({"uri": "file:///p/b.py", "version": 3, "diagnostics": [
      {"range": {"start": {"line": 25, "character": 0}, "end": {"line": 25, "character": 1}}, "message": "a"},
      {"range": {"start": {"line": 26, "character": 0}, "end": {"line": 26, "character": 1}}, "message": "b", "source": "basedpyright",
       "relatedInformation": [{"location": {"uri": "file:///p/b.py", "range": {"start": {"line": 30, "character": 0}, "end": {"line": 30, "character": 1}}}, "message": "r"}]},
      {"message": "no range"}, 7]})");
  const auto got = parse_child_diagnostics(params, rewritten);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->diagnostics.size(), 2u);
  EXPECT_EQ(got->diagnostics[0].source, "python");
  EXPECT_EQ(got->diagnostics[0].range.start.line, 4u);
  EXPECT_EQ(got->diagnostics[1].source, "basedpyright");
  EXPECT_EQ(got->diagnostics[1].range.start.line, 5u);
  EXPECT_EQ((*got->diagnostics[1].related_information)[0].location.range.start.line, 30u);
}

TEST(ParseChildDiagnostics, DocumentTheChildReadItselfKeepsItsLines) {
  const json params = {{"uri", "file:///lib/os.py"}, {"diagnostics", json::array({child_diagnostic(3, 0, 3, 1)})}};
  const auto got = parse_child_diagnostics(params, rewritten);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->diagnostics.size(), 1u);
  EXPECT_EQ(got->diagnostics[0].range, (protocol::Range{{3, 0}, {3, 1}}));
}

// Each text is refused: a uri that is not a usable URL or not a string, diagnostics missing or not
// an array, and params that are not an object.
TEST(ParseChildDiagnostics, RefusesUnusableParams) {
  const char* cases[] = {
      R"({"uri": "not a url", "diagnostics": []})",
      R"({"uri": "", "diagnostics": []})",
      R"({"uri": "1file:///a", "diagnostics": []})",
      R"({"uri": "file:///a.mrv"})",
      R"({"uri": "file:///a.mrv", "diagnostics": {}})",
      R"({"uri": 3, "diagnostics": []})",
      R"([])",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_child_diagnostics(parse(text), rewritten));
  }
}

// Each merge replaces only its half of the URI's entry and returns that entry. So own {d} after
// own {a,b} and child {c} yields d,c, and an empty child list leaves d. Forgetting drops the whole
// entry, and forgetting an unknown URI does nothing. Other URIs are not affected.
TEST(DiagnosticsTable, JoinsOwnThenChild) {
  DiagnosticsTable table;
  const auto a = own("a");
  const auto b = own("b");
  const auto c = own("c");
  const auto d = own("d");
  using List = std::vector<LspDiagnostic>;
  EXPECT_EQ(concat_diagnostics(merge_own_diagnostics(table, "file:///x", {a, b})), (List{a, b}));
  EXPECT_EQ(concat_diagnostics(merge_child_diagnostics(table, "file:///x", {c})), (List{a, b, c}));
  EXPECT_EQ(concat_diagnostics(merge_own_diagnostics(table, "file:///x", {d})), (List{d, c}));
  EXPECT_EQ(concat_diagnostics(merge_child_diagnostics(table, "file:///x", {})), (List{d}));
  EXPECT_EQ(concat_diagnostics(merge_own_diagnostics(table, "file:///y", {a})), (List{a}));
  forget_document_diagnostics(table, "file:///x");
  forget_document_diagnostics(table, "file:///never");
  EXPECT_EQ(concat_diagnostics(merge_child_diagnostics(table, "file:///x", {c})), (List{c}));
  EXPECT_EQ(concat_diagnostics(table.at("file:///y")), (List{a}));
}

}  // namespace
}  // namespace child_diagnostics_test
}  // namespace marvolt::multiplex
