// Merging the child's answer to a forwarded request with the server's own result. The child
// answered on its rewritten copy of the document, in which every line lies SHADOW_PREFIX_LINES
// lower, so its positions are moved back here before the editor sees them. Results are generic
// protocol JSON, read and edited by member name and JSON pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/protocol/features.h"

namespace marvolt::multiplex {

// Whether the child holds the server's rewritten copy of the document with this URI (the URI
// text as the child wrote it): only there are its positions shadow positions. Every document
// the server opened with the child is rewritten, whatever its extension; other documents (files
// the child read from disk itself) keep the child's positions. An empty function means none.
using IsRewrittenDocument = std::function<bool(std::string_view uri)>;

// A position's line read at "/<member>/line" of an object. `after_prefix` holds when it is a
// non-negative integer of at most 32 bits that is at least SHADOW_PREFIX_LINES; `line` is then
// the document line (the value minus the prefix), else 0.
struct PrefixLine {
  bool after_prefix = false;
  uint32_t line = 0;
};
PrefixLine line_after_prefix(const nlohmann::json& object, std::string_view member);

// Moves a range back into the document when both its start and end lie after the prefix and
// returns true; otherwise leaves it untouched and returns false (a range that begins in the
// prefix and ends after it is not moved). Only the "line" members change.
bool shift_range_back(nlohmann::json& range);

// Maps a range of a location into the document: an end after the prefix moves back, an end
// inside the prefix (lines 0 to 20, text that exists only in the child's copy) becomes the
// start of the document, line 0 character 0; never an unshifted line. Returns false and leaves
// the range untouched when an end is not a position with a non-negative 32-bit integer line.
bool map_range_to_document(nlohmann::json& range);

// Maps one text edit ("range" and "newText") into the document and returns whether it is kept:
// - both ends after the prefix: moved back;
// - an insertion (an empty range) inside the prefix, such as the import line that an
//   auto-import completion adds beside the stub's own import, becomes an insertion at the start
//   of the document when its text is whole lines: text ending in a line break is inserted as it
//   is; text beginning with a line break (inserted at the end of a prefix line) has that break
//   moved to its end;
// - anything else touching the prefix would replace text that only the child's copy holds and
//   is not kept; neither is an edit without a readable "range".
// On false the edit is untouched.
bool map_text_edit(nlohmann::json& edit);

// Keeps, in order and mapped, the elements of an array of edits that `map_text_edit` keeps;
// removes every other element (also non-objects). A value that is not an array is unchanged.
void shift_text_edits(nlohmann::json& edits);

// Hover contents flattened to one text of `kind`: a text is itself; an array joins its flattened
// elements with "\n\n"; an object with a text "value" gives, when it also has a text
// "language", a fenced block in Markdown and the value alone in plain text, else the value;
// anything else, and nesting deeper than MAX_MARKUP_DEPTH, gives the empty text.
inline constexpr int MAX_MARKUP_DEPTH = 64;
std::string collect_markup_text(const nlohmann::json& contents,
                                protocol::MarkupKind kind = protocol::MarkupKind::Markdown);

// A copy of a completion result's items: the array itself, or the "items" array of a list
// object; otherwise an empty array.
nlohmann::json completion_items(const nlohmann::json& result);

// A location or location link as {"uri", "range"}: a "uri" object needs "range"; a
// "targetUri" object takes "targetSelectionRange", else "targetRange". None for anything else.
std::optional<nlohmann::json> normalize_location(const nlohmann::json& value);

// The present locations of an array's elements in order, the one location of an object, or
// nothing for any other value.
std::vector<nlohmann::json> normalize_locations(const nlohmann::json& result);

// From index `next` of an array of highlights, the next object whose "range" moves back, as a
// moved copy; `next` is left just after it. None when no element is left (or `items` is not an
// array).
std::optional<nlohmann::json> find_item_with_matching_range(const nlohmann::json& items, size_t& next);

// The result the editor receives for a forwarded request, as the method's row in the method
// table merges it (protocol::Merge): hover, completion and locations merge both answers; rename
// and prepare-rename take the own result when there is one, else the child's; signature help is
// the child's; document highlight the child's moved back; semantic tokens, the rows answered at
// once and a method without a row the own result. A null child result means the child did not
// answer. A merged hover is written in the own hover's kind ("plaintext" for an
// editor that shows no Markdown, else Markdown). A merged completion list holds the own items
// first, each given a sortText that sorts byte for byte before every child item's key (its
// sortText, else its label), in the own list's order. Nothing of the child's that names a
// private name of the typing stub (stub_names.h) reaches the editor: such a hover counts as no
// child hover, such completion items and signatures are left out, and highlights of such a name
// give null. Never fails.
nlohmann::json merge_child_response(std::string_view method, nlohmann::json own, nlohmann::json child,
                                    const IsRewrittenDocument& is_rewritten);

}  // namespace marvolt::multiplex
