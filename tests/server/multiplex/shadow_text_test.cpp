/*
 * Checks how a Python document is turned into its shadow text. The shadow text is one header line
 * gathering the document's `from __future__` imports, then the twenty-line typing stub, then the
 * document's own lines. In those lines each recognised future import is emptied, CRLF ends become
 * line feeds and one final line end is dropped. parse_future_import_line decides which lines count
 * and which names they carry; build_shadow_text uses it, merges the names without duplicates and
 * leaves out of the stub the statements whose names the document binds at module level.
 * first_future_import_line and shadow_layout describe the same document from the other side: where
 * its first recognised import lies, and where each header piece came from, in UTF-16 units.
 */
#include "server/multiplex/shadow_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace marvolt::multiplex {
namespace shadow_text_test {
namespace {

using Names = std::optional<std::vector<std::string>>;

// The lines of a shadow text, cut at "\n" only, so that a stray "\r" would show.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A text ending in a line feed yields a last empty element, so "a\n" gives {"a", ""} and an
  // empty text gives {""}; tests use this to see whether a final line end survived.
  while (true) {
    const size_t feed = text.find('\n', start);
    // When no feed is left, feed - start is huge and substr clamps it to the rest of the text.
    lines.push_back(text.substr(start, feed - start));
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  return lines;
}

// Expected shadow text up to the document: the header, its line feed, then the stub, whose last
// line already ends in a line feed.
std::string prefix(std::string_view header) { return std::string(header) + "\n" + std::string(TYPING_STUB); }

// The stub's lines, each the statements that stand on it, in order.
const std::vector<std::vector<std::string>> STUB_LINES = {
    {"from typing import Any as _MarvoltAny", "from typing import Literal as enum", "from typing import Optional"},
    {"def _MarvoltMethod(*_args: _MarvoltAny, **_kwargs: _MarvoltAny) -> _MarvoltAny: ..."},
    {"class string: ..."},
    {"class double: ..."},
    {"class long: ..."},
    {"class date: ..."},
    {"class timestamp: ..."},
    {"short = type('short', (), {})", "byte = type('byte', (), {})", "binary = type('binary', (), {})"},
    {"decimal = type('decimal', (), {})", "dec = type('dec', (), {})", "numeric = type('numeric', (), {})"},
    {"class struct: ..."},
    {"class Schema: ..."},
    {"class Array: __class_getitem__ = _MarvoltMethod"},
    {"class array: __class_getitem__ = _MarvoltMethod"},
    {"class Map: __class_getitem__ = _MarvoltMethod"},
    {"class DataFrame: __class_getitem__ = __getattr__ = __setattr__ = __delattr__ = "
     "__getitem__ = __setitem__ = __delitem__ = __len__ = __iter__ = __contains__ = _MarvoltMethod"},
    {"class SparkFrame: __class_getitem__ = __getattr__ = __setattr__ = __delattr__ = "
     "__getitem__ = __setitem__ = __delitem__ = __len__ = __iter__ = __contains__ = _MarvoltMethod"},
    {"class PandasFrame: __class_getitem__ = __getattr__ = __setattr__ = __delattr__ = "
     "__getitem__ = __setitem__ = __delitem__ = __len__ = __iter__ = __contains__ = _MarvoltMethod"},
    {"class Merge: __class_getitem__ = _MarvoltMethod"},
    {"class Pick: __class_getitem__ = _MarvoltMethod"},
    {"class Omit: __class_getitem__ = _MarvoltMethod"},
};

// The stub without the given statements: each line's other statements joined by "; ".
std::string stub_without(std::initializer_list<std::string_view> left_out) {
  std::string stub;
  for (const auto& line : STUB_LINES) {
    std::string joined;
    for (const auto& statement : line) {
      // Statements are matched whole and exactly; a left-out text that is no statement of the stub
      // changes nothing.
      if (std::find(left_out.begin(), left_out.end(), statement) != left_out.end()) continue;
      if (!joined.empty()) joined += "; ";
      joined += statement;
    }
    // A line whose statements are all left out still yields an empty line, so the stub keeps
    // twenty lines and the document stays SHADOW_PREFIX_LINES lower.
    stub += joined + "\n";
  }
  return stub;
}

TEST(ShadowText, StubIsTwentyLinesOfDeclarations) {
  // The stub must be exactly the table above, statements joined by "; " and each line ended by a
  // line feed.
  EXPECT_EQ(std::string(TYPING_STUB), stub_without({}));
  auto lines = lines_of(std::string(TYPING_STUB));
  // The last element is empty because the stub ends in a line feed.
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  ASSERT_EQ(lines.size(), 20u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(lines[i].find_first_of("\r\t"), std::string::npos);
    EXPECT_FALSE(lines[i].ends_with(' '));
    EXPECT_FALSE(lines[i].starts_with(' ')) << "every statement stands at the module's top level";
  }
  // Twenty-one prefix lines: the header line plus the twenty stub lines.
  EXPECT_EQ(SHADOW_PREFIX_LINES, 21u);
}

TEST(ShadowText, ParseFutureImportLine) {
  struct Case {
    const char* name;
    std::string line;
    Names want;
  };
  // A line counts only when, after leading white space, it reads "from __future__ import" with a
  // single blank after from, followed by its end, white space or a parenthesis. The rest is split
  // at commas, each piece trimmed and stripped of its parentheses, empty pieces dropped and
  // duplicates kept; a trailing comment stays in the last name. nullopt means no such import,
  // while an empty vector means an import naming nothing. A byte-order mark or a carriage return
  // is not white space here.
  const Case cases[] = {
      {"one name", "from __future__ import annotations", std::vector<std::string>{"annotations"}},
      {"parenthesised", "from __future__ import (division, annotations)",
       std::vector<std::string>{"division", "annotations"}},
      {"keyword alone", "from __future__ import", std::vector<std::string>{}},
      {"keyword and blanks", "from __future__ import   ", std::vector<std::string>{}},
      {"glued parenthesis", "from __future__ import(annotations)", std::vector<std::string>{"annotations"}},
      {"tab after keyword", "from __future__ import\tannotations", std::vector<std::string>{"annotations"}},
      {"indented", "    from __future__ import annotations", std::vector<std::string>{"annotations"}},
      {"unicode blank in front", "\xE3\x80\x80" "from __future__ import a", std::vector<std::string>{"a"}},
      {"comment stays with the last name", "from __future__ import annotations  # note",
       std::vector<std::string>{"annotations  # note"}},
      {"open parenthesis of a continued import", "from __future__ import (a,", std::vector<std::string>{"a"}},
      {"duplicates and empty pieces kept apart", "from __future__ import a, ,a,, b",
       std::vector<std::string>{"a", "a", "b"}},
      {"several parentheses stripped", "from __future__ import ((a)) ", std::vector<std::string>{"a"}},
      {"letter after keyword", "from __future__ importx", std::nullopt},
      {"comma after keyword", "from __future__ import,", std::nullopt},
      {"two blanks after from", "from  __future__ import a", std::nullopt},
      {"other letter case", "From __future__ import a", std::nullopt},
      {"other module", "from __futures__ import a", std::nullopt},
      {"plain statement", "x = 1", std::nullopt},
      {"empty line", "", std::nullopt},
      {"byte-order mark is no white space", "\xEF\xBB\xBF" "from __future__ import a", std::nullopt},
      {"carriage return after keyword", "from __future__ import\r", std::nullopt},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE puts the case name into every failure reported from the loop body.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_future_import_line(c.line), c.want);
  }
}

TEST(ShadowText, BuildShadowText) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // E.g. "merged future imports": the header takes annotations, then division, and the second
  // annotations is dropped. Both import lines become empty lines, so the document part is "", "x =
  // 1", "" and reads "\nx = 1\n" once the final line end goes. Only one final line end is dropped,
  // so "x = 1\n\n" keeps an empty line. Only the \r of a \r\n pair is removed, so "\r\r\n" leaves
  // one \r. A continued import empties only its first line, and its header takes only the names on
  // that line.
  const Case cases[] = {
      {"empty text", "", prefix("")},
      {"no future import", "x = 1\ny = 2\n", prefix("") + "x = 1\ny = 2"},
      {"no final line end", "x = 1\ny = 2", prefix("") + "x = 1\ny = 2"},
      {"two final line ends keep one empty line", "x = 1\n\n", prefix("") + "x = 1\n"},
      {"only a line end", "\n", prefix("")},
      {"merged future imports",
       "from __future__ import annotations\nx = 1\nfrom __future__ import (division, annotations)\n",
       prefix("from __future__ import annotations, division") + "\nx = 1\n"},
      {"keyword alone leaves the header empty", "from __future__ import\nx = 1\n", prefix("") + "\nx = 1"},
      {"indented future import is emptied", "if x:\n    from __future__ import a\n",
       prefix("from __future__ import a") + "if x:\n"},
      {"continued import keeps its continuation lines",
       "from __future__ import (a,\n    b)\n", prefix("from __future__ import a") + "\n    b)"},
      {"unrecognised lines stay", "from __future__ importx\nfrom __future__ import,\n",
       prefix("") + "from __future__ importx\nfrom __future__ import,"},
      {"comment kept in the header", "from __future__ import annotations  # note\n",
       prefix("from __future__ import annotations  # note") + ""},
      {"crlf line ends", "from __future__ import a\r\nx = 1\r\ny\r\n",
       prefix("from __future__ import a") + "\nx = 1\ny"},
      {"lone carriage return stays inside its line", "a\rb\r\nc", prefix("") + "a\rb\nc"},
      {"only one carriage return dropped", "a\r\r\nb", prefix("") + "a\r\nb"},
      {"byte-order mark stays on the first document line", "\xEF\xBB\xBFx = 1\n",
       prefix("") + "\xEF\xBB\xBFx = 1"},
      {"byte-order mark hides a future import", "\xEF\xBB\xBF" "from __future__ import a\n",
       prefix("") + "\xEF\xBB\xBF" "from __future__ import a"},
      {"future import after a byte-order-mark line", "\xEF\xBB\xBF# c\nfrom __future__ import a\n",
       prefix("from __future__ import a") + "\xEF\xBB\xBF# c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_shadow_text(c.text), c.want);
  }
}

TEST(ShadowText, DocumentLinesLieTwentyOneLower) {
  // Header at 0, stub at 1 to 20, and the three document lines at 21 to 23: the two emptied import
  // lines around "x = 1". The input's final line feed is gone, so there is no 25th element.
  const std::string text = "from __future__ import annotations\nx = 1\nfrom __future__ import (division, annotations)\n";
  const auto lines = lines_of(build_shadow_text(text));
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], "from __future__ import annotations, division");
  EXPECT_EQ(lines[1], "from typing import Any as _MarvoltAny; from typing import Literal as enum; "
                      "from typing import Optional");
  EXPECT_EQ(lines[20], "class Omit: __class_getitem__ = _MarvoltMethod");
  EXPECT_EQ(lines[21], "");
  EXPECT_EQ(lines[22], "x = 1");
  EXPECT_EQ(lines[23], "");
}

TEST(ShadowText, StubLeavesOutTheNamesTheDocumentBinds) {
  struct Case {
    const char* name;
    std::string text;
    std::string want_stub;
  };
  // Only module-level bindings count: imports under their as-name, def, class and assignments,
  // also inside an `if TYPE_CHECKING:` branch. Names bound in a function, a module name alone, or
  // names the stub does not declare leave it whole. Each statement is left out by itself while the
  // others on its line stay. A document that fails to parse still gives the bindings of its
  // well-formed statements before and after the error.
  const Case cases[] = {
      {"import of date", "from datetime import date\n", stub_without({"class date: ..."})},
      {"pyspark's DataFrame takes its whole class", "from pyspark.sql import DataFrame\n",
       stub_without({STUB_LINES[14][0]})},
      {"def, class and assignment", "def long(): pass\nclass Map: pass\nstring = str\n",
       stub_without({"class long: ...", "class Map: __class_getitem__ = _MarvoltMethod", "class string: ..."})},
      {"renamed import binds the new name", "from pandas import DataFrame as PandasFrame\n",
       stub_without({STUB_LINES[16][0]})},
      {"import inside a type-checking branch", "if TYPE_CHECKING:\n    from datetime import date\n",
       stub_without({"class date: ..."})},
      {"the stub's own private names", "_MarvoltMethod = 1\n_MarvoltAny = 2\n",
       stub_without({STUB_LINES[0][0], STUB_LINES[1][0]})},
      {"one statement of a line, the others stay", "from typing import Optional\nimport decimal\n",
       stub_without({"from typing import Optional", "decimal = type('decimal', (), {})"})},
      {"the standard library's modules of the same names", "import enum, array, struct\n",
       stub_without({"from typing import Literal as enum", "class array: __class_getitem__ = _MarvoltMethod",
                     "class struct: ..."})},
      {"every statement of a line leaves it empty", "short = byte = binary = 1\n",
       stub_without({STUB_LINES[7][0], STUB_LINES[7][1], STUB_LINES[7][2]})},
      {"a builtin the stub leaves alone", "map = dict\n", std::string(TYPING_STUB)},
      {"names bound in a function stay declared", "def f():\n    date = 1\n    import string\n",
       std::string(TYPING_STUB)},
      {"the module name alone binds nothing of the stub", "import datetime\nx = datetime.date\n",
       std::string(TYPING_STUB)},
      {"names the stub does not declare", "from typing import Any\nx = 1\n", std::string(TYPING_STUB)},
      {"a document that does not parse keeps the names before the error",
       "from datetime import date\n\ndef f(:\n    pass\n", stub_without({"class date: ..."})},
      {"and those after it", "def f(:\n    pass\nfrom datetime import date\n", stub_without({"class date: ..."})},
      {"a broken statement binds nothing", "def date(:\n    pass\n", std::string(TYPING_STUB)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shadow = build_shadow_text(c.text);
    // The stub starts after the header's line feed; comparing only want_stub.size() bytes keeps
    // the document part out of the check.
    const size_t stub_start = shadow.find('\n') + 1;
    EXPECT_EQ(shadow.substr(stub_start, c.want_stub.size()), c.want_stub);
    // The document's first line still lies SHADOW_PREFIX_LINES lower.
    const auto lines = lines_of(shadow);
    ASSERT_GT(lines.size(), SHADOW_PREFIX_LINES);
    // Emptied stub lines keep their line feed, which is why this index holds even when statements
    // are left out.
    EXPECT_EQ(lines[SHADOW_PREFIX_LINES], lines_of(c.text)[0]);
  }
}

TEST(ShadowText, StubBytesUnchangedWhenNothingCollides) {
  // Nothing here binds a stub name, so the header is empty and the stub bytes come through as they
  // are.
  EXPECT_EQ(build_shadow_text("import os\nx: int = 1\n"), "\n" + std::string(TYPING_STUB) + "import os\nx: int = 1");
  EXPECT_EQ(stub_without({}), std::string(TYPING_STUB));
}

TEST(ShadowText, CrlfGivesTheSameTextAsLineFeeds) {
  // The CRLF input's final line end is dropped just as the other input lacks one, so both give the
  // same text.
  EXPECT_EQ(build_shadow_text("a\r\n\r\nfrom __future__ import b\r\nc\r\n"),
            build_shadow_text("a\n\nfrom __future__ import b\nc"));
}

TEST(ShadowText, FirstFutureImportLine) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<uint32_t> want;
  };
  // Lines are counted from zero at each line feed, a CRLF counting once and a lone carriage return
  // not at all. Indented and name-less imports count, unrecognised forms do not, and only the
  // first match is returned.
  const Case cases[] = {
      {"empty text", "", std::nullopt},
      {"none", "x = 1\ny = 2\n", std::nullopt},
      {"first line", "from __future__ import a\n", 0u},
      {"third line", "# c\n\nfrom __future__ import a\nfrom __future__ import b\n", 2u},
      {"keyword alone counts", "x\nfrom __future__ import\n", 1u},
      {"crlf counts one break", "a\r\nb\r\n  from __future__ import a", 2u},
      {"lone carriage return breaks no line", "a\rb\nfrom __future__ import a", 1u},
      {"unrecognised form", "from __future__ importx\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_future_import_line(c.text), c.want);
  }
}

}  // namespace
}  // namespace shadow_text_test

void PrintTo(const ShadowLayout& layout, std::ostream* os) {
  *os << "lines";
  for (const uint32_t length : layout.line_lengths) *os << " " << length;
  *os << "; header";
  for (const HeaderPlace& place : layout.header) {
    *os << " [" << place.header_start << "," << place.header_end << ")@" << place.line << ":" << place.character;
  }
}

namespace shadow_text_test {
namespace {

TEST(ShadowText, LayoutPlacesTheHeaderPiecesInTheDocument) {
  struct Case {
    const char* name;
    std::string text;
    ShadowLayout want;
  };
  // A layout lists the UTF-16 length of each document line without its line end; a final line feed
  // opens no further line. For each header piece it gives a half-open range in the header and the
  // document line and character it came from. The keyword span comes from the first recognised
  // line, then each name once, at its first occurrence; separators between names get no place.
  // E.g. in "  from __future__ import (d)", d lies at 2 + 23 + 1 = 26, and at 30 in the header
  // "from __future__ import a, bc, d". In the last case the two-byte first line counts one unit
  // and the comment's four-byte sequence two, so that name ends at 29 and y lies at 31.
  const Case cases[] = {
      {"empty text", "", {}},
      {"no future import", "x = 1\n\nabc", {{5, 0, 3}, {}}},
      {"keyword alone makes no header", "from __future__ import\n", {{22}, {}}},
      {"one line", "from __future__ import annotations\n", {{34}, {{0, 22, 0, 0}, {23, 34, 0, 23}}}},
      {"names of two lines, separators skipped",
       "x\nfrom __future__ import a, bc\n  from __future__ import (d)\n",
       {{1, 28, 28}, {{0, 22, 1, 0}, {23, 24, 1, 23}, {26, 28, 1, 26}, {30, 31, 2, 26}}}},
      {"a repeated name stays at its first line",
       "from __future__ import a\nfrom __future__ import b, a\n",
       {{24, 27}, {{0, 22, 0, 0}, {23, 24, 0, 23}, {26, 27, 1, 23}}}},
      {"keywords from the first recognised line, even without names",
       "\tfrom __future__ import\nfrom __future__ import a\n", {{23, 24}, {{0, 22, 0, 1}, {23, 24, 1, 23}}}},
      {"UTF-16 units, crlf breaks",
       "\xC3\xA9\r\nfrom __future__ import x # \xF0\x9F\x98\x80, y\r\n",
       {{1, 32}, {{0, 22, 1, 0}, {23, 29, 1, 23}, {31, 32, 1, 31}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shadow_layout(c.text), c.want);
  }
}

}  // namespace
}  // namespace shadow_text_test
}  // namespace marvolt::multiplex
