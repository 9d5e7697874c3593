/*
 * Tests the analyser's occurrence queries: column references with or without declarations, rename
 * occurrences, and the single range prepare-rename answers with. Fixtures mark the cursor with
 * `<|>` and each expected range with `[| |]`. The ask helper compares its result against ranges_of
 * in marker order, so each answer must come back sorted by position. Other tests cover one long
 * line holding non-ASCII text, a project in which only the cursor's document is read, and the
 * narrowing of string literals to their content.
 */
#include "analyser/navigation/occurrences.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "tests/analyser/navigation/navigation_fixture.h"

namespace marvolt::navigation {
namespace {

using testing::cursor_of;
using testing::marked;
using testing::ranges_of;

// One value per analyser query under test, so a single table can mix all four queries.
enum class Ask { References, ReferencesWithoutDeclarations, Rename, PrepareRename };

// Dispatches one query at a cursor. Prepare-rename's optional range becomes a vector of zero or
// one element, so every query is compared with ranges_of the same way.
std::vector<model::SourceRange> ask(Ask what, const std::vector<analyser::ProjectFile>& files, std::string_view path,
                                    testing::LineCharacter at) {
  const analyser::Cursor cursor{path, at.line, at.character};
  switch (what) {
    case Ask::References:
      return analyser::column_reference_ranges(files, cursor);
    case Ask::ReferencesWithoutDeclarations:
      return analyser::column_reference_ranges(files, cursor, analyser::Declarations::LeftOut);
    case Ask::Rename:
      return analyser::symbol_occurrence_ranges(files, cursor);
    case Ask::PrepareRename: {
      const auto range = analyser::symbol_range_at(files, cursor);
      return range ? std::vector<model::SourceRange>{*range} : std::vector<model::SourceRange>{};
    }
  }
  // Reached only by a value outside the four enumerators.
  return {};
}

// The start of an Orders schema; each fixture appends more column lines and usually a function.
constexpr std::string_view HEAD = "class Orders(Schema):\n    id: int\n";

// Each fixture marks the expected ranges; a fixture without range marks expects no answer.
TEST(Occurrences, Table) {
  struct Case {
    const char* name;
    Ask what;
    std::string fixture;
  };
  const std::string h(HEAD);
  // Four spellings of the column as whole literals, each range including any prefix letter and
  // every quote: plain, raw, triple-quoted and one holding an escape sequence. They are followed
  // by an attribute use.
  const std::string literals = R"(    a = df[[|"am<|>ount"|]]
    b = df[[|r"amount"|]]
    c = df[[|"""amount"""|]]
    d = df[[|"am\x6funt"|]]
    return df.select(df.[|amount|])
)";
  // The same uses, with each range narrowed to the content between the quotes, as rename reports
  // them.
  const std::string inner = R"(    a = df["[|am<|>ount|]"]
    b = df[r"[|amount|]"]
    c = df["""[|amount|]"""]
    d = df["[|am\x6funt|]"]
    return df.select(df.[|amount|])
)";
  // Two schemas declaring the column, with or without the declarations marked, and a function.
  const auto two_schemas = [&](std::string_view mark_start, std::string_view mark_end) {
    // The declaration marker wraps only the column name, so the `: double` and `: int` annotations
    // stay outside the expected range.
    const std::string amount = std::string(mark_start) + "amount" + std::string(mark_end);
    // The function header has no body; each fixture appends `literals` or `inner` as its body.
    return h + "    " + amount + ": double\n\nclass Other(Schema):\n    " + amount +
           ": int\n\ndef f(df: SparkFrame[Orders]):\n";
  };
  const std::string declarations_marked = two_schemas("[|", "|]");
  // A fixture with no range marks expects an empty vector, as in the prepare-rename case on the
  // opening quote. The prepare-rename range is narrowed, so it no longer holds that quote, but
  // rename from the same spot still finds every occurrence.
  const std::vector<Case> cases = {
      {"references: whole literals (prefix and quotes included), attributes, declarations of both schemas",
       Ask::References, declarations_marked + literals},
      {"rename: literals narrowed past prefix letters and one or three quotes", Ask::Rename,
       declarations_marked + inner},
      {"prepare-rename: the narrowed occurrence under the cursor", Ask::PrepareRename,
       h + "    amount: double\n\ndef f(df: SparkFrame[Orders]):\n    return df[\"[|amo<|>unt|]\"]\n"},
      {"prepare-rename on the opening quote: the narrowed range no longer holds it", Ask::PrepareRename,
       h + "    amount: double\n\ndef f(df: SparkFrame[Orders]):\n    return df[<|>\"amount\"]\n"},
      {"rename from the opening quote still finds every occurrence", Ask::Rename,
       h + "    [|amount|]: double\n\ndef f(df: SparkFrame[Orders]):\n    return df[<|>\"[|amount|]\"]\n"},
      {"a declaration without uses, with the equally named column of another schema", Ask::References,
       h + "    [|amo<|>unt|]: double\n\nclass Other(Schema):\n    x: int\n    [|amount|]: int\n"},
      {"a literal of quotes only is not narrowed", Ask::Rename,
       h + "    amount: double\n\ndef f(df: SparkFrame[Orders]):\n    a = df[[|\"\"|]]\n    return df[[|\"\"<|>|]]\n"},
      {"equal names on frames of unrelated schemas are one name, sorted by position", Ask::References,
       h + "    [|amount|]: double\n\nclass Other(Schema):\n    [|amount|]: int\n\n"
           "def f(df: SparkFrame[Orders], o: SparkFrame[Other]):\n    a = o.select([|\"amount\"|])\n"
           "    return df.select(df.[|amo<|>unt|])\n"},
      {"references without declarations: the uses alone", Ask::ReferencesWithoutDeclarations,
       two_schemas("", "") + literals},
      {"without declarations from the cursor on a declaration: its uses", Ask::ReferencesWithoutDeclarations,
       h + "    amo<|>unt: double\n\ndef f(df: SparkFrame[Orders]):\n    return df.select([|'amount'|])\n"},
      {"without declarations, a declaration without uses has none", Ask::ReferencesWithoutDeclarations,
       h + "    amo<|>unt: double\n\nclass Other(Schema):\n    amount: int\n"},
      {"no column name under the cursor", Ask::References,
       h + "    amount: double\n\ndef f(df: SparkFrame[Orders]):\n    r<|>eturn df\n"},
      {"a text that does not parse", Ask::Rename, h + "    amount: double\n\ndef f(df:\n    return df.am<|>ount\n"},
  };
  // Every case runs as a one-file project named a.mrv, with the cursor and ranges read from the
  // same marked text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = marked(c.fixture);
    const std::vector<analyser::ProjectFile> files = {{"a.mrv", text.text}};
    EXPECT_EQ(ask(c.what, files, "a.mrv", cursor_of(text)), ranges_of(text));
  }
}

// Many occurrences on one line of a text holding accents and an emoji: every range is where the
// markers put it, whole for references and narrowed for rename.
TEST(Occurrences, ManyOnOneLongLine) {
  // The declaration is both marked and under the cursor, so it is the first expected range of both
  // queries.
  const std::string head = std::string(HEAD) + "    [|amo<|>unt|]: double\n\ndef f(df: SparkFrame[Orders]):\n";
  std::string whole = head + "    return df.select(";
  std::string inner = whole;
  // Every 50th iteration (12 times in all) adds two unmarked literals holding non-ASCII bytes.
  // They shift the byte columns of later occurrences but must not be counted.
  for (int i = 0; i < 600; ++i) {
    const std::string other = i % 50 == 0 ? "\"\xC3\xA9\", '\xF0\x9F\x98\x80', " : "";
    whole += other + "[|\"amount\"|], ";
    inner += other + "\"[|amount|]\", ";
  }
  // The comment's non-ASCII bytes come after the last range and so cannot move it.
  whole += "df.[|amount|])  # \xC3\xA9\n";
  inner += "df.[|amount|])  # \xC3\xA9\n";
  const auto references = marked(whole);
  const auto renamed = marked(inner);
  const std::vector<analyser::ProjectFile> files = {{"a.mrv", references.text}};
  EXPECT_EQ(ask(Ask::References, files, "a.mrv", cursor_of(references)), ranges_of(references));
  // Both queries run on the references text. Only the expected ranges come from the narrowed copy,
  // whose marks sit at the same positions inside the quotes.
  EXPECT_EQ(ask(Ask::Rename, files, "a.mrv", cursor_of(references)), ranges_of(renamed));
  // 600 literals plus the declaration and the final attribute.
  EXPECT_EQ(ranges_of(references).size(), 602u);
}

// Inside a project the cursor's document is read alone: an imported schema's columns declared in
// another file are no occurrences, and the other file's references are not searched.
TEST(Occurrences, ProjectEntryReadsTheDocumentAlone) {
  // The cursor's document declares its own Local schema. The imported Orders and its uses in the
  // other file must contribute no ranges.
  const auto text = marked(
      "from .schemas import Orders\n\nclass Local(Schema):\n    [|amount|]: int\n\n"
      "def f(df: SparkFrame[Local]):\n    return df[\"am<|>ount\"]\n");
  const auto inner = marked(
      "from .schemas import Orders\n\nclass Local(Schema):\n    [|amount|]: int\n\n"
      "def f(df: SparkFrame[Local]):\n    return df[\"[|am<|>ount|]\"]\n");
  // Also declares and uses `amount`; a search across the project would add these ranges.
  const std::string schemas = "class Orders(Schema):\n    amount: double\n\ndef g(df: SparkFrame[Orders]):\n"
                              "    return df[\"amount\"]\n";
  const std::vector<analyser::ProjectFile> files = {{"/p/schemas.mrv", schemas}, {"/p/use.mrv", text.text}};
  EXPECT_EQ(ask(Ask::Rename, files, "/p/use.mrv", cursor_of(text)), ranges_of(inner));
  // A path the project does not hold yields no ranges, wherever the cursor is.
  EXPECT_EQ(ask(Ask::References, files, "/p/missing.mrv", cursor_of(text)), std::vector<model::SourceRange>{});
}

// Each literal is narrowed over its whole byte range. Prefix letters of either case and one or
// three matching quotes are dropped. Literals of quotes only, mismatched quotes and a bare name
// are left whole.
TEST(Occurrences, NarrowingTable) {
  struct Case {
    std::string literal;
    std::string want;  // the narrowed text
  };
  const std::vector<Case> cases = {
      {"'a'", "a"},         {"\"a\"", "a"},        {"rb'a'", "a"},     {"'''a'''", "a"}, {"\"\"\"a\"\"\"", "a"},
      {"''", "''"},         {"''''''", "''''''"},  {"'\"a\"'", "\"a\""}, {"name", "name"}, {"'a\"", "'a\""},
      {"F\"x\"", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    const auto range = narrow_to_string_content(c.literal, {0, static_cast<uint32_t>(c.literal.size())});
    EXPECT_EQ(c.literal.substr(range.start, range.end - range.start), c.want);
  }
}

}  // namespace
}  // namespace marvolt::navigation
