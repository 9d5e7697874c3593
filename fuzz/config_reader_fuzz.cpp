// Any bytes as marvolt.json: a configuration or the first error, with its message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analyser/model/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = marvolt::model::deserialize_config(text);
  if (!read.ok()) (void)marvolt::model::config_error_message(read.error());
  return 0;
}
