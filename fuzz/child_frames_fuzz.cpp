// Any bytes as the child's standard output: frames cut by the exact-case length header, each
// body read as JSON and written back as the server would forward it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "fuzz/frame_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marvolt::lsp;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  FrameReader reader(marvolt::fuzz::chunked_reads(input), LengthHeader::ExactCase, 16);
  for (;;) {
    auto next = reader.read_json();
    auto* value = std::get_if<Json>(&next);
    if (value == nullptr) return 0;
    (void)dump_json(*value);
    (void)find_pointer(*value, "/params/diagnostics/0/range");
  }
}
