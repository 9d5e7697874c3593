/*
 * Keeps the typing stub's private helpers, the names that begin with STUB_PRIVATE_PREFIX, out of
 * the child's answers before they reach the editor. Texts are searched recursively, and a value
 * nested past a depth cap counts as naming a helper. Positions are matched against the ASCII stub
 * lines of TYPING_STUB, so a stub character is one byte. Completion items and signatures that name
 * a helper are removed, and the signature help's active index is moved to match the shortened
 * list.
 */
#include "server/multiplex/stub_names.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "server/multiplex/shadow_prefix.h"
#include "server/multiplex/shadow_text.h"

namespace marvolt::multiplex {
namespace {

using nlohmann::json;

// Depth 0 is the value passed in, and a value past MAX_STUB_NAME_DEPTH returns true without being
// read. Iterating an object visits only its member values, so member names are never searched.
bool names_stub_private_at(const json& value, int depth) {
  if (depth > MAX_STUB_NAME_DEPTH) return true;
  if (value.is_string()) return value.get_ref<const std::string&>().find(STUB_PRIVATE_PREFIX) != std::string::npos;
  if (!value.is_array() && !value.is_object()) return false;
  for (const json& element : value) {
    if (names_stub_private_at(element, depth + 1)) return true;
  }
  return false;
}

// Stub line `line` (1 to SHADOW_PREFIX_LINES - 1) without its "\n".
std::string_view stub_line(uint32_t line) {
  // Skips line - 1 line ends from the start of the stub; a line number past the last stub line
  // gives an empty view, on which no private name is found.
  std::string_view rest = TYPING_STUB;
  for (uint32_t at = 1; at < line; ++at) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return {};
    rest.remove_prefix(end + 1);
  }
  return rest.substr(0, rest.find('\n'));
}

bool is_name_byte(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Gives a non-negative integer member. An absent, fractional or negative member, or a value that
// is not an object, gives none, so a malformed position or activeSignature is treated as missing.
std::optional<uint64_t> unsigned_member(const json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto member = object.find(name);
  if (member == object.end() || !member->is_number_integer()) return std::nullopt;
  if (member->is_number_unsigned()) return member->get<uint64_t>();
  const auto value = member->get<int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<uint64_t>(value);
}

}  // namespace

bool names_stub_private(const json& value) { return names_stub_private_at(value, 0); }

bool at_stub_private_name(const json& position) {
  const auto line = unsigned_member(position, "line");
  const auto character = unsigned_member(position, "character");
  if (!line || !character || *line < 1 || *line >= SHADOW_PREFIX_LINES) return false;
  const std::string_view text = stub_line(static_cast<uint32_t>(*line));
  for (size_t start = text.find(STUB_PRIVATE_PREFIX); start != std::string_view::npos;
       start = text.find(STUB_PRIVATE_PREFIX, start + 1)) {
    size_t end = start;
    while (end < text.size() && is_name_byte(text[end])) ++end;
    if (*character >= start && *character < end) return true;
  }
  return false;
}

void drop_stub_completion_items(json& items) {
  if (!items.is_array()) return;
  json kept = json::array();
  for (json& item : items) {
    if (!names_stub_private(item)) kept.push_back(std::move(item));
  }
  items = std::move(kept);
}

json drop_stub_signatures(json help) {
  if (!help.is_object()) return help;
  const auto signatures = help.find("signatures");
  if (signatures == help.end() || !signatures->is_array()) return help;
  const auto active = unsigned_member(help, "activeSignature");
  json kept = json::array();
  std::optional<size_t> kept_active;
  for (size_t index = 0; index < signatures->size(); ++index) {
    json& signature = (*signatures)[index];
    if (names_stub_private(signature)) continue;
    // kept_active is taken before the push, so it is the signature's index in the kept list. For
    // example, dropping signature 0 of three with activeSignature 2 makes it 1.
    if (active && *active == index) kept_active = kept.size();
    kept.push_back(std::move(signature));
  }
  // When nothing was dropped, the help is returned as the child sent it, including an empty list
  // or an activeSignature that is out of range.
  if (kept.size() == signatures->size()) return help;
  if (kept.empty()) return nullptr;
  *signatures = std::move(kept);
  // An absent activeSignature stays absent, and one whose signature was dropped becomes 0.
  if (active) help["activeSignature"] = kept_active.value_or(0);
  return help;
}

}  // namespace marvolt::multiplex
