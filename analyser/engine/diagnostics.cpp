/*
 * Builds Diagnostic records and turns byte offsets into the line and column ranges they carry,
 * going through the line index and then shifting line-1 columns left past a leading byte-order
 * mark. A single range is converted directly; to_source_ranges flattens every start and end into
 * one offset list so python::positions handles them in one pass, then pairs the results back up by
 * position. Findings::add stores a finding with an empty range and records its list position;
 * convert_ranges later converts all pending ranges at once and writes each back by that position,
 * so the list must not be reordered or shortened before that call.
 */
#include "analyser/engine/diagnostics.h"

#include <cassert>
#include <utility>

#include "platform/unicode/utf8.h"

namespace marvolt::engine {
namespace {

bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with(unicode::BYTE_ORDER_MARK); }

// Line and column of a converted offset; editors do not show the mark, so line 1 loses its column.
std::pair<uint64_t, uint64_t> line_and_column(std::string_view text, python::LinePosition position) {
  uint64_t column = position.column;
  // The byte-order mark is one code point, so the first character after it, which the index puts
  // at column 2, is reported at column 1; the column > 1 test keeps the result from dropping below
  // 1.
  if (position.line == 1 && starts_with_byte_order_mark(text) && column > 1) --column;
  return {position.line, column};
}

// The table's own constant for a known code, so that the stored view never dangles.
std::string_view static_code(std::string_view code) {
  const auto* rule = model::rule_of_code(code);
  // For an unknown code the caller's view is stored as given, so it lives only as long as the
  // caller's storage.
  return rule ? rule->code : code;
}

// A finding at `range` with its code's default severity and lowest mode.
Diagnostic with_defaults(std::string_view code, std::string message, model::SourceRange range,
                         std::optional<std::string> suggestion) {
  const auto* rule = model::rule_of_code(code);
  // The assert fires only in debug builds; otherwise an unknown code falls through to the Error
  // and Basic values below.
  assert(rule && "a finding needs one of the analyser's codes");
  return Diagnostic{
      .message = std::move(message),
      .suggestion = std::move(suggestion),
      .code = static_code(code),
      .range = range,
      .severity = rule ? rule->severity : model::Severity::Error,
      .min_mode = rule ? rule->min_mode : model::TypeCheckingMode::Basic,
  };
}

}  // namespace

model::SourceRange to_source_range(std::string_view text, const python::LineIndex& index, uint32_t start,
                                   uint32_t end) {
  return to_source_range(text, index, text::ByteRange{start, end});
}

model::SourceRange to_source_range(std::string_view text, const python::LineIndex& index, text::ByteRange range) {
  // Each end is looked up on its own, so converting many ranges this way repeats the work on a
  // shared line.
  const auto [start_line, start_column] = line_and_column(text, python::position(index, range.start));
  const auto [end_line, end_column] = line_and_column(text, python::position(index, range.end));
  return {start_line, start_column, end_line, end_column};
}

std::vector<model::SourceRange> to_source_ranges(std::string_view text, const python::LineIndex& index,
                                                 std::span<const text::ByteRange> ranges) {
  std::vector<uint32_t> offsets;
  // Two offsets per range: its start, then its end.
  offsets.reserve(ranges.size() * 2);
  for (const auto& range : ranges) {
    offsets.push_back(range.start);
    offsets.push_back(range.end);
  }
  const auto found = python::positions(index, offsets);
  std::vector<model::SourceRange> converted;
  converted.reserve(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Entry 2i is the start of range i and entry 2i+1 its end; for example, range 1 uses found[2]
    // and found[3].
    const auto [start_line, start_column] = line_and_column(text, found[2 * i]);
    const auto [end_line, end_column] = line_and_column(text, found[2 * i + 1]);
    converted.push_back({start_line, start_column, end_line, end_column});
  }
  return converted;
}

// The severity is the caller's and the mode is always Basic, whatever the code's rule says.
Diagnostic make_diagnostic(std::string_view code, std::string message, uint32_t start, uint32_t end,
                           std::string_view text, const python::LineIndex& index, model::Severity severity) {
  return Diagnostic{
      .message = std::move(message),
      .suggestion = std::nullopt,
      .code = static_code(code),
      .range = to_source_range(text, index, start, end),
      .severity = severity,
      .min_mode = model::TypeCheckingMode::Basic,
  };
}

Diagnostic make_default_diagnostic(std::string_view code, std::string message, uint32_t start, uint32_t end,
                                   std::string_view text, const python::LineIndex& index,
                                   std::optional<std::string> suggestion) {
  // Unlike Findings::add, the range is converted right away.
  return with_defaults(code, std::move(message), to_source_range(text, index, start, end), std::move(suggestion));
}

void Findings::add(std::string_view code, std::string message, text::ByteRange range,
                   std::optional<std::string> suggestion) {
  // The index is taken before the push, so it equals the new finding's place; for example, with 3
  // findings already listed it is 3. The range stays empty until convert_ranges.
  unconverted.push_back({diagnostics.size(), range});
  diagnostics.push_back(with_defaults(code, std::move(message), {}, std::move(suggestion)));
}

void Findings::add_unknown(std::string_view code, std::string message, text::ByteRange range, std::string name,
                           std::optional<std::string> suggestion) {
  add(code, std::move(message), range, std::move(suggestion));
  // back() is the finding that add has just appended.
  diagnostics.back().unknown_name = std::move(name);
}

// Not recorded in unconverted, so convert_ranges leaves this finding's range as given.
void Findings::add(Diagnostic diagnostic) { diagnostics.push_back(std::move(diagnostic)); }

void Findings::convert_ranges() {
  std::vector<text::ByteRange> ranges;
  ranges.reserve(unconverted.size());
  for (const auto& pending : unconverted) ranges.push_back(pending.range);
  // converted[i] belongs to unconverted[i], because the ranges were gathered in that order.
  const auto converted = to_source_ranges(text, index, ranges);
  for (size_t i = 0; i < unconverted.size(); ++i) {
    assert(unconverted[i].at < diagnostics.size());
    diagnostics[unconverted[i].at].range = converted[i];
  }
  // Clearing the pending list means a later call converts only findings added after this one.
  unconverted.clear();
}

}  // namespace marvolt::engine
