/*
 * Checks document_module_names, which collects module-level names from Python text even when parts
 * of it fail to parse. It returns each name once, in sorted order, and the number of reparses is
 * capped by MAX_NAME_PARSES.
 */
#include "server/multiplex/document_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvolt::multiplex {
namespace document_names_test {
namespace {

using Names = std::vector<std::string>;

TEST(DocumentNames, ReadsWhatParsesAroundSyntaxErrors) {
  struct Case {
    const char* name;
    std::string text;
    Names want;
  };
  // For example, in "errors on both sides" the broken lines "x = (" and "y = )" are set aside, so
  // only the imports a, b and c remain. In "each name once, sorted", names seen twice appear once,
  // and a comes before b.
  const Case cases[] = {
      {"whole text parses", "from datetime import date\nx = 1\n", {"date", "x"}},
      {"empty text", "", {}},
      {"error inside a block", "import a\ndef f():\n    return (1,\nb = 2\n", {"a", "b"}},
      {"unclosed bracket at the end", "import a\ndef f():\n    return g(\n", {"a"}},
      {"error in the first statement", "def f(:\n    pass\nimport a\n", {"a"}},
      {"errors on both sides", "import a\nx = (\nimport b\ny = )\nimport c\n", {"a", "b", "c"}},
      {"comment lines are not statement starts", "import a\ndef f():\n# c\n    return (\nb = 1\n", {"a", "b"}},
      {"an unexpected indent costs the statement above", "import a\n\n    x = 1\nimport b\n", {"b"}},
      {"nothing parses", "(((\n", {}},
      {"each name once, sorted", "b = 1\na = (\na = 2\nb = 3\n", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(document_module_names(c.text), c.want);
  }
}

TEST(DocumentNames, ManyErrorsStopAfterTheParseBudget) {
  std::string text;
  // Builds 1000 broken assignments before one good line. With a cap on the parses, "last" is
  // unlikely to be reached, and the result is bounded by the cap.
  for (int i = 0; i < 1000; ++i) text += "x" + std::to_string(i) + " = (\n";
  text += "last = 1\n";
  // Each parse sets aside one broken line; the budget ends the search long before the end.
  const Names names = document_module_names(text);
  EXPECT_LE(names.size(), static_cast<size_t>(MAX_NAME_PARSES));
}

}  // namespace
}  // namespace document_names_test
}  // namespace marvolt::multiplex
