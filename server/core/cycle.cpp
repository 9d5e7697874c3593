#include "server/core/cycle.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "analyser/analyser.h"
#include "platform/lsp/inbox.h"
#include "platform/os/allocator_thread.h"
#include "server/core/diagnostic_conversion.h"
#include "server/core/publish.h"
#include "server/multiplex/child_diagnostics.h"
#include "server/workspace/document_input.h"

namespace marvolt::core {

namespace {

constexpr int MESSAGE_TYPE_WARNING = 2;

std::vector<protocol::LspDiagnostic> convert(analyser::FileReport& report) {
  return to_lsp_diagnostics(std::move(report.diagnostics), report.lines);
}

lsp::TransportStatus publish_own(lsp::Connection& editor, PublishedLists& published, multiplex::Multiplexer& mux,
                                 std::string_view uri, std::vector<protocol::LspDiagnostic> own) {
  const auto& joined = multiplex::merge_own_diagnostics(mux.diagnostics, uri, std::move(own));
  return publish_diagnostics(editor, published, uri, joined.own, joined.child);
}

lsp::TransportStatus report_config_error(lsp::Connection& editor, const workspace::ConfigFileError& error) {
  const lsp::Json show = {{"type", MESSAGE_TYPE_WARNING}, {"message", malformed_config_show_text(error.path)}};
  auto status = editor.send(lsp::Notification{"window/showMessage", show});
  if (!status.ok()) return status;
  const lsp::Json log = {{"type", MESSAGE_TYPE_WARNING},
                         {"message", malformed_config_log_text(error.path, error.message)}};
  return editor.send(lsp::Notification{"window/logMessage", log});
}

// The open documents that the analysis did not read, `analysed` being those it read: a buffer
// without a file beside a project, the losing spelling of a file open under two URIs. The
// server's findings for such a document stand for a text it no longer checks, so the editor is
// shown none of them (the child's still hold), and a later analysis of it is sent in full.
lsp::TransportStatus withdraw_unanalysed(lsp::Connection& editor, PublishedLists& published,
                                         multiplex::Multiplexer& mux, const OpenDocuments& documents,
                                         std::vector<std::string_view> analysed) {
  std::sort(analysed.begin(), analysed.end());
  for (const auto& [uri, text] : documents.texts) {
    if (std::binary_search(analysed.begin(), analysed.end(), std::string_view(uri))) continue;
    published.unanalysed.insert(uri);
    const auto shown = mux.diagnostics.find(uri);
    if (shown == mux.diagnostics.end() || shown->second.own.empty()) continue;
    auto status = publish_own(editor, published, mux, uri, {});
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

lsp::TransportStatus analyze_and_publish(lsp::Connection& editor, PublishedLists& published,
                                         workspace::ProjectState& state, const OpenDocuments& documents,
                                         multiplex::Multiplexer& mux,
                                         analyser::TypeCheckingMode editor_mode) {
  // Whoever sent a stop signal wants no more lists.
  if (editor.inbox()->interrupted()) return {};
  const auto& open_paths = workspace::open_paths_of(state, documents);
  auto input = workspace::open_documents_input(state, open_paths, documents, workspace::InputScan::Refresh);
  const bool project = input.files != nullptr;
  analyser::CheckConfig config(editor_mode);
  if (project) {
    config.file = state.cache->config;
    if (const auto error = workspace::take_config_error(state)) {
      auto status = report_config_error(editor, *error);
      if (!status.ok()) return status;
    }
  } else {
    // No open document lies in a project: what was kept of the last one goes, so that closing a
    // project's documents gives its memory back; opening one again scans it anew.
    workspace::reset_project_state(state);
  }
  // The input's documents follow the open paths that are analysed, or, without a project, the
  // open documents by URI.
  std::vector<std::string_view> uris;
  if (project) {
    for (const auto& open : open_paths) {
      if (workspace::analysed_path(open.path)) uris.push_back(open.uri);
    }
  } else {
    for (const auto& open : input.open) uris.push_back(open.path);
  }
  // The editor shows what it was last sent: an unchanged list of such a document comes back
  // empty, neither converted nor sent. A document the last analysis did not read shows no list
  // of it, whatever the analyser last returned for its path.
  for (size_t i = 0; i < uris.size(); ++i) {
    input.open[i].shown = published.by_uri.contains(uris[i]) && !published.unanalysed.contains(uris[i]);
  }
  // Only the open documents' lists reach the editor, so only they are checked, and only those
  // whose text or imports changed are checked again.
  auto entries = analyser::check_open_documents(input, config, state.check_cache, workspace::read_project_text);
  // A stop signal that came during the check abandons it: its lists would go to nobody, and the
  // stop has a bound to end within. (At the end of the input, the stop's deadline ends a long
  // check; lists of a short one go out as the queued messages before the end are answered.)
  if (editor.inbox()->interrupted()) return {};
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].unchanged && input.open[i].shown) continue;
    // The report goes once converted, so a long list is not held in both forms while it is sent.
    auto own = convert(entries[i].report);
    entries[i].report = {};
    auto status = publish_own(editor, published, mux, uris[i], std::move(own));
    if (!status.ok()) return status;
  }
  for (const auto uri : uris) {
    if (const auto read = published.unanalysed.find(uri); read != published.unanalysed.end()) {
      published.unanalysed.erase(read);
    }
  }
  entries.clear();
  if (published.closed_since_analysis) {
    // The closed documents' memory has just been freed, and an editor that closed them may leave
    // the server idle for long.
    published.closed_since_analysis = false;
    os::hand_back_freed_memory();
  }
  return withdraw_unanalysed(editor, published, mux, documents, std::move(uris));
}

}  // namespace marvolt::core
