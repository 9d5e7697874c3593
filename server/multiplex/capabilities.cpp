/*
 * Builds what the server shows of the child: its capability providers are merged into the server's
 * own by walking the method table, the editor's hover format is read from the initialize params,
 * and the type-checking mode is written into configuration answers. Keys the server already
 * declares always win over the child's. The server's own configuration answer is an all-null array
 * put through the same writer, so both answers place the mode identically.
 */
#include "server/multiplex/capabilities.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/lsp/json.h"
#include "server/protocol/methods.h"

namespace marvolt::multiplex {
namespace {

using nlohmann::json;

// The child's value under the row's key, as the row takes it over; none when it takes nothing.
std::optional<json> child_provider(protocol::ChildCapability taken, const json& provider) {
  // Each row's ChildCapability decides how much of the child's provider passes through; None
  // passes nothing.
  switch (taken) {
    case protocol::ChildCapability::None:
      return std::nullopt;
    case protocol::ChildCapability::Verbatim:
      if (provider.is_null()) return std::nullopt;
      return provider;
    case protocol::ChildCapability::TokensLegend: {
      // A provider that is not an object or has no "legend" yields nothing, so no semantic tokens
      // provider is declared for this row.
      if (!provider.is_object()) return std::nullopt;
      const auto legend = provider.find("legend");
      if (legend == provider.end()) return std::nullopt;
      return json{{"legend", *legend}, {"full", true}};
    }
  }
  // Reached only by a value outside the enumeration.
  return std::nullopt;
}

}  // namespace

json merge_child_capabilities(json own, const json& child) {
  if (!own.is_object() || !child.is_object()) return own;
  for (const auto& row : protocol::method_table()) {
    // Rows without a capability key are skipped, and a key already present is kept, whether the
    // server set it or an earlier row took it from the child.
    if (row.capability.empty() || own.contains(row.capability)) continue;
    const auto provider = child.find(row.capability);
    if (provider == child.end()) continue;
    auto taken = child_provider(row.child_capability, *provider);
    if (taken) own[std::string(row.capability)] = std::move(*taken);
  }
  return own;
}

protocol::MarkupKind editor_hover_format(const json& initialize_params) {
  const json* formats = lsp::find_pointer(initialize_params, "/capabilities/textDocument/hover/contentFormat");
  // An absent or non-array list means Markdown.
  if (!formats || !formats->is_array()) return protocol::MarkupKind::Markdown;
  const bool lists_markdown = std::any_of(formats->begin(), formats->end(), [](const json& format) {
    // Entries that are not strings are ignored; the match is exact and case-sensitive.
    return format.is_string() && format.get_ref<const std::string&>() == "markdown";
  });
  return lists_markdown ? protocol::MarkupKind::Markdown : protocol::MarkupKind::PlainText;
}

const char* type_checking_mode_text(analyser::TypeCheckingMode mode) {
  switch (mode) {
    case analyser::TypeCheckingMode::Off:
      return "off";
    case analyser::TypeCheckingMode::Basic:
      return "basic";
    case analyser::TypeCheckingMode::Standard:
      return "standard";
    case analyser::TypeCheckingMode::Strict:
      return "strict";
  }
  return "standard";
}

void set_type_checking_mode(json& value, analyser::TypeCheckingMode mode) {
  if (!value.is_object()) value = json::object();
  value["typeCheckingMode"] = type_checking_mode_text(mode);
}

json answer_child_configuration(json result, const std::vector<std::string>& sections,
                                analyser::TypeCheckingMode mode) {
  if (!result.is_array()) return result;
  // Only indices present in both are touched, so extra elements or extra sections are left as they
  // are.
  const size_t count = std::min(sections.size(), result.size());
  for (size_t i = 0; i < count; ++i) {
    const std::string& section = sections[i];
    json& element = result[i];
    if (section == "python" || section == "basedpyright") {
      // A null or other non-object element becomes an empty object; element["analysis"] then
      // creates the member, which set_type_checking_mode turns into an object when needed.
      if (!element.is_object()) element = json::object();
      set_type_checking_mode(element["analysis"], mode);
    } else if (section == "python.analysis" || section == "basedpyright.analysis") {
      set_type_checking_mode(element, mode);
    }
  }
  return result;
}

json own_configuration_answer(const std::vector<std::string>& sections, analyser::TypeCheckingMode mode) {
  json nothing = json::array();
  // For sections {"python", "other"} this gives [null, null], answered as [{"analysis":
  // {"typeCheckingMode": mode}}, null].
  for (size_t i = 0; i < sections.size(); ++i) nothing.push_back(nullptr);
  return answer_child_configuration(std::move(nothing), sections, mode);
}

}  // namespace marvolt::multiplex
