#include "server/core/handlers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/file_url.h"
#include "tests/support/temp_tree.h"

namespace marvolt::core {
namespace {

using testing_support::TempTree;

protocol::TextDocumentPositionParams at(std::string uri, uint32_t line, uint32_t character) {
  return {std::move(uri), {line, character}};
}

model::SourceRange source(uint64_t l1, uint64_t c1, uint64_t l2, uint64_t c2) { return {l1, c1, l2, c2}; }

TEST(Handlers, OutlineRangesBecomeUtf16Ranges) {
  // "É" is one UTF-16 unit, the emoji two; the analyser counts both as one code point.
  const std::string text = "class \xC3\x89(Schema):\n    \xF0\x9F\x98\x80x: int\n";
  const auto index = python::build_line_index(text);
  analyser::OutlineNode column{"\xF0\x9F\x98\x80x", {}, "int", source(2, 5, 2, 12), source(2, 5, 2, 7),
                               analyser::OutlineKind::ColumnOutline};
  analyser::OutlineNode schema{"\xC3\x89", {column}, "Schema", source(1, 1, 2, 12), source(1, 7, 1, 8),
                               analyser::OutlineKind::ClassOutline};
  analyser::OutlineNode function{"f", {}, std::nullopt, source(3, 1, 3, 1), source(3, 1, 3, 1),
                                 analyser::OutlineKind::FunctionOutline};
  const auto symbols = to_lsp_document_symbols({schema, function}, index);
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].kind, protocol::SYMBOL_KIND_CLASS);
  EXPECT_EQ(symbols[0].selection_range, (protocol::Range{{0, 6}, {0, 7}}));
  ASSERT_EQ(symbols[0].children.size(), 1u);
  const auto& child = symbols[0].children[0];
  EXPECT_EQ(child.kind, protocol::SYMBOL_KIND_FIELD);
  EXPECT_EQ(child.detail, "int");
  EXPECT_EQ(child.range, (protocol::Range{{1, 4}, {1, 12}}));
  EXPECT_EQ(child.selection_range, (protocol::Range{{1, 4}, {1, 7}}));
  EXPECT_EQ(symbols[1].kind, protocol::SYMBOL_KIND_FUNCTION);
  EXPECT_FALSE(symbols[1].detail);
  EXPECT_TRUE(symbols[1].children.empty());
}

TEST(Handlers, ClosedDocumentsHaveNoAnswer) {
  OpenDocuments documents;
  ProjectState state;
  const auto cursor = at("file:///nowhere/a.mrv", 0, 0);
  EXPECT_EQ(handle_hover(documents, state, cursor), std::nullopt);
  EXPECT_EQ(handle_completion(documents, state, cursor), std::nullopt);
  EXPECT_EQ(handle_definition(documents, state, cursor), std::nullopt);
  EXPECT_TRUE(handle_references(documents, {cursor, true}).empty());
  EXPECT_EQ(handle_rename(documents, {cursor, "x"}), std::nullopt);
  EXPECT_EQ(handle_prepare_rename(documents, cursor), std::nullopt);
  EXPECT_EQ(handle_document_symbol(documents, {cursor.uri}), std::nullopt);
  EXPECT_FALSE(state.cache);
}

TEST(Handlers, OpenDocumentWithoutProjectAnswersFromItsText) {
  OpenDocuments documents;
  set_document_text(documents, "untitled:1", "x = 1\n");
  ProjectState state;
  // Completion with nothing to offer is an empty list, not "no answer".
  EXPECT_EQ(handle_completion(documents, state, at("untitled:1", 0, 0)), std::vector<protocol::CompletionItem>{});
  EXPECT_EQ(handle_completion(documents, state, at("untitled:1", 9, 0)), std::vector<protocol::CompletionItem>{});
  EXPECT_EQ(handle_document_symbol(documents, {"untitled:1"}), std::vector<protocol::DocumentSymbol>{});
  EXPECT_FALSE(state.cache);
}

TEST(Handlers, UnsavedBufferBesideAProjectHasNoProjectAnswers) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  const auto file = tree.write("a.mrv", "x = 1\n");
  OpenDocuments documents;
  set_document_text(documents, *document_key(*os::path_to_file_url(file)), "x = 1\n");
  set_document_text(documents, "untitled:1", "y = 2\n");
  ProjectState state;
  EXPECT_EQ(handle_completion(documents, state, at("untitled:1", 0, 0)), std::nullopt);
  EXPECT_TRUE(state.cache);  // the project was refreshed first
  EXPECT_EQ(handle_completion(documents, state, at(*document_key(*os::path_to_file_url(file)), 0, 0)),
            std::vector<protocol::CompletionItem>{});
  // Document symbols never look at the project.
  EXPECT_EQ(handle_document_symbol(documents, {"untitled:1"}), std::vector<protocol::DocumentSymbol>{});
}

}  // namespace
}  // namespace marvolt::core
