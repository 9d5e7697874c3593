/*
 * Checks which child-server diagnostics drop_answered_diagnostics removes in place and which it
 * keeps. The checks cover import complaints on stretches the project resolves, diagnostics lying
 * wholly inside a schema-language range, and messages that name the stub's private names or
 * compare one frame class under two schemas. Each case builds diagnostics with child(), passes
 * them through kept(), and compares the messages left. ChildFilterFacts holds two callbacks: one
 * gives the project-module byte spans of a line, the other gives the schema ranges. The tests
 * count the calls to each, so they also pin when each callback is asked and how often.
 */
#include "server/multiplex/child_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::multiplex {
namespace child_filter_test {
namespace {

using protocol::LspDiagnostic;
using protocol::Range;

// Every diagnostic gets the same source, so only range, message and code vary between cases; a
// missing code stays empty, which is distinct from a numeric or string code.
LspDiagnostic child(Range range, std::string message, std::optional<protocol::DiagnosticCode> code = std::nullopt) {
  LspDiagnostic diagnostic;
  diagnostic.range = range;
  diagnostic.message = std::move(message);
  diagnostic.code = std::move(code);
  diagnostic.source = "basedpyright";
  return diagnostic;
}

// The messages left, in order.
std::vector<std::string> kept(std::vector<LspDiagnostic> diagnostics, std::string_view text,
                              const ChildFilterFacts& facts) {
  // The filter erases from the vector it is given, so the messages read afterwards are the
  // survivors in their original order.
  drop_answered_diagnostics(diagnostics, text, facts);
  std::vector<std::string> messages;
  for (const auto& diagnostic : diagnostics) messages.push_back(diagnostic.message);
  return messages;
}

// Stands in for the project's resolution: the stretches of the line that spell "schemas".
ProjectImportSpans names_schemas(std::vector<std::string>& asked) {
  // The lambda holds `asked` by reference, so that vector must outlive every call of the returned
  // callable; each call records the line it was asked about.
  return [&asked](std::string_view line) {
    asked.emplace_back(line);
    std::vector<text::ByteRange> spans;
    // Spans are byte offsets with an exclusive end, 7 being the length of "schemas": on "import
    // nowhere, schemas" the single hit gives [16, 23). Searching again from at + 1 finds every
    // occurrence on the line.
    for (size_t at = line.find("schemas"); at != std::string_view::npos; at = line.find("schemas", at + 1)) {
      spans.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(at + 7)});
    }
    return spans;
  };
}

TEST(DropAnsweredDiagnostics, ImportComplaintsOnStretchesThatNameProjectModules) {
  const std::string text =
      "import os\ndef f():\n    from .schemas import x\nfrom elsewhere import y\nimport nowhere, schemas\n"
      "from . import schemas\ns = 'é'; import schemas\n";
  struct Case {
    const char* name;
    std::optional<protocol::DiagnosticCode> code;
    std::string message;
    Range range;
    bool dropped;
    const char* asked;  // the line the facts were asked about; null when they must not be asked
  };
  const std::string missing = "Import could not be resolved";
  const std::string unknown_symbol = "\"schemas\" is unknown import symbol";
  // Only the codes reportMissingImports and reportMissingModuleSource, and
  // reportAttributeAccessIssue carrying the unknown-import-symbol message, ever lead to a
  // question. Another message with that code, a numeric code, no code, or a line past the text's
  // seven lines stays without asking.
  const Case cases[] = {
      {"indented relative import of a project file", "reportMissingImports", missing, {{2, 10}, {2, 18}}, true,
       "    from .schemas import x"},
      {"module source code", "reportMissingModuleSource", missing, {{2, 10}, {2, 18}}, true,
       "    from .schemas import x"},
      {"unknown import symbol", "reportAttributeAccessIssue", unknown_symbol, {{5, 14}, {5, 21}}, true,
       "from . import schemas"},
      {"the project's module of a list", "reportMissingImports", missing, {{4, 16}, {4, 23}}, true,
       "import nowhere, schemas"},
      {"the other module of the list stays", "reportMissingImports", missing, {{4, 7}, {4, 14}}, false,
       "import nowhere, schemas"},
      {"characters in UTF-16 units", "reportMissingImports", missing, {{6, 16}, {6, 23}}, true,
       "s = 'é'; import schemas"},
      {"import the server does not resolve stays", "reportMissingImports", missing, {{3, 5}, {3, 14}}, false,
       "from elsewhere import y"},
      {"other code on a project import stays", "reportAttributeAccessIssue", "Cannot access attribute",
       {{2, 10}, {2, 18}}, false, nullptr},
      {"numeric code", 5, missing, {{2, 10}, {2, 18}}, false, nullptr},
      {"no code", std::nullopt, missing, {{2, 10}, {2, 18}}, false, nullptr},
      {"line past the end stays", "reportMissingImports", missing, {{9, 0}, {9, 1}}, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    // The second fact is left empty, so only the import rule can act here.
    const auto left = kept({child(c.range, c.message, c.code)}, text, {names_schemas(asked), {}});
    EXPECT_EQ(left.empty(), c.dropped);
    // Each case must ask about exactly the diagnostic's line, or not at all.
    EXPECT_EQ(asked, c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{});
  }
  // With default facts there is no span callback, and even a complaint on "schemas" survives.
  EXPECT_EQ(kept({child({{4, 16}, {4, 23}}, missing, "reportMissingImports")}, text, {}).size(), 1u)
      << "without a project nothing is dropped";
}

TEST(DropAnsweredDiagnostics, EachLineIsReadOnceForAllItsComplaints) {
  std::string line = "import ";
  std::vector<LspDiagnostic> diagnostics;
  // Offsets are taken before appending: i = 0 puts "schemas" at 7..14 and i = 1 puts "nowhere" at
  // 16..23. The even entries are dropped, leaving 25 messages starting with "m1".
  for (uint32_t i = 0; i < 50; ++i) {
    const auto at = static_cast<uint32_t>(line.size());
    line += i % 2 == 0 ? "schemas, " : "nowhere, ";
    diagnostics.push_back(child({{1, at}, {1, at + 7}}, "m" + std::to_string(i), std::string("reportMissingImports")));
  }
  std::vector<std::string> asked;
  const auto left = kept(diagnostics, "x = 1\n" + line + "\n", {names_schemas(asked), {}});
  EXPECT_EQ(left.size(), 25u);
  EXPECT_EQ(left.front(), "m1");
  EXPECT_EQ(asked.size(), 1u);
}

TEST(DropAnsweredDiagnostics, WithinTheSchemaLanguage) {
  // A column annotation on line 1 (characters 7 to 21) with two ranges inside it, one at its end.
  const std::vector<Range> schema = {{{3, 22}, {3, 40}}, {{1, 7}, {1, 21}}, {{1, 15}, {1, 21}}, {{1, 9}, {1, 11}}};
  struct Case {
    const char* name;
    Range range;
    bool dropped;
  };
  const Case cases[] = {
      {"the whole annotation", {{1, 7}, {1, 21}}, true},
      {"inside it", {{1, 7}, {1, 14}}, true},
      {"inside the nested range", {{1, 16}, {1, 20}}, true},
      {"past a nested range, inside the outer one", {{1, 12}, {1, 14}}, true},
      {"inside the other range", {{3, 30}, {3, 31}}, true},
      {"reaching out of it", {{1, 7}, {1, 22}}, false},
      {"starting before it", {{1, 6}, {1, 10}}, false},
      {"spanning two ranges", {{1, 8}, {3, 30}}, false},
      {"between them", {{2, 0}, {2, 5}}, false},
      {"before the first", {{0, 0}, {0, 3}}, false},
      {"after the last", {{3, 40}, {3, 41}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    // No span callback here; the schema callback counts its calls.
    const ChildFilterFacts facts{{}, [&asked, &schema] {
                                   ++asked;
                                   return schema;
                                 }};
    // Two diagnostics with one range must both go or both stay, and the schema ranges are still
    // fetched only once per filtering.
    EXPECT_EQ(kept({child(c.range, "m"), child(c.range, "n")}, "", facts).empty(), c.dropped);
    EXPECT_EQ(asked, 1) << "asked once for all the diagnostics";
  }
  int asked = 0;
  const ChildFilterFacts counting{{}, [&asked] {
                                    ++asked;
                                    return std::vector<Range>{};
                                  }};
  // The stub-name rule empties the list first, so the schema callback is never called; the ranges
  // are fetched only while some diagnostic remains.
  EXPECT_TRUE(kept({child({{0, 0}, {0, 1}}, "uses _MarvoltMethod")}, "", counting).empty());
  EXPECT_EQ(asked, 0) << "not asked while the other rules drop every diagnostic";
}

TEST(DropAnsweredDiagnostics, MessagesAboutTheStubAndAboutSchemas) {
  struct Case {
    const char* name;
    std::string message;
    bool dropped;
  };
  // Dropped are messages naming a "_Marvolt" name, and assignability messages whose two quoted
  // types are the same frame class with bracketed schemas, nested brackets included. Kept are
  // those mixing classes, a union or a second bracket in a quote, frames without brackets, a
  // single frame, no assignability wording, or frames wrapped in another type.
  const Case cases[] = {
      {"a private name of the stub", "Type parameter \"_MarvoltDT@PandasFrame\" is invariant", true},
      {"frames of one class whose schemas differ",
       "Type \"PandasFrame[Orders]\" is not assignable to return type \"PandasFrame[Totals]\"\n  \"PandasFrame[Orders]\" "
       "is not assignable to \"PandasFrame[Totals]\"",
       true},
      {"an argument", "Argument of type \"SparkFrame[A]\" cannot be assigned to parameter \"orders\" of type "
                      "\"SparkFrame[B]\" in function \"total\"",
       true},
      {"nested brackets", "Type \"SparkFrame[Merge[A, B]]\" is not assignable to declared type \"SparkFrame[C]\"", true},
      {"frames of two classes stay", "Type \"SparkFrame[A]\" is not assignable to return type \"PandasFrame[A]\"", false},
      {"an optional frame stays", "Type \"SparkFrame[A] | None\" is not assignable to return type \"SparkFrame[A]\"",
       false},
      {"two brackets in one quote stay", "Type \"SparkFrame[A] | list[B]\" is not assignable to \"SparkFrame[A]\"",
       false},
      {"frames without schemas stay", "Type \"SparkFrame\" is not assignable to return type \"SparkFrame\"", false},
      {"one frame alone stays", "Type \"SparkFrame[A]\" is not assignable to declared type \"int\"", false},
      {"not about assigning", "\"SparkFrame[A]\" and \"SparkFrame[B]\" overlap", false},
      {"a frame inside another type stays", "Type \"list[SparkFrame[A]]\" is not assignable to \"list[SparkFrame[B]]\"",
       false},
      {"a plain type error stays", "Type \"Literal['many']\" is not assignable to declared type \"int\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kept({child({{0, 0}, {0, 1}}, c.message)}, "", {}).empty(), c.dropped);
  }
  // The main message names nothing of the stub; only its related information does, and that alone
  // is enough to drop it.
  LspDiagnostic related = child({{0, 0}, {0, 1}}, "\"x\" is possibly unbound");
  protocol::DiagnosticRelatedInformation information;
  information.location.uri = "file:///p/a.mrv";
  information.message = "See _MarvoltAny";
  // emplace() creates the optional list before the one entry is appended.
  related.related_information.emplace().push_back(information);
  EXPECT_TRUE(kept({related}, "", {}).empty()) << "a related information naming the stub";
}

}  // namespace
}  // namespace child_filter_test
}  // namespace marvolt::multiplex
