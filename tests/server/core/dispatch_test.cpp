#include "server/core/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace marvolt::core {
namespace {

lsp::Json parse(const std::string& text) { return std::get<lsp::Json>(lsp::parse_json(text)); }

// The dispatcher, the merge and the capabilities read one row per method; the rows must agree
// with themselves: a request answered at once has nothing to merge and a forwarded one names its
// merge, only a request that goes to the child alone lacks an own part, and what a row declares
// is well-formed and declared once.
TEST(Dispatch, MethodTable) {
  using protocol::Merge;
  using protocol::OwnPart;
  using protocol::Road;
  std::set<std::string_view> capabilities;
  for (const auto& row : protocol::method_table()) {
    SCOPED_TRACE(row.method);
    EXPECT_EQ(protocol::find_method(row.method), &row);
    EXPECT_EQ(row.road == Road::AtOnce, row.merge == Merge::OwnOnly);
    EXPECT_EQ(row.road == Road::ChildOnly, row.own == OwnPart::None);
    if (!row.own_capability.empty()) {
      EXPECT_FALSE(lsp::Json::parse(row.own_capability, nullptr, false).is_discarded());
    }
    const bool declares = !row.own_capability.empty() || row.child_capability != protocol::ChildCapability::None;
    EXPECT_EQ(declares, !row.capability.empty());
    if (!row.capability.empty()) {
      EXPECT_TRUE(capabilities.insert(row.capability).second);
    }
    // Only the whole method text, byte for byte, finds its row.
    const std::string method(row.method);
    std::string other_case = method;
    other_case[method.find('/') + 1] ^= 0x20;  // the letter after the slash in the other case
    const std::string others[] = {method + "/delta", method + " ", method.substr(0, method.size() - 1), other_case};
    for (const std::string& other : others) {
      EXPECT_EQ(protocol::find_method(other), nullptr) << other;
    }
  }
  for (const char* unknown : {"textDocument/Hover", "textDocument/semanticTokens/full/delta",
                              "textDocument/semanticTokens/range", "initialize", "textDocument/declaration", ""}) {
    EXPECT_EQ(protocol::find_method(unknown), nullptr) << unknown;
  }
  EXPECT_EQ(unhandled_method_message("textDocument/Hover"), "marvolt-lsp doesn't yet handle 'textDocument/Hover'");
}

TEST(Dispatch, OnlyANonNegativeIntegerLineIsShifted) {
  struct Case {
    const char* params;
    const char* want;
  };
  const Case cases[] = {
      {R"({"position":{"character":7,"line":4}})", R"({"position":{"character":7,"line":25}})"},
      {R"({"position":{"character":0,"line":0}})", R"({"position":{"character":0,"line":21}})"},
      {R"({"position":{"character":0,"line":-1}})", R"({"position":{"character":0,"line":-1}})"},
      {R"({"position":{"character":0,"line":2.5}})", R"({"position":{"character":0,"line":2.5}})"},
      {R"({"position":{"character":0,"line":"3"}})", R"({"position":{"character":0,"line":"3"}})"},
      {R"({"range":{"start":{"character":0,"line":3}}})", R"({"range":{"start":{"character":0,"line":3}}})"},
      {R"({"textDocument":{"uri":"file:///a"}})", R"({"textDocument":{"uri":"file:///a"}})"},
      {"null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(lsp::dump_json(shift_request_position(parse(c.params))), c.want);
  }
}

TEST(Dispatch, CursorIsClampedIntoTheDocumentBeforeItIsForwarded) {
  struct Case {
    const char* name;
    const char* params;
    const char* want;
  };
  // Two lines: "ab" and "c" followed by an emoji (three UTF-16 units).
  const std::string text = "ab\nc\xF0\x9F\x98\x80";
  const Case cases[] = {
      {"inside", R"({"position":{"character":1,"line":0}})", R"({"position":{"character":1,"line":0}})"},
      {"past the line", R"({"position":{"character":2147483647,"line":0}})", R"({"position":{"character":2,"line":0}})"},
      {"past the last line", R"({"position":{"character":0,"line":9}})", R"({"position":{"character":3,"line":1}})"},
      {"beyond 32 bits", R"({"position":{"character":99999999999,"line":99999999999}})",
       R"({"position":{"character":3,"line":1}})"},
      {"negative character", R"({"position":{"character":-1,"line":0}})", R"({"position":{"character":0,"line":0}})"},
      {"a float far beyond its line", R"({"position":{"character":2147483647.0,"line":0}})",
       R"({"position":{"character":2,"line":0}})"},
      {"a float line beyond the text", R"({"position":{"character":0,"line":1e12}})",
       R"({"position":{"character":3,"line":1}})"},
      {"fractions", R"({"position":{"character":1.5,"line":0.5}})", R"({"position":{"character":1,"line":0}})"},
      {"text line", R"({"position":{"character":9,"line":"0"}})", R"({"position":{"character":9,"line":"0"}})"},
      {"no character", R"({"position":{"line":9}})", R"({"position":{"line":9}})"},
      {"other members stay", R"({"context":{"x":1},"position":{"character":5,"line":0}})",
       R"({"context":{"x":1},"position":{"character":2,"line":0}})"},
      {"no position", R"({"textDocument":{"uri":"file:///a"}})", R"({"textDocument":{"uri":"file:///a"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lsp::dump_json(clamp_request_position(parse(c.params), text)), c.want);
  }
  // A document that is not open: the numbers still reach the child as 32-bit integers.
  EXPECT_EQ(lsp::dump_json(clamp_request_position(parse(R"({"position":{"character":1e12,"line":2.5}})"), std::nullopt)),
            R"({"position":{"character":4294967295,"line":2}})");
}

}  // namespace
}  // namespace marvolt::core
