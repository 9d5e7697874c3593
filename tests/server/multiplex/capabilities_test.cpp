/*
 * Tests the capability and configuration helpers that merge a child server's answers with this
 * server's own. Each test is table-driven: JSON texts go through parse, then through the helper
 * under test, and the result is compared with the expected JSON. The cases show four steps. The
 * child's initialize capabilities are merged into the own ones, and the editor's hover format is
 * read from the initialize params. A workspace/configuration answer bound for the child has the
 * type-checking mode written into it, and an answer built from the mode alone is produced the same
 * way.
 */
#include "server/multiplex/capabilities.h"

#include <gtest/gtest.h>

namespace marvolt::multiplex {
namespace capabilities_test {
namespace {

using nlohmann::json;
using Mode = analyser::TypeCheckingMode;

// json::parse throws on malformed text, so a bad table entry fails the test outright.
json parse(const char* text) { return json::parse(text); }

// Only signature help, references, document highlight and rename are copied from the child, and
// hover never is. A key the own capabilities already hold blocks copying, even when its value is
// null. Semantic tokens are copied only with a legend, and then only the legend and "full": true
// are kept.
TEST(MergeChildCapabilities, CopiesWhatTheServerLacks) {
  struct Case {
    const char* name;
    const char* own;
    const char* child;
    const char* want;
  };
  const Case cases[] = {
      {"signature help copied verbatim", R"({"hoverProvider": true})",
       R"({"signatureHelpProvider": {"triggerCharacters": ["(", ","]}})",
       R"({"hoverProvider": true, "signatureHelpProvider": {"triggerCharacters": ["(", ","]}})"},
      {"null child provider is not copied", "{}", R"({"documentHighlightProvider": null})", "{}"},
      {"own provider wins even with prepare support", R"({"renameProvider": true})",
       R"({"renameProvider": {"prepareProvider": true}, "referencesProvider": true})",
       R"({"renameProvider": true, "referencesProvider": true})"},
      {"own key with a null value still counts as declared", R"({"referencesProvider": null})",
       R"({"referencesProvider": true})", R"({"referencesProvider": null})"},
      {"no child answer", R"({"hoverProvider": true})", "null", R"({"hoverProvider": true})"},
      {"semantic tokens: legend and full only", "{}",
       R"({"semanticTokensProvider": {"legend": {"tokenTypes": ["class"], "tokenModifiers": []}, "range": true, "full": {"delta": true}}})",
       R"({"semanticTokensProvider": {"legend": {"tokenTypes": ["class"], "tokenModifiers": []}, "full": true}})"},
      {"semantic tokens without legend", "{}", R"({"semanticTokensProvider": {"full": true}})", "{}"},
      {"own semantic tokens kept", R"({"semanticTokensProvider": 1})",
       R"({"semanticTokensProvider": {"legend": {}}})", R"({"semanticTokensProvider": 1})"},
      {"all four in order plus tokens", "{}",
       R"({"signatureHelpProvider": 1, "referencesProvider": 2, "documentHighlightProvider": 3, "renameProvider": 4, "hoverProvider": 5})",
       R"({"signatureHelpProvider": 1, "referencesProvider": 2, "documentHighlightProvider": 3, "renameProvider": 4})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json child = parse(c.child);
    // The copy lets the test check that merging leaves the child's answer as it was.
    const json before = child;
    EXPECT_EQ(merge_child_capabilities(parse(c.own), child), parse(c.want));
    EXPECT_EQ(child, before);
  }
}

// Plain text only for an editor that declares formats and leaves Markdown out of them.
TEST(EditorHoverFormat, PlainTextOnlyWhenTheDeclaredFormatsLackMarkdown) {
  struct Case {
    const char* name;
    const char* params;
    protocol::MarkupKind want;
  };
  const auto plain = protocol::MarkupKind::PlainText;
  const auto markdown = protocol::MarkupKind::Markdown;
  // Markdown is the default. Plain text results only when contentFormat is an array with no
  // "markdown" string; non-string entries such as 3 do not count as Markdown.
  const Case cases[] = {
      {"plain text only", R"({"capabilities":{"textDocument":{"hover":{"contentFormat":["plaintext"]}}}})", plain},
      {"an empty list", R"({"capabilities":{"textDocument":{"hover":{"contentFormat":[]}}}})", plain},
      {"an unknown format only", R"({"capabilities":{"textDocument":{"hover":{"contentFormat":["html", 3]}}}})", plain},
      {"markdown first", R"({"capabilities":{"textDocument":{"hover":{"contentFormat":["markdown","plaintext"]}}}})",
       markdown},
      {"markdown after plain text",
       R"({"capabilities":{"textDocument":{"hover":{"contentFormat":["plaintext","markdown"]}}}})", markdown},
      {"no contentFormat", R"({"capabilities":{"textDocument":{"hover":{"dynamicRegistration":false}}}})", markdown},
      {"contentFormat not a list", R"({"capabilities":{"textDocument":{"hover":{"contentFormat":"plaintext"}}}})",
       markdown},
      {"no capabilities", "{}", markdown},
      {"params not an object", "null", markdown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(editor_hover_format(parse(c.params)), c.want);
  }
}

// Sections and result elements pair up by index. For "python" and "basedpyright" the mode goes to
// analysis.typeCheckingMode, and for the ".analysis" sections it goes to typeCheckingMode
// directly. Null becomes an object, and a non-object analysis is replaced. For example, sections
// {"python", "basedpyright"} turn element 0 from null into {"analysis": {"typeCheckingMode":
// "strict"}}, while element 1 keeps extraPaths and "other". Unmatched sections, extra elements and
// a non-array result stay unchanged, and mode value 9 is written as "standard".
TEST(AnswerChildConfiguration, WritesTheModeIntoTheFourSections) {
  struct Case {
    const char* name;
    const char* result;
    std::vector<std::string> sections;
    Mode mode;
    const char* want;
  };
  const Case cases[] = {
      {"python and basedpyright", R"([null, {"analysis": {"extraPaths": ["x"]}, "other": 1}])",
       {"python", "basedpyright"}, Mode::Strict,
       R"([{"analysis": {"typeCheckingMode": "strict"}}, {"analysis": {"extraPaths": ["x"], "typeCheckingMode": "strict"}, "other": 1}])"},
      {"analysis object replaced when not an object", R"([{"analysis": 5}])", {"python"}, Mode::Off,
       R"([{"analysis": {"typeCheckingMode": "off"}}])"},
      {"existing mode replaced", R"([{"typeCheckingMode": "off", "x": 1}])", {"basedpyright.analysis"}, Mode::Standard,
       R"([{"typeCheckingMode": "standard", "x": 1}])"},
      {"python.analysis from null", "[null]", {"python.analysis"}, Mode::Basic, R"([{"typeCheckingMode": "basic"}])"},
      {"deeper and other sections untouched", R"([null, "keep", {}])",
       {"python.analysis.typeCheckingMode", "other", ""}, Mode::Basic, R"([null, "keep", {}])"},
      {"elements beyond the sections untouched", R"([null, null])", {"python.analysis"}, Mode::Basic,
       R"([{"typeCheckingMode": "basic"}, null])"},
      {"sections beyond the array untouched", "[null]", {"other", "python"}, Mode::Basic, "[null]"},
      {"not an array reaches the child unchanged", "null", {"python"}, Mode::Strict, "null"},
      {"a value outside the modes means standard", "[null]", {"python.analysis"}, static_cast<Mode>(9),
       R"([{"typeCheckingMode": "standard"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer_child_configuration(parse(c.result), c.sections, c.mode), parse(c.want));
  }
}

// The answer has one element per section, in order, and a duplicated section gets its answer each
// time. The shapes match the ones answer_child_configuration writes.
TEST(OwnConfigurationAnswer, TheModeForTheFourSectionsNullForOthers) {
  struct Case {
    const char* name;
    std::vector<std::string> sections;
    Mode mode;
    const char* want;
  };
  const Case cases[] = {
      {"the four sections", {"python", "basedpyright", "python.analysis", "basedpyright.analysis"}, Mode::Standard,
       R"([{"analysis": {"typeCheckingMode": "standard"}}, {"analysis": {"typeCheckingMode": "standard"}},
           {"typeCheckingMode": "standard"}, {"typeCheckingMode": "standard"}])"},
      {"other sections and items without one are null", {"python.analysis.typeCheckingMode", "", "pyright", "python"},
       Mode::Strict, R"([null, null, null, {"analysis": {"typeCheckingMode": "strict"}}])"},
      {"no items, no elements", {}, Mode::Basic, "[]"},
      {"mode off", {"python.analysis", "python.analysis"}, Mode::Off,
       R"([{"typeCheckingMode": "off"}, {"typeCheckingMode": "off"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(own_configuration_answer(c.sections, c.mode), parse(c.want));
  }
}

// A non-object value is replaced by an object that holds only the mode.
TEST(SetTypeCheckingMode, MakesAnObject) {
  json value = "text";
  set_type_checking_mode(value, Mode::Strict);
  EXPECT_EQ(value, parse(R"({"typeCheckingMode": "strict"})"));
}

}  // namespace
}  // namespace capabilities_test
}  // namespace marvolt::multiplex
