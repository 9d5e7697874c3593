// The server's one code action: "Replace with '{}'" for an unknown column that has a suggested
// name. The fix rewrites source text, so it is offered only where the text under the
// diagnostic is exactly one plain string literal holding the unknown name; an attribute name,
// a dotted path or a SQL string under the same diagnostic would be damaged by it. The published
// data holds the suggestion alone, so the unknown name comes from the server's own findings as
// it last published them for the document, found again by their range.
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
  protocol::LspDiagnostic diagnostic;  // the diagnostic it answers, as the editor sent it
  std::string uri;
  protocol::Range range;               // the diagnostic's own range
  std::string new_text;                // the suggestion between double quotes
  bool operator==(const QuickFix&) const = default;
};

// The value of the text when it is exactly one plain quoted string literal: an optional prefix
// of one letter u, U, r or R (the prefixes that still make a str whose value is the text between
// the quotes; b, f and t, alone or combined, make bytes, f-strings or t-strings), then ' " '''
// or """, content, and the same quote again. The content holds no backslash (an escape would
// make value and text differ), no line break, and no character of the opening quote, so two
// literals joined by implicit concatenation ('a' 'b') are never taken for one. None otherwise.
std::optional<std::string_view> plain_string_literal_value(std::string_view text);

// The quick fixes for the diagnostics of a code-action request, in their order. A diagnostic
// qualifies when its code is the text "unknownColumn", its "data" is an object whose
// "suggestion" is a text that fits between double quotes as it is (no '"', backslash or line
// break), and `document_text` (the editor's current text of `uri`; none when it is not open)
// holds, at the diagnostic's range, a plain string literal whose value is the unknown name of an
// unknownColumn finding of `published` with that same range. `published`: the server's own
// diagnostics as last published for `uri` (to_lsp_diagnostic keeps their unknown names); the
// message plays no part. Everything else is skipped; nothing fails.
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
