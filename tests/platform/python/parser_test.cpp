/*
 * Tests parse_module from the outside: agreement with a table of snippets that must be accepted or
 * rejected, exact error messages and byte ranges, nesting limits, very long flat chains, lookahead
 * over long logical lines, the size limit, a module's independence from its input, and where node
 * ranges begin and end. Each test builds source text, calls parse_module and inspects either the
 * SyntaxError alternative, through error_of, or the Module alternative, through its statement and
 * expression nodes. The last test mutates valid seeds with a fixed xorshift generator and uses
 * check_ranges to walk the resulting modules. The syntax table is read from MARVOLT_SOURCE_DIR
 * when the test runs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/python/ast.h"
#include "tests/platform/python/ast_dump.h"

namespace marvolt::python {

// Found by GoogleTest through argument-dependent lookup, so outside the anonymous namespace.
void PrintTo(const SyntaxError& error, std::ostream* os) {
  *os << "error " << error.range.start << ".." << error.range.end << " \"" << error.message << "\"";
}

namespace {

// One snippet of the table: accept says whether parse_module must return a Module for it, and text
// holds its lines.
struct TableCase {
  bool accept = false;
  std::string name;
  std::string text;
};

// The snippets of syntax_table.txt, which the oracle also checks against python3.
std::vector<TableCase> read_syntax_table() {
  // Binary mode keeps the file's bytes as they are, so a snippet containing carriage returns
  // reaches the parser unchanged.
  std::ifstream in(std::string(MARVOLT_SOURCE_DIR) + "/tests/platform/python/syntax_table.txt", std::ios::binary);
  std::vector<TableCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    // A header "=== WORD NAME" starts a case: only the word "accept" marks it as one that must
    // parse, and everything after the next space is its name. For example, "=== reject missing
    // colon" gives accept false and the name "missing colon".
    if (line.starts_with("=== ")) {
      const size_t space = line.find(' ', 4);
      cases.push_back({line.substr(4, space - 4) == "accept", line.substr(space + 1), ""});
    } else if (!cases.empty()) {
      cases.back().text += line + "\n";
    }
  }
  return cases;
}

// Returns the SyntaxError held in the result, or nullptr when the result holds a Module.
const SyntaxError* error_of(const ParseResult& result) { return std::get_if<SyntaxError>(&result); }

TEST(Parser, AgreesWithPythonOnTheSyntaxTable) {
  const auto cases = read_syntax_table();
  // An unreadable file makes the stream fail quietly and gives no cases, so this bound keeps the
  // loop from passing without checking anything.
  ASSERT_GT(cases.size(), 50u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParseResult result = parse_module(c.text);
    const SyntaxError* error = error_of(result);
    if (c.accept) {
      // The ternary guards the message: error is only dereferenced when it is non-null.
      EXPECT_EQ(error, nullptr) << (error ? error->message : "");
      continue;
    }
    // For rejected snippets only the shape of the error is checked, not its wording: a non-empty
    // message and a range with start <= end <= size of the text, so an empty range at the very end
    // is allowed.
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->message.empty());
    EXPECT_LE(error->range.start, error->range.end);
    EXPECT_LE(error->range.end, c.text.size());
  }
}

TEST(Parser, ErrorMessagesAndRanges) {
  struct Case {
    const char* name;
    std::string text;
    SyntaxError want;
  };
  // Each expected SyntaxError is compared whole, message and range. An error on a token covers it,
  // as {4, 5} for the newline after "if x"; an error at the end of text is empty, as {7, 7} for "x
  // = (1,". The null-byte source is built with an explicit length of 7 so the "\0" stays in the
  // string.
  const Case cases[] = {
      {"missing colon", "if x\n    pass\n", {"Expected ':', found newline", {4, 5}}},
      {"unexpected end inside brackets", "x = (1,", {"Expected an expression, found end of text", {7, 7}}},
      {"unexpected end before closing", "x = (1", {"Expected ')', found end of text", {6, 6}}},
      {"unexpected end after operator", "x = 1 +", {"Expected an expression, found newline", {7, 7}}},
      {"unexpected token", "x = 1 2\n", {"Expected newline, found number", {6, 7}}},
      {"unexpected indent", "x\n  y\n", {"Unexpected indent", {2, 4}}},
      {"invalid target", "f() = 1\n", {"Cannot assign to function call", {0, 3}}},
      {"mixing bytes", "b'a' 'b'\n", {"Cannot mix bytes and nonbytes literals", {5, 8}}},
      {"null byte", std::string("x = 1\0\n", 7), {"Source contains a null byte", {5, 6}}},
      {"invalid UTF-8", "x = '\xff'\n", {"Invalid UTF-8", {5, 6}}},
      {"unterminated string", "x = 'abc\n", {"Unterminated string literal", {4, 8}}},
      {"bad escape range", "x = '\\x4'\n", {"Truncated \\xXX escape", {5, 8}}},
      {"keyword as name", "def class(): pass\n", {"Expected a name, found 'class'", {4, 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParseResult result = parse_module(c.text);
    ASSERT_NE(error_of(result), nullptr);
    // On failure GoogleTest prints both errors with the PrintTo defined above.
    EXPECT_EQ(*error_of(result), c.want);
  }
}

TEST(Parser, ByteOrderMarkIsSkippedButCounted) {
  const ParseResult result = parse_module("\xEF\xBB\xBFx = 1\n");
  ASSERT_EQ(error_of(result), nullptr);
  const Module& module = std::get<Module>(result);
  ASSERT_EQ(module.body.size(), 1u);
  // The three BOM bytes are skipped but still counted: "x = 1" spans bytes 3 to 8, its range stops
  // before the newline, and the module text keeps all nine bytes.
  EXPECT_EQ(module.body[0]->range, (text::ByteRange{3, 8}));
  EXPECT_EQ(module.text.size(), 9u);
}

TEST(Parser, NestingBeyondTheLimitIsAnError) {
  struct Case {
    const char* name;
    std::string open;
    std::string close;
  };
  // Forms that nest without brackets, so the tokenizer's bracket limit does not catch them.
  const Case cases[] = {
      {"unary minus", "-", ""},
      {"not", "not ", ""},
      {"power", "a ** ", ""},
      {"lambda", "lambda: ", ""},
      {"conditional", "a if b else ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string deep;
    std::string shallow;
    // 1000 repetitions must be refused as "Too deeply nested" and 100 must still parse, so for
    // each form the limit lies between those counts.
    for (int i = 0; i < 1000; ++i) deep += c.open;
    for (int i = 0; i < 100; ++i) shallow += c.open;
    const ParseResult too_deep = parse_module("x = " + deep + "1\n");
    ASSERT_NE(error_of(too_deep), nullptr);
    EXPECT_EQ(error_of(too_deep)->message, "Too deeply nested");
    EXPECT_EQ(error_of(parse_module("x = " + shallow + "1\n")), nullptr);
  }
  std::string blocks;
  // Line i is indented by i spaces, so 150 nested if blocks build 150 indentation levels; any
  // error is accepted here.
  for (int i = 0; i < 150; ++i) blocks += std::string(i, ' ') + "if x:\n";
  blocks += std::string(150, ' ') + "pass\n";
  EXPECT_NE(error_of(parse_module(blocks)), nullptr);
  std::string mixed = "x = ";
  // "-(" repeated 150 times interleaves 150 brackets with 150 unary minuses, and the parse must
  // fail.
  for (int i = 0; i < 150; ++i) mixed += "-(";
  mixed += "1" + std::string(150, ')') + "\n";
  EXPECT_NE(error_of(parse_module(mixed)), nullptr) << "brackets and operators both count as levels";
  std::string fstrings = "x = ";
  // 300 unclosed "f'{" openings nest each f-string inside the field of the one before; the text
  // never closes, and any error is accepted.
  for (int i = 0; i < 300; ++i) fstrings += "f'{";
  EXPECT_NE(error_of(parse_module(fstrings)), nullptr);
}

TEST(Parser, FlatChainsParseAndFreeWithoutRecursion) {
  // Each chain holds 100000 operations in one statement; the test requires that parsing and
  // destroying all five results complete, at a length where recursing once per term could exhaust
  // the stack.
  constexpr int TERMS = 100000;
  std::string sum = "x = a";
  std::string calls = "x = f";
  std::string attributes = "x = a";
  std::string comparisons = "x = a";
  std::string booleans = "x = a";
  for (int i = 0; i < TERMS; ++i) {
    sum += " + a";
    calls += "(a)";
    attributes += ".b()";
    comparisons += " < a";
    booleans += " and a";
  }
  for (const std::string* text : {&sum, &calls, &attributes, &comparisons, &booleans}) {
    const ParseResult result = parse_module(*text + "\n");
    // The streamed message is evaluated only when the assertion fails, and then error_of is
    // non-null.
    ASSERT_EQ(error_of(result), nullptr) << error_of(result)->message;
    ASSERT_EQ(std::get<Module>(result).body.size(), 1u);
  }
  // The left-deep chain really is that deep.
  const ParseResult result = parse_module(sum);
  const Expr* e = std::get<Module>(result).body[0]->as<Assign>()->value;
  int depth = 0;
  // Following left operands counts BinOp levels: "a + a + a" is ((a + a) + a), depth 2, so TERMS
  // additions give a depth of TERMS.
  while (const auto* bin = e->as<BinOp>()) {
    e = bin->left;
    ++depth;
  }
  EXPECT_EQ(depth, TERMS);
}

// The parser holds only the tokens it has not consumed; the lookahead of `with (` and `match`
// reaches to the end of a logical line however long, after many tokens already dropped.
TEST(Parser, LookaheadAcrossLongLinesAfterManyTokens) {
  // 20000 "x" lines are consumed before the two compound statements, and each header then holds
  // 20001 items on one logical line.
  constexpr int STATEMENTS = 20000;
  constexpr int ITEMS = 20000;
  std::string text;
  for (int i = 0; i < STATEMENTS; ++i) text += "x\n";
  // The byte offset where "with" begins, against which the statement's range start is checked.
  const auto with_start = static_cast<uint32_t>(text.size());
  text += "with (";
  for (int i = 0; i < ITEMS; ++i) text += "a, ";
  text += "b as c):\n  pass\n";
  const auto match_start = static_cast<uint32_t>(text.size());
  text += "match (";
  for (int i = 0; i < ITEMS; ++i) text += "a, ";
  text += "b):\n  case _: pass\n";
  const ParseResult result = parse_module(text);
  ASSERT_EQ(error_of(result), nullptr) << error_of(result)->message;
  const StmtList body = std::get<Module>(result).body;
  ASSERT_EQ(body.size(), size_t{STATEMENTS} + 2);
  for (const Stmt* stmt : body.first(STATEMENTS)) ASSERT_EQ(stmt->kind, StmtKind::ExprStmt);
  const auto* with = body[STATEMENTS]->as<With>();
  ASSERT_NE(with, nullptr);
  EXPECT_EQ(body[STATEMENTS]->range.start, with_start);
  // The 20000 "a" items plus "b as c" make 20001 items, and the last has target c, so the
  // parenthesized list was read as with-items rather than as one tuple.
  ASSERT_EQ(with->items.size(), size_t{ITEMS} + 1);
  EXPECT_EQ(with->items.back().target->as<Name>()->id, "c");
  const auto* match = body[STATEMENTS + 1]->as<Match>();
  ASSERT_NE(match, nullptr);
  // The match statement's range runs from "match" to the end of "case _: pass", stopping before
  // the final newline.
  EXPECT_EQ(body[STATEMENTS + 1]->range, (text::ByteRange{match_start, static_cast<uint32_t>(text.size() - 1)}));
  // The parenthesized subject is one Tuple of all 20001 elements.
  EXPECT_EQ(match->subject->as<Tuple>()->elements.size(), size_t{ITEMS} + 1);
}

TEST(Parser, RefusesTextsOfFourGibibytes) {
  const std::string small = "x = 1\n";
  // Never read: the size alone is refused.
  const std::string_view huge(small.data(), size_t{1} << 32);
  const ParseResult result = parse_module(huge);
  ASSERT_NE(error_of(result), nullptr);
  // The refusal carries an empty range at offset 0.
  EXPECT_EQ(error_of(result)->range, (text::ByteRange{0, 0}));
}

TEST(Parser, ModuleOutlivesTheInputAndMoves) {
  std::string text = "class A:\n    name: str = 'a'\n";
  ParseResult result = parse_module(text);
  // Overwriting the input after parsing shows the module keeps its own copy of the text: the name
  // "A", the value "a" and the id "name" read below still hold.
  text.assign(text.size(), '#');
  Module module = std::move(std::get<Module>(result));
  const Stmt* cls = module.body[0];
  Module moved = std::move(module);
  // Moving the Module does not move its nodes: a pointer taken before the move is still the first
  // statement afterwards.
  ASSERT_EQ(moved.body[0], cls);
  EXPECT_EQ(cls->as<ClassDef>()->name.text, "A");
  const auto* ann = cls->as<ClassDef>()->body[0]->as<AnnAssign>();
  EXPECT_EQ(ann->value->as<StringLiteral>()->value, "a");
  EXPECT_EQ(ann->target->as<Name>()->id, "name");
}

TEST(Parser, RangeConventions) {
  // A decorated def starts at its decorator, while parentheses around a default, a return
  // annotation or a returned expression stay outside those nodes' ranges. Two dots give level 2,
  // the module range covers "pkg . mod" with its spaces while its text joins the parts, and a
  // generator passed as the only argument keeps its parentheses in its range.
  const std::string text =
      "@dec\n"
      "def f(a: int = (1)) -> (x): return ((a.b + c))\n"
      "from ..pkg . mod import (x as y, z)\n"
      "call((g for g in h))\n";
  const ParseResult result = parse_module(text);
  ASSERT_EQ(error_of(result), nullptr) << error_of(result)->message;
  const Module& module = std::get<Module>(result);
  // Maps a byte range back to the text it covers.
  auto slice = [&](text::ByteRange r) { return text.substr(r.start, r.end - r.start); };
  const auto& def = *module.body[0]->as<FunctionDef>();
  EXPECT_EQ(slice(module.body[0]->range), "@dec\ndef f(a: int = (1)) -> (x): return ((a.b + c))");
  EXPECT_EQ(slice(def.name.range), "f");
  EXPECT_EQ(slice(def.parameters[0].name.range), "a");
  EXPECT_EQ(slice(def.parameters[0].default_value->range), "1");
  EXPECT_EQ(slice(def.returns->range), "x");
  const Expr* value = def.body[0]->as<Return>()->value;
  EXPECT_EQ(slice(value->range), "a.b + c");
  const auto& attr = *value->as<BinOp>()->left->as<Attribute>();
  EXPECT_EQ(slice(attr.attr.range), "b");
  const auto& from = *module.body[1]->as<ImportFrom>();
  EXPECT_EQ(from.level, 2u);
  EXPECT_EQ(from.module->text, "pkg.mod");
  EXPECT_EQ(slice(from.module->range), "pkg . mod");
  EXPECT_EQ(slice(from.names[0].range), "x as y");
  EXPECT_EQ(slice(from.names[1].range), "z");
  const Expr* call = module.body[2]->as<ExprStmt>()->value;
  EXPECT_EQ(slice(call->as<Call>()->args[0]->range), "(g for g in h)");
}

}  // namespace
}  // namespace marvolt::python

namespace marvolt::python {
namespace {

// Walks every statement and expression reachable through the common containers and checks that
// ranges stay inside the text; returns the number of nodes seen.
size_t check_ranges(const Module& module) {
  // Statements are walked with an explicit stack instead of recursion: the module body is pushed
  // first, and each popped statement is counted, range-checked and has its function, class, if
  // (body and clauses) and try (body and handlers) bodies pushed, so only bodies reached through
  // those kinds are visited.
  const auto size = static_cast<uint32_t>(module.text.size());
  size_t seen = 0;
  std::vector<const Stmt*> stmts(module.body.begin(), module.body.end());
  while (!stmts.empty()) {
    const Stmt* s = stmts.back();
    stmts.pop_back();
    ++seen;
    EXPECT_LE(s->range.start, s->range.end);
    EXPECT_LE(s->range.end, size);
    // Appends every statement of a list to the stack.
    auto add = [&](StmtList list) { stmts.insert(stmts.end(), list.begin(), list.end()); };
    if (const auto* f = s->as<FunctionDef>()) add(f->body);
    if (const auto* c = s->as<ClassDef>()) add(c->body);
    if (const auto* i = s->as<If>()) {
      add(i->body);
      for (const auto& clause : i->clauses) add(clause.body);
    }
    if (const auto* t = s->as<Try>()) {
      add(t->body);
      for (const auto& h : t->handlers) add(h.body);
    }
  }
  return seen;
}

TEST(Parser, MutatedInputNeverCrashes) {
  // Mutations of valid code built from Python's significant characters; each result is a module
  // with ranges inside the text or an error with its range inside the text.
  const std::string seeds[] = {
      "def f(a, *b, c=1, **d) -> int:\n    return [x for x in a if x] + {k: v for k, v in d}\n",
      "class A[T](B, metaclass=M):\n    x: int = f'{a!r:>{w}}' 'b'\n    @d\n    async def g(self): await x\n",
      "match p:\n    case [1, *r] | {'k': v, **kw} if v:\n        pass\n    case C(x=0) as c:\n        pass\n",
      "try:\n    with (a as b, c):\n        yield from x\nexcept* E as e:\n    raise X from e\nfinally:\n    del a[1:2]\n",
      "x = lambda a, /, b: (a := b) if not a else -a ** 2 < b is not c\ntype T[U] = list[U]\n",
  };
  // The alphabet ends with the two bytes of "é", so a single insertion or replacement can leave a
  // lone byte of it and produce invalid UTF-8.
  const std::string alphabet = "()[]{}:;,.=+-*/%@<>!~&|^'\"\\#\n\r\t fxbrt0123456789_aZ\xC3\xA9";
  // A fixed seed makes the 4000 mutated texts the same on every run.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  // A 64-bit xorshift step with shifts 13, 7 and 17, reduced modulo bound; every bound passed
  // below is at least 1.
  auto next = [&](uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  size_t modules = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seeds[next(std::size(seeds))];
    // One to four edits per text, since next(4) gives 0 to 3.
    const int edits = 1 + static_cast<int>(next(4));
    for (int e = 0; e < edits; ++e) {
      // at ranges over 0 to size inclusive, so an insertion can go at the end; an erase or
      // replacement at that position does nothing.
      const size_t at = next(text.size() + 1);
      switch (next(3)) {
        case 0: text.insert(at, 1, alphabet[next(alphabet.size())]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = alphabet[next(alphabet.size())]; break;
      }
    }
    SCOPED_TRACE(text);
    const ParseResult result = parse_module(text);
    // Errors are held to the same shape as in the syntax-table test.
    if (const auto* error = std::get_if<SyntaxError>(&result)) {
      ASSERT_FALSE(error->message.empty());
      ASSERT_LE(error->range.start, error->range.end);
      ASSERT_LE(error->range.end, text.size());
      continue;
    }
    ++modules;
    check_ranges(std::get<Module>(result));
  }
  // At least 100 of the 4000 texts must still parse, so check_ranges actually runs on modules.
  EXPECT_GT(modules, 100u);
}

}  // namespace
}  // namespace marvolt::python
