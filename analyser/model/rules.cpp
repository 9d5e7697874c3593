#include "analyser/model/rules.h"

namespace marvolt::model {

std::optional<std::string_view> rule_name_of_code(std::string_view code) {
  for (const auto& rule : DIAGNOSTIC_RULES) {
    if (rule.code == code) return rule.name;
  }
  return std::nullopt;
}

}  // namespace marvolt::model
