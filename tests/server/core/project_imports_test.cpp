#include "server/core/project_imports.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/file_url.h"
#include "tests/support/temp_tree.h"

namespace marvolt::core {
namespace {

using testing_support::TempTree;

std::string open_file(OpenDocuments& documents, const std::string& path, std::string text) {
  auto key = *document_key(*os::path_to_file_url(path));
  set_document_text(documents, key, std::move(text));
  return key;
}

TEST(ProjectImportTest, LinesThatImportFilesOfTheOpenDocumentsProject) {
  TempTree tree;
  tree.write("pyproject.toml");
  tree.write("schemas.mrv", "class Orders(Schema):\n    id: int\n");
  tree.write("jobs/helpers.mrv");
  OpenDocuments documents;
  const std::string job = open_file(documents, tree.write("jobs/job.mrv"), "from schemas import Orders\n");
  // Open in the editor and not yet saved: a file of the project all the same.
  open_file(documents, tree.path("fresh.mrv"), "x = 1\n");
  workspace::ProjectState state;
  const auto imports_project_file = project_import_test(state, documents, job);
  ASSERT_TRUE(imports_project_file);
  EXPECT_FALSE(state.cache) << "nothing is read before the first question";
  struct Case {
    const char* name;
    const char* line;
    bool want;
  };
  const Case cases[] = {
      {"absolute, from the project root", "from schemas import Orders", true},
      {"relative, beside the document", "from .helpers import clean", true},
      {"relative, one level up", "from ..schemas import Orders", true},
      {"an open document not on disk", "from fresh import x", true},
      {"relative where there is no such file", "from .schemas import Orders", false},
      {"a module outside the project", "from pyspark.sql import functions", false},
      {"not an import", "orders = 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(imports_project_file(c.line), c.want);
  }
  EXPECT_TRUE(state.cache);
}

// The child's complaints are weighed against the project the last analysis read, so the server
// never drops a complaint about an import its own diagnostics treat as missing, nor the reverse.
TEST(ProjectImportTest, ReadsTheProjectTheLastAnalysisRead) {
  TempTree tree;
  tree.write("pyproject.toml");
  OpenDocuments documents;
  const std::string job = open_file(documents, tree.write("job.mrv"), "from schemas import Orders\n");
  workspace::ProjectState state;
  ASSERT_TRUE(workspace::refresh_project_input(state, workspace::open_document_paths(documents)));
  tree.write("schemas.mrv", "class Orders(Schema):\n    id: int\n");
  state.last_full_scan.reset();  // a refresh now would walk the tree again
  EXPECT_FALSE(project_import_test(state, documents, job)("from schemas import Orders"));
  // Once the state is dropped (files changed on disk), the project is read anew.
  workspace::reset_project_state(state);
  EXPECT_TRUE(project_import_test(state, documents, job)("from schemas import Orders"));
}

TEST(ProjectImportTest, ADocumentWithoutAFilePathImportsNothing) {
  OpenDocuments documents;
  set_document_text(documents, "untitled:a", "from schemas import Orders\n");
  workspace::ProjectState state;
  EXPECT_FALSE(project_import_test(state, documents, "untitled:a"));
}

}  // namespace
}  // namespace marvolt::core
