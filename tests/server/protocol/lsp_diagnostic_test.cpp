/*
 * Checks read_lsp_diagnostic and write_lsp_diagnostic. The reader accepts a JSON diagnostic only
 * when it has the protocol's shape and returns nothing otherwise; the writer turns the read value
 * back into JSON. Reading keeps every protocol member, drops unknown ones and treats null optional
 * members as absent, so writing after reading gives the input minus what was dropped.
 */
#include "server/protocol/lsp_diagnostic.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::protocol {
namespace {

using nlohmann::json;

TEST(LspDiagnostic, ReadsEveryMemberAndWritesItBackInKeyOrder) {
  const json input = json::parse(R"({
    "range": {"start": {"line": 1, "character": 2}, "end": {"line": 3, "character": 4}},
    "severity": 2, "code": "unknownColumn", "codeDescription": {"href": "https://x/y"},
    "source": "marvolt", "message": "m",
    "relatedInformation": [{"location": {"uri": "file:///a", "range":
      {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}}}, "message": "r"}],
    "tags": [1, 2], "data": {"suggestion": "s"}, "unknownMember": true})");
  const auto diagnostic = read_lsp_diagnostic(input);
  ASSERT_TRUE(diagnostic);
  EXPECT_EQ(diagnostic->range, (Range{{1, 2}, {3, 4}}));
  EXPECT_EQ(diagnostic->severity, 2);
  EXPECT_EQ(diagnostic->code, DiagnosticCode{"unknownColumn"});
  json want = input;
  // Only the unknown member is lost in the round trip.
  want.erase("unknownMember");
  EXPECT_EQ(write_lsp_diagnostic(*diagnostic), want);
  // json equality ignores member order, so this checks on the dump that code, first in key order,
  // leads.
  EXPECT_EQ(write_lsp_diagnostic(*diagnostic).dump().substr(0, 20), R"({"code":"unknownColu)");
}

TEST(LspDiagnostic, MinimalDiagnosticWritesNoOptionalMember) {
  const auto diagnostic = read_lsp_diagnostic(json::parse(R"({
    "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}},
    "message": "", "severity": null, "code": null, "data": null, "source": null})"));
  ASSERT_TRUE(diagnostic);
  // Null severity, code, data and source are read as absent and written as nothing, leaving only
  // message and range.
  EXPECT_EQ(write_lsp_diagnostic(*diagnostic).dump(),
            R"({"message":"","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}}})");
}

TEST(LspDiagnostic, NumericCodeStaysANumber) {
  const auto diagnostic = read_lsp_diagnostic(json::parse(R"({
    "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}},
    "message": "m", "code": 7})"));
  ASSERT_TRUE(diagnostic);
  EXPECT_EQ(diagnostic->code, DiagnosticCode{7});
  // A numeric code stays a number on both sides and is not turned into text.
  EXPECT_EQ(write_lsp_diagnostic(*diagnostic)["code"], json(7));
}

TEST(LspDiagnostic, RejectsWhatIsNotTheProtocolStructure) {
  const std::string range = R"("range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}})";
  struct Case {
    const char* name;
    std::string text;
  };
  // Line and character must be whole, non-negative and within 32 bits, and 1.0 is refused although
  // its value is whole. Severity and tags must be integers, code an integer or text, source text.
  // Related information and the code description must each have their own required members.
  const Case cases[] = {
      {"not an object", "[]"},
      {"no message", "{" + range + "}"},
      {"no range", R"({"message": "m"})"},
      {"message not a text", "{" + range + R"(, "message": 1})"},
      {"fractional line", R"({"range": {"start": {"line": 1.0, "character": 0}, "end": {"line": 0, "character": 1}}, "message": "m"})"},
      {"negative character", R"({"range": {"start": {"line": 0, "character": -1}, "end": {"line": 0, "character": 1}}, "message": "m"})"},
      {"line above 32 bits", R"({"range": {"start": {"line": 4294967296, "character": 0}, "end": {"line": 0, "character": 1}}, "message": "m"})"},
      {"severity text", "{" + range + R"(, "message": "m", "severity": "error"})"},
      {"code fraction", "{" + range + R"(, "message": "m", "code": 1.5})"},
      {"code object", "{" + range + R"(, "message": "m", "code": {}})"},
      {"source number", "{" + range + R"(, "message": "m", "source": 3})"},
      {"tags not integers", "{" + range + R"(, "message": "m", "tags": ["a"]})"},
      {"related without message", "{" + range + R"(, "message": "m", "relatedInformation": [{"location": {"uri": "u", )" + range + "}}]}"},
      {"code description without href", "{" + range + R"(, "message": "m", "codeDescription": {}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json value = json::parse(c.text);
    EXPECT_FALSE(read_lsp_diagnostic(value));
  }
}

}  // namespace
}  // namespace marvolt::protocol
