// The parts of marvolt.json that act on finished findings: the severity configured per rule and
// the exclusion of paths. They run after the mode filter, on the analyser's side of the door, so
// that every caller of a project check receives reports that need no further treatment.
#pragma once

#include <string_view>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/config.h"

namespace marvolt::project {

// Applies the configured severity of the diagnostic's rule (its rule name looked up before its
// code): false means drop it (Off); Warning and Error rewrite its severity. Without a configured
// entry the diagnostic is kept unchanged.
bool apply_rule_severity(const model::Config& config, engine::Diagnostic& diagnostic);

// Keeps, in order, the diagnostics that apply_rule_severity keeps, with the severities it set.
void apply_rule_config(const model::Config& config, std::vector<engine::Diagnostic>& diagnostics);

// True when a non-empty entry of `exclude` occurs in `path` as a byte-exact substring.
bool is_path_excluded(const model::Config& config, std::string_view path);

}  // namespace marvolt::project
