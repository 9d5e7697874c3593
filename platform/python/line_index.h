// Line index of a source text: where each line starts and how a byte offset maps to a
// 1-based line and a 1-based column counted in Unicode code points. Kept apart from the
// parser because diagnostics, navigation and the server all convert positions with it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace marvolt::python {

struct LinePosition {
  uint32_t line = 1;    // 1-based
  uint32_t column = 1;  // 1-based, in code points
  bool operator==(const LinePosition&) const = default;
};

struct LineIndex {
  std::string_view text;             // the indexed text; must outlive the index
  std::vector<uint32_t> line_starts; // byte offset of each line's first byte; [0] == 0
  bool ascii = true;                 // no byte >= 0x80 in the text
};

// Lines break after "\n", "\r\n" (one break) and a lone "\r"; U+2028 and U+0085 do not
// break lines, as in Python's own tokenizer. Requires: text.size() < 4 GiB.
LineIndex build_line_index(std::string_view text);

// 1-based line (the number of line starts <= offset) and 1-based code-point column.
// Clamps: an offset past the end counts as the end of the text; an offset inside a
// multi-byte character stands on that character.
LinePosition position(const LineIndex& index, uint32_t offset);

// position of each offset, in the order given, with the same clamps. The offsets are visited in
// increasing order and a line's columns are counted in one walk from its start, so many offsets
// on one long line of a non-ASCII text cost one walk of that line, not one per offset.
std::vector<LinePosition> positions(const LineIndex& index, std::span<const uint32_t> offsets);

// Byte offset of the first byte of a 1-based line. Clamps: line 0 gives 0; a line past the
// last one gives the text's size.
uint32_t line_start(const LineIndex& index, uint32_t line);

// Number of lines; an empty text has one line, and a text ending in a break has an empty
// last line after it.
uint32_t line_count(const LineIndex& index);

}  // namespace marvolt::python
