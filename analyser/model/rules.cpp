/*
 * Looks up rows of the fixed rule table by a linear scan with exact comparison; the name lookup
 * reuses the row lookup.
 */
#include "analyser/model/rules.h"

namespace marvolt::model {

const DiagnosticRule* rule_of_code(std::string_view code) {
  for (const auto& rule : DIAGNOSTIC_RULES) {
    if (rule.code == code) return &rule;
  }
  return nullptr;
}

std::optional<std::string_view> rule_name_of_code(std::string_view code) {
  const auto* rule = rule_of_code(code);
  if (rule == nullptr) return std::nullopt;
  return rule->name;
}

}  // namespace marvolt::model
