#include "server/core/diagnostic_conversion.h"

#include <string>

#include "server/core/positions.h"

namespace marvolt::core {
namespace {

int32_t protocol_severity(analyser::Severity severity) {
  switch (severity) {
    case analyser::Severity::Error:
      return 1;
    case analyser::Severity::Warning:
      return 2;
  }
  return 1;
}

}  // namespace

std::string_view diagnostic_code_name(std::string_view code) {
  return analyser::rule_name_of_code(code).value_or(code);
}

protocol::LspDiagnostic to_lsp_diagnostic(const analyser::Diagnostic& diagnostic, const python::LineIndex& index) {
  protocol::LspDiagnostic converted;
  converted.range = protocol_range(index, diagnostic.range);
  converted.severity = protocol_severity(diagnostic.severity);
  converted.code = std::string(diagnostic_code_name(diagnostic.code));
  converted.source = std::string(DIAGNOSTIC_SOURCE);
  converted.message = diagnostic.message;
  if (diagnostic.suggestion) converted.data = nlohmann::json{{"suggestion", *diagnostic.suggestion}};
  return converted;
}

nlohmann::json publish_diagnostics_params(std::string_view uri, const std::vector<protocol::LspDiagnostic>& diagnostics) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& diagnostic : diagnostics) list.push_back(protocol::write_lsp_diagnostic(diagnostic));
  return nlohmann::json{{"uri", uri}, {"diagnostics", std::move(list)}};
}

}  // namespace marvolt::core
