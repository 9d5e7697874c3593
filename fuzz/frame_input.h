// Feeds a fuzzer's bytes to a frame reader in small reads, as a pipe delivers them, so header
// and body boundaries fall anywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/lsp/framing.h"

namespace marvolt::fuzz {

inline lsp::ReadBytes chunked_reads(std::string_view input) {
  return [input, at = size_t{0}, turn = size_t{0}](std::span<char> buffer) mutable -> os::OsResult<size_t> {
    // Read sizes cycle through 1, 7 and 64 bytes.
    static constexpr size_t SIZES[] = {1, 7, 64};
    const size_t count = std::min({buffer.size(), input.size() - at, SIZES[turn++ % 3]});
    std::memcpy(buffer.data(), input.data() + at, count);
    at += count;
    return count;
  };
}

}  // namespace marvolt::fuzz
