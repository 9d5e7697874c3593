#include "platform/python/module_names.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace marvolt::python {
namespace {

struct Read {
  std::vector<std::string> names;
  bool star_import = false;
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* out) {
  *out << "{";
  for (const auto& name : read.names) *out << name << " ";
  *out << (read.star_import ? "+*}" : "}");
}

Read read_names(const std::string& code) {
  auto parsed = parse_module(code);
  const auto* module = std::get_if<Module>(&parsed);
  if (module == nullptr) {
    ADD_FAILURE() << "does not parse: " << std::get<SyntaxError>(parsed).message;
    return {};
  }
  const ModuleNames names = module_level_names(*module);
  return {{names.names.begin(), names.names.end()}, names.star_import};
}

TEST(ModuleNames, BindingStatementsAtModuleLevel) {
  struct Case {
    const char* name;
    std::string code;
    Read want;
  };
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
      {"comprehension and walrus names are not read", "xs = [i for i in y]\nprint(n := 1)\n", {{"xs"}}},
      {"star import", "from pyspark.sql.functions import *\n", {{}, true}},
      {"each name once, sorted", "b = 1\na = 2\nb = 3\n", {{"a", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_names(c.code), c.want);
  }
}

TEST(ModuleNames, BindsName) {
  auto parsed = parse_module("from datetime import date\n");
  const ModuleNames names = module_level_names(std::get<Module>(parsed));
  EXPECT_TRUE(binds_name(names, "date"));
  EXPECT_FALSE(binds_name(names, "datetime"));
}

TEST(ModuleNames, DeeplyNestedBlocks) {
  std::string code;
  for (int depth = 0; depth < 90; ++depth) code += std::string(static_cast<size_t>(depth), ' ') + "if x:\n";
  code += std::string(90, ' ') + "deep = 1\n";
  auto parsed = parse_module(code);
  ASSERT_TRUE(std::holds_alternative<Module>(parsed));
  EXPECT_EQ(module_level_names(std::get<Module>(parsed)).names, std::vector<std::string_view>{"deep"});
}

}  // namespace
}  // namespace marvolt::python
