#include "server/core/positions.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "platform/unicode/utf8.h"

namespace marvolt::core {
namespace {

constexpr uint32_t U32_MAX = std::numeric_limits<uint32_t>::max();

uint32_t saturate_u32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, U32_MAX)); }

// A four-byte UTF-8 sequence is a supplementary character: two UTF-16 units. Code points are
// counted as the line index counts them (every byte that is not a continuation byte starts one),
// so an invalid byte is one character of one unit, like the U+FFFD it decodes to.
uint32_t utf16_units(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  return byte >= 0xF0 && byte <= 0xF4 ? 2 : 1;
}

bool starts_with_bom(std::string_view text) { return text.starts_with(unicode::BYTE_ORDER_MARK); }

// Byte span of a 0-based line's characters: after the mark on the first line, before the break.
struct LineSpan {
  uint32_t start = 0;
  uint32_t end = 0;
};

LineSpan line_span(const python::LineIndex& index, uint32_t line) {
  const std::string_view text = index.text;
  uint32_t start = index.line_starts[line];
  uint32_t end = static_cast<uint32_t>(text.size());
  if (line + 1 < index.line_starts.size()) {
    end = index.line_starts[line + 1] - 1;
    if (text[end] == '\n' && end > start && text[end - 1] == '\r') --end;
  }
  if (line == 0 && starts_with_bom(text)) start = std::min<uint32_t>(3, end);
  return {start, end};
}

// Walks a line from its first character until `units` UTF-16 units lie behind; stops at the
// line's end or before a character that would pass the target.
struct Walk {
  uint32_t offset = 0;
  uint32_t units = 0;
};

Walk walk_units(const python::LineIndex& index, LineSpan span, uint32_t target) {
  Walk walk{span.start, 0};
  while (walk.offset < span.end && walk.units < target) {
    const uint32_t width = utf16_units(index.text[walk.offset]);
    if (walk.units + width > target) break;
    walk.units += width;
    ++walk.offset;
    while (walk.offset < span.end && unicode::is_continuation_byte(index.text[walk.offset])) ++walk.offset;
  }
  return walk;
}

}  // namespace

protocol::Position protocol_position(const python::LineIndex& index, uint64_t line, uint64_t column) {
  const uint64_t line0 = line == 0 ? 0 : line - 1;
  uint64_t code_points = column == 0 ? 0 : column - 1;
  if (line0 >= python::line_count(index)) return {saturate_u32(line0), saturate_u32(code_points)};
  const LineSpan span = line_span(index, static_cast<uint32_t>(line0));
  uint64_t units = 0;
  uint32_t offset = span.start;
  while (code_points > 0 && offset < span.end) {
    units += utf16_units(index.text[offset]);
    --code_points;
    ++offset;
    while (offset < span.end && unicode::is_continuation_byte(index.text[offset])) ++offset;
  }
  return {static_cast<uint32_t>(line0), saturate_u32(units + code_points)};
}

protocol::Range protocol_range(const python::LineIndex& index, const analyser::SourceRange& range) {
  return {protocol_position(index, range.start_line, range.start_column),
          protocol_position(index, range.end_line, range.end_column)};
}

std::optional<AnalyserCursor> analyser_cursor(const python::LineIndex& index,
                                              protocol::Position position) {
  const uint32_t lines = python::line_count(index);
  if (position.line > lines) return std::nullopt;
  if (position.line == lines) return AnalyserCursor{lines + 1, 1};
  const LineSpan span = line_span(index, position.line);
  const Walk walk = walk_units(index, span, position.character);
  return AnalyserCursor{position.line + 1, walk.offset - index.line_starts[position.line] + 1};
}

std::optional<uint32_t> byte_offset(const python::LineIndex& index, protocol::Position position) {
  if (position.line >= python::line_count(index)) return std::nullopt;
  const LineSpan span = line_span(index, position.line);
  const Walk walk = walk_units(index, span, position.character);
  if (walk.units != position.character) return std::nullopt;
  return walk.offset;
}

}  // namespace marvolt::core
