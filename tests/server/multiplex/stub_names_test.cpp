/*
 * Checks the two guards over the stub's private names, _MarvoltMethod and _MarvoltAny.
 * at_stub_private_name tells whether an LSP position object in the shadow text falls on one of
 * them. names_stub_private tells whether a text at any depth of a JSON value mentions one.
 */
#include "server/multiplex/stub_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "server/multiplex/shadow_text.h"

namespace marvolt::multiplex {
namespace {

using nlohmann::json;

json stub_position(uint64_t line, uint64_t character) { return {{"line", line}, {"character", character}}; }

// Stub line `line` of TYPING_STUB, without its "\n".
std::string_view typing_stub_line(uint32_t line) {
  std::string_view rest = TYPING_STUB;
  for (uint32_t at = 1; at < line; ++at) rest.remove_prefix(rest.find('\n') + 1);
  return rest.substr(0, rest.find('\n'));
}

TEST(StubNames, PositionsOnPrivateNamesOfTheStub) {
  const auto frame_line = typing_stub_line(15);
  ASSERT_TRUE(frame_line.starts_with("class DataFrame:"));
  const size_t helper = frame_line.rfind("_MarvoltMethod");
  struct Case {
    const char* name;
    json position;
    bool want;
  };
  const Case cases[] = {
      {"the helper's definition", stub_position(2, 4), true},
      {"its last character", stub_position(2, 17), true},
      {"just after it", stub_position(2, 18), false},
      {"the keyword before it", stub_position(2, 0), false},
      {"the alias of Any", stub_position(1, typing_stub_line(1).find("_MarvoltAny")), true},
      {"the helper behind a frame's methods", stub_position(15, helper), true},
      {"a frame's public name", stub_position(15, 6), false},
      {"the header line", stub_position(0, 0), false},
      {"the document's first line", stub_position(21, 4), false},
      {"a negative line", json{{"line", -2}, {"character", 4}}, false},
      {"not a position", json("line 2"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(at_stub_private_name(c.position), c.want);
  }
}

TEST(StubNames, TextsAtAnyDepthButNotMemberNames) {
  EXPECT_TRUE(names_stub_private(json::parse(R"({"a": [1, {"b": "x: _MarvoltAny"}]})")));
  // Member names are not searched, and the bare word Marvolt is no private name.
  EXPECT_FALSE(names_stub_private(json::parse(R"({"_MarvoltAny": 1, "b": "Marvolt"})")));
  // Deeper than the bound counts as naming one: nothing unread reaches the editor.
  json deep = "plain";
  // Wrapping MAX_STUB_NAME_DEPTH + 2 arrays puts the only text past the bound, so true can come
  // only from the depth rule.
  for (int level = 0; level < MAX_STUB_NAME_DEPTH + 2; ++level) deep = json::array({deep});
  EXPECT_TRUE(names_stub_private(deep));
}

}  // namespace
}  // namespace marvolt::multiplex
