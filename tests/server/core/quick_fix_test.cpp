/*
 * Tests how handle_code_action turns unknown-column diagnostics into quick fixes that replace a
 * string literal with the suggested name. fixture finds the literal marked with "[|...|]" and
 * converts its byte range to an editor range. unknown_column builds the diagnostic with its
 * suggestion in data, and published builds the server's own findings, which carry the unknown
 * name. A fix is expected only for code "unknownColumn", a string suggestion, an open document,
 * and a range over exactly one plain literal whose value is the published name. Further tests
 * cover how the suggestion is written back as a literal, how diagnostics_to_fix picks findings
 * from the range and the editor's context, and the JSON written.
 */
#include "server/core/quick_fix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/python/ast.h"
#include "server/core/positions.h"
#include "tests/support/markers.h"

namespace marvolt::core {
namespace {

using nlohmann::json;

// The URI is also the key of the edit's changes map in the expected JSON.
constexpr const char* URI = "file:///p/a.mrv";

// Finds the marked range "[|...|]" of a fixture, returns the text without the markers and the
// protocol range of the marked text.
struct Fixture {
  // The fixture text with the markers removed.
  std::string text;
  // In editor units, 0-based lines and UTF-16 characters.
  protocol::Range range;
};

// Each fixture must hold exactly one mark. Its byte ends go through python::position and then
// protocol_position, so the range stays right after non-ASCII text earlier on the line.
Fixture fixture(std::string_view with_markers) {
  const auto marked = testing_support::read_markers(with_markers);
  EXPECT_EQ(marked.marks.size(), 1u) << with_markers;
  // With no mark, an empty ByteRange lets the function still return after the failed expectation
  // instead of reading front() of an empty list.
  const text::ByteRange range = marked.marks.empty() ? text::ByteRange{} : marked.marks.front().range;
  Fixture f{marked.text, {}};
  const auto index = python::build_line_index(f.text);
  const auto start = python::position(index, range.start);
  const auto end = python::position(index, range.end);
  f.range = {protocol_position(index, start.line, start.column), protocol_position(index, end.line, end.column)};
  return f;
}

// The code defaults to "unknownColumn", the one code the tests accept. The name goes only into the
// message, which the fix does not read.
protocol::LspDiagnostic unknown_column(protocol::Range range, std::string name, json data,
                                       protocol::DiagnosticCode code = std::string("unknownColumn")) {
  protocol::LspDiagnostic diagnostic;
  diagnostic.range = range;
  diagnostic.severity = 1;
  diagnostic.code = std::move(code);
  diagnostic.source = "marvolt";
  diagnostic.message = "Column '" + name + "' does not exist on schema 'Orders'. Did you mean 'amount'?";
  // A null json leaves data unset, so the "no data" case differs from data that is present but not
  // an object.
  if (!data.is_null()) diagnostic.data = std::move(data);
  return diagnostic;
}

// Builds the data member {"suggestion": name} that a fix reads its replacement from.
json suggestion(const char* name) { return json{{"suggestion", name}}; }

// The server's own finding as it published `diagnostic`, which reported `name` unknown.
std::vector<protocol::LspDiagnostic> published(const protocol::LspDiagnostic& diagnostic, std::string name) {
  // The copy keeps the range, code and data. unknown_name is what the tests expect to be matched
  // against the literal's value.
  auto own = diagnostic;
  own.unknown_name = std::move(name);
  return {own};
}

// The full action is expected: a title naming the suggestion, kind "quickfix", the diagnostic it
// answers, one edit over the literal's range with the suggestion in double quotes, and isPreferred
// true.
TEST(QuickFix, OffersTheReplacementOverAPlainLiteral) {
  const Fixture f = fixture("def f(df: SparkFrame[Orders]):\n    return df.select([|'amout'|])\n");
  const auto diagnostic = unknown_column(f.range, "amout", suggestion("amount"));
  const auto fixes = handle_code_action(URI, {diagnostic}, f.text, published(diagnostic, "amout"));
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(write_code_action(fixes[0]),
            (json{{"title", "Replace with 'amount'"},
                  {"kind", "quickfix"},
                  {"diagnostics", json::array({protocol::write_lsp_diagnostic(diagnostic)})},
                  {"edit", {{"changes", {{URI, json::array({{{"range", protocol::write_range(f.range)},
                                                             {"newText", "\"amount\""}}})}}}}},
                  {"isPreferred", true}}));
}

// Each form must get one fix over exactly the marked range, written as a plain double-quoted
// literal. This holds whatever the quotes or prefix were, for getField as for select, and for a
// filter string that is only the name.
TEST(QuickFix, AcceptedLiteralForms) {
  struct Case {
    const char* name;
    std::string marked;
    std::string unknown;
  };
  const Case cases[] = {
      {"double quotes", "df.select([|\"amout\"|])", "amout"},
      {"raw prefix", "df.select([|r'amout'|])", "amout"},
      {"unicode prefix upper", "df.select([|U'amout'|])", "amout"},
      {"triple quotes", "df.select([|'''amout'''|])", "amout"},
      {"field form", "col('s').getField([|'nmae'|])", "nmae"},
      {"after non-ascii text on the line", "x = '\xC3\xA9\xF0\x9F\x98\x80'; df.select([|'amout'|])", "amout"},
      {"whole-string sql that is one name", "df.filter([|'amout'|])", "amout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixture f = fixture(c.marked);
    const auto diagnostic = unknown_column(f.range, c.unknown, suggestion("amount"));
    const auto fixes = handle_code_action(URI, {diagnostic}, f.text, published(diagnostic, c.unknown));
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0].range, f.range);
    EXPECT_EQ(fixes[0].new_text, "\"amount\"");
  }
}

// Each case is expected to get no fix. The marked range is not one whole plain literal whose value
// is the published name, or else the literal is of a kind that a plain replacement would change:
// bytes, f- or t-string, two-letter prefix, escapes, concatenation, SQL text or a multi-line
// value.
TEST(QuickFix, RefusesWhatTheReplacementWouldDamage) {
  struct Case {
    const char* name;
    std::string marked;
    std::string unknown;
  };
  const Case cases[] = {
      {"attribute name", "df.[|amout|]", "amout"},
      {"dotted path", "df.select([|'o.amout'|])", "amout"},
      {"sql string", "df.filter([|'amout > 1'|])", "amout"},
      {"sql double-quoted identifier", "df.filter([|'\"amout\" > 1'|])", "amout"},
      {"implicit concatenation", "df.select([|'amo' 'ut'|])", "amout"},
      {"concatenation with the name at both ends", "df.select([|'amout' + 'amout'|])", "amout' + 'amout"},
      {"bytes", "df.select([|b'amout'|])", "amout"},
      {"f-string", "df.select([|f'amout'|])", "amout"},
      {"t-string", "df.select([|t'amout'|])", "amout"},
      {"two-letter prefix", "df.select([|rb'amout'|])", "amout"},
      {"escape in the literal", "df.select([|'am\\x6fut'|])", "amout"},
      {"mismatched quotes", "df.select([|'amout\"|])", "amout"},
      {"value differs from the name", "df.select([|'amount_x'|])", "amout"},
      {"range around more than the literal", "[|df.select('amout')|]", "amout"},
      {"only the inside of the literal", "df.select('[|amout|]')", "amout"},
      {"multi-line triple quotes", "df.select([|'''amout\n'''|])", "amout\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixture f = fixture(c.marked);
    const auto diagnostic = unknown_column(f.range, c.unknown, suggestion("amount"));
    EXPECT_TRUE(handle_code_action(URI, {diagnostic}, f.text, published(diagnostic, c.unknown)).empty());
  }
}

TEST(QuickFix, SkipsDiagnosticsThatDoNotQualify) {
  // Every case shares this literal and range, so only the one property of the diagnostic that each
  // case changes can explain the missing fix.
  const Fixture f = fixture("df.select([|'amout'|])");
  struct Case {
    const char* name;
    protocol::LspDiagnostic diagnostic;
  };
  auto no_code = unknown_column(f.range, "amout", suggestion("amount"));
  no_code.code.reset();
  // Starts at the literal but ends far past the end of the 18-character line.
  auto past_text = unknown_column({{0, 10}, {0, 99}}, "amout", suggestion("amount"));
  // Start and end swapped, so the start lies after the end.
  auto reversed = unknown_column({f.range.end, f.range.start}, "amout", suggestion("amount"));
  // The code must be exactly the string "unknownColumn": neither "D0030", nor the number 30, nor
  // another rule counts. data must be an object whose suggestion member is a string.
  const Case cases[] = {
      {"bare D0030 code", unknown_column(f.range, "amout", suggestion("amount"), std::string("D0030"))},
      {"numeric code", unknown_column(f.range, "amout", suggestion("amount"), 30)},
      {"other rule with a suggestion", unknown_column(f.range, "amout", suggestion("amount"), std::string("enumValueMismatch"))},
      {"no code", no_code},
      {"no data", unknown_column(f.range, "amout", nullptr)},
      {"data not an object", unknown_column(f.range, "amout", "amount")},
      {"no suggestion member", unknown_column(f.range, "amout", json{{"other", "amount"}})},
      {"numeric suggestion", unknown_column(f.range, "amout", json{{"suggestion", 5}})},
      {"range past the text", past_text},
      {"reversed range", reversed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(handle_code_action(URI, {c.diagnostic}, f.text, published(c.diagnostic, "amout")).empty());
  }
}

// Two unknown columns on one line, each published by the server with its suggestion.
struct TwoFindings {
  Fixture first;
  Fixture second;
  protocol::LspDiagnostic a;
  protocol::LspDiagnostic b;
  // Holds a then b, the published order that the range tests expect fixes in.
  std::vector<protocol::LspDiagnostic> own;
};

// Both fixtures have the same text with the mark moved, so first.text serves both findings.
TwoFindings two_findings() {
  const Fixture first = fixture("df.select([|'amout'|], 'nmae')");
  const Fixture second = fixture("df.select('amout', [|'nmae'|])");
  const auto a = unknown_column(first.range, "amout", suggestion("amount"));
  const auto b = unknown_column(second.range, "nmae", suggestion("name"));
  auto own = published(a, "amout");
  own.push_back(published(b, "nmae").front());
  return {first, second, a, b, own};
}

// The value Python reads from `literal` when it is one whole string literal; none otherwise.
std::optional<std::string> python_value(const std::string& literal) {
  // Wraps the literal in an assignment so that the parser reads it as an expression value.
  const auto parsed = python::parse_module("x = " + literal + "\n");
  const auto* module = std::get_if<python::Module>(&parsed);
  if (!module || module->body.size() != 1) return std::nullopt;
  const auto* assign = module->body[0]->as<python::Assign>();
  const auto* string = assign ? assign->value->as<python::StringLiteral>() : nullptr;
  // Any part count but 1, as with implicit concatenation, means the text is not one whole literal.
  if (!string || string->part_count != 1) return std::nullopt;
  return std::string(string->value);
}

// A suggestion that holds quotes, backslashes or control characters is written as a literal of
// the replaced literal's own kind that Python reads back as the suggestion; a raw literal takes
// it only as it stands.
TEST(QuickFix, WritesTheSuggestionAsALiteralThatReadsBackAsIt) {
  struct Case {
    const char* name;
    std::string marked;
    std::string suggestion;
    std::optional<std::string> want;  // the new text; none: no fix
  };
  // An escaped literal escapes its own quote, backslashes, and line breaks and other control
  // characters. A raw literal cannot escape, so a suggestion with its own closing quote, a
  // trailing backslash or a line break gets no fix. A prefix and triple quotes are kept.
  const Case cases[] = {
      {"plain suggestion keeps double quotes", "df.select([|'amout'|])", "amount", "\"amount\""},
      {"plain suggestion over a raw literal", "df.select([|r'amout'|])", "amount", "\"amount\""},
      {"non-ascii suggestion is plain", "df.select([|'amout'|])", "m\xC3\xA9n\xF0\x9F\x98\x80",
       "\"m\xC3\xA9n\xF0\x9F\x98\x80\""},
      {"own quote escaped", "df.select([|'amout'|])", "it's", R"('it\'s')"},
      {"other quote as it is", "df.select([|'amout'|])", "a\"b", R"('a"b')"},
      {"own double quote escaped", "df.select([|\"amout\"|])", "a\"b", R"("a\"b")"},
      {"single quote inside double quotes", "df.select([|\"amout\"|])", "it's", R"("it's")"},
      {"backslash doubled", "df.select([|'amout'|])", "a\\b", R"('a\\b')"},
      {"backslash before the own quote", "df.select([|'amout'|])", "a\\'", R"('a\\\'')"},
      {"unicode prefix kept", "df.select([|u'amout'|])", "it's", R"(u'it\'s')"},
      {"triple quotes", "df.select([|'''amout'''|])", "it's", R"('''it\'s''')"},
      {"triple quotes with the quote at the end", "df.select([|\"\"\"amout\"\"\"|])", "say \"hi\"",
       R"("""say \"hi\"""")"},
      {"line break escaped", "df.select([|'amout'|])", "a\nb", R"('a\nb')"},
      {"carriage return and tab escaped", "df.select([|'amout'|])", "a\r\tb", R"('a\r\tb')"},
      {"other control characters in hex", "df.select([|'amout'|])", std::string("a\x01\x7f", 3) + "b",
       R"('a\x01\x7fb')"},
      {"raw: backslash as it is", "df.select([|r'amout'|])", "a\\b", R"(r'a\b')"},
      {"raw: other quote as it is", "df.select([|R'amout'|])", "a\"b", R"(R'a"b')"},
      {"raw: escaped quote reads back", "df.select([|r'amout'|])", "a\\'b", R"(r'a\'b')"},
      {"raw triple: one quote inside", "df.select([|r'''amout'''|])", "it's", R"(r'''it's''')"},
      {"raw: own quote would close it", "df.select([|r'amout'|])", "it's", std::nullopt},
      {"raw: trailing backslash takes the closing quote", "df.select([|r'amout'|])", "a\\", std::nullopt},
      {"raw: line break", "df.select([|r'amout'|])", "a\nb", std::nullopt},
      {"raw triple: own quote at the end", "df.select([|r'''amout'''|])", "a'", std::nullopt},
      {"raw triple: three own quotes", "df.select([|r'''amout'''|])", "a'''b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixture f = fixture(c.marked);
    const auto diagnostic = unknown_column(f.range, "amout", json{{"suggestion", c.suggestion}});
    const auto fixes = handle_code_action(URI, {diagnostic}, f.text, published(diagnostic, "amout"));
    if (!c.want) {
      EXPECT_TRUE(fixes.empty());
      continue;
    }
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0].new_text, *c.want);
    // The title shows the suggestion unescaped, whatever the new text had to escape.
    EXPECT_EQ(fixes[0].title, "Replace with '" + c.suggestion + "'");
    // The parser, not only string equality, confirms that the new text reads back as the
    // suggestion.
    EXPECT_EQ(python_value(fixes[0].new_text), c.suggestion);
  }
}

// Editors that send no diagnostics with a code-action request (Vim's ALE) still get the fixes of
// the server's own findings under the requested range.
TEST(QuickFix, AnEmptyContextTakesThePublishedFindingsUnderTheRange) {
  const auto [first, second, a, b, own] = two_findings();
  const protocol::Position a_start = first.range.start;
  const protocol::Position a_end = first.range.end;
  // Two characters past a's start lies inside a's literal.
  const protocol::Position inside_a{0, a_start.character + 2};
  const protocol::Position b_end = second.range.end;
  // Two characters past b's end lies after every finding on the line.
  const protocol::Position after_b{0, b_end.character + 2};
  struct Case {
    const char* name;
    protocol::Range range;
    std::vector<protocol::LspDiagnostic> context;
    std::vector<std::string> want;  // the titles
  };
  // A cursor at either end of a finding counts as under it. A range given end first is taken the
  // same. Fixes follow the published order, not the range's.
  const Case cases[] = {
      {"cursor inside a finding", {inside_a, inside_a}, {}, {"Replace with 'amount'"}},
      {"cursor at a finding's start", {a_start, a_start}, {}, {"Replace with 'amount'"}},
      {"cursor at a finding's end", {a_end, a_end}, {}, {"Replace with 'amount'"}},
      {"range over both, in published order", {a_start, b_end}, {}, {"Replace with 'amount'", "Replace with 'name'"}},
      {"range given end first", {b_end, a_start}, {}, {"Replace with 'amount'", "Replace with 'name'"}},
      {"range past every finding", {after_b, after_b}, {}, {}},
      {"range on another line", {{1, 0}, {1, 4}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // diagnostics_to_fix chooses from the context and the server's own findings; its choice is
    // then fixed with those same findings.
    const auto fixes = handle_code_action(URI, diagnostics_to_fix(c.range, c.context, own), first.text, own);
    std::vector<std::string> titles;
    for (const auto& fix : fixes) titles.push_back(fix.title);
    EXPECT_EQ(titles, c.want);
  }
}

// An editor sends back the list it still shows, which may be of the text before the last key;
// the server's own findings for the text as it stands decide what is fixed: those under the range
// and those the context names (in the form the editor sent, once), in their published order.
TEST(QuickFix, TheFindingsOfTheCurrentTextDecideWhatTheContextGets) {
  const auto [first, second, a, b, own] = two_findings();
  const protocol::Position inside_a{0, first.range.start.character + 2};
  const protocol::Position after_b{0, second.range.end.character + 2};
  // The text before the closing quote was typed, `df.select('amout`, ended in a parse error from
  // the quote to the end of the line.
  protocol::LspDiagnostic parse_error;
  // From the opening quote, six characters cover 'amout to the line's end in the older text.
  parse_error.range = {first.range.start, {0, first.range.start.character + 6}};
  parse_error.severity = 1;
  parse_error.code = std::string("parseError");
  parse_error.source = "marvolt";
  parse_error.message = "Unterminated string literal";
  // Same range and message as a, but another code and source and no data, so it names none of the
  // server's findings.
  auto other_server = a;
  other_server.code = std::string("reportAttributeAccessIssue");
  other_server.source = "Pyright";
  other_server.data.reset();
  // Differs from a only in its message, as an editor may show it; the fix then answers this form.
  auto shown_a = a;
  shown_a.message = "marvolt [unknownColumn]: " + a.message;
  // Published before the schema changed: the same place and name, another suggestion.
  auto stale_a = a;
  // The tests expect no fix from this stale suggestion; a, under the cursor, is fixed instead.
  stale_a.data = suggestion("amounts");
  struct Case {
    const char* name;
    protocol::Range range;
    std::vector<protocol::LspDiagnostic> context;
    std::vector<protocol::LspDiagnostic> want;  // the diagnostic each fix answers, in order
  };
  // A named finding is fixed even away from the range, and one named twice gives one fix. Those
  // under the range are fixed too. Context entries that name none of the server's findings add
  // nothing.
  const Case cases[] = {
      {"the older text's parse error over the range", parse_error.range, {parse_error}, {a}},
      {"another server's diagnostic", {inside_a, inside_a}, {other_server}, {a}},
      {"no context", {inside_a, inside_a}, {}, {a}},
      {"the finding under the cursor named", {inside_a, inside_a}, {shown_a}, {shown_a}},
      {"the finding named twice", {inside_a, inside_a}, {shown_a, shown_a}, {shown_a}},
      {"a named finding and one it does not name", {first.range.start, second.range.end}, {shown_a}, {shown_a, b}},
      {"a named finding away from the range", {inside_a, inside_a}, {b}, {a, b}},
      {"a stale suggestion for the finding under the cursor", {inside_a, inside_a}, {stale_a}, {a}},
      {"a range over no finding", {after_b, after_b}, {parse_error, stale_a}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each fix's diagnostic is written to JSON and compared in order, so every written field and
    // the order both count.
    const auto fixes = handle_code_action(URI, diagnostics_to_fix(c.range, c.context, own), first.text, own);
    json answered = json::array();
    for (const auto& fix : fixes) answered.push_back(protocol::write_lsp_diagnostic(fix.diagnostic));
    json want = json::array();
    for (const auto& diagnostic : c.want) want.push_back(protocol::write_lsp_diagnostic(diagnostic));
    EXPECT_EQ(answered, want);
  }
}

TEST(QuickFix, DocumentNotOpenGetsNoFix) {
  const Fixture f = fixture("df.select([|'amout'|])");
  const auto diagnostic = unknown_column(f.range, "amout", suggestion("amount"));
  // No text, so the document is not open and nothing can be checked against a literal.
  EXPECT_TRUE(handle_code_action(URI, {diagnostic}, std::nullopt, published(diagnostic, "amout")).empty());
}

// The unknown name is what the server published, not what the message says: the fix follows any
// wording, and a finding the server did not publish at that range (or published about another
// name) gets none.
TEST(QuickFix, TheNameComesFromThePublishedFindingNotTheMessage) {
  const Fixture f = fixture("df.select([|'amout'|])");
  auto reworded = unknown_column(f.range, "amout", suggestion("amount"));
  // Only the message changes; the published name still lets the fix through.
  reworded.message = "Spalte fehlt: amout (meinten Sie amount?)";
  const auto fixes = handle_code_action(URI, {reworded}, f.text, published(reworded, "amout"));
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].new_text, "\"amount\"");
  // The fix answers the diagnostic in the form the editor sent, reworded message included.
  EXPECT_EQ(fixes[0].diagnostic, reworded);

  const auto plain = unknown_column(f.range, "amout", suggestion("amount"));
  auto elsewhere = published(plain, "amout");
  // Shifting the start by one character makes the published range differ from the requested one.
  elsewhere[0].range.start.character += 1;
  auto unnamed = published(plain, "amout");
  unnamed[0].unknown_name.reset();
  auto other_rule = published(plain, "amout");
  other_rule[0].code = std::string("enumValueMismatch");
  struct Case {
    const char* name;
    std::vector<protocol::LspDiagnostic> published;
  };
  const Case cases[] = {
      {"nothing published", {}},
      {"published at another range", elsewhere},
      {"published without a name", unnamed},
      {"published about another name", published(plain, "amount")},
      {"published under another rule", other_rule},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes only the published findings, so the diagnostic alone is never enough for a
    // fix.
    EXPECT_TRUE(handle_code_action(URI, {plain}, f.text, c.published).empty());
  }
}

TEST(QuickFix, TwoDiagnosticsTwoFixesInOrder) {
  const auto [first, second, a, b, own] = two_findings();
  // Given b before a, the fixes follow the order the diagnostics were sent in, not the published
  // order.
  const auto fixes = handle_code_action(URI, {b, a}, first.text, own);
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(fixes[0].title, "Replace with 'name'");
  EXPECT_EQ(fixes[0].diagnostic, b);
  EXPECT_EQ(fixes[1].title, "Replace with 'amount'");
  EXPECT_EQ(fixes[1].range, first.range);
  // An empty list is written as an empty JSON array rather than null.
  EXPECT_EQ(write_code_actions({}), json::array());
  EXPECT_EQ(write_code_actions(fixes).size(), 2u);
}

}  // namespace
}  // namespace marvolt::core
