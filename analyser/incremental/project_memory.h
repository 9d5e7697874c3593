// What the analyser keeps of one project between the calls a caller makes for it (held by the
// caller inside a CheckCache, so the analyser itself stays without state): a version for every
// path, which changes whenever the text a check would read there changes; the schema names each
// file declares; and each open document's last findings with what they were read from. With it
// a call costs what the open documents and the files they import cost, not what the project does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/project/duplicates.h"
#include "analyser/values.h"
#include "platform/os/paths.h"
#include "platform/python/ast.h"

namespace marvolt::incremental {

using analyser::OpenSource;
using analyser::ProjectInput;
using analyser::ProjectSource;
using analyser::TextReader;
using project::DeclaredSchema;

// Path keys looked up by views, compared by components (os::paths_equal) in a project, byte for
// byte without one: documents that are each a project of their own are never the same file.
struct PathKeyHash {
  using is_transparent = void;
  bool exact = false;
  size_t operator()(std::string_view path) const {
    return exact ? std::hash<std::string_view>{}(path) : os::path_hash(path);
  }
};
struct PathKeyEqual {
  using is_transparent = void;
  bool exact = false;
  bool operator()(std::string_view a, std::string_view b) const { return exact ? a == b : os::paths_equal(a, b); }
};

// What is kept of a listed file: which text it describes (the text's size and a fingerprint of
// it; a stamp alone never vouches for a text, since a file can be rewritten within the clock's
// resolution or by a tool that keeps its time), whether it could be read, the names its text may
// declare a class under (class_name_candidates), and, once a name it may declare is asked for,
// the schemas it declares in class order (none when it does not parse), which is all the
// duplicate-name detection reads of it. Parsing waits for that question: most files of a large
// project are never asked.
struct FileSummary {
  size_t text_size = 0;
  size_t text_hash = 0;
  bool readable = true;
  std::vector<std::string> candidates;
  std::optional<std::vector<DeclaredSchema>> schemas;
};

// The names that follow the keyword `class` at the start of a line (after blanks and line
// joins), sorted and each once: every top-level class statement starts so, so they hold the
// names of all schemas the text declares, and more. Empty optional when a name holds a byte
// beyond ASCII, where the scan cannot tell the name's end: the text must be parsed.
std::optional<std::vector<std::string>> class_name_candidates(std::string_view text);

// What one check of a document read of one import target: the path as resolved, the version
// there (0: no readable file), the names the document imports from it in import order, and
// target_reading of the file (0 without a file), which is all the check and the cursor features
// read of it.
struct TargetKey {
  std::string path;
  uint64_t version = 0;
  std::vector<std::string> names;
  size_t exports = 0;
  bool operator==(const TargetKey&) const = default;
};

// What one check of a document read: the document's version, the root its imports resolved
// against, and each import target, in import order, no two equal.
struct CheckKey {
  uint64_t version = 0;
  std::string root;
  std::vector<TargetKey> targets;
  bool operator==(const CheckKey&) const = default;
};

// An open document's last check: what it read, its findings before names declared in several
// files and the finishing, the schemas its text declares, the line starts of that text; and what
// the last call returned for it.
struct CheckedDocument {
  CheckKey key;
  // Which check it is (record_check numbers them): the cursor facts made by the same check hold
  // while this record stands and its key is still current.
  uint64_t serial = 0;
  std::vector<engine::Diagnostic> findings;
  std::vector<DeclaredSchema> schemas;
  std::vector<uint32_t> line_starts;
  bool ascii = true;
  // A fingerprint of the finished list last returned, for the version below: the list itself is
  // made again when asked for, for a document with many findings would otherwise hold them twice.
  std::optional<uint64_t> returned_hash;
  uint64_t returned_version = 0;
  // Its findings for names declared in several files, made when the names stood at the
  // generation below (ProjectMemory::names_generation).
  std::optional<std::vector<engine::Diagnostic>> duplicates;
  uint64_t duplicates_generation = 0;
};

struct ListedFile {
  ProjectSource source;
  FileSummary summary;
  uint64_t version = 0;
};

struct OpenFile {
  std::string path;  // the editor's spelling
  std::shared_ptr<const std::string> text;
  uint64_t revision = 0;  // the caller's revision of the text, 0 when it gave none
  uint64_t version = 0;
  std::optional<CheckedDocument> checked;  // may describe an older version
};

struct PathEntry {
  std::optional<ListedFile> listed;
  std::optional<OpenFile> open;
  uint64_t listed_in = 0;  // the listing sync that last saw it
  uint64_t open_in = 0;    // the observation of the open documents that last saw it
};

// Schema name (or candidate name) to the paths (byte order, the spelling the entry carries)
// declaring it.
using NameIndex = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

struct ProjectMemory {
  std::unordered_map<std::string, PathEntry, PathKeyHash, PathKeyEqual> paths;
  // The listing the listed entries describe; null before the first call and without a project.
  std::shared_ptr<const std::vector<ProjectSource>> listing;
  bool synced = false;  // a listing (or the lack of one) has been taken in
  NameIndex listed_names;  // readable listed files whose schemas are known
  // Readable listed files not parsed yet, by the names they may declare.
  std::unordered_map<std::string, std::vector<PathEntry*>> unparsed;
  NameIndex open_names;    // open documents, from their last check
  // The first readable listed path in listing order, and the common ancestor of the readable
  // listed files' parent directories (empty when none is readable), unless one of them has no
  // parent, which makes the fallback root "." whatever else is open.
  std::optional<std::string> first_listed;
  std::optional<std::string> listed_ancestor;
  bool listed_without_parent = false;
  std::vector<std::string> volatile_paths;  // listed without text and stamp: read on every call
  std::vector<std::string> open_paths;      // the open documents of the last observation
  // The caller's stamp of the open list last observed (ProjectInput::open_stamp), 0 for none.
  uint64_t observed_stamp = 0;
  // Of the open documents last observed, as import_root and reads_alone read them: the first in
  // path order (the last of equal ones), the common ancestor of their parent directories unless
  // one has no parent, and how many of them have no listed file at their path (with the listing
  // as it stands).
  std::optional<std::string> first_open;
  std::optional<std::string> open_ancestor;
  bool open_without_parent = false;
  size_t unlisted_open = 0;
  uint64_t versions = 0;
  uint64_t checks = 0;  // the serial of the last recorded check
  uint64_t listing_syncs = 0;
  uint64_t observations = 0;
  // Changes whenever a name index changes, so that findings made from the names can be kept
  // while it stands.
  uint64_t names_generation = 1;
  // The configuration of the last check of the open documents, whose finished lists it made.
  std::optional<analyser::CheckConfig> last_config;
};

// Takes in the input: first, when the input has a project and the memory was made without one
// or the reverse, the memory starts afresh (paths compare differently); then the listing, when it
// is not the one the memory describes (each listed file's text, held or read, compared with its
// summary by size and fingerprint, and summarised again when they differ, in parallel on the
// machine's cores; a held text the summary was made from is not looked at again; paths no longer
// listed dropped), the listed files without text or stamp (read again), and the open documents (a
// new or changed text gets a new version; a document no longer open gives its path back to the
// listed file, and what was kept of it is freed). An input whose open_stamp is the one last
// taken in has its open documents taken as they were, without looking at them.
void sync_memory(ProjectMemory& memory, const ProjectInput& input, const TextReader& read);

// A readable file of the union at `path` (compared by components): the open document there, else
// the listed file when it could be read. `text` is null for a listed file that is not held.
struct FileAt {
  std::string_view path;  // the union's spelling
  uint64_t version = 0;
  std::shared_ptr<const std::string> text;
};
std::optional<FileAt> file_at(const ProjectMemory& memory, std::string_view path);

// The version of the readable file at `path`; 0 when there is none.
uint64_t version_at(const ProjectMemory& memory, std::string_view path);

// The open document at `path`; null when none is open there. Requires: sync_memory ran for the
// input naming it.
const OpenFile* open_file_at(const ProjectMemory& memory, std::string_view path);
OpenFile* open_file_at(ProjectMemory& memory, std::string_view path);

// The root that imports without leading dots start from, as the full check of the input's union
// fixes it (parse_project_files): the project root found upwards from the first file in path
// order, else the common ancestor of all files' parent directories. Without a project, the root
// of the open document at `path` checked alone. Reads file metadata (the root search).
// Requires: sync_memory ran for the input.
std::string import_root(const ProjectMemory& memory, const ProjectInput& input, std::string_view path);

// Whether a cursor feature reads a document whose import targets are `targets` as a text alone:
// without a project, or when the list the cursor features read (the union, less those of
// `targets` that are listed but cannot be read) has that document only.
// Requires: sync_memory ran for the input.
bool reads_alone(const ProjectMemory& memory, const ProjectInput& input, std::span<const std::string> targets);

// What a document reads of an import target, as one number: for each name read there (import_reads:
// the names it imports and those they lead to), in order, the statements that give the name its meaning there and where each of them starts
// (imports.h export_print: definitions point into them), and the target's spelling (answers name
// the file); UNPARSED_EXPORTS when the target does not parse. Without names only the spelling
// counts (a star import leads to the file and reads nothing of it).
size_t target_reading(const python::ParseResult& target, std::string_view spelling, std::span<const std::string> names);

// One key to judge with still_current, and the document's version and root as they stand now.
struct KeyQuestion {
  CheckKey* key = nullptr;
  uint64_t version = 0;
  std::string_view root;
};

// Why what was made from a key no longer holds, or Current when it still does: the one answer to
// why a document is checked again. The first that applies, in this order, is given.
enum class KeyChange : uint8_t {
  Current,
  DocumentChanged,       // the document's version is not the key's
  RootChanged,           // its imports resolve against another root
  TargetCameOrWent,      // an import target has a readable file now and had none, or the reverse
  TargetReadsOtherwise,  // a target's text changed, and so did what the document reads of it
};

// The one rule for whether what was made from a key (a check's findings, the cursor facts of the
// same check) still holds: the document's version and the root are the key's, and every import
// target is the same file, or a file whose text changed and whose target_reading is the key's
// (the key then takes the new version, so the next question looks no further). A target that came
// or went is a change. Targets whose text changed are parsed once, in parallel; a target not held
// is read through `read`. One answer per question, in order; callers compare it with
// KeyChange::Current.
std::vector<KeyChange> still_current(ProjectMemory& memory, std::span<const KeyQuestion> questions,
                                     const TextReader& read);

// Parses the listed files that may declare one of `names` and were not parsed yet (in parallel),
// so that name_declarers knows every file declaring them. An open document's file is not parsed
// while it is open (its listed names do not count then).
void prepare_names(ProjectMemory& memory, std::span<const std::string_view> names, const TextReader& read);

// The path, of all readable files of the union declaring the schema `name`, that comes first in
// byte order, and whether another one declares it too. Empty optional when none declares it.
// Requires: prepare_names ran for the name since the memory last changed.
struct NameDeclarers {
  std::string_view first;
  bool several = false;
};
std::optional<NameDeclarers> name_declarers(const ProjectMemory& memory, std::string_view name);

// Records a check of the open document at `path`: its result replaces the last one, and the
// schema names it declares replace the document's earlier ones. Returns the check's serial.
uint64_t record_check(ProjectMemory& memory, OpenFile& document, CheckedDocument checked);

}  // namespace marvolt::incremental
