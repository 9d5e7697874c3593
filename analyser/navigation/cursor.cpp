#include "analyser/navigation/cursor.h"

#include <limits>

namespace marvolt::navigation {

std::optional<uint32_t> cursor_offset(const python::LineIndex& index, std::string_view text, uint64_t line,
                                      uint64_t character) {
  if (line == 0 || character == 0) return std::nullopt;
  const uint64_t lines = python::line_count(index);
  uint64_t base = 0;
  if (line == lines + 1) {
    base = text.size();
  } else if (line > lines) {
    return std::nullopt;
  } else {
    base = index.line_starts[line - 1];
  }
  // Compared before adding, so that no sum can wrap, not even in 64 bits.
  constexpr uint64_t max_offset = std::numeric_limits<uint32_t>::max();
  if (character - 1 > max_offset - base) return std::nullopt;
  return static_cast<uint32_t>(base + character - 1);
}

}  // namespace marvolt::navigation
