/*
 * Tests how a `Config` changes diagnostics. `apply_rule_severity` looks up a diagnostic by its
 * rule name and by its code. An entry set to Off drops the diagnostic, while Warning or Error
 * rewrites only its severity, leaving `min_mode` and message as they were. When both keys are
 * present, the name entry wins. `apply_rule_config` removes dropped diagnostics and keeps the rest
 * in order. `is_path_excluded` matches non-empty patterns as case-sensitive substrings.
 */
#include "analyser/project/rule_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analyser/model/rules.h"

namespace marvolt::project {
namespace {

using model::Config;
using model::RuleSeverity;
using model::Severity;
using model::TypeCheckingMode;
using namespace model;  // the code constants

// The message is built from the code, so equality checks on whole diagnostics also cover the
// message.
engine::Diagnostic finding(std::string_view code, Severity severity = Severity::Error,
                           TypeCheckingMode mode = TypeCheckingMode::Basic) {
  engine::Diagnostic d;
  d.message = std::string(code) + " message";
  d.code = code;
  d.severity = severity;
  d.min_mode = mode;
  return d;
}

Config rules_config(std::map<std::string, RuleSeverity> rules) {
  Config config;
  config.rules = std::move(rules);
  return config;
}

TEST(RuleConfig, RuleSeverities) {
  struct Case {
    const char* name;
    std::map<std::string, RuleSeverity> rules;
    engine::Diagnostic input;
    bool kept;
    Severity severity;
  };
  // These cases show that "unknownColumn" is the name of D0030 and "duplicateSchemaName" the name
  // of D0072. A code with no name, such as D9999, is matched by its code string alone.
  const Case cases[] = {
      {"no rules", {}, finding(D0030), true, Severity::Error},
      {"name off", {{"unknownColumn", RuleSeverity::Off}}, finding(D0030), false, Severity::Error},
      {"code off", {{"D0030", RuleSeverity::Off}}, finding(D0030), false, Severity::Error},
      {"name before code", {{"unknownColumn", RuleSeverity::Off}, {"D0030", RuleSeverity::Error}}, finding(D0030),
       false, Severity::Error},
      {"name before code, other way",
       {{"unknownColumn", RuleSeverity::Warning}, {"D0030", RuleSeverity::Off}},
       finding(D0030),
       true,
       Severity::Warning},
      {"code to warning", {{"D0082", RuleSeverity::Warning}}, finding(D0082), true, Severity::Warning},
      {"other codes untouched", {{"D0082", RuleSeverity::Warning}}, finding(D0030), true, Severity::Error},
      {"warning to error", {{"duplicateSchemaName", RuleSeverity::Error}}, finding(D0072, Severity::Warning), true,
       Severity::Error},
      {"names are case-sensitive", {{"UnknownColumn", RuleSeverity::Off}}, finding(D0030), true, Severity::Error},
      {"unknown code stands for itself", {{"D9999", RuleSeverity::Off}}, finding("D9999"), false, Severity::Error},
      {"unknown key matches nothing", {{"whatever", RuleSeverity::Off}}, finding(D0001), true, Severity::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto diagnostic = c.input;
    const Config config = rules_config(c.rules);
    // The call returns false when the diagnostic is dropped; severity is then never read.
    EXPECT_EQ(apply_rule_severity(config, diagnostic), c.kept);
    if (!c.kept) continue;
    EXPECT_EQ(diagnostic.severity, c.severity);
    EXPECT_EQ(diagnostic.min_mode, c.input.min_mode);
    EXPECT_EQ(diagnostic.message, c.input.message);
  }
}

TEST(RuleConfig, OverAList) {
  const Config config = rules_config({{"unknownColumn", RuleSeverity::Off},
                                      {"crossTypeComparison", RuleSeverity::Error},
                                      {"D0090", RuleSeverity::Off}});
  // Tracing the list: D0001 stays. Both D0030 are dropped through their name. D0082 rises from
  // Warning to Error through "crossTypeComparison" and keeps `min_mode` Strict. D0090 is dropped
  // by its code. D0072 stays a Warning.
  std::vector<engine::Diagnostic> list = {
      finding(D0001),
      finding(D0030),
      finding(D0082, Severity::Warning, TypeCheckingMode::Strict),
      finding(D0030),
      finding(D0090, Severity::Warning),
      finding(D0072, Severity::Warning),
  };
  apply_rule_config(config, list);
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list[0], finding(D0001));
  EXPECT_EQ(list[1], finding(D0082, Severity::Error, TypeCheckingMode::Strict));
  EXPECT_EQ(list[2], finding(D0072, Severity::Warning));

  std::vector<engine::Diagnostic> untouched = {finding(D0030), finding(D0030)};
  // An empty config keeps both duplicates and changes nothing.
  apply_rule_config(Config{}, untouched);
  EXPECT_EQ(untouched, (std::vector<engine::Diagnostic>{finding(D0030), finding(D0030)}));
}

TEST(RuleConfig, Exclusion) {
  Config config;
  EXPECT_FALSE(is_path_excluded(config, "/p/a.mrv"));
  // An empty pattern matches no path.
  config.exclude = {""};
  EXPECT_FALSE(is_path_excluded(config, "/p/a.mrv"));
  config.exclude = {"", "generated/"};
  EXPECT_TRUE(is_path_excluded(config, "/p/generated/a.mrv"));
  EXPECT_TRUE(is_path_excluded(config, "generated/"));
  EXPECT_FALSE(is_path_excluded(config, "/p/Generated/a.mrv"));
  // A backslash is not taken as a separator, so "generated/" does not match here.
  EXPECT_FALSE(is_path_excluded(config, "/p/generated\\a.mrv"));
  EXPECT_FALSE(is_path_excluded(config, "/p/a.mrv"));
  config.exclude = {"a.mrv"};
  // The pattern "a.mrv" matches inside "data.mrv.bak", because the match is on substrings and not
  // on whole path components.
  EXPECT_TRUE(is_path_excluded(config, "/p/data.mrv.bak"));
}

}  // namespace
}  // namespace marvolt::project
