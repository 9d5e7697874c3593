/*
 * Exercises the JSON layer. parse_json yields either a Json or a JsonError, and outcome flattens
 * that into one line of text so each table row can be compared as a string. dump_json writes
 * compact text with object keys in sorted order. find_pointer resolves a JSON pointer to a pointer
 * into the document, or null when no value is found; its mutable form lets a caller edit the
 * document in place.
 */
#include "platform/lsp/json.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::lsp {
namespace json_test {
namespace {

// Builds depth opening brackets followed by as many closing ones, so nested(2) is "[[]]". This
// lets a case sit exactly at MAX_JSON_DEPTH or one level past it.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// "ok: {compact}" or "error: {message}".
std::string outcome(std::string_view text) {
  auto parsed = parse_json(text);
  // The error branch runs first, so std::get on the next line is reached only when the variant
  // holds a Json.
  if (const auto* error = std::get_if<JsonError>(&parsed)) return "error: " + json_error_message(*error);
  return "ok: " + dump_json(std::get<Json>(parsed));
}

TEST(Json, ParseTable) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // Error offsets count bytes from zero. In {"a":1} x the x is at byte 8, and in [1, -x] the byte
  // after the minus is 5. A bad escape points at its backslash, and invalid UTF-8 points at its
  // first bad byte. Escaped lone surrogates decode to U+FFFD, written as EF BF BD, but surrogate
  // bytes written raw in the text stay an error. Of two high surrogates, only the first is
  // replaced, and the second pairs with the low one. A long run of '[' gives the depth error
  // rather than the end-of-input error that an unterminated value gives.
  const Case cases[] = {
      {"object with sorted keys", R"({"b":1,"a":[true,null]})", R"(ok: {"a":[true,null],"b":1})"},
      {"white space around", " \t\r\n{\"a\" : 1}\n ", R"(ok: {"a":1})"},
      {"scalar", "42", "ok: 42"},
      {"empty text", "", "error: invalid JSON: unexpected end of input"},
      {"trailing text", R"({"a":1} x)", "error: invalid JSON: text after the value at byte 8"},
      {"two values", "1 2", "error: invalid JSON: text after the value at byte 2"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "error: invalid JSON: byte-order mark"},
      {"invalid UTF-8 in a string", "\"\xC3(\"", "error: invalid JSON: invalid UTF-8 in a string at byte 1"},
      {"unterminated", R"({"a":)", "error: invalid JSON: unexpected end of input"},
      {"missing colon", R"({"a" 1})", "error: invalid JSON: unexpected character at byte 5"},
      {"raw control character", "[\"a\x01\"]", "error: invalid JSON: control character in a string at byte 3"},
      {"unknown escape", R"(["ab\q"])", "error: invalid JSON: invalid escape at byte 4"},
      {"bad number", "[1, -x]", "error: invalid JSON: invalid number at byte 5"},
      {"overflowing number", "[1e999]", "error: invalid JSON: number out of range at byte 1"},
      {"depth at the limit", nested(MAX_JSON_DEPTH), "ok: " + nested(MAX_JSON_DEPTH)},
      {"depth past the limit", nested(MAX_JSON_DEPTH + 1), "error: JSON nested deeper than 128 levels"},
      {"brackets inside strings do not nest", "[\"" + std::string(500, '[') + "\\\"\"]",
       "ok: [\"" + std::string(500, '[') + "\\\"\"]"},
      {"lone high surrogate reads as U+FFFD", R"(["a\ud800b"])", "ok: [\"a\xEF\xBF\xBD" "b\"]"},
      {"lone low surrogate reads as U+FFFD", R"(["\uDC00"])", "ok: [\"\xEF\xBF\xBD\"]"},
      {"high surrogate at the string's end", R"("\ud83d")", "ok: \"\xEF\xBF\xBD\""},
      {"high surrogate before a non-surrogate escape", R"("\ud83d\u0041")", "ok: \"\xEF\xBF\xBD" "A\""},
      {"two high surrogates", R"("\ud83d\ud83d\ude00")", "ok: \"\xEF\xBF\xBD\xF0\x9F\x98\x80\""},
      {"a pair stays one character", R"("\ud83d\ude00")", "ok: \"\xF0\x9F\x98\x80\""},
      {"escaped backslash before u is text", R"("\\ud800")", R"(ok: "\\ud800")"},
      {"surrogate in a member name", R"({"\ud800":1})", "ok: {\"\xEF\xBF\xBD\":1}"},
      {"truncated escape stays an error", R"("\ud8")", "error: invalid JSON: invalid escape at byte 1"},
      {"raw lone surrogate bytes stay an error", "\"\xED\xA0\x80\"", "error: invalid JSON: invalid UTF-8 in a string at byte 1"},
      {"deep garbage is refused without parsing", std::string(100000, '['), "error: JSON nested deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    // Names the failing row in the report; EXPECT_EQ lets the loop go on to the remaining rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.text), c.want);
  }
}

TEST(Json, DumpIsCompactAndReplacesInvalidUtf8) {
  // The literal is split after \xFF because a \x escape takes every hex digit that follows, and
  // 'b' is one. The expected text has the keys reordered from z, a, m to a, m, z, and the stray
  // byte replaced by U+FFFD.
  Json value = {{"z", "a\xFF" "b"}, {"a", {1, 2.5, "x"}}, {"m", Json::object()}};
  EXPECT_EQ(dump_json(value), "{\"a\":[1,2.5,\"x\"],\"m\":{},\"z\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(Json, PointerTable) {
  // The keys are chosen to need pointer escapes: "x/y" contains '/', "m~n" contains '~', one key
  // is empty, and "07" has a leading zero.
  const Json doc = Json::parse(R"({"a":{"b":[10,{"c":"d"}]},"x/y":1,"m~n":2,"":3,"07":4})");
  struct Case {
    const char* pointer;
    const char* want;  // compact JSON, or nullptr for no value
  };
  // "" names the whole document, while "/" names the empty key. ~1 reads as '/' and ~0 as '~'; ~2,
  // a trailing ~, and a pointer not starting with '/' find nothing. "07" is accepted as an object
  // key, but "01" is not accepted as an array index. "-", an index past the end, an index too
  // large for any integer, and a step into a string all find nothing.
  const Case cases[] = {
      {"", R"({"":3,"07":4,"a":{"b":[10,{"c":"d"}]},"m~n":2,"x/y":1})"},
      {"/a/b/0", "10"},
      {"/a/b/1/c", "\"d\""},
      {"/x~1y", "1"},
      {"/m~0n", "2"},
      {"/", "3"},
      {"/07", "4"},
      {"/a/b/01", nullptr},
      {"/a/b/2", nullptr},
      {"/a/b/-", nullptr},
      {"/a/b/1/c/d", nullptr},
      {"a", nullptr},
      {"/m~2n", nullptr},
      {"/m~", nullptr},
      {"/a/b/99999999999999999999999", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointer);
    const Json* found = find_pointer(doc, c.pointer);
    if (c.want == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      // ASSERT ends the test here, so the dereference below never sees null.
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(dump_json(*found), c.want);
    }
  }
}

TEST(Json, MutablePointerEditsInPlace) {
  Json doc = Json::parse(R"({"position":{"line":4,"character":2}})");
  // The pointer refers into doc itself, so assigning through it changes doc. The dump shows "line"
  // sorted after "character".
  Json* line = find_pointer(doc, "/position/line");
  ASSERT_NE(line, nullptr);
  *line = 25;
  EXPECT_EQ(dump_json(doc), R"({"position":{"character":2,"line":25}})");
}

}  // namespace
}  // namespace json_test
}  // namespace marvolt::lsp
