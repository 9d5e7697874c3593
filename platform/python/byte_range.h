// Half-open byte ranges into a source text. Every node of the Python syntax tree carries one;
// the analyser converts them to lines and code-point columns with the line index.
#pragma once

#include <cstdint>

namespace marvolt::python {

// [start, end) in bytes from the start of the text (a leading byte-order mark counts).
// Texts are below 4 GiB, so 32 bits always suffice.
struct ByteRange {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// True when `inner` lies within `outer` (both ends inclusive of equality).
constexpr bool range_contains(ByteRange outer, ByteRange inner) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

}  // namespace marvolt::python
