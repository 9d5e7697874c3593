// The value types that cross the analyser's door: the files of a project going in, the finished
// reports, completion entries, outline nodes and definition targets coming out, the
// configuration that steers a check, and the cache a caller carries from one call to the next.
// They sit below analyser.h so that the project pipeline can build them without including the
// door it serves; the server names them through the analyser namespace only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/config.h"
#include "analyser/model/ranges.h"
#include "analyser/model/rules.h"
#include "platform/python/line_index.h"
#include "platform/text/byte_range.h"

namespace marvolt::incremental {
struct ProjectMemory;
struct FactsMemory;
}  // namespace marvolt::incremental

namespace marvolt::analyser {

using engine::Diagnostic;
using model::Config;
using model::ConfigError;
using model::RuleSeverity;
using model::Severity;
using model::SourceRange;
using model::TypeCheckingMode;

using model::config_error_message;
using model::deserialize_config;
using model::parse_type_checking_mode;
using model::rule_name_of_code;

// One file of a project as the analyser receives it: its path text (valid Unicode) and its
// current text. The order of a list of them is the order of every per-file result.
struct ProjectFile {
  std::string path;
  std::string text;
  bool operator==(const ProjectFile&) const = default;
};

// The diagnostics of one file, in reporting order, with the line index of the checked text
// (its ranges count code points of that text). The index views the caller's text: it is valid
// while the file list (or, for check_file, the text) given to the check lives.
struct FileReport {
  std::vector<Diagnostic> diagnostics;
  python::LineIndex lines;
};

// One element of a project result: a copy of the file's path text with its report.
struct FileReportEntry {
  std::string path;
  FileReport report;
  // Set by check_open_documents when the entry equals, for the same text, the one the previous
  // call with the same cache gave for this document: its list need not be sent again. Such an
  // entry of a document the caller marked shown carries no diagnostics and no line index.
  bool unchanged = false;
};

// What steers a project check: the mode the editor asked for at initialisation and the
// project's marvolt.json (the default Config without one). The file's "typeCheckingMode", when
// present, wins over the editor's mode.
struct CheckConfig {
  CheckConfig() = default;
  // A mode alone is a check without a configuration file.
  CheckConfig(TypeCheckingMode mode) : editor_mode(mode) {}  // NOLINT: implicit by design
  CheckConfig(TypeCheckingMode mode, Config config) : editor_mode(mode), file(std::move(config)) {}

  TypeCheckingMode editor_mode = TypeCheckingMode::Standard;
  Config file;
};

// One listed file of a project: its path text (valid Unicode), its text when the caller holds
// it, and a stamp that changes whenever the text does (a modification time), 0 when the caller
// has none. A held or stamped file is compared with what was kept of it (by its text's size and
// fingerprint, a stamp never vouching for a text) whenever the caller gives a new list; a file
// that is neither held nor stamped is read on every check.
struct ProjectSource {
  std::string path;
  std::shared_ptr<const std::string> text;  // null: not held, read through the caller's reader
  int64_t stamp = 0;
};

// One open document: its path text (valid Unicode) and the editor's text, both views that live
// for the call they are given to; a revision that changes whenever the caller's text does (a
// number never given to another text of the path), 0 when the caller has none and the text is
// compared instead; and whether the caller still holds, for this text, the entry the last check
// of the open documents returned for it.
struct OpenSource {
  std::string_view path;
  std::string_view text;
  uint64_t revision = 0;
  bool shown = false;
};

// A project as a caller that checks its open documents again and again holds it.
// `files`: the files on disk in path order (os::path_less), no two equal paths (compared by
// components), as one list that the caller never changes: it gives a new list whenever any file
// changes, so an unchanged project is known by the list's address. Null: there is no project,
// and each open document is a project of its own.
// `open`: the open documents, no two equal paths; each takes the place of the listed file of an
// equal path (its spelling wins) or joins the list.
// `open_stamp`: a number the caller gives this open list and never gives a list of other
// content; a call whose stamp is the one the cache last took in takes the open documents as
// they were, without looking at them, so that a request costs what its document costs however
// many are open. 0: none; the open documents are looked at.
// The list a full check reads is the union in path order with the texts, a listed file that is
// not held read through the reader and one that cannot be read left out.
struct ProjectInput {
  std::shared_ptr<const std::vector<ProjectSource>> files;
  std::vector<OpenSource> open;
  uint64_t open_stamp = 0;
};

// What the open documents' texts of an input are to a request answered on them. Current: the
// texts the caller's memory (CheckCache) describes, or is to describe after them, whose facts are
// worth keeping for the requests that follow. Superseded: texts that newer ones already wait to
// replace, so the answer is made from the input alone for the one request (the cursor's document
// and what its imports name), the memory neither read nor written.
enum class OpenTexts : uint8_t { Current, Superseded };

// Reads the current text of a file that is not held; empty optional when it cannot be read, and
// the file then takes no part in the check. Called from several threads at once.
using TextReader = std::function<std::optional<std::string>(std::string_view path)>;

// What a caller keeps between the calls it makes for one project: the versions of its files, the
// schema names they declare, the last findings of each open document with what they were read
// from, and the facts of the last analysis of a few documents for the cursor features. Only the
// analyser reads it. A fresh value is always correct; it only makes the next call do all the
// work. Move-only: it owns that memory.
struct CheckCache {
  CheckCache();
  CheckCache(CheckCache&&) noexcept;
  CheckCache& operator=(CheckCache&&) noexcept;
  CheckCache(const CheckCache&) = delete;
  CheckCache& operator=(const CheckCache&) = delete;
  ~CheckCache();

  std::unique_ptr<incremental::ProjectMemory> project;
  std::unique_ptr<incremental::FactsMemory> facts;
};

enum class CompletionKind : uint8_t {
  SchemaCompletion,  // a schema name
  FieldCompletion,   // a column name or a column type keyword
};

struct CompletionEntry {
  std::string label;                  // the name offered and inserted
  std::optional<std::string> detail;  // a short description shown beside the label
  CompletionKind kind = CompletionKind::FieldCompletion;
  // The stretch of the text (on the cursor's line, holding the cursor) that choosing the entry
  // replaces with its label; empty when the editor's own idea of the word before the cursor will do.
  std::optional<SourceRange> replaces = std::nullopt;
  bool operator==(const CompletionEntry&) const = default;
};

enum class OutlineKind : uint8_t {
  ClassOutline,     // a module-level class, schema or not
  ColumnOutline,    // a column of a schema class
  FunctionOutline,  // a module-level function
};

// One node of a document's outline. Only schema classes have children (their columns).
struct OutlineNode {
  std::string name;
  std::vector<OutlineNode> children;
  std::optional<std::string> detail;
  SourceRange range;            // the extent of the item
  SourceRange selection_range;  // its name
  OutlineKind kind = OutlineKind::ClassOutline;
  bool operator==(const OutlineNode&) const = default;
};

// Whether a column's references list the schema lines that declare the column.
enum class Declarations : uint8_t {
  Included,
  LeftOut,
};

// How a hover's text is written: as Markdown, or as plain text for an editor that shows no
// Markdown (the same words without markup).
enum class HoverFormat : uint8_t {
  Markdown,
  PlainText,
};

// Where a definition lies: the target file's path text exactly as the caller gave it in the
// file list, and the range in that file's text.
struct DefinitionLocation {
  std::string path;
  SourceRange range;
  bool operator==(const DefinitionLocation&) const = default;
};

// A definition found through a cache, with the line index of the target file's text, which the
// range counts code points of. The index views a text the cache holds, valid until the next call
// with that cache, or, found on superseded texts, the text `held` owns.
struct FoundDefinition {
  DefinitionLocation location;
  python::LineIndex lines;
  std::shared_ptr<const std::string> held;
};

// A cursor in one file of a list: the file's path text (compared byte for byte with the list's
// paths) and a line and character that both count from 1, the character in bytes from the start
// of the line.
struct Cursor {
  std::string_view path;
  uint32_t line = 0;
  uint32_t character = 0;
};

}  // namespace marvolt::analyser
