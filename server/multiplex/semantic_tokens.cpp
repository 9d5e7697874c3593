/*
 * Moves the child's semantic tokens from its rewritten copy onto the document. The flat number
 * array is decoded into absolute tokens, each token is moved (lines after the prefix move up by
 * SHADOW_PREFIX_LINES, header-line tokens go where the layout places their piece), tokens that
 * land nowhere or outside their line are dropped, and the rest are sorted and encoded relative
 * again. Without a layout no header token is kept and no line bounds are checked.
 */
#include "server/multiplex/semantic_tokens.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "server/multiplex/shadow_prefix.h"

namespace marvolt::multiplex {
namespace {

using nlohmann::json;

// Per token: line delta, start delta, length, type, modifiers.
constexpr size_t NUMBERS_PER_TOKEN = 5;
// The shadow line whose header pieces the layout maps back to document positions.
constexpr int64_t HEADER_LINE = 0;

struct Token {
  int64_t line = 0;
  int64_t start = 0;
  int64_t length = 0;
  int64_t type = 0;
  int64_t modifiers = 0;
};

int64_t read_number(const json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    // An unsigned value above the int64 maximum reads as 0, as does any non-integer.
    return number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return 0;
}

// The child's numbers are untrusted: sums and differences saturate instead of overflowing.
int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

std::vector<Token> decode(const json& data) {
  std::vector<Token> tokens;
  // Numbers short of a whole token at the end are ignored: 12 numbers give 2 tokens.
  const size_t count = data.size() / NUMBERS_PER_TOKEN;
  tokens.reserve(count);
  Token previous;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = i * NUMBERS_PER_TOKEN;
    const int64_t delta_line = read_number(data[at]);
    const int64_t delta_start = read_number(data[at + 1]);
    Token token;
    token.line = saturating_add(previous.line, delta_line);
    token.start = delta_line != 0 ? delta_start : saturating_add(previous.start, delta_start);
    token.length = read_number(data[at + 2]);
    token.type = read_number(data[at + 3]);
    token.modifiers = read_number(data[at + 4]);
    tokens.push_back(token);
    previous = token;
  }
  return tokens;
}

// The header piece that holds the whole token; none when the token straddles pieces or lies
// on a separator.
const HeaderPlace* header_place_of(const Token& token, const ShadowLayout& layout) {
  for (const HeaderPlace& place : layout.header) {
    // The whole token, start through start plus length, must fit inside the piece.
    if (token.start >= place.header_start && token.length >= 0 &&
        saturating_add(token.start, token.length) <= place.header_end) {
      return &place;
    }
  }
  return nullptr;
}

// The token moved onto the document, or none for the stub, negative lines and a header token
// whose place in the document is not known.
std::optional<Token> onto_document(Token token, const std::optional<ShadowLayout>& layout) {
  if (token.line >= static_cast<int64_t>(SHADOW_PREFIX_LINES)) {
    token.line -= SHADOW_PREFIX_LINES;
    return token;
  }
  // Any other prefix line, or a negative line, holds no document text, so the token is dropped.
  if (token.line != HEADER_LINE || !layout) return std::nullopt;
  const HeaderPlace* place = header_place_of(token, *layout);
  if (!place) return std::nullopt;
  token.line = place->line;
  // The token keeps its offset in the piece: start 7 in a piece starting at 5 lands two characters
  // after the piece's place.
  token.start = place->character + (token.start - place->header_start);
  return token;
}

// Whether the token lies within its document line; every token does without a layout.
bool within_line(const Token& token, const std::optional<ShadowLayout>& layout) {
  if (!layout) return true;
  const auto& lengths = layout->line_lengths;
  // The line must exist in the document and the token must end within its length.
  if (token.line < 0 || static_cast<uint64_t>(token.line) >= lengths.size()) return false;
  if (token.start < 0 || token.length < 0) return false;
  return saturating_add(token.start, token.length) <= lengths[static_cast<size_t>(token.line)];
}

json encode(const std::vector<Token>& tokens) {
  json data = json::array();
  Token previous;
  for (const Token& token : tokens) {
    const int64_t delta_line = saturating_sub(token.line, previous.line);
    data.push_back(delta_line);
    data.push_back(delta_line == 0 ? saturating_sub(token.start, previous.start) : token.start);
    data.push_back(token.length);
    data.push_back(token.type);
    data.push_back(token.modifiers);
    previous = token;
  }
  return data;
}

}  // namespace

json shift_semantic_tokens(json result, const std::optional<ShadowLayout>& layout) {
  if (!result.is_object()) return nullptr;
  const auto data = result.find("data");
  if (data == result.end() || !data->is_array()) return nullptr;
  std::vector<Token> kept;
  for (const Token& token : decode(*data)) {
    const auto moved = onto_document(token, layout);
    if (moved && within_line(*moved, layout)) kept.push_back(*moved);
  }
  // Header tokens can land before or after body tokens, and relative encoding needs ascending
  // order; the stable sort keeps equal positions in their order.
  std::stable_sort(kept.begin(), kept.end(), [](const Token& a, const Token& b) {
    return a.line != b.line ? a.line < b.line : a.start < b.start;
  });
  *data = encode(kept);
  return result;
}

}  // namespace marvolt::multiplex
