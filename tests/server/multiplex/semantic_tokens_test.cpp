#include "server/multiplex/semantic_tokens.h"

#include <gtest/gtest.h>

namespace marvolt::multiplex {
namespace {

using nlohmann::json;

json parse(const char* text) { return json::parse(text); }

TEST(ShiftSemanticTokens, MovesTokensOntoTheDocument) {
  struct Case {
    const char* name;
    const char* result;
    std::optional<uint32_t> future_line;
    const char* want;
  };
  const Case cases[] = {
      {"null", "null", std::nullopt, "null"},
      {"no data", R"({"resultId": "1"})", std::nullopt, "null"},
      {"data not an array", R"({"data": {}})", std::nullopt, "null"},
      {"stub tokens vanish", R"({"data": [1, 0, 4, 1, 0, 5, 2, 3, 1, 0]})", std::nullopt, R"({"data": []})"},
      {"first document line", R"({"data": [21, 4, 3, 1, 0]})", std::nullopt, R"({"data": [0, 4, 3, 1, 0]})"},
      {"two tokens on one line", R"({"data": [30, 2, 3, 1, 0, 0, 6, 2, 5, 1]})", std::nullopt,
       R"({"data": [9, 2, 3, 1, 0, 0, 6, 2, 5, 1]})"},
      {"header token to future line 0", R"({"data": [0, 23, 11, 1, 0]})", 0u, R"({"data": [0, 23, 11, 1, 0]})"},
      {"header token without future line dropped", R"({"data": [0, 23, 11, 1, 0]})", std::nullopt, R"({"data": []})"},
      {"header token sorted among document tokens", R"({"data": [0, 23, 11, 1, 0, 21, 0, 4, 2, 0, 5, 1, 2, 3, 0]})", 3u,
       R"({"data": [0, 0, 4, 2, 0, 3, 23, 11, 1, 0, 2, 1, 2, 3, 0]})"},
      {"a partial group is ignored", R"({"data": [21, 0, 1, 0, 0, 1, 0, 1, 0, 0, 9]})", std::nullopt,
       R"({"data": [0, 0, 1, 0, 0, 1, 0, 1, 0, 0]})"},
      {"other members pass through", R"({"resultId": "7", "data": [22, 1, 1, 0, 0]})", std::nullopt,
       R"({"resultId": "7", "data": [1, 1, 1, 0, 0]})"},
      {"non-integers count as zero", R"({"data": [21, "x", 1.5, null, 18446744073709551615]})", std::nullopt,
       R"({"data": [0, 0, 0, 0, 0]})"},
      {"negative delta goes before the prefix and is dropped", R"({"data": [22, 0, 1, 0, 0, -30, 0, 1, 0, 0]})", std::nullopt,
       R"({"data": [1, 0, 1, 0, 0]})"},
      {"same position keeps the child's order", R"({"data": [25, 3, 1, 7, 0, 0, 0, 2, 8, 0]})", std::nullopt,
       R"({"data": [4, 3, 1, 7, 0, 0, 0, 2, 8, 0]})"},
      {"header token after a document token on its line", R"({"data": [0, 23, 1, 0, 0, 30, 2, 1, 1, 0]})", 9u,
       R"({"data": [9, 2, 1, 1, 0, 0, 21, 1, 0, 0]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json got = shift_semantic_tokens(parse(c.result), c.future_line);
    EXPECT_EQ(got, parse(c.want)) << got.dump();
  }
}

TEST(ShiftSemanticTokens, HugeDeltasSaturateInsteadOfOverflowing) {
  const json result = parse(R"({"data": [9223372036854775807, 0, 1, 0, 0, 9223372036854775807, 0, 1, 0, 0]})");
  const json got = shift_semantic_tokens(result, std::nullopt);
  EXPECT_EQ(got["data"].size(), 10u);
}

}  // namespace
}  // namespace marvolt::multiplex
