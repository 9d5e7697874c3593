/*
 * Names JSON errors, writes values compactly and resolves RFC 6901 pointers. Both find_pointer
 * overloads share one walk: it decodes each reference token and steps into an object member or an
 * array element until the pointer runs out.
 */
#include "platform/lsp/json.h"

#include <charconv>
#include <optional>

namespace marvolt::lsp {
namespace {

// One reference token of a pointer, with "~1" and "~0" decoded; nothing for a "~" followed by
// anything else.
std::optional<std::string> decode_token(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') {
      out.push_back(token[i]);
      continue;
    }
    // A "~" as the token's last byte escapes nothing, so the token is malformed.
    if (i + 1 >= token.size()) return std::nullopt;
    const char next = token[++i];
    if (next == '0') {
      out.push_back('~');
    } else if (next == '1') {
      out.push_back('/');
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<size_t> array_index(std::string_view token) {
  // Refuses an empty token and a leading zero such as "01", while "0" itself passes. from_chars
  // must then take every byte, so "1a" or "-1" fails, and so does a number too large for size_t.
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  size_t index = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
  if (error != std::errc{} || end != token.data() + token.size()) return std::nullopt;
  return index;
}

// JsonRef is Json or const Json, so the result keeps the constness of the value it was given.
template <typename JsonRef>
JsonRef* walk_pointer(JsonRef& value, std::string_view pointer) {
  JsonRef* current = &value;
  if (pointer.empty()) return current;
  if (pointer.front() != '/') return nullptr;
  pointer.remove_prefix(1);
  for (;;) {
    const size_t slash = pointer.find('/');
    // substr with npos takes the rest, so the last token needs no special case: "/a~1b/0" gives
    // "a/b", then "0".
    const auto token = decode_token(pointer.substr(0, slash));
    if (!token) return nullptr;
    if (current->is_object()) {
      const auto found = current->find(*token);
      if (found == current->end()) return nullptr;
      current = &*found;
    } else if (current->is_array()) {
      const auto index = array_index(*token);
      // An index equal to the size names no element, so it fails; the walk never appends.
      if (!index || *index >= current->size()) return nullptr;
      current = &(*current)[*index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return current;
    pointer.remove_prefix(slash + 1);
  }
}

}  // namespace

std::string json_error_message(const JsonError& error) {
  switch (error.kind) {
    case JsonErrorKind::Syntax:
      return error.detail.empty() ? "invalid JSON" : "invalid JSON: " + error.detail;
    case JsonErrorKind::TooDeep:
      return "JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
    case JsonErrorKind::TooManyValues:
      return "JSON of " + error.detail;
  }
  return "invalid JSON";
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* find_pointer(const Json& value, std::string_view pointer) { return walk_pointer(value, pointer); }

Json* find_pointer(Json& value, std::string_view pointer) { return walk_pointer(value, pointer); }

}  // namespace marvolt::lsp
