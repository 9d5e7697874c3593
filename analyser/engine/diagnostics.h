// The analyser's findings: the Diagnostic record, the conversion of byte offsets into the 1-based
// code-point ranges it carries, and the default severity, lowest mode and kind of suggestion of
// every code. Every check of the engine and of the project analysis builds its findings here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/model/ranges.h"
#include "analyser/model/rules.h"
#include "platform/python/line_index.h"

namespace marvolt::engine {

// One finding. Nothing in the engine changes a diagnostic after it is appended to a list.
struct Diagnostic {
  std::string message;                    // complete, a trailing " Did you mean '...'?" included
  std::optional<std::string> suggestion;  // the quick fix's replacement text, when there is one
  std::string_view code;                  // one of the constants of model/rules.h (static storage)
  model::SourceRange range;
  model::Severity severity = model::Severity::Error;
  model::TypeCheckingMode min_mode = model::TypeCheckingMode::Basic;
  // The name the finding reports as unknown where it is used (a column, a struct field, an enum
  // value, a join alias), as written there; none for findings of another kind. The quick fix
  // checks it against the text it would replace, so it never has to read the message.
  std::optional<std::string> unknown_name = std::nullopt;
  bool operator==(const Diagnostic&) const = default;
};

// The range of the byte offsets [start, end) of `index.text`, each converted on its own by the
// line index (1-based line, 1-based code-point column; offsets past the end clamp to the end).
// On line 1 of a text that begins with the UTF-8 byte-order mark EF BB BF the column is one less,
// never below 1, because editors do not show the mark. Requires: `index` was built over `text`.
model::SourceRange to_source_range(std::string_view text, const python::LineIndex& index, uint32_t start,
                                   uint32_t end);
model::SourceRange to_source_range(std::string_view text, const python::LineIndex& index, text::ByteRange range);

// to_source_range of each range, in order, with the same clamps; the ends are converted together
// (python::positions), so many ranges on one long line cost one walk of that line.
std::vector<model::SourceRange> to_source_ranges(std::string_view text, const python::LineIndex& index,
                                                 std::span<const text::ByteRange> ranges);

// The common builder: the range converted as above, no suggestion, lowest mode Basic, the given
// severity. The code is stored as the table's own constant when it is a known code.
Diagnostic make_diagnostic(std::string_view code, std::string message, uint32_t start, uint32_t end,
                           std::string_view text, const python::LineIndex& index, model::Severity severity);

// A finding with its code's default severity and lowest mode (model::DIAGNOSTIC_RULES) and the given
// suggestion. Requires: `code` is one of the 21 codes (asserted; an unknown code gets Error/Basic).
Diagnostic make_default_diagnostic(std::string_view code, std::string message, uint32_t start, uint32_t end,
                                   std::string_view text, const python::LineIndex& index,
                                   std::optional<std::string> suggestion = std::nullopt);

// A finding of a Findings list whose range is still the byte range it was reported at.
struct UnconvertedRange {
  size_t at = 0;  // its place in the list
  text::ByteRange range;
};

// Where the engine's checks put their findings: the file's text and its line index, which turn a
// byte range into the range a Diagnostic carries, and the list findings are appended to in the
// order found. All three belong to the caller and outlive the sink, which every walk passes down
// by reference in place of the three. The ranges of findings reported by byte range are
// converted together by convert_ranges, which the owner of the sink calls once the walk is done
// (a sink whose findings are dropped never converts): converting each on its own would walk a
// long line again for every finding on it.
struct Findings {
  std::string_view text;
  const python::LineIndex& index;
  std::vector<Diagnostic>& diagnostics;
  std::vector<UnconvertedRange> unconverted = {};  // in the order added

  // Appends a finding with its code's defaults (make_default_diagnostic) at `range` of the text;
  // its range stays unset until convert_ranges.
  void add(std::string_view code, std::string message, text::ByteRange range,
           std::optional<std::string> suggestion = std::nullopt);
  // As add, for a finding about `name`, which does not exist where it is used (the finding's
  // unknown_name).
  void add_unknown(std::string_view code, std::string message, text::ByteRange range, std::string name,
                   std::optional<std::string> suggestion = std::nullopt);
  // Appends a finding as it is.
  void add(Diagnostic diagnostic);
  // Sets the range of every finding added by byte range since the last call, as to_source_ranges
  // converts it. Requires: the findings it added are still in the list at their places.
  void convert_ranges();
};

}  // namespace marvolt::engine
