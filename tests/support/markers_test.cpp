/*
 * Tests `read_markers` by rendering each result as one string and comparing it with a table of
 * fixtures. It then checks the `named_mark` and `cursor` lookups on a single fixture. Each
 * expected string holds the stripped text followed by its marks in order with byte offsets, or
 * holds the error alone.
 */
#include "tests/support/markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::testing_support {
namespace {

// "name:kind start-end" per mark, "!" and the error when the markers do not pair up.
std::string show(const Marked& marked) {
  // An error replaces the whole rendering, so no marks are shown alongside it.
  if (!marked.error.empty()) return "! " + marked.error;
  std::string out = marked.text + " |";
  for (const auto& mark : marked.marks) {
    // An unnamed mark prints with an empty name, giving entries such as ":cursor 2-2".
    out += " " + mark.name + (mark.kind == MarkKind::Cursor ? ":cursor " : ":range ") +
           std::to_string(mark.range.start) + "-" + std::to_string(mark.range.end);
  }
  return out;
}

struct Case {
  const char* name;
  const char* fixture;
  const char* want;
};

TEST(Markers, ReadAsATable) {
  // Offsets are bytes: the two-byte é puts the cursor after "'é' " at 5, not 4.
  const Case cases[] = {
      {"no markers", "x = 1", "x = 1 |"},
      {"a cursor", "x.<|>y", "x.y | :cursor 2-2"},
      {"a named cursor", "$use<|>Orders", "Orders | use:cursor 0-0"},
      {"a range", "a [|bc|] d", "a bc d | :range 2-4"},
      {"a named range", "class $def[|Orders|]:", "class Orders: | def:range 6-12"},
      {"an empty range", "[||]x", "x | :range 0-0"},
      {"nested ranges, outer first", "[|a[|b|]c|]", "abc | :range 0-3 :range 1-2"},
      {"a cursor inside a range", "[|a<|>b|]", "ab | :range 0-2 :cursor 1-1"},
      {"a dollar that names nothing", "x = '$' + $y", "x = '$' + $y |"},
      {"a bare dollar before a marker", "$<|>x", "$x | :cursor 1-1"},
      {"offsets count bytes", "'\xc3\xa9' <|>", "'\xc3\xa9'  | :cursor 5-5"},
      {"a stray close", "a |] b", "! '|]' at byte 2 closes no range"},
      {"a range never closed", "a [|b", "! a range opened at byte 2 of the stripped text is never closed"},
  };
  for (const auto& c : cases) {
    // Labels any failing expectation with its row's name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(read_markers(c.fixture)), c.want);
  }
}

TEST(Markers, NamedMarksAndTheCursor) {
  // The stripped text is "x = y + z", so x spans 0-1, y spans 4-5, and the end falls at 9.
  const Marked marked = read_markers("$a[|x|] = $b[|y|] + z<|>");
  EXPECT_EQ(named_mark(marked, "a"), (text::ByteRange{0, 1}));
  EXPECT_EQ(named_mark(marked, "b"), (text::ByteRange{4, 5}));
  EXPECT_EQ(cursor(marked), 9u);
}

}  // namespace
}  // namespace marvolt::testing_support
