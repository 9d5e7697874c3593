#include "server/core/dispatch.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::core {
namespace {

lsp::Json parse(const std::string& text) { return std::get<lsp::Json>(lsp::parse_json(text)); }

TEST(Dispatch, MethodTable) {
  struct Case {
    const char* method;
    std::optional<Road> road;
  };
  const Case cases[] = {
      {"textDocument/hover", Road::OwnThenChild},
      {"textDocument/completion", Road::OwnThenChild},
      {"textDocument/definition", Road::OwnThenChild},
      {"textDocument/references", Road::OwnThenChild},
      {"textDocument/rename", Road::OwnThenChild},
      {"textDocument/prepareRename", Road::OwnThenChild},
      {"textDocument/signatureHelp", Road::ChildOnly},
      {"textDocument/documentHighlight", Road::ChildOnly},
      {"textDocument/semanticTokens/full", Road::ChildOnly},
      {"textDocument/documentSymbol", Road::AtOnce},
      {"textDocument/codeAction", Road::AtOnce},
      {"marvolt/refreshSnapshot", Road::AtOnce},
      {"textDocument/Hover", std::nullopt},
      {"textDocument/semanticTokens/full/delta", std::nullopt},
      {"textDocument/semanticTokens/range", std::nullopt},
      {"initialize", std::nullopt},
      {"textDocument/declaration", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(method_road(c.method), c.road);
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
