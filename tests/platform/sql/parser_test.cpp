/*
 * Tests parse_sql mostly through dump_parse. Each case compares the whole rendered string, so both
 * the grouping of the tree and the exact error text with its byte range are checked. The table
 * tests cover statements, precedence, primary expressions, quoting and comments, refused features,
 * and syntax errors. Programmatic tests then build nesting at and just past kMaxNestingDepth, long
 * flat operator chains, and pseudo-random token soups. They use append_sub_expressions to check
 * that every child id is smaller than its parent's. A last test checks that error_message gives a
 * different text for each listed error kind.
 */
#include "platform/sql/parser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/platform/sql/dump.h"

namespace marvolt::sql {
namespace {

using testing::dump_parse;

// text is the input to parse, want is the exact dump_parse output, and name only labels failures.
struct Case {
  const char* name;
  std::string text;
  std::string want;
};

// Uses EXPECT, not ASSERT, so one failing case does not stop the rest. The trace attaches the case
// name and input to any failure.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.text);
    EXPECT_EQ(dump_parse(c.text), c.want);
  }
}

TEST(SqlParser, Statements) {
  // Comments-only or empty text parses to a tree with no statements, which dumps as "". A single
  // trailing semicolon adds no statement. A following identifier becomes an implicit alias, and
  // after AS even a reserved word is accepted.
  run_cases({
      {"one item", "SELECT a", "SELECT a"},
      {"keywords ignore case", "sElEcT DiStInCt a", "SELECT DISTINCT a"},
      {"all", "SELECT ALL a, b", "SELECT ALL a, b"},
      {"several statements", "SELECT a; select b", "SELECT a; SELECT b"},
      {"trailing semicolon", "SELECT a;", "SELECT a"},
      {"empty text", "", ""},
      {"blanks and comments only", "  -- nothing\n /* here */ ", ""},
      {"wildcards", "SELECT *, t.*, s.t.*", "SELECT *, t.*, s.t.*"},
      {"quoted qualifier", "SELECT `my t`.*", "SELECT `my t`.*"},
      {"alias with as", "SELECT a AS b", "SELECT a AS b"},
      {"implicit alias", "SELECT a b, c \"d e\"", "SELECT a AS b, c AS \"d e\""},
      {"reserved word after as", "SELECT a AS from", "SELECT a AS from"},
      {"expression alias", "SELECT a + 1 total", "SELECT (+ a #1) AS total"},
      {"unicode blanks separate tokens", "SELECT\xC2\xA0" "a\xE3\x80\x80+\xE2\x80\xA8" "b",
       "SELECT (+ a b)"},
  });
}

TEST(SqlParser, Precedence) {
  // Each case pins one precedence or associativity rule through the explicit grouping of the dump.
  // For example, "a - b + c - d" becoming (- (+ (- a b) c) d) shows left association. In "1--a"
  // the adjacent minus signs open a line comment, so only #1 is left.
  run_cases({
      {"or below and", "SELECT a OR b AND c", "SELECT (OR a (AND b c))"},
      {"and below not", "SELECT NOT a AND b", "SELECT (AND (NOT a) b)"},
      {"not above comparison", "SELECT NOT a = b", "SELECT (NOT (= a b))"},
      {"not not", "SELECT NOT NOT a", "SELECT (NOT (NOT a))"},
      {"comparison below bit or", "SELECT a = b | c", "SELECT (= a (| b c))"},
      {"bit or below xor below and", "SELECT a | b ^ c & d", "SELECT (| a (^ b (& c d)))"},
      {"bit and below additive", "SELECT a & b + c", "SELECT (& a (+ b c))"},
      {"additive below multiplicative", "SELECT a + b * c", "SELECT (+ a (* b c))"},
      {"additive left to right", "SELECT a - b + c - d", "SELECT (- (+ (- a b) c) d)"},
      {"concat with plus", "SELECT a || b + c", "SELECT (+ (|| a b) c)"},
      {"multiplicative operators", "SELECT a * b / c % d DIV e", "SELECT (DIV (% (/ (* a b) c) d) e)"},
      {"unary minus binds tighter", "SELECT -a * b", "SELECT (* (neg a) b)"},
      {"unary operators", "SELECT +a - ~b", "SELECT (- (pos a) (~ b))"},
      {"two minus signs apart", "SELECT - -a", "SELECT (neg (neg a))"},
      {"two minus signs together open a comment", "SELECT 1--a", "SELECT #1"},
      {"subscript binds tighter than unary", "SELECT -a[1]", "SELECT (neg ([] a #1))"},
      {"subscripts chain", "SELECT m['k'][0]", "SELECT ([] ([] m 'k') #0)"},
      {"comparisons group left", "SELECT a = b = c", "SELECT (= (= a b) c)"},
      {"all comparison operators",
       "SELECT a = b, a == b, a != b, a <> b, a < b, a <= b, a > b, a >= b, a <=> b",
       "SELECT (= a b), (= a b), (!= a b), (!= a b), (< a b), (<= a b), (> a b), (>= a b), (<=> a b)"},
      {"parentheses kept", "SELECT (a + b) * c", "SELECT (* (paren (+ a b)) c)"},
      {"tuple", "SELECT (a, 1, 'x')", "SELECT (tuple a #1 'x')"},
      {"is null below additive", "SELECT a + b IS NOT NULL", "SELECT (IS-NOT-NULL (+ a b))"},
      {"is forms",
       "SELECT a IS NULL, a IS TRUE, a IS NOT FALSE, a IS DISTINCT FROM b, a IS NOT DISTINCT FROM b + 1",
       "SELECT (IS-NULL a), (IS-TRUE a), (IS-NOT-FALSE a), (IS-DISTINCT-FROM a b), "
       "(IS-NOT-DISTINCT-FROM a (+ b #1))"},
      {"between and and", "SELECT a BETWEEN 1 AND 2 AND b", "SELECT (AND (BETWEEN a #1 #2) b)"},
      {"not between with arithmetic", "SELECT a NOT BETWEEN b - 1 AND b + 1",
       "SELECT (NOT-BETWEEN a (- b #1) (+ b #1))"},
      {"in lists", "SELECT a IN (1, 2), b NOT IN ('x')", "SELECT (IN a #1 #2), (NOT-IN b 'x')"},
      {"in list of expressions", "SELECT a + 1 IN (b, c * 2) OR d",
       "SELECT (OR (IN (+ a #1) b (* c #2)) d)"},
      {"like family",
       "SELECT a LIKE 'x%', a NOT ILIKE 'y', a RLIKE '^z', a NOT REGEXP 'w' , a LIKE 'x!%' ESCAPE '!'",
       "SELECT (LIKE a 'x%'), (NOT-ILIKE a 'y'), (RLIKE a '^z'), (NOT-REGEXP a 'w'), "
       "(LIKE a 'x!%' ESCAPE '!')"},
      {"like pattern concatenation", "SELECT a LIKE b || '%'", "SELECT (LIKE a (|| b '%'))"},
  });
}

TEST(SqlParser, Primaries) {
  // DATE, TIMESTAMP and INTERVAL act as typed-literal prefixes only when a value follows, and
  // otherwise stay column names. Keyword functions written without parentheses print with
  // noparens.
  run_cases({
      {"literals", "SELECT 'x', 12, 1.5, .5e3, 2E-3, TRUE, false, NULL",
       "SELECT 'x', #12, #1.5, #.5e3, #2E-3, bool:TRUE, bool:false, null:NULL"},
      {"typed strings", "SELECT DATE '2024-01-01', timestamp '2024-01-01 00:00:00'",
       "SELECT (DATE '2024-01-01'), (TIMESTAMP '2024-01-01 00:00:00')"},
      {"date as a column", "SELECT date, date = '2024-01-01', timestamp + 1",
       "SELECT date, (= date '2024-01-01'), (+ timestamp #1)"},
      {"intervals", "SELECT INTERVAL '1' DAY, INTERVAL 3 hours, INTERVAL '1-2' YEAR TO MONTH, INTERVAL '1 day'",
       "SELECT (INTERVAL '1' DAY), (INTERVAL #3 hours), (INTERVAL '1-2' YEAR TO MONTH), (INTERVAL '1 day')"},
      {"interval as a column", "SELECT interval, interval - 1", "SELECT interval, (- interval #1)"},
      {"compound identifiers", "SELECT t.a, s.t.\"b c\", `x`.y", "SELECT (. t.a), (. s.t.\"b c\"), (. `x`.y)"},
      {"keyword after a period is a name", "SELECT t.select", "SELECT (. t.select)"},
      {"calls", "SELECT f(), upper(x), db.f(a, b), count(*), count(DISTINCT a, b), sum(ALL a)",
       "SELECT (call f), (call upper x), (call db.f a b), (call count *), (call count DISTINCT a b), "
       "(call sum ALL a)"},
      {"call of a call", "SELECT coalesce(f(a), 0)[1]", "SELECT ([] (call coalesce (call f a) #0) #1)"},
      {"keyword functions", "SELECT CURRENT_DATE, current_timestamp(), CURRENT_TIME, CURRENT_USER, LOCALTIMESTAMP",
       "SELECT (call CURRENT_DATE noparens), (call current_timestamp), (call CURRENT_TIME noparens), "
       "(call CURRENT_USER noparens), (call LOCALTIMESTAMP noparens)"},
      {"keyword function compared", "SELECT d < current_date", "SELECT (< d (call current_date noparens))"},
      {"window", "SELECT row_number() OVER (PARTITION BY a, b ORDER BY c DESC NULLS LAST, d)",
       "SELECT (call row_number (over (partition a b) (order (c DESC NULLS-LAST) (d))))"},
      {"window frames",
       "SELECT sum(x) OVER (ORDER BY t ASC ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW), "
       "avg(x) OVER (RANGE BETWEEN 1 + 1 PRECEDING AND 2 FOLLOWING), max(x) OVER (ROWS 3 PRECEDING), "
       "min(x) OVER ()",
       "SELECT (call sum x (over (order (t ASC)) (ROWS UNBOUNDED-PRECEDING CURRENT-ROW))), "
       "(call avg x (over (RANGE ((+ #1 #1) PRECEDING) (#2 FOLLOWING)))), "
       "(call max x (over (ROWS (#3 PRECEDING)))), (call min x (over))"},
      {"searched case", "SELECT CASE WHEN a > 1 THEN 'big' WHEN a < 0 THEN 'neg' ELSE 'small' END",
       "SELECT (case (when (> a #1) 'big') (when (< a #0) 'neg') (else 'small'))"},
      {"simple case", "SELECT case x when 1 then a end", "SELECT (case x (when #1 a))"},
      {"casts", "SELECT CAST(x AS INT), try_cast(y AS decimal(10, 2)), CAST(z AS map<string, array<int>>)",
       "SELECT (cast x {INT}), (try_cast y {decimal(10, 2)}), (cast z {map<string, array<int>>})"},
      {"struct cast type with colons", "SELECT CAST(s AS STRUCT<a: INT, b: STRING>)",
       "SELECT (cast s {STRUCT<a: INT, b: STRING>})"},
      {"cast of an expression", "SELECT CAST(a + 1 AS BIGINT) AS n", "SELECT (cast (+ a #1) {BIGINT}) AS n"},
  });
}

TEST(SqlParser, Quoting) {
  // dump_identifier does not re-double inner quotes, so the expected output shows each escaped
  // quote once. A backslash stays a literal character in strings.
  run_cases({
      {"double quotes delimit identifiers", "SELECT \"a b\", \"x.y\"", "SELECT \"a b\", \"x.y\""},
      {"backticks delimit identifiers", "SELECT `a b`, `x.y`", "SELECT `a b`, `x.y`"},
      {"doubled quotes escape", "SELECT \"a\"\"b\", `c``d`, 'e''f'", "SELECT \"a\"b\", `c`d`, 'e'f'"},
      {"no backslash escapes", "SELECT 'a\\', b", "SELECT 'a\\', b"},
      {"quoted keyword is a name", "SELECT \"select\", `from`", "SELECT \"select\", `from`"},
      {"empty quoted name", "SELECT \"\"", "SELECT \"\""},
      {"string holds comment markers", "SELECT '-- x /* y */'", "SELECT '-- x /* y */'"},
      {"line comment", "SELECT a -- the rest ; FROM t\n + b", "SELECT (+ a b)"},
      {"block comment", "SELECT a /* FROM t */ + /**/ b", "SELECT (+ a b)"},
      {"comment at the end", "SELECT a --", "SELECT a"},
      {"unicode names", "SELECT caf\xC3\xA9 + \xE6\x97\xA5\xE4\xBB\x98", "SELECT (+ caf\xC3\xA9 \xE6\x97\xA5\xE4\xBB\x98)"},
      {"string keeps newlines and unicode", "SELECT 'a\nb\xC3\xA9'", "SELECT 'a\nb\xC3\xA9'"},
  });
}

TEST(SqlParser, Refusals) {
  // Ranges are byte offsets with an exclusive end. A clause word is quoted in its source spelling,
  // as in 'where' @9..14. A subquery range covers the inner SELECT keyword, a lambda range covers
  // the two-byte arrow, and a placeholder range covers only its one-byte sigil.
  run_cases({
      {"from", "SELECT a FROM t", "error: 'FROM' after the select list is not supported @9..13"},
      {"where", "SELECT a where x", "error: 'where' after the select list is not supported @9..14"},
      {"group by", "SELECT a GROUP BY a", "error: 'GROUP' after the select list is not supported @9..14"},
      {"order by", "SELECT a ORDER BY a", "error: 'ORDER' after the select list is not supported @9..14"},
      {"limit", "SELECT a LIMIT 1", "error: 'LIMIT' after the select list is not supported @9..14"},
      {"union", "SELECT a UNION SELECT b", "error: 'UNION' after the select list is not supported @9..14"},
      {"subquery", "SELECT (SELECT 1)", "error: Subqueries are not supported @8..14"},
      {"in subquery", "SELECT a IN (select b)", "error: Subqueries are not supported @13..19"},
      {"exists", "SELECT EXISTS (SELECT 1)", "error: Subqueries are not supported @7..13"},
      {"with", "WITH x AS (SELECT 1) SELECT 2", "error: Unexpected 'WITH' @0..4"},
      {"lambda", "SELECT transform(a, x -> x + 1)", "error: Lambda functions are not supported @22..24"},
      {"lambda of two", "SELECT aggregate(a, 0, (acc, x) -> acc + x)",
       "error: Lambda functions are not supported @32..34"},
      {"named argument", "SELECT f(a => 1)", "error: Named arguments are not supported @11..13"},
      {"placeholder question mark", "SELECT a = ?", "error: Placeholders are not supported @11..12"},
      {"placeholder colon", "SELECT a = :name", "error: Placeholders are not supported @11..12"},
      {"placeholder dollar", "SELECT $1", "error: Placeholders are not supported @7..8"},
      {"placeholder at", "SELECT @v", "error: Placeholders are not supported @7..8"},
      {"double colon cast", "SELECT a::int", "error: '::' casts are not supported @8..10"},
      {"unterminated string", "SELECT 'abc", "error: Unterminated string literal @7..11"},
      {"unterminated string after doubled quote", "SELECT 'a''", "error: Unterminated string literal @7..11"},
      {"unterminated double quote", "SELECT \"abc", "error: Unterminated quoted identifier @7..11"},
      {"unterminated backtick", "SELECT `abc", "error: Unterminated quoted identifier @7..11"},
      {"unterminated comment", "SELECT a /* x", "error: Unterminated comment @9..13"},
      {"unknown character", "SELECT a # b", "error: Unknown character @9..10"},
      {"lone exclamation mark", "SELECT !a", "error: Unknown character @7..8"},
      {"invalid utf-8", "SELECT \xFF", "error: Unknown character @7..8"},
      {"emoji outside quotes", "SELECT \xF0\x9F\x98\x80", "error: Unknown character @7..11"},
  });
}

TEST(SqlParser, SyntaxErrors) {
  // Running out of text gives an empty range at the text's length, so "SELECT a +" (10 bytes)
  // reports @10..10. An unexpected token is quoted with its source text, so a string token shows
  // as ''b''.
  run_cases({
      {"dangling operator", "SELECT a +", "error: Unexpected end of text @10..10"},
      {"empty select list", "SELECT ", "error: Unexpected end of text @7..7"},
      {"no select", "a + b", "error: Unexpected 'a' @0..1"},
      {"two semicolons", "SELECT a;;", "error: Unexpected ';' @9..10"},
      {"trailing comma", "SELECT a,", "error: Unexpected end of text @9..9"},
      {"reserved word as identifier", "SELECT and", "error: Unexpected 'and' @7..10"},
      {"reserved word as implicit alias", "SELECT a then", "error: Unexpected 'then' @9..13"},
      {"two implicit aliases", "SELECT a b c", "error: Unexpected 'c' @11..12"},
      {"string as implicit alias", "SELECT a 'b'", "error: Unexpected ''b'' @9..12"},
      {"empty parentheses", "SELECT ()", "error: Unexpected ')' @8..9"},
      {"unclosed parenthesis", "SELECT (a", "error: Unexpected end of text @9..9"},
      {"empty in list", "SELECT a IN ()", "error: Unexpected ')' @13..14"},
      {"in without list", "SELECT a IN b", "error: Unexpected 'b' @12..13"},
      {"between without and", "SELECT a BETWEEN 1 OR 2", "error: Unexpected 'OR' @19..21"},
      {"case without when", "SELECT CASE a END", "error: Unexpected 'END' @14..17"},
      {"case without end", "SELECT CASE WHEN a THEN b", "error: Unexpected end of text @25..25"},
      {"cast without type", "SELECT CAST(a AS)", "error: Unexpected ')' @16..17"},
      {"cast without as", "SELECT CAST(a)", "error: Unexpected ')' @13..14"},
      {"cast with unbalanced type", "SELECT CAST(a AS decimal(1]))", "error: Unexpected ']' @26..27"},
      {"star in an expression", "SELECT a * *", "error: Unexpected '*' @11..12"},
      {"qualified star in a call", "SELECT count(t.*)", "error: Unexpected '.' @14..15"},
      {"distinct star", "SELECT count(DISTINCT *)", "error: Unexpected '*' @22..23"},
      {"field of a call", "SELECT f(x).y", "error: Unexpected '.' @11..12"},
      {"is without test", "SELECT a IS 1", "error: Unexpected '1' @12..13"},
      {"not alone after operand", "SELECT a NOT b", "error: Unexpected 'NOT' @9..12"},
      {"escape needs a string", "SELECT a LIKE 'x' ESCAPE b", "error: Unexpected 'b' @25..26"},
      {"cast keyword without parenthesis", "SELECT CAST", "error: Unexpected end of text @11..11"},
      {"keyword function as alias", "SELECT a CURRENT_DATE", "error: Unexpected 'CURRENT_DATE' @9..21"},
      {"window without parenthesis", "SELECT f(x) OVER w", "error: Unexpected 'w' @17..18"},
      {"frame bound without direction", "SELECT f(x) OVER (ROWS 1)", "error: Unexpected ')' @24..25"},
      {"interval to without unit", "SELECT INTERVAL '1' DAY TO x", "error: Unexpected 'x' @27..28"},
  });
}

// Surrounds inner with n copies of open and n copies of close. With "(", "a", ")" and n = 2 it
// gives "((a))". When n is zero or negative only inner is returned.
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += open;
  out += inner;
  for (int i = 0; i < n; ++i) out += close;
  return out;
}

// True only when parse_sql returns a tree rather than an error.
bool parses(const std::string& text) { return std::holds_alternative<SqlTree>(parse_sql(text)); }

ParseErrorKind error_kind(const std::string& text) {
  const auto result = parse_sql(text);
  const auto* error = std::get_if<ParseError>(&result);
  // When parsing succeeds it returns TooLarge, so a text that unexpectedly parses fails the
  // TooDeep comparisons below.
  return error == nullptr ? ParseErrorKind::TooLarge : error->kind;
}

// For each form, exactly kMaxNestingDepth repetitions must parse and one more must be refused with
// TooDeep. So the test requires each repetition of open to cost exactly one nesting level.
TEST(SqlParser, NestingLimit) {
  struct Nesting {
    const char* name;
    std::string open;
    std::string inner;
    std::string close;
  };
  // Forms with an empty close, such as "- " and "NOT ", nest by prefix alone. "in lists" nests as
  // a IN (a IN (... b)).
  const Nesting forms[] = {
      {"parentheses", "(", "a", ")"},
      {"calls", "f(", "a", ")"},
      {"subscripts", "a[", "0", "]"},
      {"unary minus", "- ", "a", ""},
      {"not", "NOT ", "a", ""},
      {"case", "CASE WHEN ", "a", " THEN 1 END"},
      {"in lists", "a IN (", "b", ")"},
      {"casts", "CAST(", "a", " AS INT)"},
      {"operators in parentheses", "1 + (", "a", ")"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    // The depth is cast to int because nested counts repetitions with an int.
    EXPECT_TRUE(parses("SELECT " + nested(f.open, f.inner, f.close, static_cast<int>(kMaxNestingDepth))));
    EXPECT_EQ(error_kind("SELECT " + nested(f.open, f.inner, f.close, static_cast<int>(kMaxNestingDepth) + 1)),
              ParseErrorKind::TooDeep);
  }
  // Nesting inside a cast type counts together with the expression around it.
  EXPECT_TRUE(parses("SELECT CAST(a AS " + nested("x(", "1", ")", 49) + ")"));
  // The counts 49 and 50 are literals rather than derived from kMaxNestingDepth, so changing the
  // limit means changing this pair too.
  EXPECT_EQ(error_kind("SELECT CAST(a AS " + nested("x(", "1", ")", 50) + ")"), ParseErrorKind::TooDeep);
  // Far deeper text is refused without exhausting the stack.
  EXPECT_EQ(error_kind("SELECT " + nested("(", "a", ")", 100000)), ParseErrorKind::TooDeep);
  // 100000 prefix minus signs need no parentheses at all, yet they must still reach the depth
  // limit and fail cleanly.
  EXPECT_EQ(error_kind("SELECT " + nested("- ", "a", "", 100000)), ParseErrorKind::TooDeep);
}

// Length alone must not count as nesting. A chain of 99999 '+' operators and a chain of 99999 ANDs
// between comparisons must both parse.
TEST(SqlParser, LongFlatChainsParse) {
  std::string text = "SELECT a0";
  // Builds "SELECT a0 + a1 + ... + a99999" with distinct names, so the last operand can be
  // identified.
  for (int i = 1; i < 100000; ++i) text += " + a" + std::to_string(i);
  const auto result = parse_sql(text);
  ASSERT_TRUE(std::holds_alternative<SqlTree>(result));
  const auto& tree = std::get<SqlTree>(result);
  ASSERT_EQ(tree.statements.size(), 1u);
  // Left-associative: the root's right operand is the last term.
  const auto& root = std::get<BinaryOp>(expr_at(tree, std::get<ExprItem>(tree.statements[0].items[0]).expr));
  // The loop's last index is 99999, so a left-associative tree has a99999 as the right operand of
  // its root.
  EXPECT_EQ(std::get<Identifier>(expr_at(tree, root.right)).value, "a99999");

  std::string conditions = "SELECT c0 = 'x'";
  for (int i = 1; i < 100000; ++i) conditions += " AND c" + std::to_string(i) + " = 'x'";
  EXPECT_TRUE(parses(conditions));
}

TEST(SqlParser, SubExpressionsPrecedeTheirParents) {
  // The text combines CASE, IN, a call, a subscript and a window with PARTITION BY, so that many
  // kinds of node have children.
  const auto result = parse_sql("SELECT CASE WHEN a IN (1, f(b)) THEN c[0] END, sum(x) OVER (PARTITION BY y)");
  ASSERT_TRUE(std::holds_alternative<SqlTree>(result));
  const auto& tree = std::get<SqlTree>(result);
  // Ids index tree.exprs. Requiring every child id to be lower than its parent's means the array
  // is stored children-first.
  for (ExprId id = 0; id < tree.exprs.size(); ++id) {
    std::vector<ExprId> children;
    append_sub_expressions(tree, tree.exprs[id], children);
    for (auto child : children) EXPECT_LT(child, id);
  }
}

TEST(SqlParser, TokenSoupNeverBreaksTheTreeInvariants) {
  // Deterministic pseudo-random texts over the dialect's vocabulary: every one either parses
  // into a well-formed tree or gives an error inside the text.
  const char* const pieces[] = {
      "SELECT", " ", "a", "t.b", "(", ")", ",", ";", "+", "-", "*", "=", "<>", "AND", "OR", "NOT", "IN", "IS",
      "NULL", "BETWEEN", "LIKE", "ESCAPE", "'s'", "\"q\"", "`b`", "1", "CASE", "WHEN", "THEN", "ELSE", "END",
      "CAST", "AS", "INT", "[", "]", "f", "OVER", "PARTITION", "BY", "ORDER", "ROWS", "CURRENT", "ROW",
      "DATE", "INTERVAL", "DAY", "DISTINCT", "FROM", "--", "/*", "*/", "\n", "\xC3\xA9", "\xFF",
  };
  // A fixed seed makes the 20000 texts the same on every run, so a failure can be reproduced from
  // its trace.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Linear congruential step. The unsigned multiply wraps modulo 2^32.
    seed = seed * 1103515245u + 12345u;
    // Keeps bits 16 through 30, giving values from 0 to 32767.
    return (seed >> 16) & 0x7FFF;
  };
  size_t parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    // Even rounds start with "SELECT " so that more texts get past the first token. Odd rounds
    // start from the pieces alone.
    std::string text = round % 2 == 0 ? "SELECT " : "";
    // Gives 0 to 23 pieces. Zero pieces leaves "SELECT " or "", which exercise the empty cases.
    const auto length = next() % 24;
    for (uint32_t i = 0; i < length; ++i) {
      // The pieces include comment markers, an unterminated block opener and a byte from the
      // invalid-input cases, so lexer errors show up too.
      text += pieces[next() % std::size(pieces)];
      // Without a space, neighbouring pieces can fuse into one token. "-" followed by "-" becomes
      // a line comment, and "a" followed by "1" becomes the name a1.
      if (next() % 2 == 0) text += " ";
    }
    SCOPED_TRACE(text);
    const auto result = parse_sql(text);
    if (const auto* error = std::get_if<ParseError>(&result)) {
      // Every error range must be ordered and must lie within the text, with the end allowed to
      // equal the text's length.
      EXPECT_LE(error->range.start, error->range.end);
      EXPECT_LE(error->range.end, text.size());
      continue;
    }
    ++parsed;
    const auto& tree = std::get<SqlTree>(result);
    for (ExprId id = 0; id < tree.exprs.size(); ++id) {
      std::vector<ExprId> children;
      append_sub_expressions(tree, tree.exprs[id], children);
      // ASSERT stops the whole test at the first bad child, so one broken tree does not flood the
      // log.
      for (auto child : children) ASSERT_LT(child, id);
    }
  }
  // Requires more than 100 successful parses so that the invariant check is not vacuous.
  EXPECT_GT(parsed, 100u);
}

TEST(SqlParser, ErrorMessagesAreDistinct) {
  // The kinds are listed by hand, so a new ParseErrorKind is covered only if it is added here.
  const ParseErrorKind kinds[] = {
      ParseErrorKind::UnexpectedToken, ParseErrorKind::UnexpectedEnd,
      ParseErrorKind::UnterminatedString, ParseErrorKind::UnterminatedQuotedIdentifier,
      ParseErrorKind::UnterminatedComment, ParseErrorKind::UnknownCharacter,
      ParseErrorKind::UnsupportedClause, ParseErrorKind::Subquery,
      ParseErrorKind::Lambda, ParseErrorKind::NamedArgument,
      ParseErrorKind::Placeholder, ParseErrorKind::DoubleColonCast,
      ParseErrorKind::TooDeep, ParseErrorKind::TooLarge,
  };
  std::set<std::string> messages;
  // Range and token text are the same for every kind, so any difference between messages comes
  // from the kind alone.
  for (auto kind : kinds) messages.insert(error_message(ParseError{kind, {}, "x"}));
  // The set drops duplicates, so its size equals the number of kinds only if every message
  // differs.
  EXPECT_EQ(messages.size(), std::size(kinds));
}

}  // namespace
}  // namespace marvolt::sql
