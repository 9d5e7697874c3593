#include "server/multiplex/child_filter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/unicode/utf8.h"

namespace marvolt::multiplex {
namespace {

using protocol::LspDiagnostic;
using protocol::Position;

// How pyright words a name that a from-import finds neither as a module nor in the module.
constexpr std::string_view UNKNOWN_IMPORT_SYMBOL = "is unknown import symbol";

constexpr std::array<std::string_view, 3> FRAME_CLASSES = {"SparkFrame", "PandasFrame", "DataFrame"};

bool is_import_complaint(const LspDiagnostic& diagnostic) {
  if (!diagnostic.code) return false;
  const auto* code = std::get_if<std::string>(&*diagnostic.code);
  if (!code) return false;
  if (*code == "reportMissingImports" || *code == "reportMissingModuleSource") return true;
  return *code == "reportAttributeAccessIssue" && diagnostic.message.ends_with(UNKNOWN_IMPORT_SYMBOL);
}

bool names_stub_private(const LspDiagnostic& diagnostic) {
  if (diagnostic.message.find(STUB_PRIVATE_PREFIX) != std::string::npos) return true;
  if (!diagnostic.related_information) return false;
  const auto& related = *diagnostic.related_information;
  return std::any_of(related.begin(), related.end(), [](const protocol::DiagnosticRelatedInformation& information) {
    return information.message.find(STUB_PRIVATE_PREFIX) != std::string::npos;
  });
}

// The frame class of a quoted type that is a frame class alone or one with one bracketed part
// closing at the end ("SparkFrame[Orders]", not "SparkFrame[A] | None"); with whether it has the
// brackets. Empty for any other text.
std::optional<std::pair<std::string_view, bool>> frame_type(std::string_view type) {
  for (const std::string_view frame : FRAME_CLASSES) {
    if (!type.starts_with(frame)) continue;
    const std::string_view rest = type.substr(frame.size());
    if (rest.empty()) return std::pair{frame, false};
    if (!rest.starts_with('[') || !rest.ends_with(']')) return std::nullopt;
    // The bracket opened after the class must be the one that closes at the end.
    size_t depth = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '[') ++depth;
      if (rest[i] == ']' && --depth == 0 && i + 1 != rest.size()) return std::nullopt;
    }
    return std::pair{frame, true};
  }
  return std::nullopt;
}

bool only_schemas_differ(std::string_view message) {
  const std::string_view first_line = message.substr(0, message.find('\n'));
  if (first_line.find("assign") == std::string_view::npos) return false;
  std::optional<std::string_view> frame;
  size_t frames = 0;
  bool bracketed = false;
  for (size_t open = first_line.find('"'); open != std::string_view::npos;) {
    const size_t close = first_line.find('"', open + 1);
    if (close == std::string_view::npos) break;
    if (const auto type = frame_type(first_line.substr(open + 1, close - open - 1))) {
      if (frame && *frame != type->first) return false;
      frame = type->first;
      ++frames;
      bracketed = bracketed || type->second;
    }
    open = first_line.find('"', close + 1);
  }
  return frames >= 2 && bracketed;
}

bool at_or_before(Position a, Position b) {
  return a.line < b.line || (a.line == b.line && a.character <= b.character);
}

// The import stretches of the document's lines in UTF-16 code units, each line read once.
class ImportStretches {
 public:
  ImportStretches(std::string_view text, const ProjectImportSpans& spans) : text_(text), spans_(spans) {}

  bool holds(Position position) {
    if (!spans_) return false;
    const auto* stretches = of_line(position.line);
    if (!stretches) return false;
    // The last stretch that starts at or before the position; stretches are sorted and disjoint.
    const auto after = std::upper_bound(stretches->begin(), stretches->end(), position.character,
                                        [](uint32_t character, const Stretch& s) { return character < s.start; });
    return after != stretches->begin() && position.character < std::prev(after)->end;
  }

 private:
  struct Stretch {
    uint32_t start = 0;
    uint32_t end = 0;
  };

  const std::vector<Stretch>* of_line(uint32_t line) {
    if (!line_starts_) line_starts_ = starts_of_lines(text_);
    if (line >= line_starts_->size()) return nullptr;
    auto [entry, fresh] = lines_.try_emplace(line);
    if (fresh) entry->second = stretches_of(line_text(line));
    return &entry->second;
  }

  // Lines end at "\n"; a text ending in "\n" has no further line after it.
  static std::vector<size_t> starts_of_lines(std::string_view text) {
    std::vector<size_t> starts;
    if (text.empty()) return starts;
    starts.push_back(0);
    for (size_t feed = text.find('\n'); feed != std::string_view::npos; feed = text.find('\n', feed + 1)) {
      if (feed + 1 < text.size()) starts.push_back(feed + 1);
    }
    return starts;
  }

  std::string_view line_text(uint32_t line) const {
    const size_t start = (*line_starts_)[line];
    const size_t end = text_.find('\n', start);
    return text_.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  }

  // The spans converted in one walk of the line: their ends only grow.
  std::vector<Stretch> stretches_of(std::string_view line) const {
    std::vector<Stretch> stretches;
    size_t byte = 0;
    uint32_t unit = 0;
    const auto units_to = [&](uint32_t offset) {
      const size_t to = std::clamp<size_t>(offset, byte, line.size());
      unit += static_cast<uint32_t>(unicode::count_utf16_units(line.substr(byte, to - byte)));
      byte = to;
      return unit;
    };
    for (const auto span : spans_(line)) {
      const uint32_t start = units_to(span.start);
      stretches.push_back({start, units_to(span.end)});
    }
    return stretches;
  }

  std::string_view text_;
  const ProjectImportSpans& spans_;
  std::optional<std::vector<size_t>> line_starts_;
  std::unordered_map<uint32_t, std::vector<Stretch>> lines_;  // looked up only, never walked
};

// The schema language's ranges sorted by start, with the greatest end among each range and those
// before it: a range holds a diagnostic exactly when that greatest end, at the last range that
// starts at or before the diagnostic, lies at or after the diagnostic's end.
class SchemaStretches {
 public:
  explicit SchemaStretches(std::vector<protocol::Range> ranges) : ranges_(std::move(ranges)) {
    std::sort(ranges_.begin(), ranges_.end(), [](const protocol::Range& a, const protocol::Range& b) {
      return !at_or_before(b.start, a.start);
    });
    greatest_end_.reserve(ranges_.size());
    for (const auto& range : ranges_) {
      greatest_end_.push_back(greatest_end_.empty() || at_or_before(greatest_end_.back(), range.end)
                                  ? range.end
                                  : greatest_end_.back());
    }
  }

  bool hold(const protocol::Range& range) const {
    const auto starts_after = [](Position start, const protocol::Range& r) { return !at_or_before(r.start, start); };
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), range.start, starts_after);
    if (after == ranges_.begin()) return false;
    return at_or_before(range.end, greatest_end_[static_cast<size_t>(after - ranges_.begin()) - 1]);
  }

 private:
  std::vector<protocol::Range> ranges_;
  std::vector<Position> greatest_end_;
};

}  // namespace

void drop_answered_diagnostics(std::vector<LspDiagnostic>& diagnostics, std::string_view text,
                               const ChildFilterFacts& facts) {
  ImportStretches imports(text, facts.project_imports);
  std::optional<SchemaStretches> schema;
  std::erase_if(diagnostics, [&](const LspDiagnostic& diagnostic) {
    if (names_stub_private(diagnostic) || only_schemas_differ(diagnostic.message)) return true;
    if (is_import_complaint(diagnostic) && imports.holds(diagnostic.range.start)) return true;
    if (!facts.schema_language) return false;
    if (!schema) schema.emplace(facts.schema_language());
    return schema->hold(diagnostic.range);
  });
}

}  // namespace marvolt::multiplex
