#include "server/core/event_loop.h"

#include <cassert>
#include <chrono>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/lsp/inbox.h"
#include "platform/os/clock.h"
#include "server/core/child_filter_facts.h"
#include "server/core/cycle.h"
#include "server/core/dispatch.h"
#include "server/core/publish.h"
#include "server/multiplex/capabilities.h"
#include "server/multiplex/child_diagnostics.h"
#include "server/multiplex/child_filter.h"
#include "server/multiplex/child_link.h"
#include "server/multiplex/documents.h"
#include "server/multiplex/forwarding.h"
#include "server/multiplex/merge.h"
#include "server/multiplex/relay.h"
#include "server/multiplex/semantic_tokens.h"
#include "server/protocol/methods.h"
#include "server/protocol/request_params.h"
#include "server/workspace/open_documents.h"
#include "server/workspace/project_state.h"

namespace marvolt::core {

namespace {

// How long dropped child notifications are counted before the log line about them goes out.
constexpr auto DROP_REPORT_DELAY = std::chrono::seconds(1);

// Child notifications dropped and not yet reported, counted since `since`.
struct DroppedNotifications {
  size_t count = 0;
  std::optional<os::SteadyTime> since;
};

// Everything the loop owns or holds while it runs.
struct Loop {
  lsp::Connection& editor;
  multiplex::Multiplexer mux;
  OpenDocuments documents;
  workspace::ProjectState state;
  analyser::TypeCheckingMode mode;  // the editor's, from the initialisation options
  PublishedLists published = {};    // what each document was last sent
  bool analysis_owed = false;       // documents changed since the last analysis
  // Editor messages that waited behind a document notification, taken with it, handled in their
  // order before the analysis they owe; and how many document notifications are among them.
  std::deque<lsp::Message> waiting = {};
  size_t waiting_changes = 0;
  DroppedNotifications dropped = {};
  bool stopped = false;
};

lsp::TransportError params_error(std::string_view method, const protocol::ParamsError& error) {
  return {"invalid params of " + std::string(method) + ": " + error.text};
}

// The child's positions are shadow positions only in the documents the server sent it
// rewritten: the documents open in the editor.
multiplex::IsRewrittenDocument rewritten_documents(const Loop& loop) {
  return [&documents = loop.documents](std::string_view uri) {
    return workspace::open_document_key(documents, uri).has_value();
  };
}

// The result the editor receives for a forwarded request, from the child's answer (null when
// the child did not answer in time).
lsp::Json answer_for_editor(const Loop& loop, multiplex::PendingRequest& pending, lsp::Json child_result) {
  const auto* row = protocol::find_method(pending.method);
  if (row && row->merge == protocol::Merge::SemanticTokens) {
    return multiplex::shift_semantic_tokens(std::move(child_result), pending.layout);
  }
  return multiplex::merge_child_response(pending.method, std::move(pending.own_result), std::move(child_result),
                                         rewritten_documents(loop));
}

// Requests that stop waiting for the child are answered as if it had answered nothing.
lsp::TransportStatus answer_without_child(Loop& loop, std::vector<multiplex::PendingRequest> requests) {
  for (auto& pending : requests) {
    // Nobody reads the child's answer now; a child still working on it falls behind the texts.
    multiplex::cancel_at_child(loop.mux, pending.child_id);
    auto answer = answer_for_editor(loop, pending, nullptr);
    auto status = loop.editor.send(lsp::result_response(std::move(pending.editor_id), std::move(answer)));
    if (!status.ok()) return status;
  }
  return {};
}

// ---- Editor notifications -------------------------------------------------------------------
//
// Document notifications only change the open documents (and tell the child), and a report of
// files changed on disk only drops the project state; the analysis they call for is owed and
// runs once for all of them (see the loop below).

lsp::TransportStatus on_did_open(Loop& loop, const lsp::Json& params) {
  auto read = protocol::read_did_open_params(params);
  if (!read.ok()) return params_error("textDocument/didOpen", read.error());
  auto& open = read.value();
  multiplex::forward_did_open(loop.mux, open.uri, open.language_id, open.version, open.text);
  // A file the cached project does not know may belong to another project, or be new: look again.
  const auto path = workspace::document_file_path(open.uri);
  if (path && !workspace::project_contains_path(loop.state, *path)) {
    workspace::reset_project_state(loop.state);
  }
  // An opened document is always sent its list, even one the editor opens again without closing.
  loop.published.by_uri.erase(open.uri);
  set_document_text(loop.documents, std::move(open.uri), std::move(open.text));
  loop.analysis_owed = true;
  return {};
}

lsp::TransportStatus on_did_change(Loop& loop, const lsp::Json& params) {
  auto read = protocol::read_did_change_params(params);
  if (!read.ok()) return params_error("textDocument/didChange", read.error());
  auto& change = read.value();
  if (change.change_texts.empty()) return {};
  // Full synchronisation: the first change holds the whole text; later ones are not looked at.
  auto& text = change.change_texts.front();
  multiplex::forward_did_change(loop.mux, change.uri, change.version, text);
  set_document_text(loop.documents, std::move(change.uri), std::move(text));
  loop.analysis_owed = true;
  return {};
}

lsp::TransportStatus on_did_close(Loop& loop, const lsp::Json& params) {
  auto read = protocol::read_did_close_params(params);
  if (!read.ok()) return params_error("textDocument/didClose", read.error());
  const auto& uri = read.value().uri;
  remove_document(loop.documents, uri);
  multiplex::forward_did_close(loop.mux, uri);
  multiplex::forget_document_diagnostics(loop.mux.diagnostics, uri);
  loop.analysis_owed = true;
  return publish_cleared(loop.editor, loop.published, uri);
}

// The editor no longer wants an answer: a request that waits for the child is cancelled there
// too, so that the child stops working for it. The editor still gets its answer, once, when the
// child answers (a cancelled child's error counts as no answer) or the deadline passes.
void on_cancel_request(Loop& loop, const lsp::Json& params) {
  const auto* id = lsp::find_pointer(params, "/id");
  if (id == nullptr) return;
  if (const auto child_id = multiplex::pending_id_of_editor_request(loop.mux, *id)) {
    multiplex::cancel_at_child(loop.mux, *child_id);
  }
}

lsp::TransportStatus on_notification(Loop& loop, const lsp::Notification& notification) {
  const auto& method = notification.method;
  if (method == "$/cancelRequest") {
    on_cancel_request(loop, notification.params);
    return {};
  }
  if (method == "textDocument/didOpen") return on_did_open(loop, notification.params);
  if (method == "textDocument/didChange") return on_did_change(loop, notification.params);
  if (method == "textDocument/didClose") return on_did_close(loop, notification.params);
  if (method == "workspace/didChangeWatchedFiles") {
    workspace::reset_project_state(loop.state);
    loop.analysis_owed = true;
  }
  return {};
}

// The notifications that change what the analysis reads; they are applied together.
bool changes_documents(const lsp::Message& message) {
  const auto* notification = std::get_if<lsp::Notification>(&message);
  if (notification == nullptr) return false;
  const auto& method = notification->method;
  return method == "textDocument/didOpen" || method == "textDocument/didChange" ||
         method == "textDocument/didClose" || method == "workspace/didChangeWatchedFiles";
}

// Nothing behind `shutdown` is applied early: after it only `exit` may come.
bool is_shutdown(const lsp::Message& message) {
  const auto* request = std::get_if<lsp::Request>(&message);
  return request != nullptr && request->method == "shutdown";
}

// Typing outruns analysis, and editors send requests between keystrokes (hover, completion,
// semantic tokens), and an editor restoring a session opens hundreds of documents at once. So
// when a document notification is taken, every editor message waiting behind it is taken too
// (up to a `shutdown`, behind which only `exit` may come) and handled in order before the one
// analysis that all of them owe: a request waits for at most the analysis under way when it
// came, and the analysis for no more than what was waiting. Each request is still answered on
// the texts as they stood when it came (LSP 3.17 asks a server to answer on that state rather
// than refuse because changes wait), and the child is sent it right after the very changes that
// came before it, so that both answers are for the same texts.
void take_waiting(Loop& loop) {
  auto& inbox = *loop.editor.inbox();
  // Only this thread takes editor messages: each of those counted now is there to be taken.
  for (size_t queued = inbox.queued(lsp::Lane::Editor); queued > 0; --queued) {
    auto event = inbox.receive_from(lsp::Lane::Editor, os::steady_now());
    auto* taken = std::get_if<lsp::FromEditor>(&event);
    // Only a stop signal comes ahead of them; the loop ends at its next step.
    assert(taken != nullptr || std::holds_alternative<lsp::Interrupted>(event));
    if (taken == nullptr) return;
    if (changes_documents(taken->message)) ++loop.waiting_changes;
    const bool last = is_shutdown(taken->message);
    loop.waiting.push_back(std::move(taken->message));
    if (last) return;
  }
}

// The next message taken with the others; null when none is left.
std::optional<lsp::Message> next_waiting(Loop& loop) {
  if (loop.waiting.empty()) return std::nullopt;
  auto message = std::move(loop.waiting.front());
  loop.waiting.pop_front();
  if (changes_documents(message)) --loop.waiting_changes;
  return message;
}

// ---- Editor requests and responses ----------------------------------------------------------

// The analysis the documents' changes owe.
lsp::TransportStatus run_owed_analysis(Loop& loop) {
  loop.analysis_owed = false;
  return analyze_and_publish(loop.editor, loop.published, loop.state, loop.documents, loop.mux, loop.mode);
}

// The run ends: the child is let go, and main_loop returns once it has ended (the Multiplexer
// waits for it when dropped).
void end_run(Loop& loop) {
  multiplex::let_child_go(loop.mux);
  loop.stopped = true;
}

lsp::TransportStatus on_request(Loop& loop, lsp::Request request) {
  if (request.method == "shutdown") {
    // Nothing of the child is read after `shutdown`: what waits for it is answered first.
    auto status = answer_without_child(loop, multiplex::drain_pending(loop.mux));
    if (!status.ok()) return status;
  }
  auto shutdown = loop.editor.handle_shutdown(request);
  if (!shutdown.ok()) return std::move(shutdown).error();
  if (shutdown.value()) {
    end_run(loop);
    return {};
  }
  // The files on disk are read afresh: what the editor shows follows them at once.
  if (request.method == protocol::REFRESH_SNAPSHOT_METHOD) loop.analysis_owed = true;
  // Changes that came after the request wait among the messages taken with it.
  const auto texts = loop.waiting_changes > 0 ? OpenTexts::Superseded : OpenTexts::Current;
  // A code action reads the findings of the texts it is asked on. Current texts are those the
  // owed analysis reads, and it would run right after this request: it runs first instead.
  const auto* row = protocol::find_method(request.method);
  if (row && row->own == protocol::OwnPart::CodeAction && texts == OpenTexts::Current && loop.analysis_owed) {
    auto status = run_owed_analysis(loop);
    if (!status.ok()) return status;
  }
  return dispatch_request(loop.editor, loop.documents, loop.mux, loop.state, std::move(request), texts, loop.mode);
}

// The editor's answer to a request relayed from the child goes back under the child's own id;
// anything else (the answer to the file-watch registration, numeric ids) is dropped.
void on_response(Loop& loop, lsp::Response response) {
  const auto* id = std::get_if<std::string>(&response.id);
  if (!id) return;
  auto relayed = multiplex::take_child_request(loop.mux, *id);
  if (!relayed) return;
  std::optional<lsp::Json> result;
  if (response.result && !response.result->is_null()) {
    result = std::move(*response.result);
    if (!relayed->sections.empty()) {
      result = multiplex::answer_child_configuration(std::move(*result), relayed->sections, loop.mode);
    }
  }
  std::optional<lsp::Json> error;
  if (response.error) {
    error = lsp::Json{{"code", response.error->code}, {"message", response.error->message}};
    if (response.error->data && !response.error->data->is_null()) (*error)["data"] = *response.error->data;
  }
  multiplex::reply_to_child(loop.mux, std::move(relayed->child_id), std::move(result), std::move(error));
}

lsp::TransportStatus on_editor_message(Loop& loop, lsp::Message message) {
  if (auto* request = std::get_if<lsp::Request>(&message)) return on_request(loop, std::move(*request));
  if (const auto* notification = std::get_if<lsp::Notification>(&message)) return on_notification(loop, *notification);
  on_response(loop, std::get<lsp::Response>(std::move(message)));
  return {};
}

// ---- Child messages -------------------------------------------------------------------------

lsp::TransportStatus on_child_diagnostics(Loop& loop, const lsp::Json& message) {
  const auto params = message.find("params");
  if (params == message.end()) return {};
  auto parsed = multiplex::parse_child_diagnostics(*params, rewritten_documents(loop));
  if (!parsed) return {};
  // Under the editor's spelling when the document is open, so it keeps one list.
  const auto open_key = workspace::open_document_key(loop.documents, parsed->uri);
  // A list for a document closed since the child got its rewritten copy (it came late, or after
  // the editor closed everything) was made for a text nobody shows: it could be neither moved
  // onto the document nor filtered, and nothing would ever clear it.
  if (!open_key && multiplex::closed_at_child(loop.mux, parsed->uri)) return {};
  std::string uri = open_key ? std::string(*open_key) : workspace::document_key(parsed->uri).value_or(parsed->uri);
  if (const auto text = document_text(loop.documents, uri)) {
    const auto facts = child_filter_facts(loop.state, loop.documents, uri);
    multiplex::drop_answered_diagnostics(parsed->diagnostics, *text, facts);
  }
  const auto& joined = multiplex::merge_child_diagnostics(loop.mux.diagnostics, uri, std::move(parsed->diagnostics));
  return publish_diagnostics(loop.editor, loop.published, uri, joined.own, joined.child);
}

lsp::Json params_or_null(const lsp::Json& message) {
  const auto params = message.find("params");
  return params == message.end() ? lsp::Json(nullptr) : *params;
}

lsp::TransportStatus on_child_request(Loop& loop, const lsp::Json& message, const std::string& method) {
  std::vector<std::string> sections;
  if (method == "workspace/configuration") {
    if (const auto* items = lsp::find_pointer(message, "/params/items")) sections = config_request_sections(*items);
    if (loop.mux.answers_configuration) {
      auto answer = multiplex::own_configuration_answer(sections, loop.mode);
      multiplex::reply_to_child(loop.mux, message["id"], std::move(answer), std::nullopt);
      return {};
    }
  }
  auto id = multiplex::register_child_request(loop.mux, message["id"], std::move(sections));
  return loop.editor.send(lsp::Request{std::move(id), method, params_or_null(message)});
}

// Relayed notifications go out behind the editor's answers; those the editor can do without
// are dropped when they pile up, and counted for the log line. Partial results of a request
// that waits for the child are part of its answer: they go out in order with the answers, so
// before it, and are never dropped.
lsp::TransportStatus relay_notification(Loop& loop, const lsp::Json& message, const std::string& method) {
  if (auto partial = multiplex::partial_result_params(loop.mux, message, rewritten_documents(loop))) {
    return loop.editor.send(lsp::Notification{method, std::move(*partial)});
  }
  const bool droppable = multiplex::is_droppable_notification(message);
  auto relayed = loop.editor.relay(lsp::Notification{method, params_or_null(message)}, droppable);
  if (!relayed.ok()) return std::move(relayed).error();
  if (relayed.value() == lsp::Connection::Relayed::Dropped) ++loop.dropped.count;
  return {};
}

lsp::TransportStatus on_child_response(Loop& loop, const lsp::Json& message) {
  const auto id = message.find("id");
  if (id == message.end() || !id->is_string()) return {};
  auto pending = multiplex::take_pending(loop.mux, id->get_ref<const std::string&>());
  if (!pending) return {};
  const auto result = message.find("result");
  auto answer = answer_for_editor(loop, *pending, result == message.end() ? lsp::Json(nullptr) : *result);
  return loop.editor.send(lsp::result_response(std::move(pending->editor_id), std::move(answer)));
}

lsp::TransportStatus on_child_message(Loop& loop, const lsp::Json& message) {
  if (!message.is_object()) return {};
  const auto method = message.find("method");
  if (method != message.end() && method->is_string()) {
    const auto& name = method->get_ref<const std::string&>();
    if (name == "textDocument/publishDiagnostics") return on_child_diagnostics(loop, message);
    if (message.contains("id")) return on_child_request(loop, message, name);
    return relay_notification(loop, message, name);
  }
  return on_child_response(loop, message);
}

// Every list that holds the child's diagnostics is published again without them: nothing of a
// lost child stays shown, drifting onto wrong lines as the texts change.
lsp::TransportStatus withdraw_child_diagnostics(Loop& loop) {
  for (auto& [uri, entry] : loop.mux.diagnostics) {
    if (entry.child.empty()) continue;
    entry.child.clear();
    auto status = publish_diagnostics(loop.editor, loop.published, uri, entry.own);
    if (!status.ok()) return status;
  }
  return {};
}

// The child has gone, or its writer gave up on it: every request waiting for it gets the
// server's own answer, unmerged; the child is let go to be ended (one that died was reaped as it
// died, one that stopped reading or closed its input is terminated) while the loop goes on; its
// diagnostics are withdrawn and the editor is told once. The server goes on alone.
lsp::TransportStatus on_child_gone(Loop& loop) {
  for (auto& pending : multiplex::drain_pending(loop.mux)) {
    auto status = loop.editor.send(lsp::result_response(std::move(pending.editor_id), std::move(pending.own_result)));
    if (!status.ok()) return status;
  }
  if (!loop.mux.child) return {};
  const auto failure = loop.mux.child->input.failure();
  // Ended off the loop: one that ignores its end of input and SIGTERM takes a second to go.
  multiplex::let_child_go(loop.mux);
  auto status = withdraw_child_diagnostics(loop);
  if (!status.ok()) return status;
  return loop.editor.send(lsp::Notification{"window/showMessage", multiplex::child_lost_params(failure)});
}

// ---- The loop -------------------------------------------------------------------------------

lsp::TransportStatus answer_expired(Loop& loop) {
  return answer_without_child(loop, multiplex::take_expired_pending(loop.mux, os::steady_now()));
}

lsp::TransportStatus handle_event(Loop& loop, lsp::InboxEvent event) {
  if (auto* editor = std::get_if<lsp::FromEditor>(&event)) {
    if (changes_documents(editor->message)) take_waiting(loop);
    return on_editor_message(loop, std::move(editor->message));
  }
  if (auto* child = std::get_if<lsp::FromChild>(&event)) return on_child_message(loop, child->value);
  if (auto* closed = std::get_if<lsp::LaneClosed>(&event)) {
    if (closed->lane == lsp::Lane::Child) return on_child_gone(loop);
    // The end of the editor's input ends the run; the child goes with it.
    end_run(loop);
    return {};
  }
  // A stop signal ends the run as the end of the input does.
  if (std::holds_alternative<lsp::Interrupted>(event)) end_run(loop);
  return {};
}

// One log line for the child's notifications dropped within a second, at most one a second, so
// the line itself never becomes a flood.
lsp::TransportStatus report_dropped(Loop& loop) {
  loop.dropped.count += loop.editor.inbox()->take_dropped_child();
  if (loop.dropped.count == 0) return {};
  const auto now = os::steady_now();
  if (!loop.dropped.since) loop.dropped.since = now;
  if (now < *loop.dropped.since + DROP_REPORT_DELAY) return {};
  auto params = multiplex::dropped_notifications_params(loop.dropped.count);
  loop.dropped = {};
  return loop.editor.send(lsp::Notification{"window/logMessage", std::move(params)});
}

// The wait ends at the earliest forwarded request's deadline, or when dropped notifications
// are due to be reported.
std::optional<os::SteadyTime> wait_deadline(const Loop& loop) {
  auto deadline = multiplex::earliest_pending_deadline(loop.mux);
  if (loop.dropped.since) {
    const auto report = *loop.dropped.since + DROP_REPORT_DELAY;
    if (!deadline || report < *deadline) deadline = report;
  }
  return deadline;
}

// One step: the next message taken with a document notification, else the owed analysis, else
// the next event.
lsp::TransportStatus step(Loop& loop) {
  // A stop signal goes ahead of the work that waits: whoever sent it wants no more answers.
  if (loop.editor.inbox()->interrupted()) {
    end_run(loop);
    return {};
  }
  if (auto message = next_waiting(loop)) return on_editor_message(loop, std::move(*message));
  if (loop.analysis_owed) return run_owed_analysis(loop);
  return handle_event(loop, loop.editor.inbox()->receive(wait_deadline(loop)));
}

}  // namespace

std::vector<std::string> config_request_sections(const lsp::Json& items) {
  std::vector<std::string> sections;
  if (!items.is_array()) return sections;
  for (const auto& item : items) {
    const auto* section = item.is_object() ? lsp::find_pointer(item, "/section") : nullptr;
    sections.push_back(section && section->is_string() ? section->get<std::string>() : std::string());
  }
  return sections;
}

lsp::TransportStatus main_loop(lsp::Connection& editor, multiplex::Multiplexer mux,
                               analyser::TypeCheckingMode editor_mode) {
  Loop loop{editor, std::move(mux), {}, {}, editor_mode};
  editor.inbox()->set_child_droppable(multiplex::is_droppable_notification);
  while (!loop.stopped) {
    auto status = step(loop);
    if (!status.ok()) return status;
    if (loop.stopped) break;
    status = answer_expired(loop);
    if (!status.ok()) return status;
    status = report_dropped(loop);
    if (!status.ok()) return status;
  }
  return {};
}

}  // namespace marvolt::core
