/*
 * Checks the writers that turn the server's feature results into LSP JSON for hover, completion,
 * definition, references, rename edits, prepare-rename and document symbols. Each result is
 * compared as dumped text, so member order matters: the dumps list members in key order. Optional
 * members with no value are left out rather than written as null.
 */
#include "server/protocol/features.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::protocol {
namespace {

std::string dump(const lsp::Json& value) { return lsp::dump_json(value); }

// Start position first, then end, each given as line and character.
Range range(uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2) { return {{l1, c1}, {l2, c2}}; }

TEST(FeatureJson, NoResultIsNull) {
  // A missing result becomes JSON null; for references an empty list does too.
  EXPECT_EQ(dump(write_hover(std::nullopt)), "null");
  EXPECT_EQ(dump(write_completion(std::nullopt)), "null");
  EXPECT_EQ(dump(write_definition(std::nullopt)), "null");
  EXPECT_EQ(dump(write_references({})), "null");
  EXPECT_EQ(dump(write_workspace_edit(std::nullopt)), "null");
  EXPECT_EQ(dump(write_prepare_rename(std::nullopt)), "null");
  EXPECT_EQ(dump(write_document_symbols(std::nullopt)), "null");
}

TEST(FeatureJson, EmptyListsStayArrays) {
  // Unlike references, an empty completion or symbol list is written as an empty array.
  EXPECT_EQ(dump(write_completion(std::vector<CompletionItem>{})), "[]");
  EXPECT_EQ(dump(write_document_symbols(std::vector<DocumentSymbol>{})), "[]");
}

TEST(FeatureJson, Results) {
  // Hover text goes out as markup content, markdown unless PlainText is asked for. Completion
  // kinds are written as numbers, 7 for COMPLETION_KIND_CLASS and 5 for COMPLETION_KIND_FIELD, and
  // a missing detail writes no member.
  EXPECT_EQ(dump(write_hover(Hover{"**schema** `S`\n"})),
            R"({"contents":{"kind":"markdown","value":"**schema** `S`\n"}})");
  EXPECT_EQ(dump(write_hover(Hover{"schema S\n", MarkupKind::PlainText})),
            R"({"contents":{"kind":"plaintext","value":"schema S\n"}})");
  EXPECT_EQ(dump(write_completion(std::vector<CompletionItem>{{"Orders", COMPLETION_KIND_CLASS, "Schema"},
                                                             {"id", COMPLETION_KIND_FIELD, std::nullopt}})),
            R"([{"detail":"Schema","kind":7,"label":"Orders"},{"kind":5,"label":"id"}])");
  EXPECT_EQ(dump(write_definition(Location{"file:///p/a.mrv", range(1, 6, 1, 12)})),
            R"({"range":{"end":{"character":12,"line":1},"start":{"character":6,"line":1}},"uri":"file:///p/a.mrv"})");
  EXPECT_EQ(dump(write_references({{"file:///a", range(0, 0, 0, 1)}, {"file:///a", range(2, 0, 2, 1)}})),
            R"([{"range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"uri":"file:///a"},)"
            R"({"range":{"end":{"character":1,"line":2},"start":{"character":0,"line":2}},"uri":"file:///a"}])");
  EXPECT_EQ(dump(write_workspace_edit(WorkspaceEdit{"file:///a", "new", {range(0, 1, 0, 3)}})),
            R"({"changes":{"file:///a":[{"newText":"new","range":{"end":{"character":3,"line":0},"start":{"character":1,"line":0}}}]}})");
  // A workspace edit names one URI and gives every range an edit with the same new text, in the
  // order of the ranges.
  EXPECT_EQ(dump(write_workspace_edit(WorkspaceEdit{"file:///a", "n", {range(0, 1, 0, 3), range(2, 0, 2, 1)}})),
            R"({"changes":{"file:///a":[{"newText":"n","range":{"end":{"character":3,"line":0},"start":{"character":1,"line":0}}},)"
            R"({"newText":"n","range":{"end":{"character":1,"line":2},"start":{"character":0,"line":2}}}]}})");
  EXPECT_EQ(dump(write_prepare_rename(range(3, 4, 3, 9))),
            R"({"end":{"character":9,"line":3},"start":{"character":4,"line":3}})");
}

TEST(FeatureJson, CompletionItemsWriteTheirLabelOverTheStretchTheyReplace) {
  // With a range the item carries a textEdit putting its label over that range; without one it
  // gets no textEdit member.
  EXPECT_EQ(dump(write_completion(std::vector<CompletionItem>{
                {"Adj Close", COMPLETION_KIND_FIELD, std::nullopt, range(4, 15, 4, 20)},
                {"id", COMPLETION_KIND_FIELD, "Int", std::nullopt}})),
            R"([{"kind":5,"label":"Adj Close","textEdit":{"newText":"Adj Close",)"
            R"("range":{"end":{"character":20,"line":4},"start":{"character":15,"line":4}}}},)"
            R"({"detail":"Int","kind":5,"label":"id"}])");
}

TEST(FeatureJson, DocumentSymbolsHaveChildrenOnlyWhenThereAreSome) {
  DocumentSymbol column{"id", "int", SYMBOL_KIND_FIELD, range(1, 4, 1, 11), range(1, 4, 1, 6), {}};
  DocumentSymbol schema{"Orders", "Schema", SYMBOL_KIND_CLASS, range(0, 0, 1, 11), range(0, 6, 0, 12), {column}};
  DocumentSymbol function{"f", std::nullopt, SYMBOL_KIND_FUNCTION, range(3, 0, 4, 8), range(3, 4, 3, 5), {}};
  // Only the schema writes children; the column and the function, with empty children, write none,
  // and the function's missing detail is left out. Kinds come out as 5, 8 and 12 for class, field
  // and function.
  EXPECT_EQ(dump(write_document_symbols(std::vector<DocumentSymbol>{schema, function})),
            R"([{"children":[{"detail":"int","kind":8,"name":"id",)"
            R"("range":{"end":{"character":11,"line":1},"start":{"character":4,"line":1}},)"
            R"("selectionRange":{"end":{"character":6,"line":1},"start":{"character":4,"line":1}}}],)"
            R"("detail":"Schema","kind":5,"name":"Orders",)"
            R"("range":{"end":{"character":11,"line":1},"start":{"character":0,"line":0}},)"
            R"("selectionRange":{"end":{"character":12,"line":0},"start":{"character":6,"line":0}}},)"
            R"({"kind":12,"name":"f","range":{"end":{"character":8,"line":4},"start":{"character":0,"line":3}},)"
            R"("selectionRange":{"end":{"character":5,"line":3},"start":{"character":4,"line":3}}}])");
}

}  // namespace
}  // namespace marvolt::protocol
