// Any bytes as a SQL expression text: a tree or a parse error with a range inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "platform/sql/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = marvolt::sql::parse_sql(text);
  if (const auto* error = std::get_if<marvolt::sql::ParseError>(&parsed)) {
    if (error->range.start > error->range.end || error->range.end > size) std::abort();
    (void)marvolt::sql::error_message(*error);
  }
  return 0;
}
