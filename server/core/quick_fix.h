// The server's one code action: "Replace with '{}'" for an unknown column that has a suggested
// name. The fix rewrites source text, so it is offered only where the text under the
// diagnostic is exactly one plain string literal holding the unknown name, and only with a
// replacement that Python reads back as the suggestion: an attribute name, a dotted path or a SQL
// string under the same diagnostic would be damaged by it, and so would a quote of the suggestion
// that ends the literal early. The published data holds the suggestion alone, so the unknown name
// comes from the server's own findings for the document's current text, found again
// by their range.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/protocol/lsp_diagnostic.h"

namespace marvolt::core {

// One quick fix: replace `range` in the document `uri` by `new_text`.
struct QuickFix {
  std::string title;                   // "Replace with '{}'" with the suggestion
  protocol::LspDiagnostic diagnostic;  // the diagnostic it answers (one of diagnostics_to_fix)
  std::string uri;
  protocol::Range range;               // the diagnostic's own range
  std::string new_text;                // the suggestion as a literal (replacement_literal)
  bool operator==(const QuickFix&) const = default;
};

// A plain quoted string literal as written; each part views the text it was read from.
struct PlainLiteral {
  std::string_view prefix;  // empty, or one letter u, U, r or R
  std::string_view quote;   // one or three of the same quote character
  std::string_view value;   // the text between the quotes, which is also the literal's value
  bool operator==(const PlainLiteral&) const = default;
};

// The text when it is exactly one plain quoted string literal: an optional prefix of one letter
// u, U, r or R (the prefixes that still make a str whose value is the text between the quotes;
// b, f and t, alone or combined, make bytes, f-strings or t-strings), then one or three single or
// double quotes, content, and the same quote again. The content holds no backslash (an escape
// would make value and text differ), no line break, and no character of the opening quote, so
// two literals joined by implicit concatenation ('a' 'b') are never taken for one. None otherwise.
std::optional<PlainLiteral> plain_string_literal(std::string_view text);

// The literal that takes the place of `literal` with `suggestion` as its value.
// - A suggestion without quote characters, backslashes and control characters (below U+0020,
//   and U+007F) is written between double quotes, whatever quotes the replaced literal used.
// - Any other is written with the replaced literal's own prefix and quotes. Without a raw
//   prefix, each backslash, each character of the literal's quote and each control character is
//   escaped (a backslash before the first two; "\n", "\r", "\t", else "\x" and two hex digits).
//   A raw literal keeps every backslash, so it holds the suggestion only as it stands: only when
//   Python's tokenizer reads it back whole (no control character, no quote that would close the
//   literal early, no backslash that would take the closing quote).
// None when the suggestion cannot be written so.
std::optional<std::string> replacement_literal(const PlainLiteral& literal, std::string_view suggestion);

// The diagnostics that a code-action request gets fixes for: of `published` (the server's own
// findings for the text the request is asked on), in their order, each that the request's
// `context` names (the same range, code and data; the message plays no part) or whose range
// overlaps the request's `range`, ends included so that a cursor at either end of a finding
// reaches it. A named finding comes in the context's form, so that an editor that matches actions
// to the diagnostics it shows finds its own; each comes once. A context diagnostic that names no
// finding is left out: editors send the list they still show, which may be of an older text (a
// parse error from before the closing quote was typed) or of another server, and some editors
// send none at all.
std::vector<protocol::LspDiagnostic> diagnostics_to_fix(const protocol::Range& range,
                                                        const std::vector<protocol::LspDiagnostic>& context,
                                                        std::span<const protocol::LspDiagnostic> published);

// The quick fixes for `diagnostics` (diagnostics_to_fix), in their order. A diagnostic qualifies
// when its code is the text "unknownColumn", its "data" is an object whose "suggestion" is a
// text, `document_text` (the editor's current text of `uri`; none when it is not open) holds, at
// the diagnostic's range, a plain string literal whose value is the unknown name of an
// unknownColumn finding of `published` with that same range, and replacement_literal writes the
// suggestion in that literal's place. `published`: the server's own diagnostics for the current
// text of `uri`, as published for it (to_lsp_diagnostic keeps their unknown names); the message
// plays no part.
// Everything else is skipped; nothing fails.
std::vector<QuickFix> handle_code_action(std::string_view uri,
                                         const std::vector<protocol::LspDiagnostic>& diagnostics,
                                         std::optional<std::string_view> document_text,
                                         std::span<const protocol::LspDiagnostic> published);

// A quick fix as the protocol's CodeAction: "title", "kind" "quickfix", "diagnostics" (the one
// diagnostic), "edit" {"changes": {uri: [TextEdit]}} and "isPreferred" true.
nlohmann::json write_code_action(const QuickFix& fix);

// The array of code actions, empty when there is none (never null).
nlohmann::json write_code_actions(const std::vector<QuickFix>& fixes);

}  // namespace marvolt::core
