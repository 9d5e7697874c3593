#include "server/multiplex/merge.h"

#include <limits>
#include <string>
#include <utility>

#include "platform/os/file_url.h"
#include "server/multiplex/shadow_prefix.h"
#include "server/multiplex/stub_names.h"
#include "server/protocol/methods.h"

namespace marvolt::multiplex {
namespace {

using nlohmann::json;

// Member lookup that never throws: null for a non-object or a missing member.
const json* find_member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

json* find_member(json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Where a shadow position's line lies: after the prefix (with its document line), inside the
// prefix, or unreadable (not a non-negative integer of at most 32 bits).
enum class LinePlace { AfterPrefix, InPrefix, Unreadable };

struct PlacedLine {
  LinePlace place = LinePlace::Unreadable;
  uint32_t document_line = 0;
};

PlacedLine place_line(const json& object, std::string_view member) {
  const json* position = find_member(object, member);
  const json* line = position ? find_member(*position, "line") : nullptr;
  if (!line || !line->is_number_integer()) return {};
  uint64_t value = 0;
  if (line->is_number_unsigned()) {
    value = line->get<uint64_t>();
  } else {
    const auto signed_value = line->get<int64_t>();
    if (signed_value < 0) return {};
    value = static_cast<uint64_t>(signed_value);
  }
  if (value > std::numeric_limits<uint32_t>::max()) return {};
  if (value < SHADOW_PREFIX_LINES) return {LinePlace::InPrefix, 0};
  return {LinePlace::AfterPrefix, static_cast<uint32_t>(value) - SHADOW_PREFIX_LINES};
}

void set_position(json& range, const char* member, uint32_t line, std::optional<uint32_t> character) {
  json& position = range[member];
  position["line"] = line;
  if (character) position["character"] = *character;
}

bool is_insertion(const json& range) {
  const json* start = find_member(range, "start");
  const json* end = find_member(range, "end");
  if (!start || !end) return false;
  const json* start_line = find_member(*start, "line");
  const json* end_line = find_member(*end, "line");
  const json* start_character = find_member(*start, "character");
  const json* end_character = find_member(*end, "character");
  if (!start_line || !end_line || !start_character || !end_character) return false;
  return *start_line == *end_line && *start_character == *end_character;
}

bool ends_with_line_break(std::string_view text) { return text.ends_with('\n') || text.ends_with('\r'); }

// The text of an insertion into the prefix, as whole lines to insert at the document's start.
std::optional<std::string> lines_for_document_start(std::string_view text) {
  if (ends_with_line_break(text)) return std::string(text);
  for (const std::string_view line_break : {"\r\n", "\n", "\r"}) {
    if (text.starts_with(line_break)) {
      return std::string(text.substr(line_break.size())) + std::string(line_break);
    }
  }
  return std::nullopt;
}

std::string collect_markup_text_at(const json& contents, protocol::MarkupKind kind, int depth) {
  if (depth > MAX_MARKUP_DEPTH) return {};
  if (contents.is_string()) return contents.get<std::string>();
  if (contents.is_array()) {
    std::string text;
    bool first = true;
    for (const json& element : contents) {
      if (!first) text += "\n\n";
      first = false;
      text += collect_markup_text_at(element, kind, depth + 1);
    }
    return text;
  }
  const json* value = find_member(contents, "value");
  if (!value || !value->is_string()) return {};
  const json* language = find_member(contents, "language");
  if (language && language->is_string() && kind == protocol::MarkupKind::Markdown) {
    return "```" + language->get<std::string>() + "\n" + value->get<std::string>() + "\n```";
  }
  return value->get<std::string>();
}

// The flattened "contents" of a hover, when the hover is an object that has them.
std::string hover_text(const json& hover, protocol::MarkupKind kind) {
  const json* contents = find_member(hover, "contents");
  return contents ? collect_markup_text(*contents, kind) : std::string();
}

// The kind the own hover is written in, which the editor asked for: plain text when its
// contents say "plaintext", else Markdown.
protocol::MarkupKind own_hover_kind(const json& own) {
  const json* contents = find_member(own, "contents");
  const json* kind = contents ? find_member(*contents, "kind") : nullptr;
  const bool plain = kind && kind->is_string() &&
                     kind->get_ref<const std::string&>() == protocol::markup_kind_name(protocol::MarkupKind::PlainText);
  return plain ? protocol::MarkupKind::PlainText : protocol::MarkupKind::Markdown;
}

// How the own hover of a schema class begins, in each kind.
std::string_view schema_hover_heading(protocol::MarkupKind kind) {
  switch (kind) {
    case protocol::MarkupKind::Markdown:
      return "**schema** ";
    case protocol::MarkupKind::PlainText:
      return "schema ";
  }
  return "**schema** ";
}

bool is_present(const json* value) { return value && !value->is_null(); }

json merge_hover(json own, json child) {
  if (names_stub_private(child)) child = nullptr;
  if (json* range = find_member(child, "range")) {
    if (!shift_range_back(*range)) child.erase("range");
  }
  const auto kind = own_hover_kind(own);
  const std::string own_text = hover_text(own, kind);
  if (own_text.starts_with(schema_hover_heading(kind))) return own;
  const std::string child_text = hover_text(child, kind);
  if (own_text.empty() && child_text.empty()) return nullptr;
  if (own_text.empty()) return child;
  if (child_text.empty()) return own;
  // A line of three dashes is Markdown's rule and, shown as it is, a plain divider as well.
  json merged = {
      {"contents", {{"kind", protocol::markup_kind_name(kind)}, {"value", own_text + "\n\n---\n\n" + child_text}}}};
  if (const json* range = find_member(own, "range"); is_present(range)) {
    merged["range"] = *range;
  } else if (const json* child_range = find_member(child, "range"); is_present(child_range)) {
    merged["range"] = *child_range;
  }
  return merged;
}

// The main edit of a completion item: a text edit with "range", or an insert-and-replace edit
// whose two ranges must both move back.
bool map_completion_edit(json& edit) {
  if (find_member(edit, "range")) return map_text_edit(edit);
  json moved = edit;
  for (const char* member : {"insert", "replace"}) {
    json* range = find_member(moved, member);
    if (range && !shift_range_back(*range)) return false;
  }
  edit = std::move(moved);
  return true;
}

void adjust_child_completion_item(json& item) {
  if (!item.is_object()) return;
  if (json* edit = find_member(item, "textEdit"); edit && edit->is_object()) {
    if (!map_completion_edit(*edit)) item.erase("textEdit");
  }
  if (json* edits = find_member(item, "additionalTextEdits"); edits && edits->is_array()) {
    json kept = json::array();
    for (json& edit : *edits) {
      if (edit.is_object() && !map_completion_edit(edit)) continue;
      kept.push_back(std::move(edit));
    }
    *edits = std::move(kept);
  }
}

// What an editor sorts a completion item by: its sortText, else its label; none when neither
// is a text.
const std::string* sort_key(const json& item) {
  for (const char* member : {"sortText", "label"}) {
    const json* key = find_member(item, member);
    if (key && key->is_string()) return &key->get_ref<const std::string&>();
  }
  return nullptr;
}

// The start of every own item's sortText: the smallest child key's bytes before its first byte
// above a space, then a space. Byte for byte that sorts below the child key at that byte, and
// so below every child key, whatever digits follow. A child key without a byte above a space
// (empty, blanks only) cannot be undercut by every text; the own keys then follow it.
std::string own_sort_prefix(const json& child_items) {
  const std::string* smallest = nullptr;
  for (const json& item : child_items) {
    const std::string* key = sort_key(item);
    if (key && (!smallest || *key < *smallest)) smallest = key;
  }
  std::string prefix;
  if (smallest) {
    for (const char byte : *smallest) {
      if (static_cast<unsigned char>(byte) > ' ') break;
      prefix += byte;
    }
  }
  prefix += ' ';
  return prefix;
}

// Editors that sort by sortText would otherwise mix the own items, which carry none, into the
// child's by label. Fixed-width indexes keep the own list's order byte for byte.
void give_own_sort_texts(json& own_items, const json& child_items) {
  const std::string prefix = own_sort_prefix(child_items);
  const size_t width = std::to_string(own_items.empty() ? 0 : own_items.size() - 1).size();
  for (size_t index = 0; index < own_items.size(); ++index) {
    json& item = own_items[index];
    if (!item.is_object()) continue;
    const std::string number = std::to_string(index);
    item["sortText"] = prefix + std::string(width - number.size(), '0') + number;
  }
}

json merge_completion(const json& own, const json& child) {
  json items = completion_items(own);
  json child_items = completion_items(child);
  drop_stub_completion_items(child_items);
  give_own_sort_texts(items, child_items);
  for (json item : child_items) {
    adjust_child_completion_item(item);
    items.push_back(std::move(item));
  }
  const json* incomplete = find_member(child, "isIncomplete");
  if (incomplete && incomplete->is_boolean() && incomplete->get<bool>()) {
    return {{"isIncomplete", true}, {"items", std::move(items)}};
  }
  return items;
}

bool names_rewritten_document(const json* uri, const IsRewrittenDocument& is_rewritten) {
  return uri && uri->is_string() && is_rewritten && is_rewritten(uri->get_ref<const std::string&>());
}

// Two JSON members are equal when both are missing or both present and equal.
bool same_member(const json* a, const json* b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

const json* range_start(const json& location) {
  const json* range = find_member(location, "range");
  return range ? find_member(*range, "start") : nullptr;
}

// Two spellings of one URI (the child writes "%2B" where the server writes "+") name one place.
bool same_uri(const json* a, const json* b) {
  if (a && b && a->is_string() && b->is_string()) {
    const auto normal = os::normalize_uri(a->get_ref<const std::string&>());
    if (normal) return normal == os::normalize_uri(b->get_ref<const std::string&>());
  }
  return same_member(a, b);
}

bool is_duplicate_location(const std::vector<json>& list, const json& location) {
  for (const json& entry : list) {
    if (same_uri(find_member(entry, "uri"), find_member(location, "uri")) &&
        same_member(range_start(entry), range_start(location))) {
      return true;
    }
  }
  return false;
}

json merge_locations(const json& own, const json& child, const IsRewrittenDocument& is_rewritten) {
  std::vector<json> list = normalize_locations(own);
  for (json location : normalize_locations(child)) {
    if (names_rewritten_document(find_member(location, "uri"), is_rewritten) &&
        !map_range_to_document(location["range"])) {
      continue;
    }
    if (is_duplicate_location(list, location)) continue;
    list.push_back(std::move(location));
  }
  if (list.empty()) return nullptr;
  return json(std::move(list));
}

json merge_rename(json child, const IsRewrittenDocument& is_rewritten) {
  if (!child.is_object()) return nullptr;
  if (json* changes = find_member(child, "changes"); changes && changes->is_object()) {
    for (auto& [uri, edits] : changes->items()) {
      if (is_rewritten && is_rewritten(uri)) shift_text_edits(edits);
    }
  }
  if (json* document_changes = find_member(child, "documentChanges"); document_changes && document_changes->is_array()) {
    for (json& change : *document_changes) {
      json* edits = find_member(change, "edits");
      const json* document = find_member(change, "textDocument");
      const json* uri = document ? find_member(*document, "uri") : nullptr;
      if (edits && names_rewritten_document(uri, is_rewritten)) shift_text_edits(*edits);
    }
  }
  return child;
}

// A prepare-rename range that cannot move back would name unshifted document lines; the
// editor is told that nothing can be renamed there instead.
json merge_prepare_rename(json child) {
  if (find_member(child, "start")) return shift_range_back(child) ? child : json(nullptr);
  if (json* range = find_member(child, "range")) return shift_range_back(*range) ? child : json(nullptr);
  return child;
}

// Highlights of a name that the stub declares privately (the child found its occurrences
// behind an attribute of a frame, say) are about the stub, not about the user's code.
bool highlights_stub_private(const json& highlights) {
  for (const json& highlight : highlights) {
    const json* range = find_member(highlight, "range");
    const json* start = range ? find_member(*range, "start") : nullptr;
    if (start && at_stub_private_name(*start)) return true;
  }
  return false;
}

json merge_highlights(const json& child) {
  if (!child.is_array() || highlights_stub_private(child)) return nullptr;
  json kept = json::array();
  size_t next = 0;
  while (auto item = find_item_with_matching_range(child, next)) kept.push_back(std::move(*item));
  if (kept.empty()) return nullptr;
  return kept;
}

}  // namespace

PrefixLine line_after_prefix(const json& object, std::string_view member) {
  const PlacedLine placed = place_line(object, member);
  if (placed.place != LinePlace::AfterPrefix) return {};
  return {true, placed.document_line};
}

bool shift_range_back(json& range) {
  const PrefixLine start = line_after_prefix(range, "start");
  const PrefixLine end = line_after_prefix(range, "end");
  if (!start.after_prefix || !end.after_prefix) return false;
  set_position(range, "start", start.line, std::nullopt);
  set_position(range, "end", end.line, std::nullopt);
  return true;
}

bool map_range_to_document(json& range) {
  const PlacedLine start = place_line(range, "start");
  const PlacedLine end = place_line(range, "end");
  if (start.place == LinePlace::Unreadable || end.place == LinePlace::Unreadable) return false;
  for (const auto& [member, placed] : {std::pair{"start", start}, std::pair{"end", end}}) {
    if (placed.place == LinePlace::AfterPrefix) {
      set_position(range, member, placed.document_line, std::nullopt);
    } else {
      set_position(range, member, 0, 0);
    }
  }
  return true;
}

bool map_text_edit(json& edit) {
  json* range = find_member(edit, "range");
  if (!range) return false;
  const PlacedLine start = place_line(*range, "start");
  const PlacedLine end = place_line(*range, "end");
  if (start.place == LinePlace::AfterPrefix && end.place == LinePlace::AfterPrefix) return shift_range_back(*range);
  if (start.place != LinePlace::InPrefix || end.place != LinePlace::InPrefix || !is_insertion(*range)) return false;
  const json* text = find_member(edit, "newText");
  if (!text || !text->is_string()) return false;
  auto lines = lines_for_document_start(text->get_ref<const std::string&>());
  if (!lines) return false;
  set_position(*range, "start", 0, 0);
  set_position(*range, "end", 0, 0);
  edit["newText"] = std::move(*lines);
  return true;
}

void shift_text_edits(json& edits) {
  if (!edits.is_array()) return;
  json kept = json::array();
  for (json& edit : edits) {
    if (edit.is_object() && map_text_edit(edit)) kept.push_back(std::move(edit));
  }
  edits = std::move(kept);
}

std::string collect_markup_text(const json& contents, protocol::MarkupKind kind) {
  return collect_markup_text_at(contents, kind, 0);
}

json completion_items(const json& result) {
  if (result.is_array()) return result;
  const json* items = find_member(result, "items");
  if (items && items->is_array()) return *items;
  return json::array();
}

std::optional<json> normalize_location(const json& value) {
  if (!value.is_object()) return std::nullopt;
  if (const json* uri = find_member(value, "uri")) {
    const json* range = find_member(value, "range");
    if (!range) return std::nullopt;
    return json{{"uri", *uri}, {"range", *range}};
  }
  if (const json* target = find_member(value, "targetUri")) {
    const json* range = find_member(value, "targetSelectionRange");
    if (!range) range = find_member(value, "targetRange");
    if (!range) return std::nullopt;
    return json{{"uri", *target}, {"range", *range}};
  }
  return std::nullopt;
}

std::vector<json> normalize_locations(const json& result) {
  std::vector<json> locations;
  if (result.is_array()) {
    for (const json& element : result) {
      if (auto location = normalize_location(element)) locations.push_back(std::move(*location));
    }
  } else if (auto location = normalize_location(result)) {
    locations.push_back(std::move(*location));
  }
  return locations;
}

std::optional<json> find_item_with_matching_range(const json& items, size_t& next) {
  if (!items.is_array()) return std::nullopt;
  while (next < items.size()) {
    json item = items[next++];
    json* range = find_member(item, "range");
    if (range && shift_range_back(*range)) return item;
  }
  return std::nullopt;
}

json merge_child_response(std::string_view method, json own, json child, const IsRewrittenDocument& is_rewritten) {
  const auto* row = protocol::find_method(method);
  if (!row) return own;
  switch (row->merge) {
    case protocol::Merge::OwnOnly:
      return own;
    case protocol::Merge::Hover:
      return merge_hover(std::move(own), std::move(child));
    case protocol::Merge::Completion:
      return merge_completion(own, child);
    case protocol::Merge::Locations:
      return merge_locations(own, child, is_rewritten);
    case protocol::Merge::Rename:
      if (!own.is_null()) return own;
      return merge_rename(std::move(child), is_rewritten);
    case protocol::Merge::PrepareRename:
      if (!own.is_null()) return own;
      return merge_prepare_rename(std::move(child));
    case protocol::Merge::Signatures:
      return drop_stub_signatures(std::move(child));
    case protocol::Merge::Highlights:
      return merge_highlights(child);
    case protocol::Merge::SemanticTokens:
      // Mapped by the document's layout (shift_semantic_tokens), which only the caller holds.
      return own;
  }
  return own;
}

}  // namespace marvolt::multiplex
