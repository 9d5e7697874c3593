#include "platform/python/line_index.h"

#include <algorithm>
#include <cassert>
#include <numeric>

#include "platform/unicode/utf8.h"

namespace marvolt::python {

LineIndex build_line_index(std::string_view text) {
  assert(text.size() < (uint64_t{1} << 32));
  LineIndex index;
  index.text = text;
  index.line_starts.push_back(0);
  const auto size = static_cast<uint32_t>(text.size());
  for (uint32_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      index.ascii = false;
    } else if (byte == '\n') {
      index.line_starts.push_back(i + 1);
    } else if (byte == '\r') {
      if (i + 1 < size && text[i + 1] == '\n') ++i;
      index.line_starts.push_back(i + 1);
    }
  }
  return index;
}

namespace {

// Where a walk along one line stands: a character start (or the line's start or the text's end)
// and the column of the character there. Line 0 stands nowhere yet.
struct ColumnWalk {
  uint32_t line = 0;
  uint32_t offset = 0;
  uint32_t column = 1;
};

// The position of `offset`, continuing the walk when it stands on the same line at or before
// the offset's character, else walking from the line's start.
LinePosition walk_to(const LineIndex& index, ColumnWalk& walk, uint32_t offset) {
  const auto size = static_cast<uint32_t>(index.text.size());
  offset = std::min(offset, size);
  const auto after = std::upper_bound(index.line_starts.begin(), index.line_starts.end(), offset);
  const auto line = static_cast<uint32_t>(after - index.line_starts.begin());
  const uint32_t start = index.line_starts[line - 1];
  if (index.ascii) return {line, offset - start + 1};
  // An offset inside a character stands on that character.
  while (offset > start && offset < size && unicode::is_continuation_byte(index.text[offset])) --offset;
  if (walk.line != line || offset < walk.offset) walk = {line, start, 1};
  for (uint32_t i = walk.offset; i < offset; ++i) {
    if (!unicode::is_continuation_byte(index.text[i])) ++walk.column;
  }
  walk.offset = offset;
  return {line, walk.column};
}

}  // namespace

LinePosition position(const LineIndex& index, uint32_t offset) {
  ColumnWalk walk;
  return walk_to(index, walk, offset);
}

std::vector<LinePosition> positions(const LineIndex& index, std::span<const uint32_t> offsets) {
  std::vector<LinePosition> found(offsets.size());
  std::vector<size_t> order(offsets.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (!index.ascii) {
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return offsets[a] < offsets[b]; });
  }
  ColumnWalk walk;
  for (const size_t at : order) found[at] = walk_to(index, walk, offsets[at]);
  return found;
}

uint32_t line_start(const LineIndex& index, uint32_t line) {
  if (line == 0) return 0;
  if (line > index.line_starts.size()) return static_cast<uint32_t>(index.text.size());
  return index.line_starts[line - 1];
}

uint32_t line_count(const LineIndex& index) { return static_cast<uint32_t>(index.line_starts.size()); }

}  // namespace marvolt::python
