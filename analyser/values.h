// The value types that cross the analyser's door: the files of a project going in, the finished
// reports, completion entries, outline nodes and definition targets coming out, and the
// configuration that steers a check. They sit below analyser.h so that the project pipeline can
// build them without including the door it serves; the server names them through the analyser
// namespace only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/config.h"
#include "analyser/model/ranges.h"
#include "analyser/model/rules.h"
#include "platform/python/line_index.h"
#include "platform/text/byte_range.h"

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

// One file of a project as check_project_focus receives it: its path text (valid Unicode), its
// text when the caller holds it, and a stamp that changes whenever the text does (a
// modification time), 0 when the caller has none. A file that is neither held nor stamped is
// read on every check.
struct ProjectSource {
  std::string path;
  std::shared_ptr<const std::string> text;  // null: not held, read through the caller's reader
  int64_t stamp = 0;
};

// Reads the current text of a file that is not held; empty optional when it cannot be read, and
// the file then takes no part in the check. Called from several threads at once.
using TextReader = std::function<std::optional<std::string>(std::string_view path)>;

// One schema class a file declares itself: its name and the whole class statement.
struct DeclaredSchema {
  std::string name;
  text::ByteRange range;
  bool operator==(const DeclaredSchema&) const = default;
};

// What a project check keeps of a file that it did not have to check: what identifies the text
// summarised (the caller's stamp, else its size and hash), whether it could be read, and the
// schemas it declares in class order (none when it does not parse), which is all that the
// duplicate-name detection reads of it.
struct FileSummary {
  int64_t stamp = 0;
  size_t text_size = 0;
  size_t text_hash = 0;
  bool readable = true;
  std::vector<DeclaredSchema> schemas;
  uint64_t used_in = 0;  // the last check (CheckCache::checks) that read it
};

// The summaries of one project's files by path, carried by the caller from one check to the
// next so that a file whose text did not change is not read or parsed again. A fresh value is
// always correct; it only costs the first check more.
struct CheckCache {
  std::unordered_map<std::string, FileSummary> files;
  uint64_t checks = 0;  // the checks made with this cache so far
};

enum class CompletionKind : uint8_t {
  SchemaCompletion,  // a schema name
  FieldCompletion,   // a column name or a column type keyword
};

struct CompletionEntry {
  std::string label;                  // the name offered and inserted
  std::optional<std::string> detail;  // a short description shown beside the label
  CompletionKind kind = CompletionKind::FieldCompletion;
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

// Where a definition lies: the target file's path text exactly as the caller gave it in the
// file list, and the range in that file's text.
struct DefinitionLocation {
  std::string path;
  SourceRange range;
  bool operator==(const DefinitionLocation&) const = default;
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
