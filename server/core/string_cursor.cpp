#include "server/core/string_cursor.h"

#include <cstdint>
#include <vector>

#include "platform/python/line_index.h"
#include "platform/python/tokenizer.h"
#include "server/core/positions.h"

namespace marvolt::core {
namespace {

// Tokens read from the stream at a time; a line is short.
constexpr size_t TOKEN_BATCH = 64;

// The offset of the opening quote of a string token: after its prefix letters.
uint32_t opening_quote(std::string_view text, const python::Token& token) {
  uint32_t at = token.start;
  while (at < token.end && text[at] != '"' && text[at] != '\'') ++at;
  return at;
}

}  // namespace

bool cursor_in_string_literal(std::string_view text, protocol::Position position) {
  const auto index = python::build_line_index(text);
  const auto clamped = clamp_position(index, position);
  const auto offset = byte_offset(index, clamped);
  if (!offset) return false;
  const uint32_t line_begin = python::line_start(index, clamped.line + 1);
  const uint32_t line_end = python::line_start(index, clamped.line + 2);
  python::TokenStream stream(text, {line_begin, line_end});
  std::vector<python::Token> tokens;
  while (true) {
    tokens.clear();
    const bool more = stream.read(tokens, TOKEN_BATCH);
    if (more && tokens.empty()) return false;
    for (const auto& token : tokens) {
      if (token.start >= *offset) return false;
      if (token.kind == python::TokenKind::String && opening_quote(text, token) < *offset && *offset < token.end) {
        return true;
      }
    }
    if (!more) return false;
  }
}

}  // namespace marvolt::core
