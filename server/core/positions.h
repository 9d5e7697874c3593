// Positions at the protocol boundary. The analyser counts 1-based lines, reports columns in code
// points and reads a cursor's character as bytes from the line start; the protocol counts 0-based
// lines and UTF-16 code units. Every conversion between the two goes through this file, with the
// document's text, so non-ASCII text (accents, CJK, emoji) lands on the right character.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analyser/analyser.h"
#include "platform/python/line_index.h"
#include "server/protocol/lsp_diagnostic.h"

namespace marvolt::core {

// The analyser's cursor: 1-based line and 1-based character counted in bytes from the line start.
struct AnalyserCursor {
  uint32_t line = 1;
  uint32_t character = 1;
  bool operator==(const AnalyserCursor&) const = default;
};

// All functions below take the line index of the document's text; lines break at "\n", "\r\n"
// and a lone "\r", as they do for the protocol. On the first line of a text that begins with a
// byte-order mark the protocol's characters count from after the mark, matching the analyser,
// whose columns there are one less than the code-point count.

// Protocol position of an analyser position (1-based line, 1-based code-point column).
// Clamps: 0 in either number counts as 1; a line past the text keeps its column arithmetic
// (column - 1); code points past the end of the line count one unit each; numbers above the
// 32-bit range saturate.
protocol::Position protocol_position(const python::LineIndex& index, uint64_t line, uint64_t column);

// Protocol range of an analyser range: protocol_position of its start and of its end.
protocol::Range protocol_range(const python::LineIndex& index, const analyser::SourceRange& range);

// protocol_range of each range, in order, with the same clamps. A text of ASCII only converts
// each number without reading the text; otherwise the positions are sorted and each line is
// walked once, so many ranges on one long line cost one walk of that line, not one per range.
std::vector<protocol::Range> protocol_ranges(const python::LineIndex& index,
                                             std::span<const analyser::SourceRange> ranges);

// An editor position moved into the text, as the protocol asks of a server: a character past
// the end of its line (its break excluded) stands at the line's end, and a line past the last
// line stands at the end of the text (the last line, at its end). A position inside the text is
// returned unchanged, even one inside a surrogate pair.
protocol::Position clamp_position(const python::LineIndex& index, protocol::Position position);

// clamp_position over the text itself, for a position that nothing else needs an index for: it
// reads the text only up to the end of the position's line (all of it for a line past the last).
protocol::Position clamp_position(std::string_view text, protocol::Position position);

// The analyser's cursor for an editor cursor, after clamp_position; a character inside a
// surrogate pair then stands before that character. Always a cursor inside the text.
AnalyserCursor analyser_cursor(const python::LineIndex& index, protocol::Position position);

// Byte offset into the text of a protocol position, exactly: none when the line does not exist,
// when the character lies past the end of the line, or when it falls inside a surrogate pair.
// The end of a line (before its break) is a valid position.
std::optional<uint32_t> byte_offset(const python::LineIndex& index, protocol::Position position);

}  // namespace marvolt::core
