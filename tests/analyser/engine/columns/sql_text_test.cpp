/*
 * Pins the behaviour of the SQL text helpers with table-driven cases. Each test lists named inputs
 * with an expected rendering, runs the helper under SCOPED_TRACE so a failing row names itself,
 * and compares one string per row. Vectors are flattened with joined and absent optionals become
 * "-", so a whole result fits in one EXPECT_EQ. The read_sql_expression test builds its
 * expectation from the two separate collectors, so any change to either collector's rules flows
 * into that test as well.
 */
#include "analyser/engine/columns/sql_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace marvolt::engine {
namespace {

// Adds a "|" only once out is non-empty, so an empty vector renders as "", the same as a case that
// wants no names. An empty first item also gets no separator: {"", "b"} renders as "b", just like
// {"b"}.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : "|") + item;
  return out;
}

// Shared by four tests, and want changes meaning with the test: joined names, joined
// "column=literal" pairs, or "-" for an absent optional.
struct RefsCase {
  const char* name;
  const char* text;
  const char* want;  // names joined by "|"; "" for none
};

// The expectations require several things. Each bare name appears once, in first-seen order. All
// three quotings are the same name, and case is kept. Qualified names, aliases, function names,
// literals and keyword functions are not names. Unparsable text, or a refused form such as FROM, a
// lambda or "::", yields nothing at all, even where a plain name such as a is present.
TEST(SqlText, CollectSqlExprRefs) {
  const RefsCase cases[] = {
      {"repeated once", "a + a", "a"},
      {"case-sensitive", "A + a", "A|a"},
      {"operation before operands", "a + b * c", "a|b|c"},
      {"qualified name", "struct_col.field > 1", ""},
      {"backticks keep blanks", "`my col` > 1", "my col"},
      {"all quotings are one name", "\"a\" + `a` + a", "a"},
      {"alias is not a name", "amount AS total", "amount"},
      {"function name is not a name", "upper(x)", "x"},
      {"literals", "TRUE AND NULL IS NULL OR 1 = 'x'", ""},
      {"keyword function", "CURRENT_DATE", ""},
      {"unparsable", "a +", ""},
      {"refused FROM", "a FROM t", ""},
      {"refused lambda", "transform(xs, x -> x + 1)", ""},
      {"refused double colon", "a::int", ""},
      {"several statements", "a; SELECT b, a", "a|b"},
      {"multi-byte names", "größe > 1 AND `名前` = 'x'", "größe|名前"},
      {"star is no name", "count(*) + a", "a"},
      {"case branches", "CASE WHEN a > 1 THEN b ELSE c END", "a|b|c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joined(collect_sql_expr_refs(c.text)), c.want);
  }
}

// Only a bare name compared with a single-quoted literal counts. The literal may be on either
// side, with =, <> or !=, and the name may also head an IN or NOT IN list. Repeats are kept here,
// unlike in the name collector.
TEST(SqlText, CollectSqlLiteralComparisons) {
  const RefsCase cases[] = {
      {"both sides and both inequalities", "status = 'open' AND 'x' = kind AND code <> 'z' AND d != 'w'",
       "status=open|kind=x|code=z|d=w"},
      {"in list skips other elements", "status IN ('a', 1, 'b')", "status=a|status=b"},
      {"not in is the same", "status NOT IN ('a', 1, 'b')", "status=a|status=b"},
      {"double quotes are a name", "status = \"open\"", ""},
      {"qualified name", "t.status = 'open'", ""},
      {"function call", "lower(status) = 'open'", ""},
      {"repeats kept", "a = 'x' OR a = 'x'", "a=x|a=x"},
      {"doubled quote undone", "status = 'it''s'", "status=it's"},
      {"other operator", "status > 'a'", ""},
      {"two names", "a = b", ""},
      {"two literals", "'a' = 'b'", ""},
      {"typed literal", "d = DATE '2024-01-01'", ""},
      {"in a nested condition", "NOT (a = 'x') AND f(b IN ('y'))", "a=x|b=y"},
      {"several statements", "a = 'x'; SELECT b = 'y'", "a=x|b=y"},
      {"multi-byte", "größe = 'groß'", "größe=groß"},
      {"unparsable", "a = 'x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pairs;
    // Renders each pair as "column=literal" so order and repeats stay visible. "status=it's" shows
    // the literal comes back with its doubled quote undone.
    for (const auto& pair : collect_sql_literal_comparisons(c.text)) pairs.push_back(pair.column + "=" + pair.literal);
    EXPECT_EQ(joined(pairs), c.want);
  }
}

// One parse gives what the two collectors give by parsing each on its own.
TEST(SqlText, ReadSqlExpressionEqualsBothCollectors) {
  // The texts mix names and comparisons and also include an unparsable text, a refused lambda and
  // the empty string, so the agreement is checked on the failure paths too.
  const char* texts[] = {
      "a + a",
      "status = 'open' AND 'x' = kind AND code <> 'z' AND d != 'w'",
      "status IN ('a', 1, 'b') AND b NOT IN ('c')",
      "\"a\" + `a` + a = 'x'",
      "a = 'x' OR a = 'x' OR b = 'it''s'",
      "CASE WHEN a = 'x' THEN b ELSE c END",
      "NOT (a = 'x') AND f(b IN ('y'))",
      "a = 'x'; SELECT b = 'y', c",
      "größe = 'groß' AND `名前` = 'x'",
      "a = 'x",
      "transform(xs, x -> x + 1)",
      "",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The expected value pairs the two collectors' outputs, so read_sql_expression must match both
    // lists exactly, order included.
    const SqlExpressionReading want{collect_sql_expr_refs(text), collect_sql_literal_comparisons(text)};
    EXPECT_EQ(read_sql_expression(text), want);
  }
}

// analyze_sql_query gives the output names of a query that starts with SELECT, optionally followed
// by DISTINCT or ALL. Every item must be a plain name, a qualified name (its last part is kept),
// or an expression with an AS alias that is itself a name. A single item it cannot name, a WITH or
// a leading parenthesis makes the whole result absent. Commas inside quotes and a FROM inside
// brackets do not split or end the list.
TEST(SqlText, AnalyzeSqlQuery) {
  const RefsCase cases[] = {
      {"names, alias and qualified name", "select a, b as c, t.d from t where x = 1", "a|c|d"},
      {"blanks, distinct and backticks", "   SELECT DISTINCT a, `b` FROM t", "a|b"},
      {"all", "SELECT ALL a FROM t", "a"},
      {"cast with alias", "SELECT CAST(x AS INT) AS n FROM t", "n"},
      {"cast without alias", "SELECT CAST(x AS INT) FROM t", "-"},
      {"count star", "SELECT count(*) AS n FROM t", "-"},
      {"star", "SELECT * FROM t", "-"},
      {"qualified star", "SELECT t.* FROM t", "-"},
      {"implicit alias", "SELECT a b FROM t", "-"},
      {"trailing comma", "SELECT a, FROM t", "-"},
      {"two commas", "SELECT a,, b", "-"},
      {"with", "WITH x AS (SELECT 1) SELECT a FROM x", "-"},
      {"parenthesis first", "(SELECT a FROM t)", "-"},
      {"select and a parenthesis", "SELECT(a)", "-"},
      {"no from", "SELECT 1 AS one", "one"},
      {"string holding a comma", "SELECT 'a,b' AS s, c", "s|c"},
      {"quoted alias", "SELECT a AS `total` FROM t", "total"},
      {"alias not a name", "SELECT a AS `my total` FROM t", "-"},
      {"function without alias", "SELECT upper(a) FROM t", "-"},
      {"single-quoted item", "SELECT 'a' FROM t", "-"},
      {"empty name after the dot", "SELECT t. FROM t", "-"},
      {"same name twice", "SELECT a, t.a FROM t", "a|a"},
      {"from inside brackets is not the clause", "SELECT extract(day from d) AS n FROM t", "n"},
      {"unbalanced brackets", "SELECT a) AS n, b FROM t", "-"},
      {"accented names", "SELECT grüße, straße AS größe, t.名前 FROM t", "grüße|größe|名前"},
      {"window would end inside a character", "SELECT ab€ FROM t", "-"},
      {"digits and underscores", "SELECT a_1, ٣x FROM t", "a_1|٣x"},
      {"emoji is no letter", "SELECT a😀 FROM t", "-"},
      {"invalid UTF-8", "SELECT a\xff FROM t", "-"},
      {"tab after the keyword", "select\ta\nfrom t", "a"},
      {"only the keyword", "SELECT", "-"},
      {"empty", "", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto names = analyze_sql_query(c.text);
    // got starts at "-" and is cleared only when the optional holds a value, so an engaged but
    // empty list would render as "" and stay distinct from an absent one.
    std::string got = "-";
    if (names) {
      got.clear();
      for (const auto name : *names) got += (got.empty() ? "" : "|") + std::string(name);
    }
    EXPECT_EQ(got, c.want);
  }
}

// want is the byte offset of the match, or nullopt when there is none.
struct OffsetCase {
  const char* name;
  std::string text;
  const char* keyword;
  std::optional<size_t> want;
};

// The offset is a byte offset of a whole-word, case-insensitive match outside quotes and square or
// round brackets. In "CAST(x AS INT) AS y" the inner AS sits at depth 1 and is skipped. The outer
// one starts after the 14 bytes of "CAST(x AS INT)" and one blank, so at 15. In "é as x", é takes
// two UTF-8 bytes, so "as" starts at 3. A closing bracket that takes the depth below zero means no
// later match is found.
TEST(SqlText, FindSqlKeyword) {
  const OffsetCase cases[] = {
      {"outside the cast", "CAST(x AS INT) AS y", "as", 15},
      {"inside quotes", "'a as b'", "as", std::nullopt},
      {"inside a word", "alias", "as", std::nullopt},
      {"part of an identifier", "a_as b1as", "as", std::nullopt},
      {"at the end", "x as", "as", 2},
      {"alone, any case", "As", "as", 0},
      {"from", "a FROM b", "from", 2},
      {"backticked name first", "`from` from", "from", 7},
      {"double-quoted name first", "\"a from\" from", "from", 9},
      {"negative depth never matches", "a)) from b", "from", std::nullopt},
      {"square brackets", "a[x from] from", "from", 10},
      {"after a multi-byte character", "é as x", "as", 3},
      {"a non-ASCII letter before does not join the word", "éas x", "as", 2},
      {"window ending inside a character", "fro\xc3\xa9", "from", std::nullopt},
      {"stray continuation byte after", std::string("as\x80"), "as", std::nullopt},
      {"too short", "fr", "from", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_sql_keyword(c.text, c.keyword), c.want);
  }
}

// Returns the rest of the text after the keyword, keeping the separating whitespace, which may be
// a tab, a line break or a no-break space. The keyword must be followed by whitespace. A
// parenthesis, the end of the text, a longer word or a multi-byte letter after it gives nullopt,
// shown as "-".
TEST(SqlText, StripKeywordPrefix) {
  const RefsCase cases[] = {
      {"blank", "select a", " a"},
      {"any case and a tab", "SeLeCt\ta", "\ta"},
      {"line break", "select\nfrom", "\nfrom"},
      {"no-break space", "select\u00a0a", "\u00a0a"},
      {"parenthesis", "select(a)", "-"},
      {"alone", "select", "-"},
      {"longer word", "selected a", "-"},
      {"other word", "update a", "-"},
      {"multi-byte after", "selecté", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rest = strip_keyword_prefix(c.text, "select");
    EXPECT_EQ(rest ? std::string(*rest) : "-", c.want);
  }
}

}  // namespace
}  // namespace marvolt::engine
