/*
 * Table test of select_expr_alias. Each case pairs a selectExpr string with the alias expected
 * after the last space-delimited AS, matched in any letter case, with surrounding quotes,
 * backticks and blanks stripped.
 */
#include "analyser/engine/sql_strings.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::engine {
namespace {

struct Case {
  const char* name;
  const char* text;
  const char* want;  // "-" for none
};

TEST(SqlStrings, SelectExprAlias) {
  // Parentheses are not tracked: the alias is the raw text after the last AS, so `CAST(x AS INT)`
  // yields `INT)`.
  const Case cases[] = {
      {"alias", "amount AS total", "total"},
      {"lower case", "amount as total", "total"},
      {"last one wins", "a as b as c", "c"},
      {"backticks", "x AS `t`", "t"},
      {"quotes", "x as \"t\"", "t"},
      {"single quotes and blanks", "x as  'my t'  ", "my t"},
      {"no alias", "amount", "-"},
      {"nothing after", "x AS   ", "-"},
      {"only quotes after", "x AS ``", "-"},
      {"a tab does not delimit", "x\tAS y", "-"},
      {"inside a cast", "CAST(x AS INT)", "INT)"},
      {"mixed case", "x aS y", "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto alias = select_expr_alias(c.text);
    EXPECT_EQ(alias ? std::string(*alias) : "-", c.want);
  }
}

}  // namespace
}  // namespace marvolt::engine
