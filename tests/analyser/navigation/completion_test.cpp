/*
 * Drives `analyser::completions_at` on in-memory project files. The fixture text marks the cursor
 * with "<|>" and, where needed, the replaced stretch with "[| |]". `marked`, `cursor_of` and
 * `ranges_of` turn those marks into a clean text, a position and ranges. Entries are rendered as
 * short strings. Cases cover schema names inside frame annotations, column type keywords, columns
 * of declared and inferred frames, the replacement range carried by items inside string literals,
 * grouped key order, and schemas imported from another file.
 */
#include "analyser/navigation/completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "tests/analyser/navigation/navigation_fixture.h"

namespace marvolt::navigation {
namespace {

using analyser::CompletionEntry;
using analyser::CompletionKind;
using testing::cursor_of;
using testing::marked;

// A compact rendering: "label:detail:S" for a schema item, "label:detail:F" for a field item.
std::vector<std::string> render(const std::vector<CompletionEntry>& entries) {
  // A missing detail renders as empty, so "id::F" means no detail was given. Every kind other than
  // `SchemaCompletion` renders as F.
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    out.push_back(entry.label + ":" + entry.detail.value_or("") + ":" +
                  (entry.kind == CompletionKind::SchemaCompletion ? "S" : "F"));
  }
  return out;
}

// The whole fixture becomes the single file a.mrv, and the request uses the line and character
// found at the cursor mark.
std::vector<std::string> complete(std::string_view fixture) {
  const auto text = marked(fixture);
  const auto at = cursor_of(text);
  const std::vector<analyser::ProjectFile> files = {{"a.mrv", text.text}};
  return render(analyser::completions_at(files, {"a.mrv", at.line, at.character}));
}

// The same words and order as `COLUMN_TYPE_KEYWORDS`, each with one fixed detail and the field
// kind.
const std::vector<std::string> KEYWORDS = {
    "int:marvolt column type:F",     "long:marvolt column type:F",      "double:marvolt column type:F",
    "byte:marvolt column type:F",    "short:marvolt column type:F",     "decimal:marvolt column type:F",
    "decimal(p, s):marvolt column type:F", "string:marvolt column type:F", "binary:marvolt column type:F",
    "bool:marvolt column type:F",    "date:marvolt column type:F",      "timestamp:marvolt column type:F",
    "enum:marvolt column type:F",    "Array:marvolt column type:F",     "Map:marvolt column type:F",
    "Struct:marvolt column type:F"};

// Schema items come after all keywords, the order a column annotation gets them in.
std::vector<std::string> keywords_then(std::vector<std::string> schemas) {
  auto out = KEYWORDS;
  out.insert(out.end(), schemas.begin(), schemas.end());
  return out;
}

// The indented line continues the fixture's last class, which `ORDERS_COLUMNS` shows is Orders, so
// Orders gains a column whose type does not resolve.
const std::string SCHEMAS = std::string(testing::CUSTOMER_AND_ORDERS) + R"(    note: Unknown
)";

// The detail is the column's type, "(nested)" after a schema-typed column and "(unresolved)" after
// an unknown name.
const std::vector<std::string> ORDERS_COLUMNS = {"id:Int:F", "amount:Double:F", "buyer:Customer (nested):F",
                                                 "note:Unknown (unresolved):F"};

// Schema names are offered with the cursor inside a frame annotation's brackets or touching the
// end of the name, in declaration order. A column annotation offers keywords and then every
// schema, the enclosing class included. Attribute completion on a frame works in a top-level
// return but not inside an if block. For a name bound in two functions, the binding recorded last
// is used, so x.i in f offers g's "amount". A bare dot offers nothing.
TEST(Completion, RulesTable) {
  struct Case {
    const char* name;
    std::string fixture;
    std::vector<std::string> want;
  };
  const std::string s(SCHEMAS);
  const std::vector<Case> cases = {
      {"schema names between the brackets of a parameter annotation",
       s + "def f(df: SparkFrame[Ord<|>ers]) -> SparkFrame[Orders]:\n    return df\n",
       {"Customer:Schema:S", "Orders:Schema:S"}},
      {"a cursor touching the end of the name still counts",
       s + "def f(df: SparkFrame[Orders<|>]):\n    return df\n", {"Customer:Schema:S", "Orders:Schema:S"}},
      {"the return annotation", s + "def f(df: SparkFrame[Orders]) -> SparkFrame[<|>Orders]:\n    return df\n",
       {"Customer:Schema:S", "Orders:Schema:S"}},
      {"no schemas: the brackets offer nothing", "def f(df: SparkFrame[X<|>]):\n    return df\n", {}},
      {"column annotation: keywords, then schemas",
       s + "\nclass Extra(Schema):\n    x: in<|>t\n",
       keywords_then({"Customer:Schema:S", "Orders:Schema:S", "Extra:Schema:S"})},
      {"one schema: keywords then its own name", "class Only(Schema):\n    x: <|>int\n",
       keywords_then({"Only:Schema:S"})},
      {"string subscript of a declared frame gives typed columns",
       s + "def f(df: SparkFrame[Orders]):\n    return df[\"am<|>ount\"]\n", ORDERS_COLUMNS},
      {"inferred frame: names without detail, each once",
       s + "def f(df: SparkFrame[Orders]):\n    out = df.select(\"id\", \"id\", \"amount\")\n"
           "    return out[\"i<|>d\"]\n",
       {"id::F", "amount::F"}},
      {"attribute on a declared parameter in a top-level return", s + "def f(df: SparkFrame[Orders]):\n    return df.am<|>\n",
       ORDERS_COLUMNS},
      {"the same attribute inside an if block offers nothing",
       s + "def f(df: SparkFrame[Orders], c: bool):\n    if c:\n        return df.am<|>\n    return df\n", {}},
      {"a name bound twice: the binding recorded last wins, across functions",
       s + "def f(df: SparkFrame[Orders]):\n    x = df.select(\"id\")\n    return x.i<|>\n\n"
           "def g(df: SparkFrame[Orders]):\n    x = df.select(\"amount\")\n    return x\n",
       {"amount::F"}},
      {"attribute on a frame-valued call", s + "def f(df: SparkFrame[Orders]):\n    return df.select(\"id\").i<|>\n",
       {"id::F"}},
      {"a dot without a name does not parse", s + "def f(df: SparkFrame[Orders]):\n    return df.<|>\n", {}},
      {"outside every rule", s + "<|>\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(complete(c.fixture), c.want);
  }
}

// Columns with labels an editor would not take for one word, on a pandas frame and on Spark.
const std::string LABELS = R"(from marvolt import Schema, SparkFrame, PandasFrame

class Address(Schema):
    city: string

class Quotes(Schema):
    id: long
    close: double
    address: Address

def p(raw: PandasFrame[Quotes]):
    df = raw.rename(columns={"address": "address.city", "close": "Adj Close", "id": "it's"})
)";

// Inside a string that names columns, an item's replacement range covers the whole label between
// the quotes, text after the cursor included. Raw prefixes and triple quotes are not part of it.
// Spark select instead covers the dotted or backtick segment holding the cursor. A label that
// cannot sit inside the literal ("it's" in single quotes) carries no edit. A cursor on the quote,
// a literal spanning lines, or an attribute leaves every item without one.
TEST(Completion, ColumnItemsInStringsReplaceWhatWasTypedOfTheLabel) {
  struct Case {
    const char* name;
    std::string fixture;  // `[| |]` marks the stretch replaced; none: no item carries an edit
    std::vector<std::string> without_edit;  // the labels that carry none all the same
  };
  const std::string p = LABELS;
  const std::string spark = LABELS + "\ndef s(df: SparkFrame[Quotes]):\n";
  const std::vector<Case> cases = {
      {"a dotted label after its dot: all between the quotes", p + "    return df[\"[|address.<|>|]\"]\n", {}},
      {"a label with a space, text after the cursor included", p + "    return df[\"[|Adj C<|>lose|]\"]\n", {}},
      {"an empty string", p + "    return df[\"[|<|>|]\"]\n", {}},
      {"single quotes: the label holding one keeps the editor's word", p + "    return df['[|Adj<|>|]']\n",
       {"it's"}},
      {"a raw prefix is not part of the label", p + "    return df[r\"[|address<|>|]\"]\n", {}},
      {"triple quotes", p + "    return df[\"\"\"[|Adj <|>C|]\"\"\"]\n", {}},
      {"a list of labels", p + "    return df[[\"id\", \"[|Adj<|>|]\"]]\n", {}},
      {"non-ASCII text before the label on its line",
       p + "    note = '\xC3\xA9\xF0\x9F\x98\x80'; return df[\"[|address.<|>|]\"]\n", {}},
      {"a pandas schema's column", LABELS + "\ndef q(df: PandasFrame[Quotes]):\n    return df[\"[|add<|>r|]\"]\n",
       {}},
      {"Spark: the segment that holds the cursor",
       spark + "    return df.select(\"address.[|ci<|>ty|]\")\n", {}},
      {"Spark: the first segment, the rest stays", spark + "    return df.select(\"[|add<|>|].city\")\n", {}},
      {"Spark: the name between backticks", spark + "    return df.select(\"`[|addr<|>|]`.city\")\n", {}},
      {"a cursor on the opening quote takes the editor's word", p + "    return df[<|>\"Adj Close\"]\n",
       {"it's", "Adj Close", "address.city"}},
      {"a label spanning lines takes the editor's word",
       p + "    return df[\"\"\"Adj\nC<|>\"\"\"]\n", {"it's", "Adj Close", "address.city"}},
      {"an attribute takes the editor's word", spark + "    return df.addr<|>\n", {"id", "close", "address"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = marked(c.fixture);
    const auto at = cursor_of(text);
    const auto ranges = testing::ranges_of(text);
    const std::vector<analyser::ProjectFile> files = {{"a.mrv", text.text}};
    const auto entries = analyser::completions_at(files, {"a.mrv", at.line, at.character});
    // Without this check, a case expecting no unedited labels would pass on an empty result.
    ASSERT_FALSE(entries.empty());
    std::vector<std::string> without_edit;
    for (const auto& entry : entries) {
      if (!entry.replaces) {
        without_edit.push_back(entry.label);
        continue;
      }
      // Every item that carries an edit needs exactly one marked range. Cases without "[| |]"
      // therefore expect every item to come back without an edit.
      ASSERT_EQ(ranges.size(), 1u);
      EXPECT_EQ(*entry.replaces, ranges[0]) << entry.label;
    }
    // Unedited labels keep the order the entries came in, which follows the schema's column order
    // after renaming: id, close and address become it's, Adj Close and address.city.
    EXPECT_EQ(without_edit, c.without_edit);
  }
}

// Grouped keys {"b", "a", "b"} are offered once each in first-seen order, not sorted, and the
// inner Inferred frame adds nothing.
TEST(Completion, GroupedKeysAreOfferedOnceInOrder) {
  const auto frame = model::FrameShape{model::Grouped{{"b", "a", "b"}, model::FrameShape{model::Inferred{}}}};
  EXPECT_EQ(render(frame_column_completions(frame, {})), (std::vector<std::string>{"b::F", "a::F"}));
}

// The relative import resolves beside the using file, so /p/pkg/use.mrv finds /p/pkg/schemas.mrv.
// The annotation offers the local alias O rather than Orders, and an attribute on a frame typed by
// the alias gets the columns defined in the other file.
TEST(Completion, ProjectEntryOffersImportedSchemas) {
  const auto text = marked(
      "from .schemas import Orders as O\n\n"
      "def f(df: SparkFrame[O]) -> SparkFrame[<|>O]:\n    return df\n");
  const auto use = marked("from .schemas import Orders as O\n\ndef f(df: SparkFrame[O]):\n    return df.am<|>\n");
  const std::string schemas = "class Orders(Schema):\n    id: int\n    amount: double\n";
  // Both fixtures use the same two-file project. The pointer comparison below picks the expected
  // result for each.
  for (const auto* fixture : {&text, &use}) {
    const auto at = cursor_of(*fixture);
    const std::vector<analyser::ProjectFile> files = {{"/p/pkg/schemas.mrv", schemas}, {"/p/pkg/use.mrv", fixture->text}};
    const auto got = render(analyser::completions_at(files, {"/p/pkg/use.mrv", at.line, at.character}));
    if (fixture == &text) {
      EXPECT_EQ(got, (std::vector<std::string>{"O:Schema:S"}));
    } else {
      EXPECT_EQ(got, (std::vector<std::string>{"id:Int:F", "amount:Double:F"}));
    }
  }
}

}  // namespace
}  // namespace marvolt::navigation
