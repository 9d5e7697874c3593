// The executable's life from the start of the process to the entry into the event loop and
// after it: the stdio connection, the server's own capabilities, the editor's initialize
// handshake with the child started beside it, the file-watch registration, the join of the
// transport's threads and the exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "analyser/analyser.h"
#include "platform/lsp/connection.h"
#include "platform/lsp/json.h"
#include "server/multiplex/command.h"

namespace marvolt::core {

inline constexpr std::string_view SERVER_NAME = "marvolt-lsp";
inline constexpr std::string_view SERVER_VERSION = "1.16.0";
inline constexpr std::string_view WATCH_REGISTRATION_REQUEST_ID = "marvolt-register-watch-mrv";
inline constexpr std::string_view WATCH_REGISTRATION_ID = "marvolt-watch-mrv";
inline constexpr std::string_view WATCH_GLOB_PATTERN = "**/*.mrv";

// The server's own capabilities: full-text synchronisation and each method row's own
// capability (server/protocol/methods.cpp): hover, completion triggered by '"', '.' and '[',
// definition, references, document symbols, code actions and rename with prepare-rename, and
// nothing else.
lsp::Json own_capabilities();

struct InitializationOptions {
  std::optional<multiplex::ChildCommand> child_command;
  analyser::TypeCheckingMode type_checking_mode = analyser::TypeCheckingMode::Standard;
  bool operator==(const InitializationOptions&) const = default;
};

// Reads "initializationOptions" of the initialize params: the child's command ("pythonServer",
// else "pythonServerPath") and "typeCheckingMode" (exactly "off", "basic" or "strict"; any other
// value or none is standard).
InitializationOptions read_initialization_options(const lsp::Json& initialize_params);

// {"capabilities": ..., "serverInfo": {"name": "marvolt-lsp", "version": "1.16.0"}}.
lsp::Json initialize_result(lsp::Json capabilities);

// True when the editor allows the file watcher to be registered dynamically: the initialize
// params' "/capabilities/workspace/didChangeWatchedFiles/dynamicRegistration" is true.
bool allows_watch_registration(const lsp::Json& initialize_params);

// The "client/registerCapability" request for "**/*.mrv".
lsp::Request watch_registration_request();

// Runs the server over `input` and `output` (standard input and output in the executable) until
// it stops; SIGTERM, SIGINT and SIGHUP (each unless ignored at the start) stop it as the end of
// its input does, and a second one ends the process at once (os::watch_stop_signals,
// os::stop_at_once). From a stop's start (a stop signal, the end of the input, a fatal error) the
// process ends within its bound whatever it is doing, the child killed first
// (os::arm_stop_deadline); a run that reaches its own end disarms that for good, so a later run
// in the same process has no such bound.
// Threads start in the order of need: the connection's reader and writer, then the watch of stop
// signals, then the allocator's background thread; analysis workers start as the work comes. Each
// after the first two is done without when the system refuses it. Error: the fatal error whose
// text main writes to standard error (the connection's threads refused among them).
[[nodiscard]] lsp::TransportStatus run_server(int input = 0, int output = 1);

}  // namespace marvolt::core
