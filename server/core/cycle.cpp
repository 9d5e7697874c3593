#include "server/core/cycle.h"

#include <variant>
#include <vector>

#include "analyser/analyser.h"
#include "server/core/diagnostic_conversion.h"
#include "server/core/publish.h"
#include "server/multiplex/child_diagnostics.h"

namespace marvolt::core {

namespace {

constexpr int MESSAGE_TYPE_WARNING = 2;

std::vector<protocol::LspDiagnostic> convert(const analyser::FileReport& report) {
  return to_lsp_diagnostics(report.diagnostics, report.lines);
}

lsp::TransportStatus publish_own(lsp::Connection& editor, PublishedLists& published, multiplex::Multiplexer& mux,
                                 std::string_view uri, std::vector<protocol::LspDiagnostic> own) {
  auto joined = multiplex::merge_own_diagnostics(mux.diagnostics, uri, std::move(own));
  return publish_diagnostics(editor, published, uri, std::move(joined));
}

lsp::TransportStatus report_config_error(lsp::Connection& editor, const ConfigFileError& error) {
  const lsp::Json show = {{"type", MESSAGE_TYPE_WARNING}, {"message", malformed_config_show_text(error.path)}};
  auto status = editor.send(lsp::Notification{"window/showMessage", show});
  if (!status.ok()) return status;
  const lsp::Json log = {{"type", MESSAGE_TYPE_WARNING},
                         {"message", malformed_config_log_text(error.path, error.message)}};
  return editor.send(lsp::Notification{"window/logMessage", log});
}

lsp::TransportStatus publish_single_documents(lsp::Connection& editor, PublishedLists& published,
                                              const OpenDocuments& documents, multiplex::Multiplexer& mux,
                                              analyser::TypeCheckingMode mode) {
  for (const auto& [uri, text] : documents.texts) {
    // The report goes once converted, so a long list is not held in both forms while it is sent.
    auto own = convert(analyser::check_file(uri, text, mode));
    auto status = publish_own(editor, published, mux, uri, std::move(own));
    if (!status.ok()) return status;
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

lsp::TransportStatus analyze_and_publish(lsp::Connection& editor, PublishedLists& published, ProjectState& state,
                                         const OpenDocuments& documents, multiplex::Multiplexer& mux,
                                         analyser::TypeCheckingMode editor_mode) {
  const auto open_paths = open_document_paths(documents);
  const auto sources = refresh_project_sources(state, documents, open_paths);
  if (!sources) return publish_single_documents(editor, published, documents, mux, editor_mode);

  auto config = project_config(state, documents);
  if (const auto error = take_config_error(state)) {
    auto status = report_config_error(editor, *error);
    if (!status.ok()) return status;
  }
  // Only the open documents' lists reach the editor, so only they are checked.
  std::vector<size_t> focus;
  for (size_t file = 0; file < sources->size(); ++file) {
    if (open_paths.contains((*sources)[file].path)) focus.push_back(file);
  }
  auto entries = analyser::check_project_focus(*sources, {editor_mode, std::move(config)}, focus, state.check_cache,
                                               read_project_text);
  for (auto& entry : entries) {
    const auto open = open_paths.find(entry.path);
    auto own = convert(entry.report);
    entry.report = {};
    auto status = publish_own(editor, published, mux, open->second.uri, std::move(own));
    if (!status.ok()) return status;
  }
  return {};
}

}  // namespace marvolt::core
