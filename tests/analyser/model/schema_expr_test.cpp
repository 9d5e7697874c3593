/*
 * Tests the schema expressions `Merge[...]`, `Pick[...]`, `Omit[...]` and dict literals as the
 * annotation of a module-level `x`. Each test loads Python source through the fixture and takes
 * that annotation. It then checks `resolve_schema_expr` for the resulting frame shape and
 * `validate_schema_expr` for the issues, whose ranges index the loaded module text. Fixed cases,
 * brute-force comparisons over large and random merges, alias naming, an empty table and
 * combinator recognition by `parse_schema_combinator` are covered in turn.
 */
#include "analyser/model/schema_expr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "analyser/model/rules.h"
#include "tests/analyser/model/model_fixture.h"

namespace marvolt::model {
namespace schema_expr_test {
namespace {

using fixture::load;

// Schemas prepended to every case. A and B disagree on `status` (enum against string), SameEnum
// repeats A's vocabulary in another order, OptEnum adds an Optional layer, N1/N2 differ only as
// int against long, E1..E3 have disjoint one-value vocabularies and Wide is a superset of E1.
constexpr std::string_view SCHEMAS = R"py(
class A(Schema):
    id: int
    status: enum['a', 'b']
    x: string
    y: long

class B(Schema):
    status: string
    extra: date

class SameEnum(Schema):
    status: enum['b', 'a']

class OptEnum(Schema):
    status: Optional[enum['a', 'b']]

class N1(Schema):
    n: int

class N2(Schema):
    n: long

class E1(Schema):
    status: enum['a']

class E2(Schema):
    status: enum['b']

class E3(Schema):
    status: enum['c']

class Wide(Schema):
    status: enum['a', 'b', 'c']
)py";

// Renders a resolved shape as "[name: Type, ...]", or "none" when the resolver produced no shape,
// so that expected shapes can be compared as plain strings.
std::string show_shape(const std::optional<FrameShape>& shape, const SchemaTable& table) {
  if (!shape) return "none";
  // The columns as resolved (frame_columns would type a repeated name by its first column).
  if (const auto* inferred = as<Inferred>(*shape)) return "[" + fixture::show_columns(inferred->columns) + "]";
  return "[" + fixture::show_columns(frame_columns(*shape, table)) + "]";
}

// "code at 'range text': message"
std::vector<std::string> show_issues(const std::vector<SchemaIssue>& issues, std::string_view text) {
  std::vector<std::string> out;
  for (const SchemaIssue& issue : issues) {
    // The range is the half-open byte span [start, end) of the module text, so `text` must be the
    // same text the expression was parsed from.
    const std::string_view at = text.substr(issue.range.start, issue.range.end - issue.range.start);
    out.push_back(std::string(issue.code) + " at '" + std::string(at) + "': " + issue.message);
  }
  return out;
}

// The type keywords exactly as D0010 and D0011 messages list them, kept in one string so that each
// expected message can be built from it.
const std::string KEYWORDS =
    "int, long, double, byte, short, decimal, decimal(p, s), string, binary, bool, date, timestamp, enum, Array, Map, "
    "Struct";
// A's columns in declaration order; several merges that keep A's columns unchanged expect exactly
// this text.
const std::string A_COLUMNS = "id: Int, status: enum[\"a\", \"b\"], x: String, y: Long";

TEST(SchemaExpressions, ResolveAndValidate) {
  struct Case {
    const char* expr;
    std::string shape;
    std::vector<std::string> issues;
  };
  // On a merge conflict the earlier schema's column type is kept and the issue points at the later
  // argument. For example, `Merge[A, B]` keeps `enum["a", "b"]` for status, while `Merge[B, A]`
  // keeps String. Int against Long, enum order and an Optional layer raise no issue. Unknown
  // schema names are reported and skipped, and arguments that are not bare names ('B', m.B,
  // Pick[...]) are dropped silently. A shape of "none" means nothing usable was resolved, as with
  // a bare name, a lowercase or attribute head, or a string in the schema slot.
  const Case cases[] = {
      {"Merge[A, B]",
       "[" + A_COLUMNS + ", extra: Date]",
       {"D0040 at 'B': Merge between 'A' and 'B': column 'status' is declared enum[\"a\", \"b\"] in A but String in B. "
        "Reconcile by declaring the same type (either enum-constrained or plain string) on both sides."}},
      {"Merge[B, A]",
       "[status: String, extra: Date, id: Int, x: String, y: Long]",
       {"D0040 at 'A': Merge between 'B' and 'A': column 'status' is declared String in B but enum[\"a\", \"b\"] in A. "
        "Reconcile by declaring the same type (either enum-constrained or plain string) on both sides."}},
      {"Merge[A, SameEnum]", "[" + A_COLUMNS + "]", {}},
      {"Merge[A, OptEnum]", "[" + A_COLUMNS + "]", {}},
      {"Merge[OptEnum, B]",
       "[status: enum[\"a\", \"b\"]?, extra: Date]",
       {"D0040 at 'B': Merge between 'OptEnum' and 'B': column 'status' is declared enum[\"a\", \"b\"]? in OptEnum but "
        "String in B. Reconcile by declaring the same type (either enum-constrained or plain string) on both sides."}},
      {"Merge[A, A]", "[" + A_COLUMNS + "]", {}},
      {"Merge[N1, N2]", "[n: Int]", {}},
      {"Merge[E1, E2, E3]",
       "[status: enum[\"a\"]]",
       {"D0040 at 'E2': Merge between 'E1' and 'E2': enum vocabularies for column 'status' differ. E1 declares "
        "enum[\"a\"]; E2 declares enum[\"b\"]. Reconcile by widening one side's vocabulary to match the other."}},
      {"Merge[E1, Wide]",
       "[status: enum[\"a\"]]",
       {"D0040 at 'Wide': Merge between 'E1' and 'Wide': enum vocabularies for column 'status' differ. E1 declares "
        "enum[\"a\"]; Wide declares enum[\"a\", \"b\", \"c\"]. Reconcile by widening one side's vocabulary to match "
        "the other."}},
      {"Merge[A, Missing]",
       "[" + A_COLUMNS + "]",
       {"D0020 at 'Missing': Unknown schema 'Missing'. Declare it as a class extending Schema."}},
      {"Merge[Missing]", "none", {"D0020 at 'Missing': Unknown schema 'Missing'. Declare it as a class extending Schema."}},
      {"Merge[Missing, A, Other, B]",
       "[" + A_COLUMNS + ", extra: Date]",
       {"D0020 at 'Missing': Unknown schema 'Missing'. Declare it as a class extending Schema.",
        "D0020 at 'Other': Unknown schema 'Other'. Declare it as a class extending Schema.",
        "D0040 at 'B': Merge between 'A' and 'B': column 'status' is declared enum[\"a\", \"b\"] in A but String in B. "
        "Reconcile by declaring the same type (either enum-constrained or plain string) on both sides."}},
      {"Merge[()]", "none", {}},
      {"Merge[A, 'B', m.B, Pick[B, 'x']]", "[" + A_COLUMNS + "]", {}},
      {"Pick[A, 'x', 'nope']", "[x: String]", {"D0030 at ''nope'': Column 'nope' does not exist on schema 'A'."}},
      {"Pick[A, 'y', 'x']", "[y: Long, x: String]", {}},
      {"Pick[A, 'x', 'x']", "[x: String, x: String]", {}},
      {"Pick[A, x, 'id']", "[id: Int]", {}},
      {"Pick[A, x]", "none", {}},
      {"Pick[A]", "none", {}},
      {"Omit[A]", "none", {}},
      {"Omit[A, 'status', 'x']", "[id: Int, y: Long]", {}},
      {"Omit[A, 'nope']", "[" + A_COLUMNS + "]", {"D0030 at ''nope'': Column 'nope' does not exist on schema 'A'."}},
      {"Omit[Missing, 'x']", "none", {"D0020 at 'Missing': Unknown schema 'Missing'. Declare it as a class extending Schema."}},
      {"Pick['A', 'x']", "none", {}},
      {"{'a': int, 'b': strng}",
       "[a: Int, b: unknown]",
       {"D0010 at 'strng': Unknown column type 'strng'. Expected one of: " + KEYWORDS + "."}},
      {"{'a': \"int\"}",
       "[a: unknown]",
       {"D0011 at '\"int\"': Column type '\"int\"' is not a recognized marvolt type. Use a bare atomic (" + KEYWORDS +
        "), a declared Schema, or an `Array[\xE2\x80\xA6]` / `Map[\xE2\x80\xA6, \xE2\x80\xA6]` collection."}},
      {"{'t': Array[enum[1]]}",
       "[t: unknown]",
       {"D0011 at 'Array[enum[1]]': Column type 'Array[enum[1]]' is not a recognized marvolt type. Use a bare atomic (" +
        KEYWORDS + "), a declared Schema, or an `Array[\xE2\x80\xA6]` / `Map[\xE2\x80\xA6, \xE2\x80\xA6]` collection."}},
      {"{'e': enum['x', 'x']}",
       "[e: unknown]",
       {"D0011 at 'enum['x', 'x']': Duplicate value 'x' in `enum[...]` vocabulary; each entry must be unique."}},
      {"{'e': Optional[enum[()]]}",
       "[e: unknown]",
       {"D0011 at 'Optional[enum[()]]': An `enum[...]` vocabulary must have at least one value; `enum[]` is not allowed."}},
      {"{}", "[]", {}},
      {"{name: int, 1: long, **rest, 'a' 'b': bool}", "[name: Int, ab: Bool]", {}},
      {"{'a': int, 'a': long}", "[a: Int, a: Long]", {}},
      {"{'n': N1, 'm': Optional[N1]}", "[n: struct<n: Int>, m: struct<n: Int>?]", {}},
      {"A", "none", {}},
      {"Missing", "none", {}},
      {"m.Merge[A, B]", "none", {}},
      {"merge[A, B]", "none", {}},
      {"'A'", "none", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    // The expression sits in its own statement so that the issue ranges point into this text.
    auto f = load(std::string(SCHEMAS) + "x: " + c.expr + "\n");
    // Every case assigns to `x`, so its annotation is the expression under test.
    const python::Expr& expr = fixture::annotation_of(*f, "x");
    EXPECT_EQ(show_shape(resolve_schema_expr(expr, f->table), f->table), c.shape);
    // Both functions get the same table, so a case's shape and its issues describe one resolution
    // of the expression.
    EXPECT_EQ(show_issues(validate_schema_expr(expr, f->table, f->module.text), f->module.text), c.issues);
  }
}

TEST(SchemaExpressions, ManyMergedSchemasGiveTheStraightforwardResult) {
  // Schema M<i> declares c<i>..c<i+2>; c<k> is a string, except that M<k> for k divisible by
  // five declares its own c<k> as an enum. Merging them in reverse order keeps each name once,
  // first come first kept, and the conflicts are the pairs a plain double loop finds.
  constexpr int COUNT = 40;
  std::string code;
  for (int i = 0; i < COUNT; ++i) {
    code += "class M" + std::to_string(i) + "(Schema):\n";
    for (int k = i; k < i + 3; ++k) {
      code += "    c" + std::to_string(k) + (k == i && k % 5 == 0 ? ": enum['x']\n" : ": string\n");
    }
  }
  // The argument list is built from `order`, which runs from M39 down to M0, with the closing
  // bracket written after M0.
  std::string merge = "x: Merge[";
  std::vector<int> order;
  for (int i = COUNT; i-- > 0;) order.push_back(i);
  for (int i : order) merge += "M" + std::to_string(i) + (i == 0 ? "]\n" : ", ");
  auto f = load(code + merge);
  const python::Expr& expr = fixture::annotation_of(*f, "x");

  std::vector<std::string> names;
  std::vector<std::string> conflicts;
  // Only the schema whose own number equals k and is divisible by five declares c<k> as an enum.
  // For example, M35 declares c35 as an enum, while M34 and M33 declare it as a string.
  const auto is_enum = [](int schema, int k) { return k == schema && k % 5 == 0; };
  std::vector<int> reported;
  // Expected result: names in first-seen order, plus at most one conflict per column, found at the
  // first later schema that disagrees on enum-ness. Tracing c35, it first appears in M35 (enum),
  // and the next argument M34 declares it as a string, so the expected conflict is "M35/M34/c35".
  // No schema declares c40 as an enum, so c40 gives no conflict.
  for (size_t a = 0; a < order.size(); ++a) {
    for (int k = order[a]; k < order[a] + 3; ++k) {
      const std::string name = "c" + std::to_string(k);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      // A column that already gave a conflict is never reported again, matching how the E1/E2/E3
      // case reports status only once.
      if (std::find(reported.begin(), reported.end(), k) != reported.end()) continue;
      for (size_t b = a + 1; b < order.size(); ++b) {
        if (k < order[b] || k >= order[b] + 3) continue;
        if (is_enum(order[a], k) == is_enum(order[b], k)) continue;
        conflicts.push_back("M" + std::to_string(order[a]) + "/M" + std::to_string(order[b]) + "/" + name);
        reported.push_back(k);
        break;
      }
    }
  }
  const auto shape = resolve_schema_expr(expr, f->table);
  ASSERT_TRUE(shape);
  std::vector<std::string> resolved;
  const auto* inferred = as<Inferred>(*shape);
  ASSERT_NE(inferred, nullptr);
  for (const FrameColumn& column : inferred->columns) resolved.push_back(column.name);
  EXPECT_EQ(resolved, names);
  std::vector<std::string> found;
  for (const SchemaIssue& issue : validate_schema_expr(expr, f->table, f->module.text)) {
    // The first quote opens the earlier schema's name, "' and '" (7 characters) precedes the later
    // one, and "column '" (8 characters) precedes the column name. Each part ends at the next
    // quote.
    const size_t first = issue.message.find('\'') + 1;
    const size_t second = issue.message.find("' and '") + 7;
    const size_t column = issue.message.find("column '") + 8;
    found.push_back(issue.message.substr(first, issue.message.find('\'', first) - first) + "/" +
                    issue.message.substr(second, issue.message.find('\'', second) - second) + "/" +
                    issue.message.substr(column, issue.message.find('\'', column) - column));
  }
  EXPECT_EQ(found, conflicts);
  // Guards against the comparison passing vacuously when neither side finds a conflict.
  EXPECT_FALSE(conflicts.empty());
}

// "earlier/later/column" of each D0040, in order, and the argument each stands at.
std::vector<std::string> merge_conflicts_found(const std::vector<SchemaIssue>& issues, std::string_view text) {
  std::vector<std::string> found;
  for (const SchemaIssue& issue : issues) {
    // Issues other than merge conflicts, such as D0020 for unknown names, are left out.
    if (issue.code != D0040) continue;
    const size_t first = issue.message.find('\'') + 1;
    const size_t second = issue.message.find("' and '") + 7;
    const size_t column = issue.message.find("column '") + 8;
    found.push_back(issue.message.substr(first, issue.message.find('\'', first) - first) + "/" +
                    issue.message.substr(second, issue.message.find('\'', second) - second) + "/" +
                    issue.message.substr(column, issue.message.find('\'', column) - column) + " at " +
                    std::to_string(issue.range.start) + " " +
                    std::string(text.substr(issue.range.start, issue.range.end - issue.range.start)));
  }
  return found;
}

// Random schemas over a few column names and types that conflict in every way (a string and an
// enum, enums of other vocabularies, the same vocabulary in another order, Optional layers),
// merged in random orders with repeats: the conflicts are those the plain double loop over the
// merged schemas finds.
TEST(SchemaExpressions, MergeConflictsEqualThePairwiseSearchOnRandomMerges) {
  struct TypeText {
    const char* text;
    int kind;             // 0 other, 1 string, 2 enum
    const char* vocabulary;  // sorted values of an enum
  };
  const TypeText types[] = {
      {"int", 0, ""},
      {"string", 1, ""},
      {"Optional[string]", 1, ""},
      {"enum['a', 'b']", 2, "ab"},
      {"enum['b', 'a']", 2, "ab"},
      {"Optional[enum['a', 'b']]", 2, "ab"},
      {"enum['a']", 2, "a"},
      {"enum['c']", 2, "c"},
      {"Nope", 0, ""},  // unresolved: no type, never in conflict
  };
  // Two enums conflict only when their sorted vocabularies differ, so value order and Optional
  // never matter. An enum and a string conflict, and every other pair never does.
  const auto conflict = [](const TypeText& a, const TypeText& b) {
    if (a.kind == 2 && b.kind == 2) return std::string_view(a.vocabulary) != b.vocabulary;
    return (a.kind == 2 && b.kind == 1) || (a.kind == 1 && b.kind == 2);
  };
  // Fixed seed, so each of the 150 rounds is reproducible through its SCOPED_TRACE number.
  std::mt19937 random(40);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    // Between 2 and 7 schemas per round.
    const int schemas = 2 + static_cast<int>(random() % 6);
    std::vector<std::vector<std::pair<std::string, int>>> columns(schemas);
    std::string code;
    for (int i = 0; i < schemas; ++i) {
      code += "class S" + std::to_string(i) + "(Schema):\n";
      for (const char* name : {"p", "q", "r"}) {
        // Each of p, q and r is left out with probability one third. A class left with no columns
        // gets `pass` so that its body still parses.
        if (random() % 3 == 0) continue;
        const int type = static_cast<int>(random() % std::size(types));
        columns[i].emplace_back(name, type);
        code += std::string("    ") + name + ": " + types[type].text + "\n";
      }
      if (columns[i].empty()) code += "    pass\n";
    }
    std::vector<int> order;
    // Between 2 and 7 arguments, drawn with repetition, so the same schema can appear more than
    // once and against itself.
    for (int k = 2 + static_cast<int>(random() % 6); k > 0; --k) order.push_back(static_cast<int>(random() % schemas));
    std::string merge = "x: Merge[";
    std::vector<size_t> starts;
    for (size_t a = 0; a < order.size(); ++a) {
      if (a > 0) merge += ", ";
      // Absolute offset of each argument in the final text: the module text so far plus the merge
      // prefix. For example, with 100 bytes of classes, the first argument starts at 100 + 9,
      // after "x: Merge[".
      starts.push_back(code.size() + merge.size());
      merge += "S" + std::to_string(order[a]);
    }
    merge += "]\n";
    auto f = load(code + merge);
    std::vector<std::string> want;
    std::vector<std::string> reported;
    for (size_t a = 0; a < order.size(); ++a) {
      for (const auto& column : columns[order[a]]) {
        const std::string& name = column.first;
        const int type = column.second;
        // Only "Nope" starts with 'N'. It is unresolved, so its column is neither checked nor
        // marked as reported.
        if (std::find(reported.begin(), reported.end(), name) != reported.end() || types[type].text[0] == 'N') continue;
        for (size_t b = a + 1; b < order.size(); ++b) {
          const auto other = std::find_if(columns[order[b]].begin(), columns[order[b]].end(),
                                          [&](const auto& entry) { return entry.first == name; });
          if (other == columns[order[b]].end() || !conflict(types[type], types[other->second])) continue;
          const std::string later = "S" + std::to_string(order[b]);
          // The expected position is the start of the later argument, written out with its schema
          // name as the spanned text.
          want.push_back("S" + std::to_string(order[a]) + "/" + later + "/" + name + " at " +
                         std::to_string(starts[b]) + " " + later);
          reported.push_back(name);
          break;
        }
      }
    }
    const python::Expr& expr = fixture::annotation_of(*f, "x");
    EXPECT_EQ(merge_conflicts_found(validate_schema_expr(expr, f->table, f->module.text), f->module.text), want);
  }
}

TEST(SchemaExpressions, AliasedSchemasAreNamedByTheirAlias) {
  auto f = load(std::string(SCHEMAS) + "x: Pick[AA, 'nope']\ny: Merge[AA, B]\n");
  // Entry 0 (schema A) gets the alias AA, so AA resolves through the table and both messages must
  // name it AA, not A.
  const SchemaTable table = fixture::with_alias(f->table, 0, "AA");
  EXPECT_EQ(show_issues(validate_schema_expr(fixture::annotation_of(*f, "x"), table, f->module.text), f->module.text),
            std::vector<std::string>{"D0030 at ''nope'': Column 'nope' does not exist on schema 'AA'."});
  const auto issues = validate_schema_expr(fixture::annotation_of(*f, "y"), table, f->module.text);
  ASSERT_EQ(issues.size(), 1u);
  // `rfind(prefix, 0) == 0` checks only that the message starts with the prefix.
  EXPECT_EQ(issues[0].message.rfind("Merge between 'AA' and 'B'", 0), 0u);
}

// With no schemas known, neither name resolves: no shape is produced and one issue is reported for
// each of the two arguments.
TEST(SchemaExpressions, EmptyTable) {
  auto f = load("x: Merge[A, B]\n");
  EXPECT_FALSE(resolve_schema_expr(fixture::annotation_of(*f, "x"), SchemaTable{}).has_value());
  EXPECT_EQ(validate_schema_expr(fixture::annotation_of(*f, "x"), SchemaTable{}, f->module.text).size(), 2u);
}

TEST(SchemaCombinators, RecognisedHeadsAndNames) {
  struct Case {
    const char* expr;
    std::optional<SchemaCombinatorKind> kind;
    size_t arguments;
    std::vector<std::string_view> names;
  };
  // Only a bare capitalised head counts. A single tuple argument is unpacked, so `(A, B)` gives
  // two arguments and `()` gives none. Names are collected from bare-name arguments only, known or
  // not, in order; strings and attributes still count as arguments. Expressions that are not
  // combinators give no kind and no names.
  const Case cases[] = {
      {"Merge[A, 'x', Missing, m.B]", SchemaCombinatorKind::Merge, 4, {"A", "Missing"}},
      {"Pick[A, 'x']", SchemaCombinatorKind::Pick, 2, {"A"}},
      {"Omit[A]", SchemaCombinatorKind::Omit, 1, {"A"}},
      {"Merge[(A, B)]", SchemaCombinatorKind::Merge, 2, {"A", "B"}},
      {"Merge[()]", SchemaCombinatorKind::Merge, 0, {}},
      {"merge[A]", std::nullopt, 0, {}},
      {"m.Merge[A]", std::nullopt, 0, {}},
      {"Merge", std::nullopt, 0, {}},
      {"{'a': int}", std::nullopt, 0, {}},
      {"A", std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    auto f = load(std::string("x: ") + c.expr + "\n");
    const python::Expr& expr = fixture::annotation_of(*f, "x");
    const auto combinator = parse_schema_combinator(expr);
    ASSERT_EQ(combinator.has_value(), c.kind.has_value());
    if (combinator) {
      EXPECT_EQ(combinator->kind, *c.kind);
      EXPECT_EQ(combinator->arguments.size(), c.arguments);
    }
    EXPECT_EQ(combinator_schema_names(expr), c.names);
  }
}

}  // namespace
}  // namespace schema_expr_test
}  // namespace marvolt::model
