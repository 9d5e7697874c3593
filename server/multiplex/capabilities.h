// What of the child shows through the server: its providers merged into the server's own
// capabilities at start-up, and the type-checking mode written into the answers to the child's
// "workspace/configuration" requests (the editor's, or the server's own for an editor that
// cannot answer them), so the child checks in the server's mode. Also what the editor declares
// it can show of the answers that both give: the format of hover texts.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analyser/values.h"
#include "server/protocol/features.h"

namespace marvolt::multiplex {

// Completes the own capabilities object with what each row of the method table takes over of
// the child's (protocol::ChildCapability), under the row's key where the own object lacks it:
// "signatureHelpProvider", "referencesProvider", "documentHighlightProvider" and
// "renameProvider" copied verbatim when present and not null, and "semanticTokensProvider":
// {"legend": the child's legend, "full": true} when the child declares a legend (its range and
// delta settings are not taken over).
// `child` is the child's "/result/capabilities", null when it gave none. A non-object `own`
// comes back unchanged.
nlohmann::json merge_child_capabilities(nlohmann::json own, const nlohmann::json& child);

// The format the editor shows hover texts in: plain text when the initialize params'
// "/capabilities/textDocument/hover/contentFormat" is an array that does not list "markdown";
// Markdown otherwise, also when the editor declares no format at all (it has not asked for plain
// text). The child reads the same params and picks its own format from them.
protocol::MarkupKind editor_hover_format(const nlohmann::json& initialize_params);

// The mode's text as the child reads it: "off", "basic", "standard" or "strict"; a value outside
// the enumeration means standard, as every unrecognised mode does.
const char* type_checking_mode_text(analyser::TypeCheckingMode mode);

// Makes the value an object when it is not one (discarding what it held) and sets its
// "typeCheckingMode" to the mode text, replacing an earlier value.
void set_type_checking_mode(nlohmann::json& value, analyser::TypeCheckingMode mode);

// The editor's answer to a relayed configuration request, with the mode written in for the
// requested sections (one per item, the empty text for an item without one): for "python" and
// "basedpyright" into the element's "analysis" object, for "python.analysis" and
// "basedpyright.analysis" into the element itself; other sections, elements beyond the
// sections and sections beyond the array are untouched. A non-array result is unchanged.
nlohmann::json answer_child_configuration(nlohmann::json result, const std::vector<std::string>& sections,
                                          analyser::TypeCheckingMode mode);

// The server's own answer to a configuration request of the child, for an editor that does not
// answer such requests: one element per requested section, each what answer_child_configuration
// makes of a null element - the mode for the four sections it writes, null for any other.
nlohmann::json own_configuration_answer(const std::vector<std::string>& sections,
                                        analyser::TypeCheckingMode mode);

}  // namespace marvolt::multiplex
