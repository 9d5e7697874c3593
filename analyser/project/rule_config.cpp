/*
 * Applies the per-rule severities of the configuration to finished diagnostics. A rule is looked
 * up by its rule name, else by its raw code, and Off drops the diagnostic. It also tests paths
 * against the exclude list.
 */
#include "analyser/project/rule_config.h"

#include <algorithm>
#include <string>

#include "analyser/model/rules.h"

namespace marvolt::project {

bool apply_rule_severity(const model::Config& config, engine::Diagnostic& diagnostic) {
  if (config.rules.empty()) return true;
  const std::string_view name = model::rule_name_of_code(diagnostic.code).value_or(diagnostic.code);
  auto entry = config.rules.find(std::string(name));
  // The raw code is tried only when the rule-name key has no entry.
  if (entry == config.rules.end()) entry = config.rules.find(std::string(diagnostic.code));
  if (entry == config.rules.end()) return true;
  switch (entry->second) {
    case model::RuleSeverity::Off: return false;
    case model::RuleSeverity::Warning: diagnostic.severity = model::Severity::Warning; return true;
    case model::RuleSeverity::Error: diagnostic.severity = model::Severity::Error; return true;
  }
  // A severity value outside the listed cases leaves the diagnostic kept and unchanged.
  return true;
}

void apply_rule_config(const model::Config& config, std::vector<engine::Diagnostic>& diagnostics) {
  if (config.rules.empty()) return;
  size_t kept = 0;
  for (auto& diagnostic : diagnostics) {
    if (!apply_rule_severity(config, diagnostic)) continue;
    // The vector is compacted in place, keeping order. The guard skips moving an element onto
    // itself.
    if (&diagnostics[kept] != &diagnostic) diagnostics[kept] = std::move(diagnostic);
    ++kept;
  }
  // The tail holds moved-from or dropped diagnostics.
  diagnostics.erase(diagnostics.begin() + static_cast<std::ptrdiff_t>(kept), diagnostics.end());
}

bool is_path_excluded(const model::Config& config, std::string_view path) {
  return std::any_of(config.exclude.begin(), config.exclude.end(), [&](const std::string& entry) {
    // An empty entry would occur in every path, so it is skipped.
    return !entry.empty() && path.find(entry) != std::string_view::npos;
  });
}

}  // namespace marvolt::project
