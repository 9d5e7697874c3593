/*
 * Tests decoding of string and bytes literals by parsing a one-statement module and reading the
 * decoded value of the resulting literal node: escapes of each kind, raw and unicode prefixes,
 * line endings inside strings, implicit concatenation and decode errors. Further tests check the
 * range and part count of a concatenation, the pieces of an f-string, and read_string_prefix on
 * its own. value_of turns every outcome into one string, so successes, errors and a wrong node
 * kind share a single table.
 */
#include "platform/python/string_literal.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/python/ast.h"
#include "tests/platform/python/ast_dump.h"

namespace marvolt::python {
namespace {

// The value of the literal expression `source` (one statement), or the error message.
std::string value_of(const std::string& source) {
  // The newline makes each source a complete statement line.
  const ParseResult result = parse_module(source + "\n");
  if (const auto* error = std::get_if<SyntaxError>(&result)) return "error: " + error->message;
  const Expr* e = std::get<Module>(result).body[0]->as<ExprStmt>()->value;
  // The prefixes "b:", "error: " and "not a literal: " keep a bytes value, an error and a wrong
  // node kind apart from plain str values in the table.
  if (const auto* s = e->as<StringLiteral>()) return std::string(s->value);
  if (const auto* b = e->as<BytesLiteral>()) return "b:" + std::string(b->value);
  return "not a literal: " + std::string(kind_name(e->kind));
}

TEST(StringLiteral, DecodedValues) {
  struct Case {
    const char* name;
    std::string source;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "'abc'", "abc"},
      {"simple escapes", R"('\\ \' \" \a \b \f \n \r \t \v')", "\\ ' \" \a \b \f \n \r \t \v"},
      {"octal", R"('\101\0\7\1234')", std::string("A\0\a", 3) + "S4"},
      {"octal above 255 in str", R"('\777')", "\xC7\xBF"},
      {"hex", R"('\x41\xe9')", "A\xC3\xA9"},
      {"unicode escapes", R"('\u00e9\U0001F600')", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"lone surrogate", R"('\ud800')", "\xEF\xBF\xBD"},
      {"named", R"('\N{EM DASH}\N{latin small letter a}')", "\xE2\x80\x94" "a"},
      {"named alias and hangul", R"('\N{NBSP}\N{HANGUL SYLLABLE GAG}')", "\xC2\xA0\xEA\xB0\x81"},
      {"unknown escape kept", R"('\q\d')", "\\q\\d"},
      {"line continuation", "'a\\\nb'", "ab"},
      {"line continuation with crlf", "'a\\\r\nb'", "ab"},
      {"raw", R"(r'\n\x\'')", "\\n\\x\\'"},
      {"raw upper", R"(R"\d")", "\\d"},
      {"unicode prefix", "u'x'", "x"},
      {"triple with newlines", "'''a\nb'''", "a\nb"},
      {"crlf in triple quotes", "'''a\r\nb\rc'''", "a\nb\nc"},
      {"crlf in raw triple quotes", "r'''a\r\nb'''", "a\nb"},
      {"implicit concatenation", "'a' \"b\" '''c''' r'\\d'", "abc\\d"},
      {"concatenation across lines", "('a'\n  'b'\n\n  'c')", "abc"},
      {"non-ASCII", "'\xC3\xA9t\xC3\xA9'", "\xC3\xA9t\xC3\xA9"},
      {"bytes", R"(b'\x00\xff\n\u00e9\N{X}')", std::string("b:\0\xFF\n", 5) + "\\u00e9\\N{X}"},
      {"bytes octal wraps", R"(b'\777')", "b:\xFF"},
      {"raw bytes", R"(rb'\x00' BR'\n')", "b:\\x00\\n"},
      {"truncated hex", R"('\x4')", "error: Truncated \\xXX escape"},
      {"truncated unicode", R"('\u12')", "error: Truncated \\uXXXX escape"},
      {"too large", R"('\U00110000')", "error: Illegal Unicode character"},
      {"unknown name", R"('\N{NO SUCH NAME}')", "error: Unknown Unicode character name"},
      {"malformed name", R"('\N{')", "error: Malformed \\N character escape"},
      {"non-ASCII bytes", "b'\xC3\xA9'", "error: Bytes can only contain ASCII literal characters"},
      {"bytes with str", "b'a' 'b'", "error: Cannot mix bytes and nonbytes literals"},
      {"f-string makes an f-string", "'a' f'b'", "not a literal: FString"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides pass through the same quote_value, so equal renderings still mean equal values.
    EXPECT_EQ(quote_value(value_of(c.source)), quote_value(c.want));
  }
}

TEST(StringLiteral, RangeAndPartsOfConcatenation) {
  const std::string text = "x = (r'a'\n     u\"b\")\n";
  const ParseResult result = parse_module(text);
  const Expr* e = std::get<Module>(result).body[0]->as<Assign>()->value;
  // The range of a concatenation runs from the first part's prefix to the last part's closing
  // quote, with the newline and indentation between them, but not the enclosing parentheses.
  EXPECT_EQ(text.substr(e->range.start, e->range.end - e->range.start), "r'a'\n     u\"b\"");
  EXPECT_EQ(e->as<StringLiteral>()->part_count, 2u);
}

TEST(StringLiteral, FStringPieces) {
  const std::string text = "f'a{{b}}{x!r:>{w}}' 'c' f'{y=}'\n";
  const ParseResult result = parse_module(text);
  ASSERT_TRUE(std::holds_alternative<Module>(result));
  const auto& f = *std::get<Module>(result).body[0]->as<ExprStmt>()->value->as<FString>();
  // Four elements: literal "a{b}", with the doubled braces undone; field x; literal "cy=", where
  // 'c' merges with the debug text of f'{y=}'; and field y. The debug field with no conversion or
  // format spec gets conversion 'r', and the format spec ">{w}" splits into literal ">" and field
  // w.
  ASSERT_EQ(f.elements.size(), 4u);
  EXPECT_EQ(f.elements[0].literal, "a{b}");
  EXPECT_EQ(f.elements[1].kind, FStringElementKind::Field);
  EXPECT_EQ(f.elements[1].conversion, 'r');
  EXPECT_EQ(f.elements[1].expression_text, "x");
  ASSERT_NE(f.elements[1].format_spec, nullptr);
  EXPECT_EQ(f.elements[1].format_spec->elements.size(), 2u);
  EXPECT_EQ(f.elements[2].literal, "cy=");
  EXPECT_EQ(f.elements[3].conversion, 'r');
  EXPECT_EQ(f.elements[3].expression->as<Name>()->id, "y");
}

TEST(StringLiteral, PrefixLetters) {
  // length counts the prefix letters before the quote, 2 for "Rb"; letters match in either case,
  // and "t" sets templated.
  const auto p = read_string_prefix("Rb'x'");
  EXPECT_TRUE(p.raw);
  EXPECT_TRUE(p.bytes);
  EXPECT_EQ(p.length, 2u);
  const auto t = read_string_prefix("tR'x'");
  EXPECT_TRUE(t.templated);
  EXPECT_TRUE(t.raw);
  EXPECT_FALSE(read_string_prefix("'x'").raw);
}

}  // namespace
}  // namespace marvolt::python
