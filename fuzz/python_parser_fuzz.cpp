// Any bytes as a Python module: the parser answers with a tree or a syntax error, never a crash,
// a hang or a stack overflow; the line index of the same text is built alongside.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/python/line_index.h"
#include "platform/python/ast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = marvolt::python::parse_module(text);
  const auto index = marvolt::python::build_line_index(text);
  (void)marvolt::python::position(index, static_cast<uint32_t>(size / 2));
  (void)parsed;
  return 0;
}
