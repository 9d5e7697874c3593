// An editor's cursor in the analyser's units: 1-based line and character, the character in bytes
// from the line start, turned into a byte offset of the text, and the test of an offset against
// a byte range, shared by every cursor feature; ranges going out are converted where findings are
// made (engine/diagnostics.h to_source_range).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/text/byte_range.h"
#include "platform/python/line_index.h"

namespace marvolt::navigation {

// The byte offset of a cursor whose line and character both count from 1; the character counts
// bytes from the start of the line (not code points). The line just after the last one means
// the end of the text. Empty optional for line 0, character 0, a line beyond the one after the
// last, and an offset that does not fit in 32 bits (the sum is taken in 64 bits, so an absurd
// cursor never wraps around onto a real offset). A character beyond the end of its line is not
// clamped: the offset lands on a later line or past the end of the text. No byte-order-mark
// correction is applied. Requires: `index` was built over `text`.
std::optional<uint32_t> cursor_offset(const python::LineIndex& index, std::string_view text, uint64_t line,
                                      uint64_t character);

// True when start <= offset <= end: a cursor just after the last character still holds a range.
constexpr bool range_holds(text::ByteRange range, uint32_t offset) {
  return range.start <= offset && offset <= range.end;
}

}  // namespace marvolt::navigation
