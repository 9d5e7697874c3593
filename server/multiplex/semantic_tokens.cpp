#include "server/multiplex/semantic_tokens.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "server/multiplex/shadow_prefix.h"

namespace marvolt::multiplex {
namespace {

using nlohmann::json;

constexpr size_t NUMBERS_PER_TOKEN = 5;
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

// The document line of a shadow line, or none for the stub, negative lines and a header line
// without a future import in the document.
std::optional<int64_t> document_line(int64_t line, std::optional<uint32_t> future_import_line) {
  if (line >= static_cast<int64_t>(SHADOW_PREFIX_LINES)) return line - SHADOW_PREFIX_LINES;
  if (line == HEADER_LINE && future_import_line) return *future_import_line;
  return std::nullopt;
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

json shift_semantic_tokens(json result, std::optional<uint32_t> future_import_line) {
  if (!result.is_object()) return nullptr;
  const auto data = result.find("data");
  if (data == result.end() || !data->is_array()) return nullptr;
  std::vector<Token> kept;
  for (Token token : decode(*data)) {
    const auto line = document_line(token.line, future_import_line);
    if (!line) continue;
    token.line = *line;
    kept.push_back(token);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Token& a, const Token& b) {
    return a.line != b.line ? a.line < b.line : a.start < b.start;
  });
  *data = encode(kept);
  return result;
}

}  // namespace marvolt::multiplex
