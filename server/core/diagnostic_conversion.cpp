#include "server/core/diagnostic_conversion.h"

#include <string>
#include <variant>

#include "platform/lsp/json.h"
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

// Takes the texts of `diagnostic` (a copy, or the caller's own finding moved in), so that a long
// list converted is not held with all its texts twice.
protocol::LspDiagnostic with_range(analyser::Diagnostic diagnostic, protocol::Range range) {
  protocol::LspDiagnostic converted;
  converted.range = range;
  converted.severity = protocol_severity(diagnostic.severity);
  converted.code = std::string(diagnostic_code_name(diagnostic.code));
  converted.source = std::string(DIAGNOSTIC_SOURCE);
  converted.message = std::move(diagnostic.message);
  if (diagnostic.suggestion) converted.data = nlohmann::json{{"suggestion", std::move(*diagnostic.suggestion)}};
  converted.unknown_name = std::move(diagnostic.unknown_name);
  return converted;
}

// Room for a diagnostic's JSON text as the server's own and the child's usually are: its texts and
// a little more than the member names, numbers and punctuation take, so that a long list's text
// is allocated once instead of growing by copies. A diagnostic that needs more only costs growth.
size_t estimated_text_size(const protocol::LspDiagnostic& diagnostic) {
  constexpr size_t NAMES_NUMBERS_AND_PUNCTUATION = 192;
  constexpr size_t DATA = 64;
  size_t size = NAMES_NUMBERS_AND_PUNCTUATION + diagnostic.message.size();
  if (diagnostic.source) size += diagnostic.source->size();
  if (const auto* code = diagnostic.code ? std::get_if<std::string>(&*diagnostic.code) : nullptr) size += code->size();
  if (diagnostic.data) size += DATA;
  return size;
}

}  // namespace

std::string_view diagnostic_code_name(std::string_view code) {
  return analyser::rule_name_of_code(code).value_or(code);
}

protocol::LspDiagnostic to_lsp_diagnostic(const analyser::Diagnostic& diagnostic, const python::LineIndex& index) {
  return with_range(diagnostic, protocol_range(index, diagnostic.range));
}

std::vector<protocol::LspDiagnostic> to_lsp_diagnostics(std::vector<analyser::Diagnostic> diagnostics,
                                                        const python::LineIndex& index) {
  std::vector<analyser::SourceRange> ranges;
  ranges.reserve(diagnostics.size());
  for (const auto& diagnostic : diagnostics) ranges.push_back(diagnostic.range);
  const auto converted_ranges = protocol_ranges(index, ranges);
  std::vector<protocol::LspDiagnostic> converted;
  converted.reserve(diagnostics.size());
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    converted.push_back(with_range(std::move(diagnostics[i]), converted_ranges[i]));
  }
  return converted;
}

nlohmann::json publish_diagnostics_params(std::string_view uri, const std::vector<protocol::LspDiagnostic>& diagnostics) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& diagnostic : diagnostics) list.push_back(protocol::write_lsp_diagnostic(diagnostic));
  return nlohmann::json{{"uri", uri}, {"diagnostics", std::move(list)}};
}

std::string diagnostics_json_text(std::span<const protocol::LspDiagnostic> first,
                                  std::span<const protocol::LspDiagnostic> then) {
  size_t estimate = 2;
  for (const auto part : {first, then}) {
    for (const auto& diagnostic : part) estimate += estimated_text_size(diagnostic);
  }
  std::string text;
  text.reserve(estimate);
  text += '[';
  for (const auto part : {first, then}) {
    for (const auto& diagnostic : part) {
      if (text.size() > 1) text += ',';
      text += lsp::dump_json(protocol::write_lsp_diagnostic(diagnostic));
    }
  }
  text += ']';
  return text;
}

}  // namespace marvolt::core
