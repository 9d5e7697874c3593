// The editor connection: JSON-RPC over a pair of descriptors (standard input and output in
// the server) with a reader thread that feeds the inbox's Editor lane and a writer thread that
// is the only writer of the output. It also runs the transport's part of the initialize and
// shutdown handshakes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/lsp/inbox.h"
#include "platform/lsp/message.h"
#include "platform/os/io.h"
#include "platform/os/stop_deadline.h"
#include "platform/result/result.h"

namespace marvolt::lsp {

// A fatal error of the transport or a handshake; `text` is the display text for the line
// "marvolt-lsp error: {}".
struct TransportError {
  std::string text;
  bool operator==(const TransportError&) const = default;
};

template <typename T>
using TransportResult = Result<T, TransportError>;
using TransportStatus = Status<TransportError>;

// The error of a send after the writer has ended.
constexpr const char* SEND_DISCONNECTED = "sending on a disconnected channel";
// What the messages waiting for the writer may hold, in message_weight bytes (inbox.h).
constexpr size_t OUTGOING_BUDGET_BYTES = size_t{64} << 20;
// What the droppable relayed messages waiting for the writer may hold (Connection::relay).
constexpr size_t RELAYED_DROPPABLE_BUDGET_BYTES = size_t{256} << 10;
// How long the connection waits for `exit` after answering `shutdown`.
constexpr std::chrono::seconds EXIT_WAIT_AFTER_SHUTDOWN{30};
// How long the messages still waiting for the writer get at the end (join): an editor that has
// stopped reading must not keep the server from ending.
constexpr std::chrono::seconds PENDING_OUTPUT_BOUND{2};
// Once PENDING_OUTPUT_BOUND has run out, the frame under way is still written while the editor
// takes some of it within this long each time, for one more PENDING_OUTPUT_BOUND at most: an
// editor that reads slowly gets its last message whole when it can. Past that the output ends,
// even inside a message: the bound on a stop wins. The stop's deadline waits as long
// (os::STOP_OUTPUT_STALL).
constexpr std::chrono::milliseconds EDITOR_STALL = os::STOP_OUTPUT_STALL;

// Told by the reader when the editor's input has ended: at its end, after `exit`, or at a framing
// or message error (given then). Not told when the connection stops its reader itself.
using InputEnded = std::function<void(const std::optional<TransportError>& error)>;

struct InitializeRequest {
  RequestId id;
  Json params;
};

class Connection {
 public:
  // Starts the reader (named "marvolt-reader") over `input` and the writer ("marvolt-writer")
  // over `output`. The reader delivers every message to inbox's Editor lane (pausing while the
  // lane is full, so the editor's input waits in its pipe) and closes the lane at the end of
  // the input, after delivering `exit`, or at the first framing or message
  // error (kept for join). Responses with a null id are dropped. A message of more values than
  // a message may hold (OversizedBody, framing.h) is refused without ending anything: a request
  // is answered at once by the writer (refused_request_answer), a notification dropped with one
  // log line to the editor (refused_message_log; `exit` is still delivered), and a response
  // delivered as refused_response_stand_in. The descriptors are not closed by the connection;
  // they must stay open until it is destroyed or joined. `input_ended`, when given, is told on
  // the reader's thread once the Editor lane is closed. Error: "cannot start the connection's
  // threads: the system refused a thread" (a process limit, or os::RefuseThreadStarts); nothing
  // runs then.
  [[nodiscard]] static TransportResult<Connection> open(int input, int output, std::shared_ptr<Inbox> inbox,
                                                        InputEnded input_ended = {});

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  // Without a join: stops both threads without waiting for pending output or input, then
  // waits for them (so it never blocks on the peer; a frame under way is cut).
  ~Connection();

  // Hands the message to the writer. Error SEND_DISCONNECTED after the writer has ended (an
  // output error, or join). An editor that reads more slowly than the server writes does not
  // make the waiting messages grow past OUTGOING_BUDGET_BYTES: past it, a diagnostics list
  // drops the unwritten older lists of the same document, and then the send waits for the
  // writer.
  [[nodiscard]] TransportStatus send(Message message);

  // Hands a message that another server sent (a notification relayed from the child) to the
  // writer, which writes it only when no message of send() waits, so that answers never wait
  // behind relayed traffic; relayed messages keep their order among themselves. A `droppable`
  // one never waits: it is left out (Dropped) when the droppable messages waiting would then
  // hold more than RELAYED_DROPPABLE_BUDGET_BYTES, or all of them more than
  // OUTGOING_BUDGET_BYTES. Otherwise as send (a full queue makes it wait).
  enum class Relayed : uint8_t { Queued, Dropped };
  [[nodiscard]] TransportResult<Relayed> relay(Message message, bool droppable);

  // Waits for the `initialize` request. Other requests are answered with -32002 and
  // "expected initialize request, got {}" (the message's JSON text); other notifications are
  // dropped. Errors: a response or `exit` ("expected initialize request, got {}"), the end of
  // input ("disconnected channel"), a stop signal ("stopped by {} waiting for initialize request",
  // with os::signal_name), a failed send.
  [[nodiscard]] TransportResult<InitializeRequest> initialize_start();

  // Sends the response to `initialize`, then takes the next message, which must be the
  // `initialized` notification. Errors: another message ("expected initialized notification,
  // got: {}"), the end of input ("disconnected channel"), a stop signal ("stopped by {} waiting
  // for initialized notification"), a failed send.
  [[nodiscard]] TransportStatus initialize_finish(const RequestId& id, Json result);

  // When `request` is `shutdown`: answers it with a null result and waits up to `exit_wait`
  // for the next editor message; true once `exit` arrived. False, and nothing is done, for
  // any other request. Errors: another message ("unexpected message during shutdown: {}"), no
  // message in time ("timed out waiting for exit notification"), the end of input ("channel
  // disconnected waiting for exit notification"), a stop signal ("stopped by {} waiting for exit
  // notification"), a failed send.
  [[nodiscard]] TransportResult<bool> handle_shutdown(
      const Request& request, std::chrono::milliseconds exit_wait = EXIT_WAIT_AFTER_SHUTDOWN);

  // Lets the writer write what is queued within PENDING_OUTPUT_BOUND, then waits for both
  // threads. No frame is begun after the bound; the one under way then goes on while the editor
  // reads it (EDITOR_STALL), one more bound at most, and is cut when it does not or when that
  // runs out; what is left is dropped, which is not an error. Nor is an editor that has gone (a
  // write that finds no reader: a broken pipe): the writer ends without an error, and sends fail
  // with SEND_DISCONNECTED from then on. Returns the first input or output error of the writer,
  // else of the reader (framing and message errors included). Later sends fail. Requires: the
  // reader has ended or will (end of input or `exit`); a reader still blocked is stopped without
  // an error.
  [[nodiscard]] TransportStatus join();

  const std::shared_ptr<Inbox>& inbox() const;

  struct State;

 private:
  explicit Connection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace marvolt::lsp
