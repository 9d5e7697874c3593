// Source positions: byte ranges of a text turned into the 1-based, code-point ranges that
// diagnostics and cursor features report, and an editor's 1-based cursor turned into a byte
// offset. Every reported position and every cursor of the analyser goes through these, so the
// units and the byte-order-mark rule are decided in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "analyser/model/ranges.h"
#include "platform/text/byte_range.h"
#include "platform/python/line_index.h"

namespace marvolt::project {

struct SourcePosition {
  uint64_t line = 1;    // 1-based
  uint64_t column = 1;  // 1-based, in code points
  bool operator==(const SourcePosition&) const = default;
};

// The byte offset of a cursor whose line and character both count from 1; the character counts
// bytes from the start of the line (not code points). The line just after the last one means
// the end of the text. Empty optional for line 0, character 0, a line beyond the one after the
// last, and an offset that does not fit in 32 bits (the sum is taken in 64 bits, so an absurd
// cursor never wraps around onto a real offset). A character beyond the end of its line is not
// clamped: the offset lands on a later line or past the end of the text. No byte-order-mark
// correction is applied. Requires: `index` was built over `text`.
std::optional<uint32_t> cursor_offset(const python::LineIndex& index, std::string_view text, uint64_t line,
                                      uint64_t character);

// The line (number of line starts at or before `offset`) and the column (1 + code points from
// the line's start to `offset`). On line 1 of a text that begins with the byte-order mark
// EF BB BF the column is one less, never below 1. An offset past the end counts as the end.
// Requires: `index` was built over `text`.
SourcePosition source_position(const python::LineIndex& index, std::string_view text, uint32_t offset);

// source_position of the range's start and of its end.
model::SourceRange source_range(const python::LineIndex& index, std::string_view text, text::ByteRange range);

// True when start <= offset <= end: a cursor just after the last character still holds a range.
constexpr bool range_holds(text::ByteRange range, uint32_t offset) {
  return range.start <= offset && offset <= range.end;
}

}  // namespace marvolt::project
