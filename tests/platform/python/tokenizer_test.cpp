/*
 * Tests the tokenizer both through tokenize and through a TokenStream read a few tokens at a time,
 * as the parser reads it, requiring both to give the same tokens. render flattens a token list
 * into one line so each case compares a single string; layout tokens become symbols and the
 * stream's error message is shown where its error token stands. Further tests cover tokenizing one
 * stretch of a larger text with absolute offsets, the ranges of newline and error tokens, and the
 * bracket depth limit.
 */
#include "platform/python/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::python {
namespace {

// The stream read `batch` tokens at a time, as the parser reads it.
Tokens read_in_batches(std::string_view text, size_t batch) {
  // read appends up to batch tokens and returns false once the stream has ended, so the empty loop
  // drains it; the error message lives in the stream and is copied afterwards.
  TokenStream stream(text);
  Tokens tokens;
  while (stream.read(tokens.tokens, batch)) {
  }
  tokens.error_message = stream.error_message();
  return tokens;
}

// Tokens as one line: layout tokens as symbols (| newline, > indent, < dedent, $ end), an error
// as "!message", everything else as its text.
std::string render(std::string_view text, const Tokens& tokens) {
  std::string out;
  for (const Token& t : tokens.tokens) {
    if (!out.empty()) out += ' ';
    // An error token shows the message kept beside the tokens rather than its own text, and
    // f-string middles are wrapped in "~" so their text stands apart from the surrounding quote
    // and brace tokens.
    switch (t.kind) {
      case TokenKind::Newline: out += '|'; break;
      case TokenKind::Indent: out += '>'; break;
      case TokenKind::Dedent: out += '<'; break;
      case TokenKind::EndMarker: out += '$'; break;
      case TokenKind::Error: out += "!" + tokens.error_message; break;
      case TokenKind::FStringMiddle: out += "~" + std::string(text.substr(t.start, t.end - t.start)) + "~"; break;
      default: out += std::string(text.substr(t.start, t.end - t.start)); break;
    }
  }
  return out;
}

TEST(Tokenizer, Streams) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // After an error token nothing follows, not even "$". Inside open brackets newlines are joined,
  // so "(a" ends without "|". Each nested block closes with its own dedent before "$", as "< <" in
  // "dedent at end". A null byte or invalid UTF-8 anywhere gives the error as the only token.
  const Case cases[] = {
      {"empty", "", "$"},
      {"no final newline", "x", "x | $"},
      {"blank and comment lines", "\n# c\n  \nx  # c\n\n", "x | $"},
      {"indent and dedent", "if x:\n  y\nz\n", "if x : | > y | < z | $"},
      {"dedent at end", "if x:\n  if y:\n    z\n", "if x : | > if y : | > z | < < $"},
      {"tabs to multiples of eight", "if x:\n\ty\n        z\n", "if x : | > y | !Inconsistent use of tabs and spaces in indentation"},
      {"consistent tabs", "if x:\n\ty\n\tz\n", "if x : | > y | z | < $"},
      {"unindent mismatch", "if x:\n    y\n  z\n", "if x : | > y | < !Unindent does not match any outer indentation level"},
      {"form feed resets the column", "if x:\n  y\n\f  z\n", "if x : | > y | z | < $"},
      {"implicit joining", "(a,\n  b)\n", "( a , b ) | $"},
      {"continuation", "a = \\\n  1\n", "a = 1 | $"},
      {"continuation at end", "a = \\", "a = !Unexpected end of text after line continuation"},
      {"crlf and lone cr", "a\r\nb\rc", "a | b | c | $"},
      {"bom", "\xEF\xBB\xBFx", "x | $"},
      {"operators", "a //= b ** c -> d := e != f ... @= <<= >>=", "a //= b ** c -> d := e != f ... @= <<= >>= | $"},
      {"keywords and soft keywords", "match case type _ async await", "match case type _ async await | $"},
      {"numbers", "0 00 0x_1F 0o17 0B1_0 1_000 1. .5 1e5 1E-5 1.5j 1J 0_0 01.5 01j",
       "0 00 0x_1F 0o17 0B1_0 1_000 1. .5 1e5 1E-5 1.5j 1J 0_0 01.5 01j | $"},
      {"number before keyword", "1if x else 2", "1 if x else 2 | $"},
      {"leading zeros", "007", "!Leading zeros in decimal integer literals are not permitted"},
      {"trailing underscore", "1_", "!Invalid decimal literal"},
      {"letters after number", "1abc", "!Invalid decimal literal"},
      {"bad hex", "0xg", "!Invalid hexadecimal literal"},
      {"string prefixes", "r'a' U'b' Rb'c' bR'd' f'e' Rf'g' t'h' TR'i'",
       "r'a' U'b' Rb'c' bR'd' f' ~e~ ' Rf' ~g~ ' t' ~h~ ' TR' ~i~ ' | $"},
      {"not a prefix", "ub'x'", "ub 'x' | $"},
      {"triple quotes", "'''a\n'b'''", "'''a\n'b''' | $"},
      {"escaped quote", R"('a\'b')", R"('a\'b' | $)"},
      {"f-string field", "f'a{x!r:>{w}}b'", "f' ~a~ { x ! r : ~>~ { w } } ~b~ ' | $"},
      {"f-string doubled braces", "f'{{a}}'", "f' ~{{a}}~ ' | $"},
      {"f-string nested quotes", "f'{d['k']}'", "f' { d [ 'k' ] } ' | $"},
      {"f-string debug", "f'{x = }'", "f' { x = } ' | $"},
      {"f-string colon in brackets", "f'{a[1:2]}'", "f' { a [ 1 : 2 ] } ' | $"},
      {"f-string walrus needs parentheses", "f'{(x:=1)}'", "f' { ( x := 1 ) } ' | $"},
      {"f-string multi-line field", "f'{a +\n b}'", "f' { a + b } ' | $"},
      {"f-string single brace", "f'a}'", "f' !Single '}' is not allowed in f-string"},
      {"unterminated f-string", "f'abc", "f' !Unterminated f-string"},
      {"unterminated string", "'abc\nx", "!Unterminated string literal"},
      {"unterminated triple", "'''abc", "!Unterminated triple-quoted string literal"},
      {"unmatched bracket", "a)", "a !Unmatched ')'"},
      {"mismatched bracket", "(a]", "( a !Closing bracket ']' does not match opening bracket '('"},
      {"open brackets at end", "(a", "( a $"},
      {"invalid character", "a $ b", "a !Invalid character '$' (U+0024)"},
      {"non-ASCII identifier", "\xC3\xA9t\xC3\xA9 = 1", "\xC3\xA9t\xC3\xA9 = 1 | $"},
      {"non-identifier character", "a\xE2\x82\xAC", "a !Invalid character '\xE2\x82\xAC' (U+20AC)"},
      {"null byte", std::string("a\0", 2), "!Source contains a null byte"},
      {"invalid UTF-8", "a\xC3(", "!Invalid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.text, tokenize(c.text)), c.want);
    // Batches of 1, 2 and 5 split runs such as dedents or f-string pieces across reads, and each
    // must render as tokenize does.
    for (const size_t batch : {1, 2, 5}) {
      SCOPED_TRACE(batch);
      EXPECT_EQ(render(c.text, read_in_batches(c.text, batch)), c.want);
    }
  }
}

TEST(Tokenizer, StreamEndsOnceAndInvalidBytesComeFirst) {
  TokenStream stream("x = 'abc");
  std::vector<Token> tokens;
  while (stream.read(tokens, 1)) {
  }
  // After its error token the stream reports its end and keeps doing so on further reads.
  EXPECT_EQ(tokens.back().kind, TokenKind::Error);
  EXPECT_FALSE(stream.read(tokens, 1));
  // The error at the end is found before the first token is handed out.
  TokenStream invalid("x = 1\ny = \xFF\n");
  std::vector<Token> first;
  // The 0xFF sits at byte 10 on the second line, yet the first read returns the error instead of
  // "x": the encoding of the text is checked before any token is handed out, and the error covers
  // just that byte, {10, 11}.
  ASSERT_TRUE(invalid.read(first, 1));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, TokenKind::Error);
  EXPECT_EQ(first[0].range(), (text::ByteRange{10, 11}));
  EXPECT_EQ(invalid.error_message(), "Invalid UTF-8");
}

// The tokens of one stretch of a text as render gives them, then their starts after "@".
std::string render_part(std::string_view text, text::ByteRange part) {
  // The stream reads only the given stretch while token offsets stay counted from the start of the
  // whole text; tokens are read two at a time, and their starts are appended after "@".
  TokenStream stream(text, part);
  Tokens tokens;
  while (stream.read(tokens.tokens, 2)) {
  }
  tokens.error_message = stream.error_message();
  std::string out = render(text, tokens) + " @";
  for (const Token& t : tokens.tokens) out += " " + std::to_string(t.start);
  return out;
}

TEST(Tokenizer, PartOfATextReadsAsAModuleOfItsOwn) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string text;
    text::ByteRange part;
    std::string want;
  };
  // For {6, 21} the tokens run from "def" at 6 to a dedent and end marker at 21, the end of the
  // part. The part {2, 12} ends after "(\n", so the open bracket suppresses the newline and "$"
  // lands at 12. A BOM at offset 2 is not skipped but rejected as U+FEFF. Bytes outside the part
  // are not validated, while the 0xFF at 7 inside one fails before any token.
  const std::vector<Case> cases = {
      {"offsets count from the text's start", "x = 1\ndef f():\n    y\nz\n", {6, 21},
       "def f ( ) : | > y | < $ @ 6 10 11 12 13 14 15 19 20 21 21"},
      {"the end is the end of the text", "x\ndef f(): (\ny)\n", {2, 12}, "def f ( ) : ( $ @ 2 6 7 8 9 11 12"},
      {"a BOM only at offset 0 is skipped", "x\n\xEF\xBB\xBFy\n", {2, 7}, "!Invalid character '\xEF\xBB\xBF' (U+FEFF) @ 2"},
      {"bytes before the part are not checked", "\xFF\nx\n", {2, 4}, "x | $ @ 2 3 4"},
      {"bytes after the part are not checked", "x\n\0\n"s, {0, 2}, "x | $ @ 0 1 2"},
      {"bytes in the part are checked first", "x\ny = (\xFF\n", {2, 8}, "!Invalid UTF-8 @ 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_part(c.text, c.part), c.want);
  }
}

TEST(Tokenizer, NewlineAndErrorRanges) {
  const Tokens tokens = tokenize("x\r\ny");
  ASSERT_EQ(tokens.tokens.size(), 5u);
  // In "x\r\ny" the first newline token covers both CR and LF, {1, 3}, and the newline added at
  // the end of text is empty at offset 4.
  EXPECT_EQ(tokens.tokens[1].range(), (text::ByteRange{1, 3}));
  EXPECT_EQ(tokens.tokens[3].range(), (text::ByteRange{4, 4}));  // at the end of the text
  const Tokens error = tokenize("x = 'abc");
  EXPECT_EQ(error.tokens.back().kind, TokenKind::Error);
  // An unterminated string's error runs from its opening quote at 4 to the end of text at 8.
  EXPECT_EQ(error.tokens.back().range(), (text::ByteRange{4, 8}));
}

TEST(Tokenizer, BracketDepthLimit) {
  // Exactly MAX_BRACKET_DEPTH open brackets still end in an EndMarker, with no newline since the
  // brackets stay open; one more is refused with "Too many nested brackets".
  EXPECT_EQ(tokenize(std::string(MAX_BRACKET_DEPTH, '(')).tokens.back().kind, TokenKind::EndMarker);
  const Tokens deep = tokenize(std::string(MAX_BRACKET_DEPTH + 1, '('));
  EXPECT_EQ(deep.tokens.back().kind, TokenKind::Error);
  EXPECT_EQ(deep.error_message, "Too many nested brackets");
}

}  // namespace
}  // namespace marvolt::python
