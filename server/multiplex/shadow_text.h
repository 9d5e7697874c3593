// The child language server's copy of a document: one header line with the document's merged
// future imports, a fixed typing stub that declares the frame and column classes, and then the
// document's own lines. Every document line lies SHADOW_PREFIX_LINES lower in the copy, an offset
// that requests add on the way to the child and answers subtract on the way back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/multiplex/shadow_prefix.h"

namespace marvolt::multiplex {

// The 20 stub lines, each ending in "\n"; stub line n is line n of the shadow text. They declare
// every word of the schema language that a document names without an import, one statement per
// name (a line may hold several, joined by "; ").
extern const std::string_view TYPING_STUB;

// The shadow text of a document's full text: the header line ("from __future__ import " and the
// names joined by ", ", or empty), "\n", TYPING_STUB, then the document's lines joined by "\n"
// with every future-import line left empty. Lines end at "\n" (a "\r" right before it is dropped
// too; a lone "\r" stays in its line); a final "\n" opens no further line. The stub's statement
// that declares a name the document binds at module level (document_module_names) is left out of
// its line, every line still ending in "\n", so the prefix keeps its SHADOW_PREFIX_LINES lines; a
// document that binds none of the stub's names gets TYPING_STUB byte for byte.
std::string build_shadow_text(std::string_view text);

// The names that a line (without its line end) imports from __future__, in order and with
// duplicates, possibly none; empty optional when the line is not a future-import line.
// Leading Unicode white space is allowed; nothing after the keyword is interpreted beyond
// parentheses and commas, so a trailing comment stays part of the last name.
std::optional<std::vector<std::string>> parse_future_import_line(std::string_view line);

// Index (from 0, lines cut as in build_shadow_text) of the first line that
// parse_future_import_line recognises, also one without names; empty optional when none is.
std::optional<uint32_t> first_future_import_line(std::string_view text);

// A piece of the shadow text's header line and where it stands in the document: the header's
// characters from `header_start` up to `header_end` are those of document line `line` from
// `character` on. Characters count UTF-16 code units, as the protocol does.
struct HeaderPlace {
  uint32_t header_start = 0;
  uint32_t header_end = 0;
  uint32_t line = 0;
  uint32_t character = 0;
  bool operator==(const HeaderPlace&) const = default;
};

// How the document's characters stand in the shadow text beyond the fixed line offset.
struct ShadowLayout {
  // Each document line's length in UTF-16 code units, lines cut as in build_shadow_text.
  std::vector<uint32_t> line_lengths;
  // The header's pieces in header order: the words "from __future__ import", found after the
  // indentation of the first line that parse_future_import_line recognises, then each name at
  // its first future-import line, where build_shadow_text took it from. Empty with an empty
  // header. The header's ", " separators and its blank stand nowhere in the document.
  std::vector<HeaderPlace> header;
  bool operator==(const ShadowLayout&) const = default;
};

// The layout of the shadow text that build_shadow_text makes of `text`. Numbers that would
// leave 32 bits saturate.
ShadowLayout shadow_layout(std::string_view text);

}  // namespace marvolt::multiplex
