/*
 * Keeps what the analyser knows of one project between calls, so each call costs what changed
 * rather than the whole project. sync_memory takes in the input in three steps: the listing
 * (summaries confirmed by size and fingerprint or remade in parallel), the listed files without
 * text or stamp (read again), and the open documents (a new version for each new text). A readable
 * listed file's names sit either in listed_names, once its schemas are known, or in unparsed under
 * its class-name candidates, until prepare_names parses it on demand. file_at, import_root,
 * reads_alone, still_current and name_declarers then read the memory, and need sync_memory to have
 * run for the input first. Every new text draws a fresh number from memory.versions, and
 * names_generation moves whenever a name index changes.
 */
#include "analyser/incremental/project_memory.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <unordered_set>
#include <variant>

#include "analyser/project/imports.h"
#include "analyser/project/parse.h"
#include "analyser/project/project_root.h"
#include "platform/os/parallel.h"

namespace marvolt::incremental {

using project::DeclaredSchema;
using project::ModuleIndex;
using project::UNPARSED_EXPORTS;
using project::combine_export_prints;
using project::declared_schemas;
using project::discover_project_root;
using project::export_print;
using project::module_classes;
using project::parse_python;
using project::parsed_module;
namespace {

// Fingerprint compared together with the text's size by summary_describes; equal size and hash are
// taken as the same text.
size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A text that does not parse declares no schemas; the ModuleIndex is built from the module's
// classes with an empty second part.
std::vector<DeclaredSchema> parse_schemas(std::string_view text) {
  auto parsed = parse_python(text);
  if (const auto* module = parsed_module(parsed)) return declared_schemas(ModuleIndex{module_classes(*module), {}});
  return {};
}

// Whether the summary describes this text (null: the file could not be read).
bool summary_describes(const FileSummary& summary, const std::string* text) {
  // A failed read matches only a summary recorded as unreadable, and an unreadable summary never
  // matches a text.
  if (!text) return !summary.readable;
  return summary.readable && summary.text_size == text->size() && summary.text_hash == text_hash(*text);
}

// No newline counts as blank, so the candidate scan never crosses a line here.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Bytes from 0x80 up count as part of a name, so a non-ASCII name is taken whole and
// class_name_candidates can reject it.
bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Skips blanks and backslash line joins from `at`.
size_t skip_blanks(std::string_view text, size_t at) {
  // A backslash before "\r\n" skips three bytes, before a lone "\n" or "\r" two; for "class
  // \\\r\nFoo" from index 5 the space moves to 6, the join to 9, and 9 (the F) is returned.
  while (at < text.size()) {
    if (is_blank(text[at])) {
      ++at;
    } else if (text[at] == '\\' && at + 1 < text.size() && (text[at + 1] == '\n' || text[at + 1] == '\r')) {
      at += text.compare(at + 1, 2, "\r\n") == 0 ? 3 : 2;
    } else {
      break;
    }
  }
  return at;
}

// Candidates are tried first; only when the scan gives up on a non-ASCII name is the text parsed
// at once, leaving schemas set and candidates empty.
FileSummary summarise_text(std::string_view text) {
  FileSummary summary;
  summary.text_size = text.size();
  summary.text_hash = text_hash(text);
  if (auto candidates = class_name_candidates(text)) {
    summary.candidates = std::move(*candidates);
    return summary;
  }
  summary.schemas = parse_schemas(text);
  return summary;
}

// Size and hash stay 0, but summary_describes looks at readable first, so they are never compared.
FileSummary unreadable_summary() {
  FileSummary summary;
  summary.readable = false;
  return summary;
}

// Creates the name's path set on first use; a path already in the set is not added twice.
void add_name(NameIndex& index, std::string_view path, std::string_view name) {
  auto entry = index.find(name);
  if (entry == index.end()) entry = index.emplace(std::string(name), std::set<std::string, std::less<>>{}).first;
  entry->second.emplace(path);
}

// Removing a path that was never added does nothing; an emptied set takes its name out, so every
// name left in the index has at least one path.
void remove_name(NameIndex& index, std::string_view path, std::string_view name) {
  const auto entry = index.find(name);
  if (entry == index.end()) return;
  if (const auto held = entry->second.find(path); held != entry->second.end()) entry->second.erase(held);
  if (entry->second.empty()) index.erase(entry);
}

void add_names(NameIndex& index, std::string_view path, const std::vector<DeclaredSchema>& schemas) {
  for (const auto& schema : schemas) add_name(index, path, schema.name);
}

void remove_names(NameIndex& index, std::string_view path, const std::vector<DeclaredSchema>& schemas) {
  for (const auto& schema : schemas) remove_name(index, path, schema.name);
}

// std::unordered_map keeps element addresses across rehashing, so these pointers hold while the
// entry stays in memory.paths; callers take them out before the entry is erased.
void add_candidates(ProjectMemory& memory, PathEntry* entry, const std::vector<std::string>& names) {
  for (const auto& name : names) memory.unparsed[name].push_back(entry);
}

// std::erase drops every copy of the pointer, and an emptied list is erased so prepare_names meets
// no name without files.
void remove_candidates(ProjectMemory& memory, PathEntry* entry, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    const auto found = memory.unparsed.find(name);
    if (found == memory.unparsed.end()) continue;
    std::erase(found->second, entry);
    if (found->second.empty()) memory.unparsed.erase(found);
  }
}

// Enters the names of a readable listed file: its schemas once known, else its candidates.
void add_listed_names(ProjectMemory& memory, PathEntry& entry) {
  // Unreadable files enter no names. Whether schemas are known picks one index, so the entry goes
  // into listed_names or unparsed, not both.
  const ListedFile& file = *entry.listed;
  if (!file.summary.readable) return;
  if (file.summary.schemas) {
    add_names(memory.listed_names, file.source.path, *file.summary.schemas);
  } else {
    add_candidates(memory, &entry, file.summary.candidates);
  }
}

// Must see the same summary add_listed_names saw, so callers run it before the summary or the
// ListedFile is replaced.
void remove_listed_names(ProjectMemory& memory, PathEntry& entry) {
  const ListedFile& file = *entry.listed;
  if (!file.summary.readable) return;
  if (file.summary.schemas) {
    remove_names(memory.listed_names, file.source.path, *file.summary.schemas);
  } else {
    remove_candidates(memory, &entry, file.summary.candidates);
  }
}

// The old file's names come out before the move: afterwards its summary is gone and those names
// would stay behind.
void set_listed(ProjectMemory& memory, PathEntry& entry, ListedFile file) {
  ++memory.names_generation;
  if (entry.listed) remove_listed_names(memory, entry);
  entry.listed = std::move(file);
  add_listed_names(memory, entry);
}

// Requires entry.listed to be set, since remove_listed_names dereferences it.
void drop_listed(ProjectMemory& memory, PathEntry& entry) {
  ++memory.names_generation;
  remove_listed_names(memory, entry);
  entry.listed.reset();
}

// Requires entry.open to be set. Only a checked document has names in open_names, filed under the
// spelling kept in its OpenFile.
void drop_open(ProjectMemory& memory, PathEntry& entry) {
  ++memory.names_generation;
  if (entry.open->checked) remove_names(memory.open_names, entry.open->path, entry.open->checked->schemas);
  entry.open.reset();
}

// Looks the path up by the map's comparison (components, or exact bytes without a project) and
// makes an empty entry when absent; the key keeps the first spelling seen.
PathEntry& entry_for(ProjectMemory& memory, std::string_view path) {
  auto found = memory.paths.find(path);
  if (found == memory.paths.end()) found = memory.paths.emplace(std::string(path), PathEntry{}).first;
  return found->second;
}

// The common ancestor of parent directories folded one path at a time, as parse_project_files
// folds it: "." for good once a path has no parent.
struct AncestorFold {
  // Empty until the first path with a parent is folded.
  std::optional<std::string> ancestor;
  bool no_parent = false;
};

// Once a path without a parent has set no_parent, later paths change nothing. Folding "a/b/x.py"
// and then "a/c/y.py" leaves the common ancestor of "a/b" and "a/c".
void fold_parent(AncestorFold& fold, std::string_view path) {
  if (fold.no_parent) return;
  auto parent = os::parent_path(path);
  if (!parent) {
    fold.no_parent = true;
    return;
  }
  fold.ancestor = fold.ancestor ? os::common_ancestor(*fold.ancestor, *parent) : std::move(*parent);
}

// The first readable listed path, the listed part of the root's fallback and the files read on
// every call, after the listing or a readability changed.
void survey_listing(ProjectMemory& memory) {
  // Every derived field is reset first, so a null listing leaves them all empty.
  memory.first_listed.reset();
  memory.listed_ancestor.reset();
  memory.listed_without_parent = false;
  memory.volatile_paths.clear();
  if (!memory.listing) return;
  AncestorFold fold;
  for (const auto& source : *memory.listing) {
    // A source with no held text and stamp 0 is volatile whether or not it could be read, so an
    // unreadable one is retried on each call too.
    if (!source.text && source.stamp == 0) memory.volatile_paths.push_back(source.path);
    const auto found = memory.paths.find(source.path);
    // Files that could not be read take no part in the first path or in the root fallback.
    if (found == memory.paths.end() || !found->second.listed || !found->second.listed->summary.readable) continue;
    if (!memory.first_listed) memory.first_listed = source.path;
    fold_parent(fold, source.path);
  }
  memory.listed_ancestor = std::move(fold.ancestor);
  memory.listed_without_parent = fold.no_parent;
}

// A listed file whose summary is to be confirmed or made: its source, its entry, and the summary
// it had under the same spelling (null for none).
struct ListedCheck {
  const ProjectSource* source = nullptr;
  PathEntry* entry = nullptr;
  const FileSummary* before = nullptr;
  bool confirmed = false;  // the text is the one `before` describes
  FileSummary made;        // otherwise
};

// Confirms the summary by the text's size and fingerprint, held or read now, else makes it anew.
void check_listed(ListedCheck& check, const TextReader& read) {
  // Runs once per check from for_each_parallel: it writes only its own ListedCheck and leaves
  // memory to the caller's serial loop.
  std::optional<std::string> read_text;
  const std::string* text = check.source->text.get();
  if (!text) {
    read_text = read(check.source->path);
    if (read_text) text = &*read_text;
  }
  // With no summary under the same spelling there is nothing to confirm, and the text is always
  // summarised anew.
  if (check.before && summary_describes(*check.before, text)) {
    check.confirmed = true;
    return;
  }
  check.made = text ? summarise_text(*text) : unreadable_summary();
}

// Returns whether the listing was taken in now (every file without text or stamp read again).
bool sync_listing(ProjectMemory& memory, const std::shared_ptr<const std::vector<ProjectSource>>& listing,
                  const TextReader& read) {
  // The listing is compared by pointer: a new vector with equal contents is still taken in, and
  // the same pointer is skipped.
  if (memory.synced && listing == memory.listing) return false;
  // synced lets a null listing on the first call be taken in, although listing already starts
  // null.
  memory.synced = true;
  memory.listing = listing;
  // Entries stamped with this number were in this listing; listed entries left with an older
  // number are dropped below.
  const uint64_t sync = ++memory.listing_syncs;
  std::vector<ListedCheck> checks;
  if (listing) {
    for (const auto& source : *listing) {
      PathEntry& entry = entry_for(memory, source.path);
      entry.listed_in = sync;
      // Another spelling of the same path is treated as a new file, so its summary is made from
      // scratch.
      const bool same_spelling = entry.listed && entry.listed->source.path == source.path;
      // The caller hands an unchanged text over as the same string: nothing to read or hash.
      if (same_spelling && source.text && entry.listed->source.text == source.text) continue;
      checks.push_back({&source, &entry, same_spelling ? &entry.listed->summary : nullptr, false, {}});
    }
  }
  // Reading and summarising run in parallel; memory changes only afterwards, in listing order, in
  // the loop below.
  os::for_each_parallel(checks.size(), [&](size_t i) { check_listed(checks[i], read); });
  for (auto& check : checks) {
    if (check.confirmed) {
      // A confirmed file refreshes only its source (text pointer, stamp, spelling); its version
      // and summary stand, so keys made from it stay current.
      check.entry->listed->source = *check.source;
      continue;
    }
    set_listed(memory, *check.entry, ListedFile{*check.source, std::move(check.made), ++memory.versions});
  }
  // Entries missing from this listing lose their listed file, names taken out first; an entry left
  // with neither a listed nor an open file is erased.
  for (auto item = memory.paths.begin(); item != memory.paths.end();) {
    PathEntry& entry = item->second;
    if (entry.listed && entry.listed_in != sync) drop_listed(memory, entry);
    item = entry.listed || entry.open ? std::next(item) : memory.paths.erase(item);
  }
  survey_listing(memory);
  return true;
}

// A listed file without text or stamp can change unseen: it is read again on every call.
void refresh_volatile(ProjectMemory& memory, const TextReader& read) {
  bool readability_changed = false;
  for (const auto& path : memory.volatile_paths) {
    // The entry exists, as volatile_paths comes from the listing last synced and listed entries
    // are erased only when a sync drops them.
    PathEntry& entry = memory.paths.find(path)->second;
    ListedFile& listed = *entry.listed;
    const auto text = read(path);
    if (summary_describes(listed.summary, text ? &*text : nullptr)) continue;
    FileSummary fresh = text ? summarise_text(*text) : unreadable_summary();
    // Only a change of readability can move the first listed path or the root fallback, so
    // survey_listing runs only then.
    readability_changed = readability_changed || fresh.readable != listed.summary.readable;
    // The source is copied out because set_listed replaces the ListedFile that holds it.
    ProjectSource source = listed.source;
    set_listed(memory, entry, ListedFile{std::move(source), std::move(fresh), ++memory.versions});
  }
  if (readability_changed) survey_listing(memory);
}

void observe_open(ProjectMemory& memory, std::span<const OpenSource> open) {
  // Entries seen now carry this observation's number; open entries not carrying it are closed
  // below.
  const uint64_t observation = ++memory.observations;
  std::vector<std::string> paths;
  paths.reserve(open.size());
  for (const auto& document : open) {
    PathEntry& entry = entry_for(memory, document.path);
    entry.open_in = observation;
    paths.emplace_back(document.path);
    // For the same spelling, equal nonzero revisions are trusted without comparing; otherwise the
    // texts are compared. Either way the revision is stored, so one given now serves next time.
    if (entry.open && entry.open->path == document.path) {
      // The caller's revision stands for its text; without one the texts are compared.
      const bool same_revision = document.revision != 0 && entry.open->revision == document.revision;
      if (same_revision || *entry.open->text == document.text) {
        entry.open->revision = document.revision;
        continue;
      }
    }
    // Names are recorded under the spelling: another spelling starts afresh.
    if (entry.open && entry.open->path != document.path) drop_open(memory, entry);
    // A kept OpenFile keeps its checked record, which then describes the older version.
    if (!entry.open) entry.open.emplace();
    entry.open->path = std::string(document.path);
    entry.open->text = std::make_shared<const std::string>(document.text);
    entry.open->revision = document.revision;
    // Every new or changed text takes a new version, so a key holding the old one no longer
    // matches.
    entry.open->version = ++memory.versions;
  }
  // A document missing from this observation is closed; its path falls back to the listed file, or
  // the entry goes when there is none.
  for (const auto& path : memory.open_paths) {
    const auto found = memory.paths.find(path);
    if (found == memory.paths.end() || found->second.open_in == observation || !found->second.open) continue;
    drop_open(memory, found->second);
    if (!found->second.listed) memory.paths.erase(found);
  }
  memory.open_paths = std::move(paths);
  // What the root and the count of files read take of the open documents, folded once per
  // observation rather than once per question.
  memory.first_open.reset();
  AncestorFold fold;
  for (const auto& document : open) {
    // Keeps the smallest path by os::path_less; on a tie !path_less holds, so the later document
    // wins.
    if (!memory.first_open || !os::path_less(*memory.first_open, document.path)) {
      memory.first_open = std::string(document.path);
    }
    fold_parent(fold, document.path);
  }
  memory.open_ancestor = std::move(fold.ancestor);
  memory.open_without_parent = fold.no_parent;
}

// The open documents of the last observation that have no listed file at their path.
void count_unlisted_open(ProjectMemory& memory) {
  // Run after the listing or the open list changes, since either can move the count.
  memory.unlisted_open = 0;
  for (const auto& path : memory.open_paths) {
    const auto found = memory.paths.find(path);
    if (found == memory.paths.end() || !found->second.listed) ++memory.unlisted_open;
  }
}

}  // namespace

// A UTF-8 byte order mark is skipped. Lines start after each "\n" or "\r", so "\r\n" yields an
// empty line between, which matches nothing.
std::optional<std::vector<std::string>> class_name_candidates(std::string_view text) {
  constexpr std::string_view KEYWORD = "class";
  std::vector<std::string> names;
  size_t line = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (line < text.size()) {
    size_t at = line;
    while (at < text.size() && is_blank(text[at])) ++at;
    // Indented lines match too, giving more names than schemas. The keyword needs at least one
    // blank or line join after it (start > after): "classes = 1" gives nothing, "class Foo(Base):"
    // gives Foo.
    if (text.compare(at, KEYWORD.size(), KEYWORD) == 0) {
      const size_t after = at + KEYWORD.size();
      const size_t start = skip_blanks(text, after);
      size_t end = start;
      while (end < text.size() && is_name_byte(text[end])) ++end;
      if (start > after && end > start) {
        const std::string_view name = text.substr(start, end - start);
        // One non-ASCII name gives up on the whole text, not just the line, so the caller must
        // parse it.
        if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
          return std::nullopt;
        }
        names.emplace_back(name);
      }
    }
    const size_t next = text.find_first_of("\n\r", line);
    if (next == std::string_view::npos) break;
    line = next + 1;
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void prepare_names(ProjectMemory& memory, std::span<const std::string_view> names, const TextReader& read) {
  std::vector<PathEntry*> entries;
  for (const std::string_view name : names) {
    // unparsed has no transparent lookup, so the view is copied into a std::string.
    const auto found = memory.unparsed.find(std::string(name));
    if (found == memory.unparsed.end()) continue;
    for (PathEntry* entry : found->second) {
      // An open document's names stand for its path (name_declarers passes over its listed
      // ones), so its file waits until the document closes: no read and parse of a text that
      // may be as large as the document for nothing.
      if (entry->open) continue;
      // An entry filed under several of the names is parsed once.
      if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
    }
  }
  std::vector<std::vector<DeclaredSchema>> parsed(entries.size());
  // Parsing runs in parallel into parsed; a text that cannot be read leaves an empty list, so the
  // file declares nothing yet still leaves unparsed.
  os::for_each_parallel(entries.size(), [&](size_t i) {
    const ProjectSource& source = entries[i]->listed->source;
    if (source.text) {
      parsed[i] = parse_schemas(*source.text);
    } else if (const auto text = read(source.path)) {
      parsed[i] = parse_schemas(*text);
    }
  });
  // The generation moves only when some file is parsed.
  if (!entries.empty()) ++memory.names_generation;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Names come out under the old summary (its candidates) before schemas is set, then go in
    // under the new one (listed_names).
    remove_listed_names(memory, *entries[i]);
    entries[i]->listed->summary.schemas = std::move(parsed[i]);
    add_listed_names(memory, *entries[i]);
  }
}

void sync_memory(ProjectMemory& memory, const ProjectInput& input, const TextReader& read) {
  const bool exact = !input.files;
  // The map's hash and equality follow whether there is a project; when that flips the memory is
  // rebuilt with the new ones.
  if (memory.paths.key_eq().exact != exact) {
    // Versions never repeat, so that nothing made from the old memory can pass for current.
    const uint64_t versions = memory.versions;
    memory = ProjectMemory{};
    memory.paths = decltype(memory.paths)(0, PathKeyHash{exact}, PathKeyEqual{exact});
    memory.versions = versions;
  }
  const bool relisted = sync_listing(memory, input.files, read);
  // A listing just taken in has already read every volatile file, so they are read here only when
  // it stood.
  if (!relisted) refresh_volatile(memory, read);
  // A nonzero stamp equal to the last one, with as many documents, skips observation; a stamp of 0
  // always observes.
  const bool same_open = input.open_stamp != 0 && input.open_stamp == memory.observed_stamp &&
                         input.open.size() == memory.open_paths.size();
  if (!same_open) observe_open(memory, input.open);
  memory.observed_stamp = input.open_stamp;
  // Either a new listing or a new observation can change how many open documents lack a listed
  // file.
  if (relisted || !same_open) count_unlisted_open(memory);
}

std::optional<FileAt> file_at(const ProjectMemory& memory, std::string_view path) {
  const auto found = memory.paths.find(path);
  if (found == memory.paths.end()) return std::nullopt;
  const PathEntry& entry = found->second;
  // An open document shadows the listed file at its path, even an unreadable one; a listed file
  // counts only when it could be read.
  if (entry.open) return FileAt{entry.open->path, entry.open->version, entry.open->text};
  if (entry.listed && entry.listed->summary.readable) {
    return FileAt{entry.listed->source.path, entry.listed->version, entry.listed->source.text};
  }
  return std::nullopt;
}

uint64_t version_at(const ProjectMemory& memory, std::string_view path) {
  const auto file = file_at(memory, path);
  return file ? file->version : 0;
}

const OpenFile* open_file_at(const ProjectMemory& memory, std::string_view path) {
  const auto found = memory.paths.find(path);
  if (found == memory.paths.end() || !found->second.open) return nullptr;
  return &*found->second.open;
}

OpenFile* open_file_at(ProjectMemory& memory, std::string_view path) {
  const auto found = memory.paths.find(path);
  if (found == memory.paths.end() || !found->second.open) return nullptr;
  return &*found->second.open;
}

// Without a project the document's own path stands for the first file and its parent for the
// fallback.
std::string import_root(const ProjectMemory& memory, const ProjectInput& input, std::string_view path) {
  std::optional<std::string_view> first;
  if (!input.files) {
    first = path;
  } else {
    if (memory.first_listed) first = *memory.first_listed;
    // An open document equal to the first listed file stands in its place, with its spelling.
    if (memory.first_open && (!first || !os::path_less(*first, *memory.first_open))) first = *memory.first_open;
  }
  if (!first) return ".";
  if (auto root = discover_project_root(*first)) return std::move(*root);
  AncestorFold fold;
  if (!input.files) {
    fold_parent(fold, path);
  } else {
    // Common ancestors fold in any order: the listed files' and the open documents' meet.
    fold.ancestor = memory.listed_ancestor;
    fold.no_parent = memory.listed_without_parent || memory.open_without_parent;
    if (memory.open_ancestor) {
      fold.ancestor =
          fold.ancestor ? os::common_ancestor(*fold.ancestor, *memory.open_ancestor) : *memory.open_ancestor;
    }
  }
  // "." whenever any file has no parent or nothing was folded.
  if (fold.no_parent || !fold.ancestor) return ".";
  return std::move(*fold.ancestor);
}

bool reads_alone(const ProjectMemory& memory, const ProjectInput& input, std::span<const std::string> targets) {
  if (!input.files) return true;
  // Counts every listed file plus open documents without one, then takes away distinct targets
  // that are listed, not open and unreadable. With three listed files, the document among them,
  // and two unreadable targets, 3 + 0 - 2 = 1: it reads alone.
  size_t count = input.files->size() + memory.unlisted_open;
  std::unordered_set<std::string_view, os::PathHash, os::PathEqual> seen;  // looked up only
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!seen.insert(targets[i]).second) continue;
    const auto found = memory.paths.find(targets[i]);
    if (found == memory.paths.end() || found->second.open || !found->second.listed) continue;
    // The count > 0 guard keeps the subtraction from wrapping below zero.
    if (!found->second.listed->summary.readable && count > 0) --count;
  }
  return count == 1;
}

namespace {

size_t spelling_print(std::string_view spelling) { return std::hash<std::string_view>{}(spelling); }

}  // namespace

size_t target_reading(const python::ParseResult& target, std::string_view spelling, std::span<const std::string> names) {
  // Starts from the spelling's hash, so the same file under another spelling reads otherwise; with
  // no names this alone is the result and nothing is parsed.
  size_t folded = spelling_print(spelling);
  if (names.empty()) return folded;
  const auto* module = parsed_module(target);
  // A target that does not parse reads as UNPARSED_EXPORTS whatever its names.
  if (!module) return UNPARSED_EXPORTS;
  const auto index = project::export_index(*module);
  const auto lines = python::build_line_index(module->text);
  for (const auto& name : names) folded = combine_export_prints(folded, export_print(*module, index, lines, name));
  return folded;
}

namespace {

// A target of a question's key whose file changed text while present before and after: what the
// document reads there may still be the same.
struct MovedTarget {
  size_t question = 0;
  size_t target = 0;
  size_t file = 0;  // its index among the files parsed
};

}  // namespace

std::vector<KeyChange> still_current(ProjectMemory& memory, std::span<const KeyQuestion> questions,
                                     const TextReader& read) {
  std::vector<KeyChange> current(questions.size(), KeyChange::Current);
  std::vector<MovedTarget> moved;
  std::vector<FileAt> files;  // each once, compared by the memory's keys
  for (size_t q = 0; q < questions.size(); ++q) {
    const CheckKey& key = *questions[q].key;
    // Causes are tried in KeyChange order: document version, root, then each target until one
    // decides.
    if (key.version != questions[q].version) {
      current[q] = KeyChange::DocumentChanged;
      continue;
    }
    if (key.root != questions[q].root) {
      current[q] = KeyChange::RootChanged;
      continue;
    }
    for (size_t t = 0; t < key.targets.size() && current[q] == KeyChange::Current; ++t) {
      const TargetKey& target = key.targets[t];
      const auto file = file_at(memory, target.path);
      // A missing or unreadable file counts as version 0, matching a target recorded without a
      // file.
      const uint64_t now = file ? file->version : 0;
      if (now == target.version) continue;
      // The versions differ, so exactly one is 0 here: the target came or went.
      if (now == 0 || target.version == 0) {
        current[q] = KeyChange::TargetCameOrWent;
        continue;
      }
      // Files are kept once each by the map's path equality, found by linear search, so questions
      // sharing a moved target share one parse.
      size_t index = 0;
      while (index < files.size() && !memory.paths.key_eq()(files[index].path, target.path)) ++index;
      if (index == files.size()) files.push_back(*file);
      moved.push_back({q, t, index});
    }
  }
  if (moved.empty()) return current;
  // Spellings alone decide a star import's target; the others are parsed.
  std::vector<bool> wanted(files.size(), false);
  // Only files that some still-current question reads names from are parsed; a question already
  // decided by a later target is passed over.
  for (const auto& m : moved) {
    if (current[m.question] == KeyChange::Current && !questions[m.question].key->targets[m.target].names.empty()) {
      wanted[m.file] = true;
    }
  }
  std::vector<std::optional<python::ParseResult>> parsed(files.size());
  // Files parse in parallel; one that cannot be read leaves no parse and counts as changed below.
  os::for_each_parallel(files.size(), [&](size_t f) {
    if (!wanted[f]) return;
    if (files[f].text) {
      parsed[f] = parse_python(*files[f].text);
    } else if (const auto text = read(files[f].path)) {
      parsed[f] = parse_python(*text);
    }
  });
  for (const auto& m : moved) {
    if (current[m.question] != KeyChange::Current) continue;
    TargetKey& target = questions[m.question].key->targets[m.target];
    const FileAt& file = files[m.file];
    // A star import compares only the spelling hash; the others need a parse whose reading equals
    // the key's exports.
    const bool same = target.names.empty()
                          ? spelling_print(file.path) == target.exports
                          : parsed[m.file] && target_reading(*parsed[m.file], file.path, target.names) == target.exports;
    if (!same) {
      current[m.question] = KeyChange::TargetReadsOtherwise;
      continue;
    }
    // The key is updated through the question's pointer, so next time this target passes on its
    // version alone.
    target.version = file.version;
  }
  return current;
}

std::optional<NameDeclarers> name_declarers(const ProjectMemory& memory, std::string_view name) {
  std::optional<std::string_view> first;
  size_t count = 0;
  if (const auto listed = memory.listed_names.find(name); listed != memory.listed_names.end()) {
    // Listed paths come in byte order, so the first not open is the smallest; counting stops at
    // two, as only whether there are several matters beyond the first.
    for (const auto& path : listed->second) {
      // An open document's own names stand for its path.
      if (open_file_at(memory, path)) continue;
      if (!first) first = path;
      if (++count >= 2) break;
    }
  }
  if (const auto opened = memory.open_names.find(name); opened != memory.open_names.end()) {
    // In byte order: the first one is the smallest.
    for (const auto& path : opened->second) {
      // Open paths compete with the listed first by plain byte comparison; the set's order makes
      // its first one the smallest.
      if (!first || path < *first) first = path;
      if (++count >= 2) break;
    }
  }
  if (!first) return std::nullopt;
  return NameDeclarers{*first, count >= 2};
}

namespace {

// Names are compared in order, so the same names reordered count as a rename.
bool same_names(const std::vector<DeclaredSchema>& a, const std::vector<DeclaredSchema>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const DeclaredSchema& x, const DeclaredSchema& y) { return x.name == y.name; });
}

}  // namespace

uint64_t record_check(ProjectMemory& memory, OpenFile& document, CheckedDocument checked) {
  checked.serial = ++memory.checks;
  // The index holds names only: the same names in a new text leave it, and what it made, alone.
  const bool renamed = !document.checked || !same_names(document.checked->schemas, checked.schemas);
  if (document.checked) {
    if (renamed) remove_names(memory.open_names, document.path, document.checked->schemas);
    // The fingerprint and version of the list last returned carry over into the new record, as the
    // check itself does not make them.
    checked.returned_hash = document.checked->returned_hash;
    checked.returned_version = document.checked->returned_version;
  }
  if (renamed) {
    add_names(memory.open_names, document.path, checked.schemas);
    // The generation moves only on a rename, so duplicate findings made from the names stay valid
    // when only the text changed.
    ++memory.names_generation;
  }
  document.checked = std::move(checked);
  return document.checked->serial;
}

}  // namespace marvolt::incremental
