#include "server/core/positions.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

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

// The offset after the character that starts at `offset`, within the line.
uint32_t after_character(std::string_view text, LineSpan span, uint32_t offset) {
  ++offset;
  while (offset < span.end && unicode::is_continuation_byte(text[offset])) ++offset;
  return offset;
}

// Walks a line from its first character until `units` UTF-16 units lie behind; stops at the
// line's end or before a character that would pass the target.
struct Walk {
  uint32_t offset = 0;
  uint32_t units = 0;
};

Walk walk_units(std::string_view text, LineSpan span, uint32_t target) {
  Walk walk{span.start, 0};
  while (walk.offset < span.end && walk.units < target) {
    const uint32_t width = utf16_units(text[walk.offset]);
    if (walk.units + width > target) break;
    walk.units += width;
    walk.offset = after_character(text, span, walk.offset);
  }
  return walk;
}

// Walks a line by code points from an earlier stop until `target` code points lie behind or the
// line ends; a later target on the same line continues from where the last one stopped.
struct CodePointWalk {
  uint32_t offset = 0;
  uint64_t code_points = 0;
  uint64_t units = 0;
};

CodePointWalk walk_code_points(const python::LineIndex& index, LineSpan span, CodePointWalk walk,
                               uint64_t target) {
  while (walk.code_points < target && walk.offset < span.end) {
    walk.units += utf16_units(index.text[walk.offset]);
    ++walk.code_points;
    walk.offset = after_character(index.text, span, walk.offset);
  }
  return walk;
}

// One end of a range waiting for conversion: its 0-based line and code points, and where the
// answer goes (range number times two, plus one for the end).
struct Pending {
  uint64_t line0 = 0;
  uint64_t code_points = 0;
  size_t slot = 0;
};

Pending pending(uint64_t line, uint64_t column, size_t slot) {
  return {line == 0 ? 0 : line - 1, column == 0 ? 0 : column - 1, slot};
}

// A 0-based line found by scanning the text from its start, without an index: the scan ends
// with that line, or with the last line when the text has fewer lines.
struct FoundLine {
  uint32_t line = 0;
  LineSpan span;
};

FoundLine find_line(std::string_view text, uint32_t wanted) {
  const auto size = static_cast<uint32_t>(text.size());
  // Line breaks are found with memchr's speed: the next "\n" each time, and the next "\r" kept
  // until it is passed, so a text without carriage returns is looked through for them once.
  size_t next_cr = text.find('\r');
  uint32_t start = 0;
  uint32_t line = 0;
  for (;;) {
    const size_t brk = std::min(text.find('\n', start), next_cr);
    if (brk == std::string_view::npos || line == wanted) {
      const auto end = brk == std::string_view::npos ? size : static_cast<uint32_t>(brk);
      const uint32_t first = line == 0 && starts_with_bom(text) ? std::min<uint32_t>(3, end) : start;
      return {line, {first, end}};
    }
    size_t after = brk + 1;
    if (text[brk] == '\r') {
      if (after < size && text[after] == '\n') ++after;
      next_cr = text.find('\r', after);
    }
    start = static_cast<uint32_t>(after);
    ++line;
  }
}

}  // namespace

protocol::Position protocol_position(const python::LineIndex& index, uint64_t line, uint64_t column) {
  const uint64_t line0 = line == 0 ? 0 : line - 1;
  const uint64_t code_points = column == 0 ? 0 : column - 1;
  // In ASCII text every code point is one unit, and there is no byte-order mark to skip.
  if (index.ascii || line0 >= python::line_count(index)) {
    return {saturate_u32(line0), saturate_u32(code_points)};
  }
  const LineSpan span = line_span(index, static_cast<uint32_t>(line0));
  const CodePointWalk walk = walk_code_points(index, span, {span.start, 0, 0}, code_points);
  return {static_cast<uint32_t>(line0), saturate_u32(walk.units + (code_points - walk.code_points))};
}

protocol::Range protocol_range(const python::LineIndex& index, const analyser::SourceRange& range) {
  return {protocol_position(index, range.start_line, range.start_column),
          protocol_position(index, range.end_line, range.end_column)};
}

std::vector<protocol::Range> protocol_ranges(const python::LineIndex& index,
                                             std::span<const analyser::SourceRange> ranges) {
  std::vector<protocol::Range> converted(ranges.size());
  if (index.ascii) {
    for (size_t i = 0; i < ranges.size(); ++i) converted[i] = protocol_range(index, ranges[i]);
    return converted;
  }
  std::vector<Pending> points;
  points.reserve(ranges.size() * 2);
  for (size_t i = 0; i < ranges.size(); ++i) {
    points.push_back(pending(ranges[i].start_line, ranges[i].start_column, i * 2));
    points.push_back(pending(ranges[i].end_line, ranges[i].end_column, i * 2 + 1));
  }
  std::sort(points.begin(), points.end(), [](const Pending& a, const Pending& b) {
    return a.line0 != b.line0 ? a.line0 < b.line0 : a.code_points < b.code_points;
  });
  const uint32_t lines = python::line_count(index);
  std::optional<uint64_t> walked_line;
  LineSpan span;
  CodePointWalk walk;
  for (const Pending& point : points) {
    protocol::Position position{saturate_u32(point.line0), saturate_u32(point.code_points)};
    if (point.line0 < lines) {
      if (walked_line != point.line0) {
        span = line_span(index, static_cast<uint32_t>(point.line0));
        walk = {span.start, 0, 0};
        walked_line = point.line0;
      }
      walk = walk_code_points(index, span, walk, point.code_points);
      position.character = saturate_u32(walk.units + (point.code_points - walk.code_points));
    }
    auto& range = converted[point.slot / 2];
    (point.slot % 2 == 0 ? range.start : range.end) = position;
  }
  return converted;
}

protocol::Position clamp_position(const python::LineIndex& index, protocol::Position position) {
  const uint32_t lines = python::line_count(index);
  if (position.line >= lines) {
    position.line = lines - 1;
    position.character = std::numeric_limits<uint32_t>::max();
  }
  const LineSpan span = line_span(index, position.line);
  // In ASCII text the line's length in units is its length in bytes; otherwise walk it.
  const uint32_t length = index.ascii ? span.end - span.start : walk_units(index.text, span, U32_MAX).units;
  position.character = std::min(position.character, length);
  return position;
}

protocol::Position clamp_position(std::string_view text, protocol::Position position) {
  const FoundLine found = find_line(text, position.line);
  if (found.line < position.line) position.character = U32_MAX;
  const uint32_t length = walk_units(text, found.span, U32_MAX).units;
  return {found.line, std::min(position.character, length)};
}

AnalyserCursor analyser_cursor(const python::LineIndex& index, protocol::Position position) {
  const protocol::Position clamped = clamp_position(index, position);
  const LineSpan span = line_span(index, clamped.line);
  const Walk walk = walk_units(index.text, span, clamped.character);
  return AnalyserCursor{clamped.line + 1, walk.offset - index.line_starts[clamped.line] + 1};
}

std::optional<uint32_t> byte_offset(const python::LineIndex& index, protocol::Position position) {
  if (position.line >= python::line_count(index)) return std::nullopt;
  const LineSpan span = line_span(index, position.line);
  const Walk walk = walk_units(index.text, span, position.character);
  if (walk.units != position.character) return std::nullopt;
  return walk.offset;
}

}  // namespace marvolt::core
