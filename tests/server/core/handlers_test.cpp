#include "server/core/handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyser/incremental/project_memory.h"
#include "platform/os/file_url.h"
#include "server/core/positions.h"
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

// Each symbol's ranges as protocol_range converts its node's ranges, children after their parent,
// nodes below MAX_OUTLINE_DEPTH left out.
void expect_plain_symbols(const std::vector<analyser::OutlineNode>& nodes,
                          const std::vector<protocol::DocumentSymbol>& symbols, const python::LineIndex& index,
                          int depth) {
  if (depth > MAX_OUTLINE_DEPTH) {
    EXPECT_TRUE(symbols.empty());
    return;
  }
  ASSERT_EQ(symbols.size(), nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(nodes[i].name);
    EXPECT_EQ(symbols[i].range, protocol_range(index, nodes[i].range));
    EXPECT_EQ(symbols[i].selection_range, protocol_range(index, nodes[i].selection_range));
    EXPECT_EQ(symbols[i].name, nodes[i].name);
    expect_plain_symbols(nodes[i].children, symbols[i].children, index, depth + 1);
  }
}

// Many columns on one line after accents and an emoji, and an outline nested past the depth
// bound: every range is the one protocol_range gives on its own.
TEST(Handlers, OutlineRangesMatchOneByOne) {
  std::string text = "class \xC3\x89(Schema): \xC3\xA9" "a: int = '\xF0\x9F\x98\x80'";
  for (int i = 0; i < 300; ++i) text += "; c" + std::to_string(i) + ": int";
  text += "  # \xC3\xA9\r\nclass B(\xC3\x89): x: int\n\ndef f(df: SparkFrame[B]) -> None: pass\n";
  const auto index = python::build_line_index(text);
  const auto nodes = analyser::document_symbols(text);
  ASSERT_EQ(nodes.size(), 3u);
  ASSERT_EQ(nodes[0].children.size(), 301u);
  expect_plain_symbols(nodes, to_lsp_document_symbols(nodes, index), index, 0);

  const analyser::OutlineNode leaf{"leaf", {}, std::nullopt, source(1, 2, 1, 3), source(1, 3, 1, 4),
                                   analyser::OutlineKind::ColumnOutline};
  analyser::OutlineNode deep = leaf;
  for (int level = 0; level < MAX_OUTLINE_DEPTH + 3; ++level) {
    analyser::OutlineNode parent{"level" + std::to_string(level), {deep, leaf}, std::nullopt,
                                 source(1, 1, 1, 40 - level % 30), source(1, 1 + level % 30, 1, 40),
                                 analyser::OutlineKind::ClassOutline};
    deep = std::move(parent);
  }
  const std::vector<analyser::OutlineNode> nested = {deep, nodes[2]};
  expect_plain_symbols(nested, to_lsp_document_symbols(nested, index), index, 0);
}

// References and rename of a column named hundreds of times on one line that holds accents and
// emoji: each range is the one protocol_range gives on its own.
TEST(Handlers, ReferenceAndRenameRangesMatchOneByOne) {
  std::string text = "class Orders(Schema):\n    amount: int\n\ndef f(df: SparkFrame[Orders]):\n    return df.select(";
  for (int i = 0; i < 500; ++i) text += i % 40 == 0 ? "'\xC3\xA9', \"\xF0\x9F\x98\x80\", 'amount', " : "'amount', ";
  text += "df.amount)  # \xC3\xA9\n";
  OpenDocuments documents;
  set_document_text(documents, "untitled:1", text);
  workspace::ProjectState state;
  const auto index = python::build_line_index(text);
  const auto cursor = at("untitled:1", 1, 5);
  const std::vector<analyser::ProjectFile> files = {{"untitled:1", text}};
  const analyser::Cursor analysed{"untitled:1", 2, 6};

  const auto locations = handle_references(documents, state, {cursor, true});
  const auto references = analyser::column_reference_ranges(files, analysed);
  ASSERT_EQ(references.size(), 502u);
  ASSERT_EQ(locations.size(), references.size());
  for (size_t i = 0; i < references.size(); ++i) {
    EXPECT_EQ(locations[i].uri, "untitled:1");
    EXPECT_EQ(locations[i].range, protocol_range(index, references[i]));
  }

  const auto edit = handle_rename(documents, state, {cursor, "t\xC3\xA9"});
  const auto occurrences = analyser::symbol_occurrence_ranges(files, analysed);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->uri, "untitled:1");
  EXPECT_EQ(edit->new_text, "t\xC3\xA9");
  ASSERT_EQ(edit->ranges.size(), occurrences.size());
  for (size_t i = 0; i < occurrences.size(); ++i) EXPECT_EQ(edit->ranges[i], protocol_range(index, occurrences[i]));
}

// The editor's includeDeclaration decides whether the column's declaration is listed, wherever
// the cursor stands.
TEST(Handlers, ReferencesListTheDeclarationOnlyWhenAsked) {
  const std::string text =
      "class Orders(Schema):\n    amount: int\n    unused: int\n\n"
      "def f(df: SparkFrame[Orders]):\n    return df.select('amount', df.amount)\n";
  OpenDocuments documents;
  set_document_text(documents, "untitled:1", text);
  struct Case {
    const char* name;
    protocol::Position cursor;
    bool include_declaration;
    std::vector<uint32_t> want;  // the lines of the locations
  };
  const Case cases[] = {
      {"on a use, with the declaration", {5, 23}, true, {1, 5, 5}},
      {"on a use, without it", {5, 23}, false, {5, 5}},
      {"on the declaration, with it", {1, 6}, true, {1, 5, 5}},
      {"on the declaration, without it", {1, 6}, false, {5, 5}},
      {"a column without uses, with its declaration", {2, 6}, true, {2}},
      {"a column without uses, without it", {2, 6}, false, {}},
  };
  workspace::ProjectState state;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> lines;
    for (const auto& location :
         handle_references(documents, state, {{"untitled:1", c.cursor}, c.include_declaration})) {
      lines.push_back(location.range.start.line);
    }
    EXPECT_EQ(lines, c.want);
  }
}

// A column item in a string writes its label over the stretch the analyser names, counted in
// UTF-16 units: an emoji before the cursor is two of them, one code point to the analyser.
TEST(Handlers, CompletionEditsAreUtf16Ranges) {
  const std::string text =
      "class Quotes(Schema):\n    close: double\n    id: long\n\n"
      "def p(raw: PandasFrame[Quotes]):\n"
      "    df = raw.rename(columns={'close': '\xF0\x9F\x98\x80 Adj Close', 'id': \"it's\"})\n"
      "    return df['\xF0\x9F\x98\x80 Adj C']\n";
  OpenDocuments documents;
  set_document_text(documents, "untitled:1", text);
  workspace::ProjectState state;
  struct Case {
    const char* name;
    uint32_t character;  // on line 6
    protocol::Range want;  // of the emoji label; "it's" cannot stand between ' and has none
  };
  const Case cases[] = {
      {"after the emoji and a word", 21, protocol::Range{{6, 15}, {6, 23}}},
      {"at the closing quote", 23, protocol::Range{{6, 15}, {6, 23}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto items = handle_completion(documents, state, at("untitled:1", 6, c.character));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].label, "\xF0\x9F\x98\x80 Adj Close");
    EXPECT_EQ((*items)[0].replaces, c.want);
    EXPECT_EQ((*items)[1].label, "it's");
    EXPECT_EQ((*items)[1].replaces, std::nullopt);
  }
}

TEST(Handlers, ClosedDocumentsHaveNoAnswer) {
  OpenDocuments documents;
  workspace::ProjectState state;
  const auto cursor = at("file:///nowhere/a.mrv", 0, 0);
  EXPECT_EQ(handle_hover(documents, state, cursor), std::nullopt);
  EXPECT_EQ(handle_completion(documents, state, cursor), std::nullopt);
  EXPECT_EQ(handle_definition(documents, state, cursor), std::nullopt);
  EXPECT_TRUE(handle_references(documents, state, {cursor, true}).empty());
  EXPECT_EQ(handle_rename(documents, state, {cursor, "x"}), std::nullopt);
  EXPECT_EQ(handle_prepare_rename(documents, state, cursor), std::nullopt);
  EXPECT_EQ(handle_document_symbol(documents, {cursor.uri}), std::nullopt);
  EXPECT_FALSE(state.cache);
}

TEST(Handlers, OpenDocumentWithoutProjectAnswersFromItsText) {
  OpenDocuments documents;
  set_document_text(documents, "untitled:1", "x = 1\n");
  workspace::ProjectState state;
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
  set_document_text(documents, *workspace::document_key(*os::path_to_file_url(file)), "x = 1\n");
  set_document_text(documents, "untitled:1", "y = 2\n");
  workspace::ProjectState state;
  EXPECT_EQ(handle_completion(documents, state, at("untitled:1", 0, 0)), std::nullopt);
  EXPECT_TRUE(state.cache);  // the project was refreshed first
  EXPECT_EQ(handle_completion(documents, state, at(*workspace::document_key(*os::path_to_file_url(file)), 0, 0)),
            std::vector<protocol::CompletionItem>{});
  // Document symbols never look at the project.
  EXPECT_EQ(handle_document_symbol(documents, {"untitled:1"}), std::vector<protocol::DocumentSymbol>{});
}

// Superseded texts are read for the one request, from the editor's texts of every open document
// (the disk's differ), and answer as the current texts do.
TEST(Handlers, SupersededTextsAnswerAsCurrentOnes) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("schemas/orders.mrv", "class Orders(Schema):\n    id: int\n");
  tree.write("other.mrv", "x = 1\n");
  const std::string schema_text = "class Orders(Schema):\n    id: int\n    age: int\n";
  const std::string job_text =
      "from schemas.orders import Orders\n\n\ndef pick(orders: SparkFrame[Orders]):\n    return orders.select(\"age\")\n";
  const auto key = [&](std::string_view relative) { return *workspace::document_key(*os::path_to_file_url(tree.path(relative))); };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> open;  // URI key and text
    std::string uri;
    uint32_t shift;   // lines above the job's text in the document
    bool age_known;   // whether a hover on "age" gives its type: the schema the document sees has it
  };
  const std::string alone_text = "class Orders(Schema):\n    id: int\n    age: int\n\n\n" + job_text.substr(34);
  const Case cases[] = {
      {"in a project, the schema open with a column the disk lacks",
       {{key("schemas/orders.mrv"), schema_text}, {key("job.mrv"), job_text}}, key("job.mrv"), 0, true},
      {"in a project, beside an open file the disk lacks", {{key("aa.mrv"), "y = 2\n"}, {key("job.mrv"), job_text}},
       key("job.mrv"), 0, false},
      {"without a project", {{"untitled:job", alone_text}, {"untitled:b", "x = 1\n"}}, "untitled:job", 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenDocuments documents;
    for (const auto& [uri, text] : c.open) set_document_text(documents, uri, text);
    for (const auto& [line, character] : std::vector<std::pair<uint32_t, uint32_t>>{{4, 27}, {3, 13}, {0, 30}}) {
      SCOPED_TRACE(testing::Message() << "at " << line << ":" << character);
      const auto cursor = at(c.uri, line + c.shift, character);
      workspace::ProjectState current;
      workspace::ProjectState superseded;
      const auto hover = handle_hover(documents, current, cursor, OpenTexts::Current);
      if (line == 4) {
        const auto markdown = hover.value_or(protocol::Hover{}).value;
        EXPECT_EQ(markdown.find("Type: `Int`") != std::string::npos, c.age_known) << markdown;
      }
      EXPECT_EQ(handle_hover(documents, superseded, cursor, OpenTexts::Superseded), hover);
      EXPECT_EQ(handle_completion(documents, superseded, cursor, OpenTexts::Superseded),
                handle_completion(documents, current, cursor, OpenTexts::Current));
      EXPECT_EQ(handle_definition(documents, superseded, cursor, OpenTexts::Superseded),
                handle_definition(documents, current, cursor, OpenTexts::Current));
      for (const bool include_declaration : {true, false}) {
        const protocol::ReferenceParams references{cursor, include_declaration};
        EXPECT_EQ(handle_references(documents, superseded, references, OpenTexts::Superseded),
                  handle_references(documents, current, references, OpenTexts::Current));
      }
      const protocol::RenameParams rename{cursor, "renamed"};
      EXPECT_EQ(handle_rename(documents, superseded, rename, OpenTexts::Superseded),
                handle_rename(documents, current, rename, OpenTexts::Current));
      EXPECT_EQ(handle_prepare_rename(documents, superseded, cursor, OpenTexts::Superseded),
                handle_prepare_rename(documents, current, cursor, OpenTexts::Current));
      // Nothing of the superseded texts is kept for later requests.
      EXPECT_FALSE(superseded.check_cache.facts);
    }
  }
}

// References and rename of a project's document read its text alone, as a buffer the project
// does not hold is read: a column of a schema it imports is not looked up there, so the same name
// on that frame is no occurrence. A second request reads what the first kept.
TEST(Handlers, ReferencesAndRenameReadTheDocumentAlone) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("schemas.mrv", "class Orders(Schema):\n    id: int\n    amount: double\n");
  const std::string text = "from schemas import Orders\n\nclass Local(Schema):\n    amount: int\n\n"
                           "def run(df: SparkFrame[Orders], l: SparkFrame[Local]):\n"
                           "    a = l[\"amount\"]\n    return df.select(\"id\", \"amount\")\n";
  const auto job = *workspace::document_key(*os::path_to_file_url(tree.write("job.mrv", text)));
  OpenDocuments documents;
  set_document_text(documents, job, text);
  set_document_text(documents, "untitled:1", text);
  workspace::ProjectState state;
  for (const std::string& uri : {job, std::string("untitled:1")}) {
    SCOPED_TRACE(uri);
    const auto cursor = at(uri, 6, 12);  // on "amount" in l["amount"]
    const auto locations = handle_references(documents, state, {cursor, true});
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0].uri, uri);
    EXPECT_EQ(locations[0].range, (protocol::Range{{3, 4}, {3, 10}}));
    EXPECT_EQ(locations[1].range, (protocol::Range{{6, 10}, {6, 18}}));
    const auto edit = handle_rename(documents, state, {cursor, "total"});
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->ranges, (std::vector<protocol::Range>{{{3, 4}, {3, 10}}, {{6, 11}, {6, 17}}}));
    EXPECT_EQ(handle_prepare_rename(documents, state, cursor), (protocol::Range{{6, 11}, {6, 17}}));
  }
}

// However many documents are open, a cursor request makes nothing again of the others: their
// paths are made once after a change of the documents, and the analyser takes them as it last saw
// them. A change is read at the next request.
TEST(Handlers, CursorRequestsLeaveTheOtherOpenDocumentsAsTheyWereRead) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("schemas.mrv", "class Orders(Schema):\n    id: int\n    amount: double\n");
  const auto job_text = [](std::string_view column) {
    return "from schemas import Orders\n\n\ndef run(df: SparkFrame[Orders]):\n    return df.select(\"" +
           std::string(column) + "\")\n";
  };
  OpenDocuments documents;
  std::vector<std::string> uris;
  for (const char* name : {"a.mrv", "b.mrv", "c.mrv", "d.mrv", "e.mrv"}) {
    uris.push_back(*workspace::document_key(*os::path_to_file_url(tree.write(name, job_text("amount")))));
    set_document_text(documents, uris.back(), job_text("amount"));
  }
  workspace::ProjectState state;
  const auto hover_text = [&](const std::string& uri) {
    return handle_hover(documents, state, at(uri, 4, 22)).value_or(protocol::Hover{}).value;
  };
  EXPECT_NE(hover_text(uris[0]).find("Double"), std::string::npos);
  const auto definition = handle_definition(documents, state, at(uris[0], 4, 22));
  EXPECT_TRUE(definition);
  const auto references = handle_references(documents, state, {at(uris[0], 4, 22), true}).size();
  const bool renames = handle_prepare_rename(documents, state, at(uris[0], 4, 22)).has_value();
  ASSERT_TRUE(state.check_cache.project);
  const size_t builds = state.open_view.builds;
  const uint64_t observations = state.check_cache.project->observations;
  for (const auto& uri : uris) {
    SCOPED_TRACE(uri);
    EXPECT_NE(hover_text(uri).find("Double"), std::string::npos);
    EXPECT_TRUE(handle_completion(documents, state, at(uri, 4, 22)));
    EXPECT_EQ(handle_definition(documents, state, at(uri, 4, 22)), definition);
    EXPECT_EQ(handle_references(documents, state, {at(uri, 4, 22), true}).size(), references);
    EXPECT_EQ(handle_prepare_rename(documents, state, at(uri, 4, 22)).has_value(), renames);
  }
  EXPECT_EQ(state.open_view.builds, builds);
  EXPECT_EQ(state.check_cache.project->observations, observations);

  set_document_text(documents, uris[2], job_text("id"));
  EXPECT_NE(hover_text(uris[2]).find("Int"), std::string::npos);
  EXPECT_EQ(state.open_view.builds, builds + 1);
  EXPECT_EQ(state.check_cache.project->observations, observations + 1);
  remove_document(documents, uris[2]);
  EXPECT_EQ(handle_hover(documents, state, at(uris[2], 4, 22)), std::nullopt);
  EXPECT_NE(hover_text(uris[3]).find("Double"), std::string::npos);
  EXPECT_EQ(state.open_view.builds, builds + 2);
}

}  // namespace
}  // namespace marvolt::core
