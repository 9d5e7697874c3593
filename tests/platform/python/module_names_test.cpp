/*
 * Checks which names module_level_names reports as bound at module level, and its star-import
 * flag. Each case parses code with read_names, copies the result into a comparable Read and checks
 * it against a sorted, duplicate-free list. The cases cover binding statements, names nested in
 * compound statements, assignment expressions in every place they can bind, and trees deep enough
 * that the reader must cope with long chains and many nested blocks.
 */
#include "platform/python/module_names.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace marvolt::python {
namespace {

// The names keep the reader's own order. The expectations are sorted and unique, so the reader
// must sort and dedupe. The defaulted == compares both fields.
struct Read {
  std::vector<std::string> names;
  bool star_import = false;
  bool operator==(const Read&) const = default;
};

// googletest finds this overload and uses it to print a Read in failure messages; a star import
// shows as "+*".
void PrintTo(const Read& read, std::ostream* out) {
  *out << "{";
  for (const auto& name : read.names) *out << name << " ";
  *out << (read.star_import ? "+*}" : "}");
}

// On a parse failure, the test records a failure and returns an empty Read instead of letting
// std::get throw.
Read read_names(const std::string& code) {
  auto parsed = parse_module(code);
  const auto* module = std::get_if<Module>(&parsed);
  if (module == nullptr) {
    ADD_FAILURE() << "does not parse: " << std::get<SyntaxError>(parsed).message;
    return {};
  }
  const ModuleNames names = module_level_names(*module);
  // The reader gives string_views; they are copied into owned strings before the local parse
  // result is destroyed.
  return {{names.names.begin(), names.names.end()}, names.star_import};
}

TEST(ModuleNames, BindingStatementsAtModuleLevel) {
  struct Case {
    const char* name;
    std::string code;
    Read want;
  };
  // `import a.b.c` binds only `a`, and `as` binds the alias. Attribute and subscript targets bind
  // nothing, and a bare annotation still binds. Handler names, `with` targets and match captures
  // bind, including `**more`, keyword patterns and `as whole`, but `_` does not. Function and
  // class bodies and comprehension loop variables stay out.
  const Case cases[] = {
      {"from-import, plain and renamed", "from datetime import date, datetime as dt\n", {{"date", "dt"}}},
      {"import binds the package", "import a.b.c\nimport os.path as p\nimport json\n", {{"a", "json", "p"}}},
      {"def, async def and class", "def f(): pass\nasync def g(): pass\nclass C: pass\n", {{"C", "f", "g"}}},
      {"decorated def", "@wraps\ndef f(): pass\n", {{"f"}}},
      {"assignment targets", "a = b = 1\nc, (d, *e) = x\n[f, g] = y\n", {{"a", "b", "c", "d", "e", "f", "g"}}},
      {"attributes and subscripts bind nothing", "a.b = 1\nc[0] = 2\nd.e += 1\n", {{}}},
      {"annotated and augmented", "string: int = 1\nlong: int\ncount += 1\n", {{"count", "long", "string"}}},
      {"type alias", "type Vector = list[float]\n", {{"Vector"}}},
      {"for and with targets", "for i, j in x:\n    k = 1\nelse:\n    m = 2\nwith a as b, c as (d, e):\n    pass\n",
       {{"b", "d", "e", "i", "j", "k", "m"}}},
      {"if branches", "if TYPE_CHECKING:\n    from pyspark.sql import DataFrame\nelif x:\n    y = 1\nelse:\n    z = 2\n",
       {{"DataFrame", "y", "z"}}},
      {"try with its handlers", "try:\n    import a\nexcept E as err:\n    b = 1\nelse:\n    c = 1\nfinally:\n    d = 1\n",
       {{"a", "b", "c", "d", "err"}}},
      {"while body", "while x:\n    y = 1\n", {{"y"}}},
      {"match captures", "match p:\n    case [a, *rest]:\n        b = 1\n    case {'k': c, **more}:\n        pass\n"
                         "    case Point(x=d) | Point(e) as whole:\n        pass\n    case _:\n        pass\n",
       {{"a", "b", "c", "d", "e", "more", "rest", "whole"}}},
      {"function and class bodies are other scopes", "def f():\n    date = 1\n    import os\nclass C:\n    string = 2\n",
       {{"C", "f"}}},
      {"comprehension names are not read", "xs = [i for i in y]\n", {{"xs"}}},
      {"star import", "from pyspark.sql.functions import *\n", {{}, true}},
      {"each name once, sorted", "b = 1\na = 2\nb = 3\n", {{"a", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_names(c.code), c.want);
  }
}

// An assignment expression binds in the scope its code runs in: the module for its statements'
// expressions, comprehensions (PEP 572) and the headers of defs and classes; not in the bodies
// of functions, classes and lambdas.
TEST(ModuleNames, AssignmentExpressions) {
  struct Case {
    const char* name;
    std::string code;
    Read want;
  };
  // For example, "y = f(a, k=[1 + (b := 2)])[(c := 0)]" gives b, c and y. A walrus inside a
  // comprehension binds at module level, but the loop variables i and k do not. A lambda's default
  // binds and its body does not.
  const Case cases[] = {
      {"expression statement", "(total := 5)\nprint(n := 1)\n", {{"n", "total"}}},
      {"nested in operators and calls", "y = f(a, k=[1 + (b := 2)])[(c := 0)]\n", {{"b", "c", "y"}}},
      {"targets of assignments", "d[(i := 0)] = 1\ne.attr += (j := 1)\n", {{"i", "j"}}},
      {"annotated value", "a: int = (b := 1)\n", {{"a", "b"}}},
      {"a walrus in its own value", "(a := (b := 1))\n", {{"a", "b"}}},
      {"tests of if, elif and while", "if (a := 1):\n    pass\nelif (b := 2):\n    pass\n"
                                      "while (c := 3):\n    pass\n", {{"a", "b", "c"}}},
      {"for, with, raise, assert, del", "for t in (a := []):\n    pass\nwith g(b := 1):\n    pass\n"
                                        "assert (c := 1), (d := 2)\nraise E(e := 1) from (f := 2)\n"
                                        "del x[(h := 1)]\n", {{"a", "b", "c", "d", "e", "f", "h", "t"}}},
      {"match subject and guard", "match (a := v):\n    case 1 if (b := 2):\n        pass\n", {{"a", "b"}}},
      {"except types", "try:\n    pass\nexcept (E := ValueError):\n    pass\n", {{"E"}}},
      {"comprehensions bind outside", "xs = [(last := i) for i in y if (seen := i)]\n"
                                      "ds = {k: (v := 1) for k in y}\ng = ((w := i) for i in y)\n",
       {{"ds", "g", "last", "seen", "v", "w", "xs"}}},
      {"f-strings and their format specs", "s = f\"{(a := 1)} {x:{(b := 3)}}\"\n", {{"a", "b", "s"}}},
      {"slices, dicts, sets and conditionals", "v = x[(a := 1):(b := 2)]\nw = {(c := 1): {(d := 2)}}\n"
                                               "z = (e := 1) if (f := 2) else (h := 3)\n",
       {{"a", "b", "c", "d", "e", "f", "h", "v", "w", "z"}}},
      {"def and class headers", "@deco(a := 1)\ndef f(p=(b := 2), *, q=(c := 3)): pass\n"
                                "class C((d := object), metaclass=(e := M)): pass\n",
       {{"C", "a", "b", "c", "d", "e", "f"}}},
      {"lambda defaults, not its body", "g = lambda p=(a := 1): (b := 2)\n", {{"a", "g"}}},
      {"not in function or class bodies", "def f():\n    (a := 1)\nclass C:\n    (b := 2)\n", {{"C", "f"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_names(c.code), c.want);
  }
}

// A long operator chain is a tree as deep as it is long; the leftmost operand is the deepest.
TEST(ModuleNames, AssignmentExpressionAtTheBottomOfALongChain) {
  // The operators are left-associative, so 100000 "+ 1" steps put (x := 1) at the bottom of a
  // chain 100000 nodes deep.
  std::string code = "y = (x := 1)";
  for (int i = 0; i < 100'000; ++i) code += " + 1";
  EXPECT_EQ(read_names(code + "\n"), (Read{{"x", "y"}}));
}

TEST(ModuleNames, BindsName) {
  auto parsed = parse_module("from datetime import date\n");
  // This assumes the parse succeeds; std::get throws otherwise.
  const ModuleNames names = module_level_names(std::get<Module>(parsed));
  EXPECT_TRUE(binds_name(names, "date"));
  // `datetime` is only the source module of the import, so it is not bound.
  EXPECT_FALSE(binds_name(names, "datetime"));
}

TEST(ModuleNames, DeeplyNestedBlocks) {
  std::string code;
  // There are 90 nested `if` blocks, each indented one more space. `x` is only read, so `deep` is
  // the only name.
  for (int depth = 0; depth < 90; ++depth) code += std::string(static_cast<size_t>(depth), ' ') + "if x:\n";
  code += std::string(90, ' ') + "deep = 1\n";
  auto parsed = parse_module(code);
  // The ASSERT stops the test before std::get can throw on a failed parse.
  ASSERT_TRUE(std::holds_alternative<Module>(parsed));
  EXPECT_EQ(module_level_names(std::get<Module>(parsed)).names, std::vector<std::string_view>{"deep"});
}

}  // namespace
}  // namespace marvolt::python
