/*
 * Checks the helpers that read calls. Each expression becomes the one-line body of a function, and
 * the last expression is taken as a call. Its name, plain or method match, and first string
 * argument are then compared against a table row.
 */
#include "analyser/engine/call_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/analyser/engine/engine_fixture.h"

namespace marvolt::engine {
namespace {

struct Case {
  const char* expr;
  const char* function;  // "-" for none
  // Whether plain_call_of matches 'col': col(...) does, F.col(...) does not, because the attribute
  // form is a method call.
  bool plain_col;
  // Whether method_call_of matches 'alias'. It matches through a receiver that is itself a call,
  // as in F.col('a').alias('b').
  bool method_alias;
  const char* first_string;  // "-" for none
};

TEST(CallNames, ReadsCallsByPlainNameOrAttribute) {
  const Case cases[] = {
      {"col('a')", "col", true, false, "a"},
      {"F.col('a', 'b')", "col", false, false, "a"},
      {"x.alias(name)", "alias", false, true, "-"},
      {"F.col('a').alias('b')", "alias", false, true, "b"},
      {"f()(1)", "-", false, false, "-"},
      {"col()", "col", true, false, "-"},
      {"col(*names)", "col", true, false, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    auto f = testing::analyse(std::string("def f(df: SparkFrame[Orders]):\n    ") + c.expr + "\n",
                              testing::Bodies::NotWalked);
    const auto& expr = testing::last_expr(*f);
    const auto* call = expr.as<python::Call>();
    ASSERT_NE(call, nullptr);
    const auto function = call_function_name(*call);
    // A call whose function is itself a call, as in f()(1), has no name.
    EXPECT_EQ(function ? std::string(*function) : "-", c.function);
    EXPECT_EQ(plain_call_of(expr, "col") != nullptr, c.plain_col);
    EXPECT_EQ(method_call_of(expr, "alias") != nullptr, c.method_alias);
    // Only a leading string literal counts, so a name, no argument or a starred argument all give
    // none.
    const auto first = first_string_argument(*call);
    EXPECT_EQ(first ? std::string(*first) : "-", c.first_string);
  }
}

}  // namespace
}  // namespace marvolt::engine
