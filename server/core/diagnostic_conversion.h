// The analyser's findings as the editor receives them: rule names as codes, "marvolt" as the
// source, protocol ranges in UTF-16 units, and the suggestion in "data" where the quick fix
// finds it again; and the parameters of the "textDocument/publishDiagnostics" notification.
#pragma once

#include <string_view>

namespace marvolt::core {

// The rule name of a code ("D0030" gives "unknownColumn"), compared byte for byte with the
// codes of the rule table; any other text, of any length or case, comes back unchanged.
std::string_view diagnostic_code_name(std::string_view code);

}  // namespace marvolt::core
