#include "server/core/cycle.h"

#include <map>
#include <variant>
#include <vector>

#include "analyser/analyser.h"
#include "server/core/diagnostic_conversion.h"
#include "server/core/publish.h"
#include "server/multiplex/child_diagnostics.h"

namespace marvolt::core {

namespace {

constexpr int MESSAGE_TYPE_WARNING = 2;

model::TypeCheckingMode mode_from_byte(uint8_t mode) {
  if (mode > static_cast<uint8_t>(model::TypeCheckingMode::Strict)) return model::TypeCheckingMode::Standard;
  return static_cast<model::TypeCheckingMode>(mode);
}

std::vector<protocol::LspDiagnostic> convert(const std::vector<engine::Diagnostic>& diagnostics,
                                             std::string_view text) {
  return to_lsp_diagnostics(diagnostics, python::build_line_index(text));
}

lsp::TransportStatus publish_own(lsp::Connection& editor, multiplex::Multiplexer& mux, std::string_view uri,
                                 std::vector<protocol::LspDiagnostic> own) {
  auto joined = multiplex::merge_own_diagnostics(mux.diagnostics, uri, std::move(own));
  return publish_diagnostics(editor, uri, std::move(joined));
}

lsp::TransportStatus report_config_error(lsp::Connection& editor, const ConfigFileError& error) {
  const lsp::Json show = {{"type", MESSAGE_TYPE_WARNING}, {"message", malformed_config_show_text(error.path)}};
  auto status = editor.send(lsp::Notification{"window/showMessage", show});
  if (std::holds_alternative<lsp::TransportError>(status)) return status;
  const lsp::Json log = {{"type", MESSAGE_TYPE_WARNING},
                         {"message", malformed_config_log_text(error.path, error.message)}};
  return editor.send(lsp::Notification{"window/logMessage", log});
}

lsp::TransportStatus publish_single_documents(lsp::Connection& editor, const OpenDocuments& documents,
                                              multiplex::Multiplexer& mux) {
  const auto mode = mode_from_byte(mux.type_checking_mode);
  for (const auto& [uri, text] : documents.texts) {
    const auto report = analyser::check_file(uri, text, mode);
    auto status = publish_own(editor, mux, uri, convert(report.diagnostics, text));
    if (std::holds_alternative<lsp::TransportError>(status)) return status;
  }
  return {};
}

}  // namespace

std::string malformed_config_show_text(std::string_view path) {
  return "marvolt: malformed marvolt.json at " + std::string(path) + " \u2014 using defaults";
}

std::string malformed_config_log_text(std::string_view path, std::string_view error) {
  return "marvolt: failed to parse marvolt.json at " + std::string(path) + ": " + std::string(error);
}

model::TypeCheckingMode project_mode(const model::Config& config, uint8_t initialization_mode) {
  if (config.type_checking_mode) return model::parse_type_checking_mode(*config.type_checking_mode);
  return mode_from_byte(initialization_mode);
}

lsp::TransportStatus analyze_and_publish(lsp::Connection& editor, ProjectState& state,
                                         const OpenDocuments& documents, multiplex::Multiplexer& mux) {
  const auto snapshot = refresh_project_snapshot(state, documents);
  if (!snapshot) return publish_single_documents(editor, documents, mux);

  const auto config = project_config(state, documents);
  if (const auto error = take_config_error(state)) {
    auto status = report_config_error(editor, *error);
    if (std::holds_alternative<lsp::TransportError>(status)) return status;
  }
  auto entries = analyser::check_project(*snapshot, project_mode(config, mux.type_checking_mode));

  // The open documents by file path; a later document with an equal path takes the place.
  std::map<std::string, std::string_view, PathOrder> open_uris;
  for (const auto& entry : documents.texts) {
    if (auto path = document_file_path(entry.first)) open_uris.insert_or_assign(std::move(*path), entry.first);
  }

  for (size_t i = 0; i < entries.size(); ++i) {
    auto& entry = entries[i];
    const auto open = open_uris.find(entry.path);
    if (open == open_uris.end()) continue;
    std::vector<protocol::LspDiagnostic> own;
    if (!model::is_path_excluded(config, entry.path)) {
      model::apply_rule_config(config, entry.report.diagnostics);
      // One entry per snapshot file, in order: the entry's text is the snapshot's.
      const std::string_view text = i < snapshot->size() ? std::string_view((*snapshot)[i].text) : std::string_view();
      own = convert(entry.report.diagnostics, text);
    }
    auto status = publish_own(editor, mux, open->second, std::move(own));
    if (std::holds_alternative<lsp::TransportError>(status)) return status;
  }
  return {};
}

}  // namespace marvolt::core
