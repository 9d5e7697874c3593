// Half-open byte ranges into a source text: the one range vocabulary of the Python tree, the SQL
// tree and the analyser's findings. It lives below both parsers so that neither converts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>

namespace marvolt::text {

// [start, end) in bytes from the start of the text (a leading byte-order mark counts).
// Texts are below 4 GiB, so 32 bits always suffice.
struct ByteRange {
  uint32_t start = 0;
  uint32_t end = 0;

  // True when `inner` lies within this range (equal ends included).
  constexpr bool contains(ByteRange inner) const { return start <= inner.start && inner.end <= end; }
  // The smallest range holding both.
  constexpr ByteRange cover(ByteRange other) const {
    return {std::min(start, other.start), std::max(end, other.end)};
  }
  bool operator==(const ByteRange&) const = default;
};

// Prints "start..end", the notation of the parser's golden dumps and of test failures.
inline std::ostream& operator<<(std::ostream& out, ByteRange range) {
  return out << range.start << ".." << range.end;
}

}  // namespace marvolt::text
