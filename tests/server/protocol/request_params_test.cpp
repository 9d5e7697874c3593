/*
 * Checks the readers that turn LSP request and notification params into typed values. Each reader
 * gives a ParamsResult holding either the value or an error whose text names the field at fault.
 * Reference and rename params are read as position params plus their own required member. Code
 * action params carry diagnostics read by the same rules as a lone diagnostic.
 */
#include "server/protocol/request_params.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace marvolt::protocol {
namespace {

// Test inputs are known to parse; std::get throws if parse_json reports an error instead.
lsp::Json parse(const std::string& text) { return std::get<lsp::Json>(lsp::parse_json(text)); }

template <typename T>
T value_of(ParamsResult<T> result) {
  // Records a test failure when the result holds an error, then hands the value on by moving it
  // out.
  EXPECT_TRUE(result.ok());
  return std::move(result).value();
}

template <typename T>
std::string outcome(const ParamsResult<T>& result) {
  // Reduces a result to "ok" or the error's text, so each case compares a single string.
  if (!result.ok()) return "error: " + result.error().text;
  return "ok";
}

TEST(RequestParams, PositionParamsReadOrFail) {
  struct Case {
    const char* name;
    const char* params;
    const char* want;
  };
  // Extra members are ignored and a null member counts as missing. Negative, fractional or too
  // large numbers are clamped rather than refused, but a number given as text is a type error. The
  // uri must parse as a URI.
  const Case cases[] = {
      {"complete", R"({"textDocument":{"uri":"file:///a.mrv"},"position":{"line":4,"character":2}})", "ok"},
      {"extra members ignored",
       R"({"textDocument":{"uri":"file:///a.mrv","version":3},"position":{"line":0,"character":0},"workDoneToken":"t"})",
       "ok"},
      {"null params", "null", "error: missing params"},
      {"text params", R"("hover")", "error: invalid type for params, expected an object"},
      {"missing position", R"({"textDocument":{"uri":"file:///a.mrv"}})", "error: missing field `position`"},
      {"missing document", R"({"position":{"line":0,"character":0}})", "error: missing field `textDocument`"},
      {"negative line, clamped", R"({"textDocument":{"uri":"file:///a"},"position":{"line":-1,"character":0}})", "ok"},
      {"fractional line, clamped", R"({"textDocument":{"uri":"file:///a"},"position":{"line":2.5,"character":0}})",
       "ok"},
      {"line too large, clamped",
       R"({"textDocument":{"uri":"file:///a"},"position":{"line":4294967296,"character":1e12}})", "ok"},
      {"text character", R"({"textDocument":{"uri":"file:///a"},"position":{"line":1,"character":"2"}})",
       "error: invalid type for `character`, expected a number"},
      {"null line", R"({"textDocument":{"uri":"file:///a"},"position":{"line":null,"character":2}})",
       "error: missing field `line`"},
      {"uri not a URI", R"({"textDocument":{"uri":"not a uri"},"position":{"line":1,"character":2}})",
       "error: invalid value for `uri`: not a URI: not a uri"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(read_text_document_position_params(parse(c.params))), c.want);
  }
  const auto read = value_of(read_text_document_position_params(
      parse(R"({"textDocument":{"uri":"FILE:///a.mrv"},"position":{"line":4,"character":2}})")));
  EXPECT_EQ(read.uri, "file:///a.mrv");
  EXPECT_EQ(read.position, (Position{4, 2}));
}

// Any JSON number is a position number, brought into 32 bits; the text then clamps it further.
TEST(RequestParams, PositionNumbersAreClampedIntoThirtyTwoBits) {
  struct Case {
    const char* json;
    std::optional<uint32_t> want;
  };
  // Fractions are cut toward zero (2.5 gives 2, -0.5 gives 0), values below 0 give 0 and anything
  // above 4294967295 gives 4294967295; only JSON that is not a number gives nullopt.
  const Case cases[] = {
      {"0", 0u},
      {"7", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"18446744073709551615", 4294967295u},
      {"2147483647.0", 2147483647u},
      {"1e12", 4294967295u},
      {"2.5", 2u},
      {"0.99", 0u},
      {"-1", 0u},
      {"-0.5", 0u},
      {"-1e12", 0u},
      {"-9223372036854775808", 0u},
      {R"("3")", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(read_position_number(parse(c.json)), c.want);
  }
  const auto read = value_of(read_text_document_position_params(
      parse(R"({"textDocument":{"uri":"file:///a.mrv"},"position":{"line":2147483647.0,"character":-3}})")));
  // The same clamping applies inside position params: 2147483647.0 is kept and -3 becomes 0,
  // unlike diagnostic ranges, which refuse a number written with a fraction.
  EXPECT_EQ(read.position, (Position{2147483647, 0}));
}

TEST(RequestParams, ReferencesNeedTheirContext) {
  const std::string at = R"("textDocument":{"uri":"file:///a"},"position":{"line":0,"character":0})";
  // context and its includeDeclaration are both required; each missing one is reported by its own
  // name.
  EXPECT_EQ(outcome(read_reference_params(parse("{" + at + "}"))), "error: missing field `context`");
  EXPECT_EQ(outcome(read_reference_params(parse("{" + at + R"(,"context":{}})"))),
            "error: missing field `includeDeclaration`");
  const auto read = read_reference_params(parse("{" + at + R"(,"context":{"includeDeclaration":false}})"));
  ASSERT_EQ(outcome(read), "ok");
  EXPECT_FALSE(value_of(read).include_declaration);
}

TEST(RequestParams, RenameNeedsANewName) {
  const std::string at = R"("textDocument":{"uri":"file:///a"},"position":{"line":0,"character":0})";
  EXPECT_EQ(outcome(read_rename_params(parse("{" + at + "}"))), "error: missing field `newName`");
  EXPECT_EQ(outcome(read_rename_params(parse("{" + at + R"(,"newName":3})"))),
            "error: invalid type for `newName`, expected a string");
  // An empty new name is read as is; only a missing or non-text name is refused.
  const auto read = read_rename_params(parse("{" + at + R"(,"newName":""})"));
  ASSERT_EQ(outcome(read), "ok");
  EXPECT_EQ(value_of(read).new_name, "");
}

TEST(RequestParams, CodeActionDiagnosticsMustBeComplete) {
  const std::string head = R"("textDocument":{"uri":"file:///a"},"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}})";
  EXPECT_EQ(outcome(read_code_action_params(parse("{" + head + "}"))), "error: missing field `context`");
  const std::string good = R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"m","code":"unknownColumn"})";
  // Written in key order, as the error names it.
  const std::string no_message = R"({"range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}}})";
  // One diagnostic that read_lsp_diagnostic rejects fails the whole request, and the error quotes
  // it dumped.
  EXPECT_EQ(outcome(read_code_action_params(parse("{" + head + R"(,"context":{"diagnostics":[)" + no_message + "]}}"))),
            "error: invalid diagnostic in `context.diagnostics`: " + no_message);
  const auto read = read_code_action_params(parse("{" + head + R"(,"context":{"diagnostics":[)" + good + "]}}"));
  ASSERT_EQ(outcome(read), "ok");
  EXPECT_EQ(value_of(read).diagnostics.size(), 1u);
}

TEST(RequestParams, DocumentNotifications) {
  EXPECT_EQ(outcome(read_did_open_params(parse("{}"))), "error: missing field `textDocument`");
  EXPECT_EQ(outcome(read_did_open_params(
                parse(R"({"textDocument":{"uri":"file:///a","languageId":"python","text":"x"}})"))),
            "error: missing field `version`");
  const auto open = read_did_open_params(
      parse(R"({"textDocument":{"uri":"file:///a","languageId":"python","version":-3,"text":"x = 1\n"}})"));
  ASSERT_EQ(outcome(open), "ok");
  // The version is read as a signed number, so -3 passes.
  EXPECT_EQ(value_of(open), (DidOpenParams{"file:///a", "python", -3, "x = 1\n"}));

  const auto change = read_did_change_params(parse(
      R"({"textDocument":{"uri":"file:///a","version":2},"contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"first"},{"text":"second"}]})"));
  ASSERT_EQ(outcome(change), "ok");
  // A ranged change and a full-text change both give their text, in order.
  EXPECT_EQ(value_of(change).change_texts, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(outcome(read_did_change_params(parse(R"({"textDocument":{"uri":"file:///a","version":2}})"))),
            "error: missing field `contentChanges`");
  // A textDocument without uri is reported by the inner field's name.
  EXPECT_EQ(outcome(read_did_close_params(parse(R"({"textDocument":{}})"))), "error: missing field `uri`");
  // A URI with a scheme other than file is kept as given.
  EXPECT_EQ(value_of(read_did_close_params(parse(R"({"textDocument":{"uri":"untitled:1"}})"))).uri,
            "untitled:1");
}

}  // namespace
}  // namespace marvolt::protocol
