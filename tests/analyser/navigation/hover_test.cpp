/*
 * Tests the analyser's hover answer. Each fixture carries a `<|>` cursor, which the local hover
 * helper turns into a 1-based line and byte character. The helper then passes it to hover_at for a
 * one-file project named a.mrv, in Markdown or plain-text format. The rules table walks the
 * numbered cases: schema class names, typed function names, schema names in frame annotations,
 * column types, column literals, bound locals, later uses and empty spots. Each case compares the
 * whole rendered string, or nullopt where no answer is wanted. Further tests cover plain text,
 * alias-qualified columns, dotted pandas labels, inputs with no answer and a schema extending
 * another file's schema.
 */
#include "analyser/navigation/hover.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "tests/analyser/navigation/navigation_fixture.h"

namespace marvolt::navigation {
namespace hover_test {
namespace {

using testing::cursor_of;
using testing::marked;

// Turns a marked fixture into a one-file project and asks for the hover under its single cursor.
// marked fails the test on a marker error, and cursor_of fails it when there is no cursor.
std::optional<std::string> hover(std::string_view fixture,
                                 analyser::HoverFormat format = analyser::HoverFormat::Markdown) {
  // The cursor offset refers to the text with its markers removed, so the project must hold
  // text.text and not the raw fixture.
  const auto text = marked(fixture);
  const auto at = cursor_of(text);
  const std::vector<analyser::ProjectFile> files = {{"a.mrv", text.text}};
  return analyser::hover_at(files, {"a.mrv", at.line, at.character}, format);
}

// CUSTOMER_AND_ORDERS ends right after `buyer: Customer`, so these indented lines keep extending
// Orders. They add a column typed by a name no schema declares, one annotated with a number, and
// an Array of Customer. The class Empty follows with only `pass`.
const std::string SCHEMAS = std::string(testing::CUSTOMER_AND_ORDERS) + R"(    note: Mystery
    weird: 3
    tags: Array[Customer]

class Empty(Schema):
    pass

)";

// The expected Markdown for Orders pads each name to the longest one. `amount:` takes one space,
// so `id:` takes five. Lowercase types come back capitalised, the unknown name is kept as
// `Mystery`, the number becomes `Unknown` and `Array[Customer]` becomes `array`.
constexpr std::string_view ORDERS_TEXT =
    "**schema** `Orders`\n"
    "\n"
    "```python\n"
    "class Orders(Schema):\n"
    "    id:     Int\n"
    "    amount: Double\n"
    "    buyer:  Customer\n"
    "    note:   Mystery\n"
    "    weird:  Unknown\n"
    "    tags:   array\n"
    "```\n";

// Customer's hover, expected when the cursor rests on Customer used as a column type.
constexpr std::string_view CUSTOMER_TEXT =
    "**schema** `Customer`\n"
    "\n"
    "```python\n"
    "class Customer(Schema):\n"
    "    name: String\n"
    "```\n";

// The field list appended to a local bound to Orders. A schema type gets `(nested)` and an
// undeclared name gets `(unresolved)`. The number annotation has no type at all, only an italic
// `_unresolved_`.
constexpr std::string_view ORDERS_LOCAL_FIELDS =
    "\n"
    "Fields:\n"
    "\n"
    "- `id`: `Int`\n"
    "- `amount`: `Double`\n"
    "- `buyer`: `Customer` (nested)\n"
    "- `note`: `Mystery` (unresolved)\n"
    "- `weird`: _unresolved_\n"
    "- `tags`: `array`\n";

// The names of the cases begin with the number of the hover rule they exercise, and every case
// runs on SCHEMAS followed by a function.
TEST(Hover, RulesTable) {
  struct Case {
    const char* name;
    std::string fixture;
    std::optional<std::string> want;
  };
  const std::string s(SCHEMAS);
  // Two frame parameters and one int parameter, with `picked` inferred from a select and `kept`
  // bound straight to the Orders frame.
  const std::string body =
      "def total(orders: SparkFrame[Orders], n: int, raw: DataFrame) -> PandasFrame[Orders]:\n"
      "    picked = orders.select(\"id\")\n"
      "    kept = orders\n"
      "    return picked.select(\"id\")\n";
  // Puts the cursor `offset` bytes past the first occurrence of `needle`. For example, needle
  // "Empty" with offset 2 gives "Em<|>pty".
  const auto with_cursor = [&](std::string_view needle, size_t offset, std::string_view text) {
    std::string out(text);
    out.insert(out.find(needle) + offset, "<|>");
    return out;
  };
  // In the first case, `s.find("Orders(")` finds the class line, because Customer's text never
  // names Orders. Keeping three letters before the marker yields "class Ord<|>ers(Schema):". In
  // the typed-signature case, `n: int` is missing from the expected signature because only frame
  // parameters are kept.
  const std::vector<Case> cases = {
      {"1: a schema class name, names padded to the longest", s.substr(0, s.find("Orders(")) + "Ord<|>" +
                                                                 s.substr(s.find("Orders(") + 3) + body,
       std::string(ORDERS_TEXT)},
      {"1: a schema without columns", with_cursor("Empty", 2, s) + body, "**schema** `Empty`\n\n_no fields_\n"},
      {"2: a typed function's name shows only the frame parameters", s + with_cursor("total", 2, body),
       "**fn `total`**\n\nTyped signature:\n\n```\ntotal(orders: SparkFrame[Orders], raw: DataFrame) -> "
       "PandasFrame[Orders]\n```\n"},
      {"2: a function with only a frame return",
       s + "def ma<|>ke(n: int) -> SparkFrame[{\"a\": int}]:\n    return n\n",
       "**fn `make`**\n\nTyped signature:\n\n```\nmake() -> SparkFrame[\xE2\x80\xA6]\n```\n"},
      {"2: an untyped function's name falls through to nothing", s + "def ma<|>ke(n: int):\n    return n\n",
       std::nullopt},
      {"3: a schema name in a frame annotation", s + with_cursor("Orders]", 3, body), std::string(ORDERS_TEXT)},
      {"3: a name no schema bears", s + "def f(df: SparkFrame[Nob<|>ody]):\n    return df\n", std::nullopt},
      {"4: a schema name as a column type", with_cursor("buyer: Customer", 10, s) + body,
       std::string(CUSTOMER_TEXT)},
      {"4: the element of an Array annotation is not a column type", with_cursor("Array[Customer]", 8, s) + body,
       std::nullopt},
      {"5: a declared column shows its type", s + with_cursor("select(\"id\")", 9, body),
       "**column `id`**\n\non schema 'Orders'\n\nType: `Int`\n"},
      {"5: an inferred frame's column shows only where it is",
       s + with_cursor("picked.select(\"id\")", 16, body), "**column `id`**\n\non inferred schema [id]\n\n"},
      {"5: a missing column with the closest name right below the note",
       s + "def f(orders: SparkFrame[Orders]):\n    return orders.select(\"amo<|>ut\")\n",
       "**column `amout`**\n\non schema 'Orders'\n\n_Column `amout` does not exist on schema 'Orders' \xE2\x80\x94 see "
       "D0030._\nDid you mean `amount`?\n"},
      {"5: a missing column with no name near it",
       s + "def f(orders: SparkFrame[Orders]):\n    return orders.select(\"zz<|>zzzzzz\")\n",
       "**column `zzzzzzzz`**\n\non schema 'Orders'\n\n_Column `zzzzzzzz` does not exist on schema 'Orders' "
       "\xE2\x80\x94 see D0030._\n"},
      {"5: a missing segment below a nested schema",
       s + "def f(orders: SparkFrame[Orders]):\n    return orders.select(\"buyer.nam<|>\")\n",
       "**column `buyer.nam`**\n\non schema 'Orders'\n\n_Column `nam` does not exist on schema 'Customer' "
       "\xE2\x80\x94 see D0030._\nDid you mean `name`?\n"},
      {"6: a name bound to an inferred frame", s + with_cursor("picked =", 2, body),
       "**local `picked`**\n\nBound to inferred schema [id]\n"},
      {"6: a name bound to a declared schema lists its fields", s + with_cursor("kept =", 2, body),
       "**local `kept`**\n\nBound to schema 'Orders'\n" + std::string(ORDERS_LOCAL_FIELDS)},
      {"7: a later use in a top-level return takes the first binding", s + with_cursor("return picked", 9, body),
       "**local `picked`**\n\nBound to inferred schema [id]\n"},
      {"7: a name never bound to a frame", s + with_cursor("n: int", 0, body), std::nullopt},
      {"8: nothing under the cursor", s + with_cursor("def total", 1, body), std::nullopt},
  };
  // SCOPED_TRACE labels any failure with the case name, since every case shares one EXPECT_EQ.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are optionals, so a case wanting nullopt fails if any text is returned.
    EXPECT_EQ(hover(c.fixture), c.want);
  }
}

// For an editor that shows no Markdown: the same words and lines, without bold, code spans,
// italics or the fence lines of a code block.
TEST(Hover, PlainTextHasNoMarkup) {
  // `want` is a plain string because every case here expects an answer. EXPECT_EQ compares it with
  // the optional's value.
  struct Case {
    const char* name;
    std::string fixture;
    std::string want;
  };
  const std::string s(SCHEMAS);
  // A different body from the rules table: no `raw` parameter, a misspelled column `amout`, and a
  // nested path `buyer.nam` selected from `kept`.
  const std::string body =
      "def total(orders: SparkFrame[Orders], n: int) -> PandasFrame[Orders]:\n"
      "    kept = orders\n"
      "    a = orders.select(\"amout\")\n"
      "    return kept.select(\"id\", \"buyer.nam\")\n";
  // Always marks the full `s + body` text at the first occurrence of `needle`.
  const auto with_cursor = [&](std::string_view needle, size_t offset) {
    std::string out = s + body;
    out.insert(out.find(needle) + offset, "<|>");
    return out;
  };
  // The first quoted `"id"` in the text is the one in `kept.select`, because the schema lines have
  // no quotes. That case therefore answers on schema 'Orders'. Offset 7 into "buyer.nam" lands
  // inside the `nam` segment.
  const std::vector<Case> cases = {
      {"a schema: heading and the class lines without a fence", with_cursor("Customer(", 2),
       "schema Customer\n\nclass Customer(Schema):\n    name: String\n"},
      {"a schema without columns", with_cursor("Empty", 2), "schema Empty\n\nno fields\n"},
      {"a typed signature", with_cursor("total", 2),
       "fn total\n\nTyped signature:\n\ntotal(orders: SparkFrame[Orders]) -> PandasFrame[Orders]\n"},
      {"a declared column and its type", with_cursor("\"id\"", 2), "column id\n\non schema 'Orders'\n\nType: Int\n"},
      {"a missing column with the closest name", with_cursor("amout", 2),
       "column amout\n\non schema 'Orders'\n\nColumn amout does not exist on schema 'Orders' \xE2\x80\x94 see "
       "D0030.\nDid you mean amount?\n"},
      {"a missing segment in a nested schema", with_cursor("buyer.nam", 7),
       "column buyer.nam\n\non schema 'Orders'\n\nColumn nam does not exist on schema 'Customer' \xE2\x80\x94 see "
       "D0030.\nDid you mean name?\n"},
      {"a local with its fields and every kind of label", with_cursor("kept =", 2),
       "local kept\n\nBound to schema 'Orders'\n\nFields:\n\n- id: Int\n- amount: Double\n- buyer: Customer "
       "(nested)\n- note: Mystery (unresolved)\n- weird: unresolved\n- tags: array\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hover(c.fixture, analyser::HoverFormat::PlainText), c.want);
  }
}

// A column named through a join alias is judged as the check judges it: the column after the
// alias, on the alias's frame.
TEST(Hover, AliasQualifiedColumns) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> want;
  };
  // U has columns a and b, while V has a nested column `o` of schema Inner. That makes `o.a` a
  // real path on `v`. The locals `o` and `p` alias the declared frame `df` and an inferred select
  // of it.
  const std::string prelude =
      "from marvolt import Schema, SparkFrame\n\n"
      "class Inner(Schema):\n    a: int\n\n"
      "class U(Schema):\n    a: int\n    b: string\n\n"
      "class V(Schema):\n    o: Inner\n\n"
      "def f(df: SparkFrame[U], v: SparkFrame[V]):\n"
      "    o = df.alias('o')\n"
      "    p = df.select('a').alias('p')\n";
  // The alias cases report the column after the dot even when the cursor sits on the alias part.
  // When no alias named `q` exists, `q.a` is read as a path on U, so the missing segment is `q`
  // and the closest name is `a`.
  const std::vector<Case> cases = {
      {"a declared column of the aliased frame", "    return df.select(col('o.<|>a'))\n",
       "**column `a`**\n\non alias 'o' (schema 'U')\n\nType: `Int`\n"},
      {"the cursor on the alias part", "    return df.select(col('<|>o.b'))\n",
       "**column `b`**\n\non alias 'o' (schema 'U')\n\nType: `String`\n"},
      {"a plain string argument", "    return df.select('o.<|>a')\n",
       "**column `a`**\n\non alias 'o' (schema 'U')\n\nType: `Int`\n"},
      {"a column the aliased frame lacks, with the closest name",
       "    return df.select(col('o.b<|>b'))\n",
       "**column `bb`**\n\non alias 'o' (schema 'U')\n\n_Column `bb` does not exist on alias 'o' (schema 'U') "
       "\xE2\x80\x94 see D0030._\nDid you mean `b`?\n"},
      {"an alias of an inferred frame", "    return df.select(col('p.<|>a'))\n",
       "**column `a`**\n\non alias 'p' (inferred schema [a])\n\n"},
      {"a real nested column wins over the alias", "    return v.select(col('o.<|>a'))\n",
       "**column `o.a`**\n\non schema 'V'\n\n"},
      {"no alias of that name: an ordinary path", "    return df.select(col('q.<|>a'))\n",
       "**column `q.a`**\n\non schema 'U'\n\n_Column `q` does not exist on schema 'U' \xE2\x80\x94 see "
       "D0030._\nDid you mean `a`?\n"},
  };
  // Each case is a single return line appended to the shared prelude, so it sees both aliases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hover(prelude + c.line), c.want);
  }
}

// A pandas label is one name, dots included, as the check reads it; a Spark reference is a path.
TEST(Hover, PandasLabelsAreWholeNames) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> want;
  };
  // Renaming `name` to `G.1` gives `t` the inferred schema [G, G.1, inner]. That is the list every
  // case on `t` reports.
  const std::string prelude =
      "class Inner(Schema):\n    city: string\n\n"
      "class U(Schema):\n    G: int\n    name: string\n    inner: Inner\n\n"
      "def f(pdf: PandasFrame[U], sdf: SparkFrame[U]):\n"
      "    t = pdf.rename(columns={'name': 'G.1'})\n";
  // The shared location line that ends each hover on `t`; the missing-label case appends its note
  // after it.
  const std::string on_t = "on inferred schema [G, G.1, inner]\n\n";
  // On the pandas frame, `inner.city` is one missing label with no suggestion. On the Spark frame,
  // the same text resolves as a path into Inner.
  const std::vector<Case> cases = {
      {"a dotted label the frame has", "    return t['G.<|>1']\n", "**column `G.1`**\n\n" + on_t},
      {"a dotted label the frame lacks", "    return t['G.<|>2']\n",
       "**column `G.2`**\n\n" + on_t + "_Column `G.2` does not exist on inferred schema [G, G.1, inner] " +
           "\xE2\x80\x94 see D0030._\nDid you mean `G.1`?\n"},
      {"no struct path into a pandas schema", "    return pdf['inner.ci<|>ty']\n",
       "**column `inner.city`**\n\non schema 'U'\n\n_Column `inner.city` does not exist on schema 'U' "
       "\xE2\x80\x94 see D0030._\n"},
      {"a declared pandas column shows its type", "    return pdf['na<|>me']\n",
       "**column `name`**\n\non schema 'U'\n\nType: `String`\n"},
      {"Spark reads the path", "    return sdf.select('inner.ci<|>ty')\n",
       "**column `inner.city`**\n\non schema 'U'\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hover(prelude + c.line), c.want);
  }
}

TEST(Hover, NoAnswer) {
  const std::vector<analyser::ProjectFile> broken = {{"a.mrv", "def f(:\n"}};
  EXPECT_EQ(analyser::hover_at(broken, {"a.mrv", 1, 1}), std::nullopt);
  const std::vector<analyser::ProjectFile> text = {{"a.mrv", "class A(Schema):\n    x: int\n"}};
  EXPECT_EQ(analyser::hover_at(text, {"b.mrv", 1, 8}), std::nullopt);
  EXPECT_EQ(analyser::hover_at(text, {"a.mrv", 0, 8}), std::nullopt);
  EXPECT_EQ(analyser::hover_at(text, {"a.mrv", 9, 1}), std::nullopt);
}

// A schema of this file extending one of another file: the inherited columns' annotations are
// ranges of the other text and are never compared with a cursor here.
TEST(Hover, InProject) {
  // The other file declares Address and a Base schema whose column `home` is typed Address.
  const std::string base = "from marvolt import Schema\n\nclass Address(Schema):\n    city: string\n\n"
                           "class Base(Schema):\n    home: Address\n";
  // The two cursors are named (`own` and `col`), so each mark is looked up by its name rather than
  // through cursor_of.
  const auto use = marked(
      "from .base import Base, Address\nfrom marvolt import Schema, SparkFrame\n\n"
      "class Orders(Base):\n    id: in$own<|>t\n\n"
      "def f(o: SparkFrame[Orders]):\n    return o.select(\"ho$col<|>me\")\n");
  // `from .base import` in use.mrv refers to the sibling file base.mrv, so both paths share one
  // directory.
  const std::vector<analyser::ProjectFile> files = {{"/p/pkg/base.mrv", base}, {"/p/pkg/use.mrv", use.text}};
  // Computes the named mark's 1-based line and byte character the same way cursor_of does. It
  // returns a default Cursor when no mark has that name.
  const auto at = [&](std::string_view name) {
    for (const auto& mark : use.marks) {
      if (mark.name != name) continue;
      const auto index = python::build_line_index(use.text);
      const auto position = python::position(index, mark.range.start);
      return analyser::Cursor{"/p/pkg/use.mrv", position.line,
                              mark.range.start - python::line_start(index, position.line) + 1};
    }
    return analyser::Cursor{};
  };
  // The column `home` is inherited from the other file's Base yet is reported on schema 'Orders',
  // with its type marked nested.
  EXPECT_EQ(analyser::hover_at(files, at("col")),
            "**column `home`**\n\non schema 'Orders'\n\nType: `Address` (nested)\n");
  // The offset of `int` here lies inside `home: Address` of the other file.
  EXPECT_EQ(analyser::hover_at(files, at("own")), std::nullopt);
}

}  // namespace
}  // namespace hover_test
}  // namespace marvolt::navigation
