/*
 * Checks the small AST readers against short expressions. Each test parses source with
 * parse_module, takes the value of the first expression statement and compares what a reader
 * returns with an expected string. Names and literals go through `show`, and child walks are shown
 * by joining each child's source text from range_text, so every expectation stays a plain string.
 */
#include "platform/python/ast_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/python/parser.h"

namespace marvolt::python {
namespace {

// Parses one expression statement; the module keeps the nodes alive.
struct Parsed {
  // Owns the parsed nodes; the reference from expr() points into it and is valid only while this
  // Parsed lives.
  Module module;
  // Assumes the first statement exists and is an expression statement, since the result of
  // `as<ExprStmt>` is dereferenced unchecked.
  const Expr& expr() const { return *module.body[0]->as<ExprStmt>()->value; }
};

// The added newline ends the line. If the parse fails, std::get throws std::bad_variant_access and
// the test ends with an exception.
Parsed parse_expr(const std::string& source) {
  auto result = parse_module(source + "\n");
  return Parsed{std::move(std::get<Module>(result))};
}

// A present value is quoted and an absent one shows as "-", so an empty literal ("''") stays
// distinct from no value.
std::string show(std::optional<std::string_view> value) { return value ? "'" + std::string(*value) + "'" : "-"; }

TEST(AstReaders, NamesAndStringLiterals) {
  struct Case {
    const char* source;
    std::string name;
    std::string literal;
  };
  // Adjacent literals join into one value ("ab"). Bytes, f-strings and attribute access give
  // neither a name nor a literal.
  const Case cases[] = {
      {"orders", "'orders'", "-"},
      {"'id'", "-", "'id'"},
      {"'a' 'b'", "-", "'ab'"},
      {"b'id'", "-", "-"},
      {"f'id'", "-", "-"},
      {"x.y", "-", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto parsed = parse_expr(c.source);
    EXPECT_EQ(show(plain_name(parsed.expr())), c.name);
    EXPECT_EQ(show(string_literal_value(parsed.expr())), c.literal);
    // The pointer overload must agree with the reference one, and a null pointer gives no value.
    EXPECT_EQ(show(string_literal_value(&parsed.expr())), c.literal);
  }
  EXPECT_EQ(string_literal_value(nullptr), std::nullopt);
}

TEST(AstReaders, CallArguments) {
  // The call has two `key=` keywords and a `**rest` unpacking. Keyword lookup is exact and
  // case-sensitive, and it does not match the unpacked expression's name.
  const auto parsed = parse_expr("f(a, 'b', key=1, key=2, **rest)");
  const auto& call = *parsed.expr().as<Call>();
  EXPECT_EQ(show(plain_name(*positional_arg(call.args, 0))), "'a'");
  EXPECT_EQ(show(string_literal_value(positional_arg(call.args, 1))), "'b'");
  EXPECT_EQ(positional_arg(call.args, 2), nullptr);
  const Expr* first_key = keyword_value(call.keywords, "key");
  ASSERT_NE(first_key, nullptr);
  // With duplicates, the first matching keyword is returned.
  EXPECT_EQ(first_key, call.keywords[0].value);
  EXPECT_EQ(keyword_value(call.keywords, "rest"), nullptr);
  EXPECT_EQ(keyword_value(call.keywords, "Key"), nullptr);
  // The keyword wins when present. Otherwise the positional index is used: index 1 is 'b', and
  // index 2 is past the two positionals, which gives nullptr.
  EXPECT_EQ(named_or_positional_arg(call, "key", 0), call.keywords[0].value);
  EXPECT_EQ(named_or_positional_arg(call, "other", 1), call.args[1]);
  EXPECT_EQ(named_or_positional_arg(call, "other", 2), nullptr);
}

TEST(AstReaders, SubscriptsAndRangeText) {
  const auto head = parse_expr("SparkFrame[Orders, 'x']");
  const auto& subscript = *head.expr().as<Subscript>();
  // The head is read only when the subscripted value is a plain name, so "a.b[c]" gives none. A
  // tuple slice gives its 2 elements, and a single index gives 1.
  EXPECT_EQ(show(subscript_head(subscript)), "'SparkFrame'");
  EXPECT_EQ(slice_elements(*subscript.slice).size(), 2u);
  const auto single = parse_expr("a.b[c]");
  EXPECT_EQ(subscript_head(*single.expr().as<Subscript>()), std::nullopt);
  EXPECT_EQ(slice_elements(*single.expr().as<Subscript>()->slice).size(), 1u);

  struct Case {
    const char* name;
    text::ByteRange range;
    std::string_view want;
  };
  // range_text clamps to the text: on "abcde", {3, 99} gives "de", and a start past the end or an
  // inverted range gives "".
  const Case cases[] = {
      {"inside", {1, 3}, "bc"},
      {"empty", {2, 2}, ""},
      {"end past the text", {3, 99}, "de"},
      {"start past the text", {9, 12}, ""},
      {"inverted", {3, 1}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(range_text("abcde", c.range), c.want);
  }
}

// Every direct child and nothing deeper, in the node's order, each shown by its source text.
TEST(AstReaders, ChildExpressionsInTheNodesOrder) {
  struct Case {
    const char* source;
    std::string want;
  };
  // The order is the node's own order, not always the source order: the test comes first in "a if
  // t else b", lambda defaults come before the body, and comprehensions give the element, then
  // each target, iterable and condition. Leaves and a bare yield have no children.
  const Case cases[] = {
      {"a.b.c", "a.b"},
      {"a[i]", "a|i"},
      {"f(a, *b, k=c, **d)", "f|a|*b|c|d"},
      {"-x", "x"},
      {"a + b * c", "a|b * c"},
      {"a and b or c", "a and b|c"},
      {"a < b < c", "a|b|c"},
      {"a if t else b", "t|a|b"},
      {"lambda x, y=d: x + y", "d|x + y"},
      {"{k: v, **m}", "k|v|m"},
      {"{a, b}", "a|b"},
      {"[y for x in xs if c if e]", "y|x|xs|c|e"},
      {"{k: v for k in ks}", "k|v|k|ks"},
      {"(n := f(1))", "n|f(1)"},
      {"f'{a!r} {b:{w}>{n}}'", "a|b|w|n"},
      {"(yield)", ""},
      {"x", ""},
      {"'s' 't'", ""},
      {"...", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // The ranges are measured on this exact buffer, newline included, so range_text must read from
    // it.
    const std::string text = std::string(c.source) + "\n";
    auto parsed = parse_module(text);
    const auto* module = std::get_if<Module>(&parsed);
    ASSERT_NE(module, nullptr);
    std::string got;
    for_each_child_expression(*module->body[0]->as<ExprStmt>()->value, [&](const Expr& child) {
      got += (got.empty() ? "" : "|") + std::string(range_text(text, child.range));
    });
    EXPECT_EQ(got, c.want);
  }
}

// The slice `1::s` has no upper bound; only the two bounds that are present are visited.
TEST(AstReaders, ChildExpressionsOfASlice) {
  const std::string text = "x[1::s]\n";
  auto parsed = parse_module(text);
  const auto* module = std::get_if<Module>(&parsed);
  ASSERT_NE(module, nullptr);
  const Expr& slice = *module->body[0]->as<ExprStmt>()->value->as<Subscript>()->slice;
  std::string got;
  for_each_child_expression(slice, [&](const Expr& child) { got += std::string(range_text(text, child.range)) + "|"; });
  EXPECT_EQ(got, "1|s|");
}

}  // namespace
}  // namespace marvolt::python
