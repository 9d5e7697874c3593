// One file prepared for a cursor feature: its parsed module, text, line index, and the schema table
// and module symbols in view, either of a text alone or of one file of a project (where imports
// add the schemas and symbols of other files). The view owns everything its pointers and views
// refer to, so it can be returned and moved freely.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "analyser/project/parse.h"
#include "analyser/values.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::navigation {

// What a view keeps alive (the parsed module or project, the module index, the file context);
// held behind a pointer so that the addresses below survive moves of the view.
struct ViewStorage;

struct FileView {
  std::shared_ptr<const ViewStorage> storage;
  const python::Module* module = nullptr;       // never null
  std::string_view text;                        // the file's text
  python::LineIndex line_index;                 // of `text`
  const model::SchemaTable* schemas = nullptr;  // never null; the table in view, in table order
  const model::ModuleSymbols* symbols = nullptr;  // never null
  size_t file_index = 0;                        // 0 for a text alone
};

// The text parsed alone: its own schema classes and module symbols. Empty when it does not parse.
std::optional<FileView> single_file_view(std::string_view text);

// The file whose path text equals `path` byte for byte (the first such), with its import context
// in the project of `files`: its own schemas, then the imported ones, then its own classes that
// extend an imported schema. Empty when no file has that path or the file does not parse. Only
// the file and the files its imports name are parsed (the context reads no others), and only the
// file gets a context. Requires: `files` outlives the view
// (the project's path map and the view's text refer to it).
std::optional<FileView> project_file_view(std::span<const analyser::ProjectFile> files, std::string_view path);

// The parts of a view that another structure owns (a kept check of a document): pointers and
// views into it, valid while it lives.
struct OwnedParts {
  const python::Module* module = nullptr;       // never null
  std::string_view text;
  python::LineIndex line_index;
  const model::SchemaTable* schemas = nullptr;  // never null
  const model::ModuleSymbols* symbols = nullptr;  // never null
  size_t file_index = 0;
};

// A view of one file of `project` over parts `owner` keeps alive; view_project gives `project`.
FileView owned_file_view(std::shared_ptr<const void> owner, const project::ParsedProject& project,
                         const OwnedParts& parts);

// The parsed project a project view was built from (its root, path map and the modules it
// parsed: the file and the files its imports name); null for a text alone.
const project::ParsedProject* view_project(const FileView& view);

// The index of the file whose module holds `class_stmt` among its top-level statements: a class
// of the view's own file or of a file its imports name (where inherited columns come from). The
// view's own index when no parsed module of the view holds it.
size_t declaring_file(const FileView& view, const python::Stmt& class_stmt);

// The expression a top-level statement evaluates, as the cursor searches read it: the value of a
// `return` (null for a bare one), of an assignment or annotated assignment (null without one),
// and an expression statement's expression; null for every other statement.
const python::Expr* statement_value(const python::Stmt& stmt);

// The view the facade's cursor entries read: the file of `files` whose path text equals `path`
// byte for byte; a one-file list is that text alone (single_file_view), a longer list a project
// (project_file_view). Empty when no file has the path or it does not parse.
std::optional<FileView> cursor_file_view(std::span<const analyser::ProjectFile> files, std::string_view path);

// The text of the first file of `files` whose path text equals `path`; empty when there is none.
std::optional<std::string_view> cursor_file_text(std::span<const analyser::ProjectFile> files, std::string_view path);

// The list a cursor feature at `path` reads from a project's sources: every file in order, with
// a text only for the file of `path` and the files its imports name (what project_file_view
// parses), so that a large project is neither read nor copied; the others have empty texts. A
// text the sources do not hold comes through `read`; an imported file that cannot be read is
// left out. Empty when the file of `path` cannot be read; every file without text when no file
// has the path.
std::vector<analyser::ProjectFile> cursor_project_files(std::span<const analyser::ProjectSource> sources,
                                                        std::string_view path, const analyser::TextReader& read);

// cursor_project_files for the document `path` of `input`, read from the input alone: the
// project's files and its open documents as one list in path order (an open document, with the
// editor's text, taking the place of the listed file of an equal path), a file neither open nor
// held read through `read`. Without a project the open document of `path` alone (compared byte
// for byte), empty when none is open there. For a request whose texts the caller's memory does
// not describe.
std::vector<analyser::ProjectFile> input_cursor_files(const analyser::ProjectInput& input, std::string_view path,
                                                      const analyser::TextReader& read);

}  // namespace marvolt::navigation
