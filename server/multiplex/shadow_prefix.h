// The number of lines the child's copy of a document carries in front of the document's own
// lines: one header line with the merged future import and the twenty-line typing stub. Every
// position crossing between the editor and the child is shifted by it, so it lives alone.
#pragma once

#include <cstdint>

namespace marvolt::multiplex {

inline constexpr uint32_t SHADOW_PREFIX_LINES = 21;

}  // namespace marvolt::multiplex
