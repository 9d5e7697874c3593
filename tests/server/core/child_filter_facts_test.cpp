/*
 * Tests two queries built from the open documents and the project state. project_import_spans
 * yields a function that maps an import line to the stretches naming modules of the document's
 * project. schema_language_ranges yields a function returning the editor ranges of schema-language
 * text. The project is read lazily on the first question, from the state the last analysis left,
 * and read anew once that state is reset.
 */
#include "server/core/child_filter_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/file_url.h"
#include "tests/support/temp_tree.h"

namespace marvolt::core {
namespace {

using testing_support::TempTree;

// Converts the path to a file URL, then to the server's document key. It stores the text under
// that key and returns the key.
std::string open_file(OpenDocuments& documents, const std::string& path, std::string text) {
  auto key = *workspace::document_key(*os::path_to_file_url(path));
  set_document_text(documents, key, std::move(text));
  return key;
}

// The line's stretches as the texts they cover.
std::vector<std::string> stretch_texts(const multiplex::ProjectImportSpans& spans, std::string_view line) {
  std::vector<std::string> texts;
  // Each span is a half-open [start, end) offset pair into the line, so a span {5, 12} becomes the
  // seven characters from offset 5.
  for (const auto span : spans(line)) texts.emplace_back(line.substr(span.start, span.end - span.start));
  return texts;
}

TEST(ProjectImportSpans, StretchesThatNameModulesOfTheOpenDocumentsProject) {
  TempTree tree;
  tree.write("pyproject.toml");
  tree.write("schemas.mrv", "class Orders(Schema):\n    id: int\n");
  tree.write("jobs/helpers.mrv");
  tree.write("pkg/sub/deep.mrv");
  OpenDocuments documents;
  // The document lives in jobs/, so single-dot imports resolve inside jobs/ and double-dot ones at
  // the tree's root.
  const std::string job = open_file(documents, tree.write("jobs/job.mrv"), "from schemas import Orders\n");
  // Open in the editor and not yet saved: a file of the project all the same.
  open_file(documents, tree.path("fresh.mrv"), "x = 1\n");
  workspace::ProjectState state;
  // This only builds the function. The project is read when the function is first called, which
  // the checks on state.cache before and after the cases confirm.
  const auto spans = project_import_spans(state, documents, job);
  ASSERT_TRUE(spans);
  EXPECT_FALSE(state.cache) << "nothing is read before the first question";
  using Texts = std::vector<std::string>;
  struct Case {
    const char* name;
    const char* line;
    Texts want;
  };
  // A resolving from-import covers the whole line. A plain import, or a from-import whose imported
  // names are modules, covers only the names that resolve to project modules or packages, such as
  // "deep" in "from pkg.sub import deep".
  const Case cases[] = {
      {"absolute, from the project root", "from schemas import Orders", {"from schemas import Orders"}},
      {"relative, beside the document", "from .helpers import clean", {"from .helpers import clean"}},
      {"relative, one level up", "from ..schemas import Orders", {"from ..schemas import Orders"}},
      {"an open document not on disk", "from fresh import x", {"from fresh import x"}},
      {"relative where there is no such file", "from .schemas import Orders", {}},
      {"a module outside the project", "from pyspark.sql import functions", {}},
      {"not an import", "orders = 1", {}},
      {"a plain import of a project file", "import schemas", {"schemas"}},
      {"a dotted plain import with a new name", "import pkg.sub.deep as deep", {"pkg.sub.deep"}},
      {"a package", "import pkg.sub", {"pkg.sub"}},
      {"only the project's modules of a list", "import os, schemas, nowhere", {"schemas"}},
      {"a module beside the document", "from . import helpers, nothing", {"helpers"}},
      {"a module inside a package", "from pkg.sub import deep", {"deep"}},
      {"a package one level up", "from .. import pkg", {"pkg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stretch_texts(spans, c.line), c.want);
  }
  EXPECT_TRUE(state.cache);
}

// The child's complaints are weighed against the project the last analysis read, so the server
// never drops a complaint about an import its own diagnostics treat as missing, nor the reverse.
TEST(ProjectImportSpans, ReadsTheProjectTheLastAnalysisRead) {
  TempTree tree;
  tree.write("pyproject.toml");
  OpenDocuments documents;
  const std::string job = open_file(documents, tree.write("job.mrv"), "from schemas import Orders\n");
  workspace::ProjectState state;
  // The analysis reads the project here, before schemas.mrv exists.
  ASSERT_TRUE(workspace::refresh_project_input(state, workspace::open_document_paths(documents)));
  tree.write("schemas.mrv", "class Orders(Schema):\n    id: int\n");
  state.last_full_scan.reset();  // a refresh now would walk the tree again
  // The spans come from that earlier read, so the import still names nothing.
  EXPECT_TRUE(project_import_spans(state, documents, job)("from schemas import Orders").empty());
  // Once the state is dropped (files changed on disk), the project is read anew.
  workspace::reset_project_state(state);
  EXPECT_FALSE(project_import_spans(state, documents, job)("from schemas import Orders").empty());
}

TEST(ProjectImportSpans, ADocumentWithoutAFilePathImportsNothing) {
  OpenDocuments documents;
  set_document_text(documents, "untitled:a", "from schemas import Orders\n");
  workspace::ProjectState state;
  // An untitled key has no file path, so no span function is produced.
  EXPECT_FALSE(project_import_spans(state, documents, "untitled:a"));
}

constexpr std::string_view JOB_TEXT =
    "from schemas import Base\n"
    "\n"
    "class Wide(Base):\n"
    "    price: decimal(10, 2)\n"
    "\n"
    "def f(df: PandasFrame[{\"é\": long}]) -> None:\n"
    "    x: int = 1\n";

TEST(SchemaLanguageRanges, InProtocolPositionsOfTheProjectsDocument) {
  TempTree tree;
  tree.write("pyproject.toml");
  tree.write("schemas.mrv", "class Base(Schema):\n    id: int\n");
  OpenDocuments documents;
  const std::string job = open_file(documents, tree.write("job.mrv"), std::string(JOB_TEXT));
  workspace::ProjectState state;
  ASSERT_TRUE(workspace::refresh_project_input(state, workspace::open_document_paths(documents)));
  // Wide extends a schema of another file; the dict's key counts one UTF-16 unit.
  const std::vector<protocol::Range> want = {{{3, 11}, {3, 25}}, {{5, 22}, {5, 33}}};
  EXPECT_EQ(schema_language_ranges(state, documents, job)(), want);
  EXPECT_TRUE(schema_language_ranges(state, documents, "file:///not/open.mrv")().empty());
}

TEST(SchemaLanguageRanges, WithoutAProjectTheDocumentAlone) {
  OpenDocuments documents;
  set_document_text(documents, "untitled:a", "class S(Schema):\n    a: enum[\"x\"]\n");
  workspace::ProjectState state;
  const std::vector<protocol::Range> want = {{{1, 7}, {1, 16}}};
  EXPECT_EQ(schema_language_ranges(state, documents, "untitled:a")(), want);
}

}  // namespace
}  // namespace marvolt::core
