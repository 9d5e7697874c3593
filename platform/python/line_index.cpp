#include "platform/python/line_index.h"

#include <algorithm>
#include <cassert>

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

LinePosition position(const LineIndex& index, uint32_t offset) {
  offset = std::min<uint32_t>(offset, static_cast<uint32_t>(index.text.size()));
  const auto after = std::upper_bound(index.line_starts.begin(), index.line_starts.end(), offset);
  const auto line = static_cast<uint32_t>(after - index.line_starts.begin());
  const uint32_t start = index.line_starts[line - 1];
  if (index.ascii) return {line, offset - start + 1};
  // An offset inside a character stands on that character.
  while (offset > start && offset < index.text.size() && unicode::is_continuation_byte(index.text[offset])) --offset;
  uint32_t column = 1;
  for (uint32_t i = start; i < offset; ++i) {
    if (!unicode::is_continuation_byte(index.text[i])) ++column;
  }
  return {line, column};
}

uint32_t line_start(const LineIndex& index, uint32_t line) {
  if (line == 0) return 0;
  if (line > index.line_starts.size()) return static_cast<uint32_t>(index.text.size());
  return index.line_starts[line - 1];
}

uint32_t line_count(const LineIndex& index) { return static_cast<uint32_t>(index.line_starts.size()); }

}  // namespace marvolt::python
