#include "analyser/engine/columns/column_argument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/analyser/engine/engine_fixture.h"

namespace marvolt::engine {
namespace {

using testing::analyse;

constexpr std::string_view SCHEMAS = R"py(
class T(Schema):
    n: int
    s: string
)py";

struct Case {
  std::string name;
  std::string argument;
  bool collect = true;
  std::vector<std::string> want_codes;     // in the order the findings were added
  std::vector<std::string> want_mentions;  // in the order they were collected
};

TEST(ColumnArgument, MentionsThenSqlStringsThenOperators) {
  const std::vector<Case> cases = {
      // The operator stands first in the text, yet the SQL string's finding comes first.
      {"sql before operators", R"((col('s') + 1) * expr("nope > 0"))", true, {"D0030", "D0081"}, {"s"}},
      {"mentions not collected", R"((col('s') + 1) * expr("nope > 0"))", false, {"D0030", "D0081"}, {}},
      // A subscript index is walked for mentions and SQL strings, never for operators.
      {"index", R"(col('n')[expr("nope > 0") + col('s') * 2])", true, {"D0030"}, {"n", "s"}},
      {"string formatting", R"("%s" % (col('s') - 1))", true, {}, {"s"}},
      {"nothing", R"(col('n') + 1)", true, {}, {"n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = analyse(std::string(SCHEMAS) + "def f(df: SparkFrame[T]):\n    " + c.argument + "\n",
                           testing::Bodies::NotWalked);
    const auto receiver = scope_get_value(f->ctx(), "df");
    ASSERT_TRUE(receiver);
    std::vector<Diagnostic> diagnostics;
    Findings findings{f->source(), f->index, diagnostics};
    std::vector<ColumnMention> mentions;
    check_column_argument(testing::last_expr(*f), *receiver, f->ctx(), c.collect ? &mentions : nullptr, findings);
    std::vector<std::string> codes;
    for (const auto& diagnostic : diagnostics) codes.emplace_back(diagnostic.code);
    std::vector<std::string> names;
    for (const auto& mention : mentions) names.emplace_back(mention.name);
    EXPECT_EQ(codes, c.want_codes);
    EXPECT_EQ(names, c.want_mentions);
  }
}

}  // namespace
}  // namespace marvolt::engine
