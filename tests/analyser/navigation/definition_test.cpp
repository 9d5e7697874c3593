/*
 * Tests go-to-definition: a cursor written as `<|>` in a fixture must land on the range written as
 * `[| |]`, in its own file or another project file, or get no answer when no range is marked.
 * expect_definition strips the markers, builds the file list and compares analyser::definition_at
 * with the marked range, while mark_at and cursor_in place markers by searching for a needle.
 * Later tests check that analyser::cursor_project_files reads only the cursor's file and the files
 * its imports lead to, and that the features answer on that list as on the whole project.
 */
#include "analyser/navigation/definition.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "tests/analyser/navigation/navigation_fixture.h"

namespace marvolt::navigation {
namespace definition_test {
namespace {

using testing::marked;

// Files with markers: one holds the cursor `<|>`; the file holding a `[| |]` range is where the
// definition must land, at that range. No range anywhere means no answer.
struct MarkedFile {
  // Path the file is listed under; both the cursor and the expected location carry it.
  std::string path;
  // Text with markers, stripped by testing::marked before the analyser sees it.
  std::string fixture;
};

// Builds the project from marker-free texts, takes the cursor from the cursor mark and the wanted
// location from the first range. With marks in several files the last file scanned wins for both,
// and with no range want stays nullopt, so definition_at must then answer nothing.
void expect_definition(const std::vector<MarkedFile>& fixtures) {
  std::vector<analyser::ProjectFile> files;
  std::optional<analyser::Cursor> cursor;
  std::optional<analyser::DefinitionLocation> want;
  std::vector<testing_support::Marked> texts;
  for (const auto& fixture : fixtures) texts.push_back(marked(fixture.fixture));
  for (size_t i = 0; i < fixtures.size(); ++i) files.push_back({fixtures[i].path, texts[i].text});
  for (size_t i = 0; i < fixtures.size(); ++i) {
    for (const auto& mark : texts[i].marks) {
      if (mark.kind == testing_support::MarkKind::Cursor) {
        const auto at = testing::cursor_of(texts[i]);
        // cursor_of reads the position from the marked text; the loop over marks only decides
        // whether this file holds a cursor.
        cursor = analyser::Cursor{files[i].path, at.line, at.character};
      }
    }
    const auto ranges = testing::ranges_of(texts[i]);
    if (!ranges.empty()) want = analyser::DefinitionLocation{files[i].path, ranges.front()};
  }
  // A fixture without `<|>` stops the test here instead of calling definition_at with no cursor.
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(analyser::definition_at(files, *cursor), want);
}

// Orders adds amount, buyer, an Array and a Map of Customer to the id it inherits from Base, so
// cases can reach own, inherited and nested-type targets.
constexpr std::string_view SCHEMAS = R"(from marvolt import Schema, SparkFrame

class Customer(Schema):
    name: string

class Base(Schema):
    id: int

class Orders(Base):
    amount: double
    buyer: Customer
    tags: Array[Customer]
    index: Map[string, Customer]
)";

// Inserts `close` `length` bytes after the start of the (skip+1)-th occurrence of `needle`, then
// `open` at that start; close goes in first so `at` still points at the needle. For example
// mark_at(s, "Orders(", "[|", 6, "|]") turns "Orders(" into "[|Orders|](", and an empty open with
// close "<|>" places only a cursor.
std::string mark_at(std::string text, std::string_view needle, std::string_view open, size_t length,
                    std::string_view close, size_t skip = 0) {
  size_t at = text.find(needle);
  for (size_t i = 0; i < skip; ++i) at = text.find(needle, at + 1);
  text.insert(at + length, close);
  text.insert(at, open);
  return text;
}

TEST(Definition, SingleTextTable) {
  struct Case {
    const char* name;
    std::string fixture;
  };
  const std::string s(SCHEMAS);
  const std::string body = "\ndef f(o: SparkFrame[Orders], c: SparkFrame[Customer]):\n"
                           "    picked = o.select(\"amount\", \"id\")\n"
                           "    return picked.select(\"amount\")\n";
  // Puts the cursor `offset` bytes into the chosen occurrence: cursor_in(body, "Orders]", 2)
  // yields "Or<|>ders]", and skip 1 picks the second match, as for the "amount" of picked.select.
  const auto cursor_in = [](std::string text, std::string_view needle, size_t offset, size_t skip = 0) {
    size_t at = text.find(needle);
    for (size_t i = 0; i < skip; ++i) at = text.find(needle, at + 1);
    text.insert(at + offset, "<|>");
    return text;
  };
  // The number opening each name groups cases by kind of target. Where cursor and range both sit
  // in s, cursor_in runs first and mark_at then searches the cursored text for a needle elsewhere,
  // so the two insertions do not overlap.
  const std::vector<Case> cases = {
      {"2: a schema class name is its own target", mark_at(s, "Orders(", "[|Ord<|>", 6, "|]") + body},
      {"3: a schema name in a frame annotation", mark_at(s, "Orders(", "[|", 6, "|]") +
                                                     cursor_in(body, "Orders]", 2)},
      {"4: a schema as a column type", mark_at(cursor_in(s, "buyer: Customer", 9), "Customer(", "[|", 8, "|]") +
                                           body},
      {"4: the element type of an Array", mark_at(cursor_in(s, "Array[Customer]", 9), "Customer(", "[|", 8, "|]") +
                                              body},
      {"4: the value type of a Map", mark_at(cursor_in(s, "string, Customer]", 10), "Customer(", "[|", 8, "|]") +
                                         body},
      {"4: the Array head itself is nothing", cursor_in(s, "Array[Customer]", 2) + body},
      {"5: a column string of a declared schema: its name on its line",
       mark_at(s, "amount: double", "[|", 6, "|]") + cursor_in(body, "\"amount\"", 3)},
      {"5: an inherited column not repeated: its annotation",
       mark_at(s, "int\n\nclass Orders", "[|", 3, "|]") + cursor_in(body, "\"id\"", 2)},
      {"5: a column of an inferred frame has no target", s + cursor_in(body, "\"amount\"", 3, 1)},
      {"5: a name the schema does not declare", s + "\ndef f(o: SparkFrame[Orders]):\n    return o.select(\"zz<|>z\")\n"},
      {"without a project an import's module name is nothing", "from .sche<|>mas import Orders\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_definition({{"a.mrv", c.fixture}});
  }
}

// A column named through a join alias lands where the alias's frame declares it, or nowhere.
TEST(Definition, AliasQualifiedColumns) {
  struct Case {
    const char* name;
    std::string fixture;
  };
  const std::string s(SCHEMAS);
  // x is an alias of o, whose schema is Orders; y is an alias of a select result, which has no
  // declared schema; no z is ever made.
  const std::string head = "\ndef f(o: SparkFrame[Orders], c: SparkFrame[Customer]):\n"
                           "    x = o.alias('x')\n"
                           "    y = o.select('amount').alias('y')\n";
  const std::vector<Case> cases = {
      {"a column the aliased schema declares", mark_at(s, "amount: double", "[|", 6, "|]") + head +
                                                   "    return c.select(col('x.am<|>ount'))\n"},
      {"the cursor on the alias part", mark_at(s, "amount: double", "[|", 6, "|]") + head +
                                           "    return c.join(o, col('<|>x.amount') == col('name'))\n"},
      {"an inherited column: its annotation", mark_at(s, "int\n\nclass Orders", "[|", 3, "|]") + head +
                                                  "    return c.select(col('x.i<|>d'))\n"},
      {"a column the aliased schema lacks", s + head + "    return c.select(col('x.amou<|>nt2'))\n"},
      {"an alias of an inferred frame", s + head + "    return c.select(col('y.amo<|>unt'))\n"},
      {"no alias of that name", s + head + "    return c.select(col('z.amo<|>unt'))\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_definition({{"a.mrv", c.fixture}});
  }
}

// Targets in another file of the project: the other file's path with a range of its own text.
TEST(Definition, ProjectTable) {
  struct Case {
    const char* name;
    std::string schemas;  // /p/pkg/schemas.mrv
    std::string use;      // /p/pkg/use.mrv, with the cursor
  };
  const std::string header = "from marvolt import Schema, SparkFrame\n\n";
  const std::string item = "class Item(Schema):\n    sku: string\n";
  const std::string base = "class Base(Schema):\n    id: int\n";
  // "[||]" at the very start of schemas marks the empty range at offset 0, the answer for a module
  // name; "other" matches no listed file, so no answer.
  const std::vector<Case> cases = {
      {"1: a relative import's module name: the start of the file", "[||]" + header + item,
       "from .sche<|>mas import Item\n"},
      {"1: an import from the root", "[||]" + header + item, "from sche<|>mas import Item\n"},
      {"1: a module that is no project file", header + item, "from .oth<|>er import Item\n"},
      {"3: an imported schema in a frame annotation", header + "class [|Item|](Schema):\n    sku: string\n",
       "from .schemas import Item\n\ndef f(i: SparkFrame[It<|>em]):\n    return i\n"},
      {"3: an imported schema under another name", header + "class [|Item|](Schema):\n    sku: string\n",
       "from .schemas import Item as Thing\n\ndef f(i: SparkFrame[Thi<|>ng]):\n    return i\n"},
      {"4: Array[Schema] fields name the imported schema", header + "class [|Item|](Schema):\n    sku: string\n",
       "from .schemas import Item\nfrom marvolt import Schema\n\nclass Order(Schema):\n    items: Array[It<|>em]\n"},
      {"5: a column of an imported schema: its name in that file", header + "class Item(Schema):\n    [|sku|]: string\n",
       "from .schemas import Item\n\ndef f(i: SparkFrame[Item]):\n    return i.select(\"s<|>ku\")\n"},
      {"5: a column inherited from a schema of another file: its declaration there",
       header + "class Base(Schema):\n    id: [|int|]\n",
       "from .schemas import Base\nfrom marvolt import SparkFrame\n\nclass Orders(Base):\n    amount: double\n\n"
       "def f(o: SparkFrame[Orders]):\n    return o.select(\"i<|>d\")\n"},
      {"5: a column the derived schema repeats: its own line",
       header + base,
       "from .schemas import Base\nfrom marvolt import SparkFrame\n\nclass Orders(Base):\n    [|id|]: long\n\n"
       "def f(o: SparkFrame[Orders]):\n    return o.select(\"i<|>d\")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the relative import and the root import resolve to /p/pkg/schemas.mrv here, as the
    // expected ranges show.
    expect_definition({{"/p/pkg/schemas.mrv", c.schemas}, {"/p/pkg/use.mrv", c.use}});
  }
}

// A reader of the files of `whole` that records each path it is asked for in `read`.
analyser::TextReader recording_reader(const std::vector<analyser::ProjectFile>& whole, std::vector<std::string>& read) {
  // Captures both vectors by reference, so they must outlive the reader; a miss is recorded too
  // and answers nullopt, and the first file with the exact path wins.
  return [&whole, &read](std::string_view path) {
    read.emplace_back(path);
    for (const auto& file : whole) {
      if (file.path == path) return std::optional<std::string>(file.text);
    }
    return std::optional<std::string>();
  };
}

// A schema that another file imports, or builds on an imported schema, reaches the files that
// import it from there: definitions land in the file that declares the class or the column, and
// the cursor's list reads every file the names lead to, nothing else.
TEST(Definition, ThroughFilesThatImportAgain) {
  struct Case {
    const char* name;
    std::string base;  // /p/pkg/base.mrv
    std::string mid;   // /p/pkg/mid.mrv
    std::string use;   // /p/pkg/use.mrv, with the cursor
  };
  // root lives in base; derived, in mid, builds Trip on Root imported from base; use_root and
  // use_trip import only through mid.
  const std::string root = "class Root(Schema):\n    root_id: int\n";
  const std::string use_root = "from .mid import Root\n\ndef f(r: SparkFrame[Root]):\n    return r.select(\"root_id\")\n";
  const std::string derived = "from .base import Root\n\nclass Trip(Root):\n    fare: double\n";
  const std::string use_trip = "from .mid import Trip\n\ndef f(t: SparkFrame[Trip]):\n    return t.select(\"root_id\", \"fare\")\n";
  // mark_at with an empty open and "<|>" as close places only the cursor, `length` bytes into the
  // needle: "Root]" with 2 gives "Ro<|>ot]". In the first two cases mid only imports Root from
  // base.
  const std::vector<Case> cases = {
      {"a schema the middle file only imports", mark_at(root, "Root", "[|", 4, "|]"), "from .base import Root\n",
       mark_at(use_root, "Root]", "", 2, "<|>")},
      {"its column", mark_at(root, "root_id", "[|", 7, "|]"), "from .base import Root\n",
       mark_at(use_root, "root_id", "", 3, "<|>")},
      {"a schema declared on an imported one", root, mark_at(derived, "Trip", "[|", 4, "|]"),
       mark_at(use_trip, "Trip]", "", 2, "<|>")},
      {"a column it inherits from the file before", mark_at(root, "int", "[|", 3, "|]"), derived,
       mark_at(use_trip, "root_id", "", 3, "<|>")},
      {"a column of its own", root, mark_at(derived, "fare", "[|", 4, "|]"), mark_at(use_trip, "fare\"", "", 2, "<|>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_definition({{"/p/pkg/base.mrv", c.base}, {"/p/pkg/mid.mrv", c.mid}, {"/p/pkg/use.mrv", c.use}});
  }
  // other.mrv repeats base's text but nothing imports it; every source has a null text, so each
  // text in the list must come through the reader.
  const std::vector<analyser::ProjectFile> whole = {
      {"/p/pkg/base.mrv", root}, {"/p/pkg/mid.mrv", derived}, {"/p/pkg/other.mrv", root}, {"/p/pkg/use.mrv", use_trip}};
  std::vector<analyser::ProjectSource> sources;
  for (const auto& file : whole) sources.push_back({file.path, nullptr, 1});
  std::vector<std::string> read;
  const auto files = analyser::cursor_project_files(sources, "/p/pkg/use.mrv", recording_reader(whole, read));
  // Reading starts at the cursor's file, follows its import to mid, then mid's import to base;
  // other.mrv is never read.
  EXPECT_EQ(read, (std::vector<std::string>{"/p/pkg/use.mrv", "/p/pkg/mid.mrv", "/p/pkg/base.mrv"}));
  const analyser::Cursor cursor{"/p/pkg/use.mrv", 4, 22};
  EXPECT_EQ(analyser::hover_at(files, cursor), analyser::hover_at(whole, cursor));
  EXPECT_EQ(analyser::definition_at(files, cursor), analyser::definition_at(whole, cursor));
  // Guards against both sides being nullopt, which would make the equality above hold trivially.
  EXPECT_TRUE(analyser::definition_at(files, cursor).has_value());
}

// Only `from .a import x` resolves to a listed file, and its link starts at offset 6, the a of
// ".a"; `from . import y` and `.zz` give no link.
TEST(Definition, ImportLinks) {
  const std::vector<analyser::ProjectFile> files = {
      {"/p/pkg/a.mrv", "x = 1\n"}, {"/p/pkg/b.mrv", "from .a import x\nfrom . import y\nfrom .zz import q\n"}};
  const auto view = project_file_view(files, "/p/pkg/b.mrv");
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(import_links(*view), (std::vector<ImportLink>{{{6, 7}, 0}}));
  // A text viewed alone has no project to resolve imports against, so it yields no links.
  const auto alone = single_file_view(files[1].text);
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(import_links(*alone), std::vector<ImportLink>{});
}

// A cursor's list holds the texts of the cursor's file and of the files it imports, read only when
// not held, and the features answer on it as on the whole project.
TEST(Definition, CursorListReadsOnlyTheImportedFiles) {
  // use imports Orders from schemas and Lost from gone, a module the reader cannot supply.
  const std::string use =
      "from .schemas import Orders\nfrom .gone import Lost\n\n"
      "def pick(orders: SparkFrame[Orders]):\n    return orders.select(\"id\")\n";
  const std::vector<analyser::ProjectFile> whole = {
      {"/p/pkg/other.mrv", "class Other(Schema):\n    id: int\n"},
      {"/p/pkg/schemas.mrv", "class Orders(Schema):\n    id: int\n"},
      {"/p/pkg/unread.mrv", "class Unread(Schema):\n    id: int\n"},
      {"/p/pkg/use.mrv", use},
  };
  // The imported file and the one nobody imports are not held; the file "gone" vanished.
  const std::vector<analyser::ProjectSource> sources = {
      {"/p/pkg/gone.mrv", nullptr, 1},
      {"/p/pkg/other.mrv", std::make_shared<const std::string>(whole[0].text), 1},
      {"/p/pkg/schemas.mrv", nullptr, 1},
      {"/p/pkg/unread.mrv", nullptr, 1},
      {"/p/pkg/use.mrv", std::make_shared<const std::string>(use), 0},
  };
  std::vector<std::string> read;
  const auto files = analyser::cursor_project_files(sources, "/p/pkg/use.mrv", recording_reader(whole, read));
  // schemas is read before gone, in the order of use's imports; other is held and unread is never
  // imported, so neither is read.
  EXPECT_EQ(read, (std::vector<std::string>{"/p/pkg/schemas.mrv", "/p/pkg/gone.mrv"}));
  // Files the cursor's file does not import stay listed with empty text, even other.mrv whose text
  // is held; gone, which the reader could not supply, is dropped.
  EXPECT_EQ(files, (std::vector<analyser::ProjectFile>{{"/p/pkg/other.mrv", ""},
                                                       {"/p/pkg/schemas.mrv", whole[1].text},
                                                       {"/p/pkg/unread.mrv", ""},
                                                       {"/p/pkg/use.mrv", use}}));
  // 1:23 is on Orders in the import, 4:31 on Orders in the annotation, 5:28 on the id column
  // string.
  const analyser::Cursor cursors[] = {{"/p/pkg/use.mrv", 1, 23}, {"/p/pkg/use.mrv", 4, 31}, {"/p/pkg/use.mrv", 5, 28}};
  for (const auto& cursor : cursors) {
    SCOPED_TRACE(cursor.line);
    EXPECT_EQ(analyser::hover_at(files, cursor), analyser::hover_at(whole, cursor));
    EXPECT_EQ(analyser::definition_at(files, cursor), analyser::definition_at(whole, cursor));
    EXPECT_EQ(analyser::completions_at(files, cursor), analyser::completions_at(whole, cursor));
  }
  // The column hover and the annotation's definition must exist, so the comparisons above cannot
  // pass on empty answers alone.
  EXPECT_TRUE(analyser::hover_at(files, cursors[2]).has_value());
  EXPECT_TRUE(analyser::definition_at(files, cursors[1]).has_value());
  // No file at the path: nothing is read.
  read.clear();
  // With no source at the cursor's path the list keeps one entry per source, gone included, and
  // the reader is never called.
  EXPECT_EQ(analyser::cursor_project_files(sources, "/p/pkg/none.mrv", [&](std::string_view path) {
              read.emplace_back(path);
              return std::optional<std::string>();
            }).size(),
            sources.size());
  EXPECT_TRUE(read.empty());
}

}  // namespace
}  // namespace definition_test
}  // namespace marvolt::navigation
