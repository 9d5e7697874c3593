// Any bytes as one JSON text, read by parse_json and by nlohmann's own parser: they must agree
// on accepting it and, when both do, on the value, number types included. The reader differs
// on purpose where nlohmann is lax (a byte-order mark, a NUL byte ending the input, no depth
// limit) or strict (a lone surrogate escape reads as U+FFFD); any other difference traps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <variant>

#include "platform/lsp/json.h"

namespace {

using marvolt::lsp::Json;

bool same_value(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!same_value(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !same_value(*i, *j)) return false;
      }
      return true;
    }
    case Json::value_t::number_float: {
      // Bit for bit, so that 0.0 and -0.0 differ.
      const double x = a.get<double>();
      const double y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
      return a == b;
  }
}

// A "\u" escape of a surrogate could be in the text (a few false alarms do no harm: this only
// excuses nlohmann's refusal). When nlohmann accepts, every such escape is half of a pair.
bool may_hold_surrogate_escape(std::string_view text) {
  for (size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace marvolt::lsp;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ours = parse_json(text);
  const Json theirs = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (const auto* value = std::get_if<Json>(&ours)) {
    (void)dump_json(*value);
    if (theirs.is_discarded()) {
      if (!may_hold_surrogate_escape(text)) __builtin_trap();
    } else if (!same_value(*value, theirs)) {
      __builtin_trap();
    }
    return 0;
  }
  const auto& error = std::get<JsonError>(ours);
  (void)json_error_message(error);
  const bool lax_there = text.starts_with("\xEF\xBB\xBF") || error.kind == JsonErrorKind::TooDeep ||
                         text.find('\0') != std::string_view::npos;
  if (!theirs.is_discarded() && !lax_there) __builtin_trap();
  return 0;
}
