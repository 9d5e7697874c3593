#include "server/core/entry.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/lsp/connection.h"
#include "platform/lsp/inbox.h"
#include "platform/os/allocator_thread.h"
#include "platform/os/clock.h"
#include "platform/os/io.h"
#include "platform/os/stop_deadline.h"
#include "platform/os/stop_signals.h"
#include "server/core/event_loop.h"
#include "server/multiplex/capabilities.h"
#include "server/multiplex/handshake.h"
#include "server/protocol/methods.h"

namespace marvolt::core {

namespace {

// Everything between the open connection and its join; the child has ended when it returns.
lsp::TransportStatus run_session(lsp::Connection& connection, std::shared_ptr<lsp::Inbox> inbox) {
  const auto capabilities = own_capabilities();
  auto started = connection.initialize_start();
  if (!started.ok()) return std::move(started).error();
  auto& initialize = started.value();

  auto options = read_initialization_options(initialize.params);
  // On the thread that runs the server to its end: the child's life is tied to it.
  auto mux = multiplex::start_child_server(std::move(options.child_command), initialize.params, inbox);
  mux.hover_format = multiplex::editor_hover_format(initialize.params);
  auto merged = multiplex::merge_child_capabilities(capabilities, mux.child_capabilities);
  auto status = connection.initialize_finish(initialize.id, initialize_result(std::move(merged)));
  if (!status.ok()) return status;

  if (allows_watch_registration(initialize.params)) {
    status = connection.send(watch_registration_request());
    if (!status.ok()) return status;
  }
  return main_loop(connection, std::move(mux), options.type_checking_mode);
}

// From a stop's start (a stop signal, the end of the editor's input, a fatal error) the process
// ends by this deadline, whatever it is doing: the output's bound, and a little more for the
// normal end to come first when nothing holds it up. While the editor still takes bytes of the
// output past it, up to one more bound.
constexpr auto STOP_DEADLINE = lsp::PENDING_OUTPUT_BOUND + std::chrono::milliseconds(250);

void arm_stop_deadline(os::StopEnd end) {
  const auto now = os::steady_now();
  os::arm_stop_deadline(now + STOP_DEADLINE, now + STOP_DEADLINE + lsp::PENDING_OUTPUT_BOUND, std::move(end));
}

// The stop's end for an error of the transport: the status and line of a fatal error.
os::StopEnd fatal_end(const lsp::TransportError& error) { return {1, error.text}; }

lsp::TransportStatus serve(lsp::TransportResult<lsp::Connection> opened, std::shared_ptr<lsp::Inbox> inbox) {
  if (!opened.ok()) return std::move(opened).error();
  auto& connection = opened.value();
  auto status = run_session(connection, std::move(inbox));
  // A send fails so only once the writer has ended: at an output error, which join returns, or
  // because the editor has gone, which is the end of the session and no error.
  if (!status.ok() && status.error().text == lsp::SEND_DISCONNECTED) status = {};
  if (!status.ok()) arm_stop_deadline(fatal_end(status.error()));
  // On every way out, a fatal error's too, what waits to be written gets its bounded time.
  auto joined = connection.join();
  if (!status.ok()) return status;
  return joined;
}

}  // namespace

lsp::Json own_capabilities() {
  lsp::Json capabilities = {{"textDocumentSync", 1}};
  for (const auto& row : protocol::method_table()) {
    if (row.own_capability.empty()) continue;
    capabilities[std::string(row.capability)] = lsp::Json::parse(row.own_capability, nullptr, false);
  }
  return capabilities;
}

InitializationOptions read_initialization_options(const lsp::Json& initialize_params) {
  InitializationOptions options;
  options.child_command = multiplex::child_command_from_options(initialize_params);
  const auto* mode = lsp::find_pointer(initialize_params, "/initializationOptions/typeCheckingMode");
  const auto* holder = lsp::find_pointer(initialize_params, "/initializationOptions");
  if (holder && holder->is_object() && mode && mode->is_string()) {
    options.type_checking_mode = analyser::parse_type_checking_mode(mode->get_ref<const std::string&>());
  }
  return options;
}

lsp::Json initialize_result(lsp::Json capabilities) {
  return {{"capabilities", std::move(capabilities)},
          {"serverInfo", {{"name", SERVER_NAME}, {"version", SERVER_VERSION}}}};
}

bool allows_watch_registration(const lsp::Json& initialize_params) {
  const auto* flag =
      lsp::find_pointer(initialize_params, "/capabilities/workspace/didChangeWatchedFiles/dynamicRegistration");
  return flag && flag->is_boolean() && flag->get<bool>();
}

lsp::Request watch_registration_request() {
  lsp::Json watcher = {{"globPattern", WATCH_GLOB_PATTERN}};
  lsp::Json registration = {{"id", WATCH_REGISTRATION_ID},
                            {"method", "workspace/didChangeWatchedFiles"},
                            {"registerOptions", {{"watchers", lsp::Json::array({std::move(watcher)})}}}};
  return {std::string(WATCH_REGISTRATION_REQUEST_ID), "client/registerCapability",
          {{"registrations", lsp::Json::array({std::move(registration)})}}};
}

lsp::TransportStatus run_server(int input, int output) {
  // An editor that went away must make writes fail, not end the server silently.
  os::ignore_broken_pipe_signal();
  auto inbox = std::make_shared<lsp::Inbox>();
  // The editor's reader and writer start first: the server cannot work without them, while it
  // can without each thread started after them, and a process limit refuses the last to come.
  auto opened = lsp::Connection::open(input, output, inbox, [](const std::optional<lsp::TransportError>& error) {
    arm_stop_deadline(error ? fatal_end(*error) : os::StopEnd{});
  });
  // A service manager or `kill` (SIGTERM), Ctrl-C (SIGINT) and a closing terminal (SIGHUP) end
  // the run as the end of the editor's input does, the child with it. A second one is not asked
  // politely again: it ends the process at once, whatever the first still waits on. Without the
  // watch (no thread to spare) they keep their default action and end the process at once, as
  // they always may, and the system ends the child then. One ignored at the start stays ignored.
  // Whatever the loop is doing when the first comes, the process ends by the stop's deadline,
  // which the watch's thread keeps.
  auto signals = os::watch_stop_signals([inbox](int signal) {
    if (inbox->interrupted()) os::stop_at_once(signal);
    inbox->interrupt(signal);
    arm_stop_deadline({});
  });
  // Without the allocator's thread, freed memory goes back to the system as the server allocates
  // again (the next analysis), and what a document's close frees at the close (analyze_and_publish).
  os::start_allocator_thread();
  auto status = serve(std::move(opened), inbox);
  // The server has reached its own end, within the bound: what is left is main's, with its line.
  os::disarm_stop_deadline();
  return status;
}

}  // namespace marvolt::core
