// Whether an editor's cursor stands inside a string literal. Inside one the names the server
// offers (a frame's columns) are all there is to complete: the child can add only the module's
// words, so completion there need not wait for it. Apart from the positions' conversions because
// it reads Python's tokens, and apart from the analyser because it must hold on a text the
// analyser keeps nothing of.
#pragma once

#include <string_view>

#include "server/protocol/lsp_diagnostic.h"

namespace marvolt::core {

// True when, after clamp_position, the cursor lies after the opening quote of a plain string or
// bytes literal written on the cursor's line (not an f-string or t-string) and before the end of
// its closing quote: inside the body or right before the closing quote. The cursor's line is read
// as Python tokens on its own, so a literal that opens on an earlier line (a triple-quoted text)
// counts as none, and so does one left unterminated.
bool cursor_in_string_literal(std::string_view text, protocol::Position position);

}  // namespace marvolt::core
