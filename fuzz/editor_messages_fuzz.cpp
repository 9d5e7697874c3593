// Any bytes as the editor's input stream: frames cut by the case-insensitive length header,
// bodies read as JSON and classified as JSON-RPC messages, until the end or the first error,
// which is rendered as the transport would report it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "fuzz/frame_input.h"
#include "platform/lsp/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marvolt::lsp;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  FrameReader reader(marvolt::fuzz::chunked_reads(input), LengthHeader::AnyCase, 16);
  for (;;) {
    auto next = reader.read_json();
    if (auto* error = std::get_if<FrameError>(&next)) {
      (void)frame_error_message(*error);
      return 0;
    }
    auto* value = std::get_if<Json>(&next);
    if (value == nullptr) return 0;
    auto classified = message_from_json(std::move(*value));
    if (const auto* message = std::get_if<Message>(&classified)) (void)render_message(*message);
  }
}
