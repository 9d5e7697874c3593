// Test support for project checks: a whole project written as one text with "=== path" header
// lines, and a rendering of check results that golden files and expectations compare whole.
// Header-only, because the test build compiles only *_test.cpp files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analyser/analyser.h"

namespace marvolt::project::testing {

inline std::string_view severity_name(model::Severity severity) {
  switch (severity) {
    case model::Severity::Error: return "Error";
    case model::Severity::Warning: return "Warning";
  }
  return "?";
}

inline std::string_view mode_name(model::TypeCheckingMode mode) {
  switch (mode) {
    case model::TypeCheckingMode::Off: return "Off";
    case model::TypeCheckingMode::Basic: return "Basic";
    case model::TypeCheckingMode::Standard: return "Standard";
    case model::TypeCheckingMode::Strict: return "Strict";
  }
  return "?";
}

// Splits a fixture into files: each line "=== PATH" starts a file named PATH whose text is the
// following lines up to the next header, each line ending in "\n". Text before the first header
// is ignored.
inline std::vector<analyser::ProjectFile> project_files(std::string_view fixture) {
  constexpr std::string_view header = "=== ";
  std::vector<analyser::ProjectFile> files;
  size_t pos = 0;
  while (pos < fixture.size()) {
    size_t end = fixture.find('\n', pos);
    if (end == std::string_view::npos) end = fixture.size();
    const std::string_view line = fixture.substr(pos, end - pos);
    pos = end + 1;
    if (line.starts_with(header)) {
      files.push_back({std::string(line.substr(header.size())), {}});
    } else if (!files.empty()) {
      files.back().text += line;
      files.back().text += '\n';
    }
  }
  return files;
}

inline std::string render_range(const model::SourceRange& range) {
  return std::to_string(range.start_line) + ":" + std::to_string(range.start_column) + "-" +
         std::to_string(range.end_line) + ":" + std::to_string(range.end_column);
}

inline std::string render_diagnostic(const engine::Diagnostic& diagnostic) {
  std::string line = render_range(diagnostic.range) + " " + std::string(diagnostic.code) + " " +
                     std::string(severity_name(diagnostic.severity)) + " min=" +
                     std::string(mode_name(diagnostic.min_mode)) + " " + diagnostic.message;
  if (diagnostic.suggestion) line += " [suggestion: " + *diagnostic.suggestion + "]";
  return line;
}

// One line per diagnostic, "  L:C-L:C CODE Severity min=Mode message", grouped under each
// entry's path; "  (none)" for an empty report.
inline std::string render_reports(const std::vector<analyser::FileReportEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    out += entry.path + "\n";
    if (entry.report.diagnostics.empty()) out += "  (none)\n";
    for (const auto& diagnostic : entry.report.diagnostics) out += "  " + render_diagnostic(diagnostic) + "\n";
  }
  return out;
}

}  // namespace marvolt::project::testing
