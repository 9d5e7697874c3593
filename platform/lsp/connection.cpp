#include "platform/lsp/connection.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/lsp/framing.h"
#include "platform/lsp/queue.h"
#include "platform/lsp/refusal.h"
#include "platform/os/clock.h"
#include "platform/os/stop_signals.h"
#include "platform/os/thread.h"

namespace marvolt::lsp {

struct Connection::State {
  State(int in, int out, std::shared_ptr<Inbox> shared_inbox, InputEnded told, os::Waker reader_waker,
        os::Waker writer_waker, os::Waker finish_waker)
      : input(in),
        output(out),
        inbox(std::move(shared_inbox)),
        input_ended(std::move(told)),
        stop_reader(std::move(reader_waker)),
        stop_writer(std::move(writer_waker)),
        finish_writer(std::move(finish_waker)) {}

  int input;
  int output;
  std::shared_ptr<Inbox> inbox;
  InputEnded input_ended;
  os::Waker stop_reader;
  os::Waker stop_writer;    // at once, even in the middle of a frame
  os::Waker finish_writer;  // within finish_by: a writer waiting for room for good looks up
  std::mutex finish_mutex;
  std::optional<os::SteadyTime> finish_by;  // set by join, before finish_writer fires
  Queue<Message> outgoing;
  std::jthread reader;
  std::jthread writer;
  std::mutex errors_mutex;
  std::optional<TransportError> reader_error;
  std::optional<TransportError> writer_error;
};

namespace {

using State = Connection::State;

void record(State& state, std::optional<TransportError> State::*slot, std::string text) {
  std::lock_guard lock(state.errors_mutex);
  if (!(state.*slot)) state.*slot = TransportError{std::move(text)};
}

bool is_notification(const Message& message, std::string_view method) {
  const auto* notification = std::get_if<Notification>(&message);
  return notification != nullptr && notification->method == method;
}

// Queues a message for the writer; false once the writer has ended.
bool queue_outgoing(State& state, Message message, const std::function<bool(const Message&)>& superseded = {}) {
  const size_t weight = message_weight(message);
  return state.outgoing.push_within(std::move(message), weight, OUTGOING_BUDGET_BYTES, superseded);
}

// A message refused for its values, named by its envelope: a request is answered with an error
// and a notification dropped with a log line, both from here, so the loop never sees them; a
// response goes on to the loop as an error in its place. Returns the message to deliver, if any.
// A writer that has ended takes nothing more; the loop learns of it at its own next send.
std::optional<Message> refuse(State& state, Message envelope, std::string_view what) {
  if (const auto* request = std::get_if<Request>(&envelope)) {
    [[maybe_unused]] const bool queued = queue_outgoing(state, refused_request_answer(*request, what));
    return std::nullopt;
  }
  if (const auto* response = std::get_if<Response>(&envelope)) return refused_response_stand_in(*response, what);
  // `exit` carries nothing that matters: it still ends the session.
  if (is_notification(envelope, "exit")) return Notification{"exit", nullptr};
  [[maybe_unused]] const bool queued = queue_outgoing(state, refused_message_log(envelope, Peer::Editor, what));
  return std::nullopt;
}

// Reads until the input ends; true when it ended because the connection stopped the reader.
bool reader_loop(State& state) {
  FrameReader reader(
      [&state](std::span<char> buffer) { return os::read_some(state.input, buffer, &state.stop_reader); },
      LengthHeader::AnyCase);
  for (;;) {
    auto next = reader.read_json();
    if (std::holds_alternative<EndOfInput>(next)) return false;
    if (const auto* error = std::get_if<FrameError>(&next)) {
      // A read cancelled by the owner is how a reader is stopped, not a failure.
      if (state.stop_reader.fired()) return true;
      record(state, &State::reader_error, frame_error_message(*error));
      return false;
    }
    auto* oversized = std::get_if<OversizedBody>(&next);
    auto classified = message_from_json(oversized != nullptr ? std::move(oversized->envelope)
                                                             : std::move(std::get<Json>(next)));
    if (std::holds_alternative<DroppedMessage>(classified)) continue;
    if (const auto* error = std::get_if<MessageError>(&classified)) {
      record(state, &State::reader_error, error->text);
      return false;
    }
    std::optional<Message> message = std::move(std::get<Message>(classified));
    if (oversized != nullptr) message = refuse(state, std::move(*message), oversized->what);
    if (!message) continue;
    // Nothing is read after `exit`: the editor may close its end at any time after it.
    const bool exit = is_notification(*message, "exit");
    if (!state.inbox->push_editor(std::move(*message)) || exit) return false;
  }
}

void run_reader(State& state) {
  bool stopped = false;
  try {
    stopped = reader_loop(state);
  } catch (const std::exception& e) {
    record(state, &State::reader_error, std::string("reader thread failed: ") + e.what());
  } catch (...) {
    record(state, &State::reader_error, "reader thread failed");
  }
  state.inbox->close(Lane::Editor);
  if (!state.input_ended || stopped) return;
  std::optional<TransportError> error;
  {
    std::lock_guard lock(state.errors_mutex);
    error = state.reader_error;
  }
  state.input_ended(error);
}

std::optional<os::SteadyTime> finish_deadline(State& state) {
  std::lock_guard lock(state.finish_mutex);
  return state.finish_by;
}

os::OsError timed_out() { return os::OsError{"write", ETIMEDOUT, {}}; }

// The frame being written: whether any of it has gone, and when the editor last took some.
struct FrameProgress {
  bool begun = false;
  os::SteadyTime last_taken{};
};

// Writes some of `bytes`, a part of the frame under way. Until join it waits for room as long as
// the editor takes (it may be busy); from join on, until the finishing deadline; past it a frame
// not yet begun is not begun, and one under way goes on while the editor takes some of it within
// EDITOR_STALL each time, a second bound at most. Timed out when the editor does not.
os::OsResult<size_t> write_in_time(State& state, std::string_view bytes, const FrameProgress& frame) {
  for (;;) {
    const auto finish_by = finish_deadline(state);
    if (!finish_by) {
      auto written = os::write_chunk(state.output, bytes, std::nullopt, &state.finish_writer);
      const auto* error = std::get_if<os::OsError>(&written);
      // Woken by join: the waits are timed from now on.
      if (error != nullptr && os::is_cancelled(*error) && !state.stop_writer.fired()) continue;
      return written;
    }
    const bool past_bound = os::steady_now() >= *finish_by;
    if (past_bound && !frame.begun) return timed_out();
    const auto deadline =
        past_bound ? std::min(frame.last_taken + EDITOR_STALL, *finish_by + PENDING_OUTPUT_BOUND) : *finish_by;
    auto written = os::write_chunk(state.output, bytes, deadline, &state.stop_writer);
    if (std::holds_alternative<os::OsError>(written) || std::get<size_t>(written) > 0) return written;
    if (past_bound) return timed_out();
  }
}

// The message moves into its wire text, so a large answer is not held twice while it is written.
os::OsStatus write_message(State& state, Message message) {
  const auto pieces = wire_pieces(std::move(message));
  size_t size = 0;
  std::vector<std::string_view> parts;
  parts.reserve(pieces.size() + 1);
  parts.emplace_back();  // the header, once the body's size is known
  for (const auto& piece : pieces) {
    if (const auto* owned = std::get_if<std::string>(&piece)) {
      parts.emplace_back(*owned);
    } else {
      parts.emplace_back(*std::get<std::shared_ptr<const std::string>>(piece));
    }
    size += parts.back().size();
  }
  const std::string header = frame_header(size);
  parts.front() = header;
  FrameProgress frame;
  for (auto part : parts) {
    while (!part.empty()) {
      const auto written = write_in_time(state, part, frame);
      if (const auto* error = std::get_if<os::OsError>(&written)) return *error;
      part.remove_prefix(std::get<size_t>(written));
      frame = {true, os::steady_now()};
      os::note_stop_output_moved();
    }
  }
  return std::monostate{};
}

// The next message to write; none once the queue is closed and empty, or the finishing deadline
// has passed.
std::optional<Message> next_outgoing(State& state) {
  if (const auto finish_by = finish_deadline(state); finish_by && os::steady_now() >= *finish_by) {
    return std::nullopt;
  }
  return state.outgoing.receive();
}

void run_writer(State& state) {
  try {
    while (auto message = next_outgoing(state)) {
      const auto status = write_message(state, std::move(*message));
      if (const auto* error = std::get_if<os::OsError>(&status)) {
        // Stopped, out of time at the end, or the editor gone (nobody reads the output, as when
        // it quits in the middle of a check): what is left goes unwritten, and that is no failure.
        if (!os::is_cancelled(*error) && !os::is_timed_out(*error) && error->code != EPIPE) {
          record(state, &State::writer_error, "failed to write message: " + os::os_error_message(*error));
        }
        break;
      }
    }
  } catch (const std::exception& e) {
    record(state, &State::writer_error, std::string("writer thread failed: ") + e.what());
  } catch (...) {
    record(state, &State::writer_error, "writer thread failed");
  }
  // From here on every send fails with SEND_DISCONNECTED.
  state.outgoing.close_and_clear();
}

// Stops both threads without waiting for the peer and waits for them.
void abandon(State& state) {
  state.outgoing.close_and_clear();
  state.stop_writer.fire();
  state.finish_writer.fire();
  state.stop_reader.fire();
  // A reader waiting for room in the inbox would wait for good: nobody receives any more.
  state.inbox->lift_budget(Lane::Editor);
  if (state.writer.joinable()) state.writer.join();
  if (state.reader.joinable()) state.reader.join();
}

// The document of a diagnostics notification; null for any other message.
const Json* published_uri(const Message& message) {
  if (!is_notification(message, "textDocument/publishDiagnostics")) return nullptr;
  const auto* uri = find_pointer(std::get<Notification>(message).params, "/uri");
  return uri != nullptr && uri->is_string() ? uri : nullptr;
}

TransportError expected(std::string_view what, const Message& message) {
  return TransportError{std::string(what) + render_message(message)};
}

// A stop signal in the middle of a handshake ends it as the end of the input would, naming the signal.
TransportError stopped_by(const Interrupted& interrupted, std::string_view waiting_for) {
  return TransportError{"stopped by " + os::signal_name(interrupted.signal) + " " + std::string(waiting_for)};
}

}  // namespace

TransportResult<Connection> Connection::open(int input, int output, std::shared_ptr<Inbox> inbox,
                                             InputEnded input_ended) {
  auto reader_waker = os::make_waker();
  if (const auto* error = std::get_if<os::OsError>(&reader_waker)) return TransportError{os::os_error_message(*error)};
  auto writer_waker = os::make_waker();
  if (const auto* error = std::get_if<os::OsError>(&writer_waker)) return TransportError{os::os_error_message(*error)};
  auto finish_waker = os::make_waker();
  if (const auto* error = std::get_if<os::OsError>(&finish_waker)) return TransportError{os::os_error_message(*error)};
  auto state = std::make_unique<State>(input, output, std::move(inbox), std::move(input_ended),
                                       std::move(std::get<os::Waker>(reader_waker)),
                                       std::move(std::get<os::Waker>(writer_waker)),
                                       std::move(std::get<os::Waker>(finish_waker)));
  auto writer = os::start_thread("marvolt-writer", [&started = *state] { run_writer(started); });
  auto reader = writer ? os::start_thread("marvolt-reader", [&started = *state] { run_reader(started); })
                       : std::nullopt;
  if (writer) state->writer = std::move(*writer);
  if (reader) state->reader = std::move(*reader);
  if (!reader) {
    abandon(*state);
    return TransportError{"cannot start the connection's threads: the system refused a thread"};
  }
  return Connection(std::move(state));
}

Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}

Connection::Connection(Connection&&) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (state_) abandon(*state_);
    state_ = std::move(other.state_);
  }
  return *this;
}

Connection::~Connection() {
  if (state_) abandon(*state_);
}

const std::shared_ptr<Inbox>& Connection::inbox() const { return state_->inbox; }

TransportStatus Connection::send(Message message) {
  // A copy: the message itself moves into the queue.
  const Json* published = published_uri(message);
  std::function<bool(const Message&)> superseded;
  if (published != nullptr) {
    superseded = [uri = *published](const Message& queued) {
      const Json* queued_uri = published_uri(queued);
      return queued_uri != nullptr && *queued_uri == uri;
    };
  }
  if (!queue_outgoing(*state_, std::move(message), superseded)) return TransportError{SEND_DISCONNECTED};
  return {};
}

TransportResult<Connection::Relayed> Connection::relay(Message message, bool droppable) {
  const size_t weight = message_weight(message);
  switch (state_->outgoing.push_later(std::move(message), weight, OUTGOING_BUDGET_BYTES, droppable,
                                      RELAYED_DROPPABLE_BUDGET_BYTES)) {
    case LaterPush::Queued:
      return Relayed::Queued;
    case LaterPush::Dropped:
      return Relayed::Dropped;
    case LaterPush::Closed:
      return TransportError{SEND_DISCONNECTED};
  }
  return TransportError{SEND_DISCONNECTED};
}

TransportResult<InitializeRequest> Connection::initialize_start() {
  for (;;) {
    auto event = state_->inbox->receive_from(Lane::Editor);
    if (std::holds_alternative<LaneClosed>(event)) return TransportError{"disconnected channel"};
    if (const auto* stop = std::get_if<Interrupted>(&event)) return stopped_by(*stop, "waiting for initialize request");
    auto* received = std::get_if<FromEditor>(&event);
    if (received == nullptr) continue;
    Message& message = received->message;
    if (auto* request = std::get_if<Request>(&message)) {
      if (request->method == "initialize") return InitializeRequest{std::move(request->id), std::move(request->params)};
      auto reply = error_response(request->id, SERVER_NOT_INITIALIZED,
                                  "expected initialize request, got " + render_message(message));
      if (auto status = send(std::move(reply)); !status.ok()) {
        return std::move(status).error();
      }
      continue;
    }
    if (std::holds_alternative<Response>(message) || is_notification(message, "exit")) {
      return expected("expected initialize request, got ", message);
    }
    // Any other notification before `initialize` is dropped.
  }
}

TransportStatus Connection::initialize_finish(const RequestId& id, Json result) {
  if (auto status = send(result_response(id, std::move(result))); !status.ok()) {
    return status;
  }
  for (;;) {
    auto event = state_->inbox->receive_from(Lane::Editor);
    if (std::holds_alternative<LaneClosed>(event)) return TransportError{"disconnected channel"};
    if (const auto* stop = std::get_if<Interrupted>(&event)) {
      return stopped_by(*stop, "waiting for initialized notification");
    }
    const auto* received = std::get_if<FromEditor>(&event);
    if (received == nullptr) continue;
    if (is_notification(received->message, "initialized")) return {};
    return expected("expected initialized notification, got: ", received->message);
  }
}

TransportResult<bool> Connection::handle_shutdown(const Request& request, std::chrono::milliseconds exit_wait) {
  if (request.method != "shutdown") return false;
  if (auto status = send(result_response(request.id, nullptr)); !status.ok()) {
    return std::move(status).error();
  }
  const auto deadline = os::steady_now() + exit_wait;
  auto event = state_->inbox->receive_from(Lane::Editor, deadline);
  if (std::holds_alternative<TimedOut>(event)) return TransportError{"timed out waiting for exit notification"};
  if (std::holds_alternative<LaneClosed>(event)) {
    return TransportError{"channel disconnected waiting for exit notification"};
  }
  if (const auto* stop = std::get_if<Interrupted>(&event)) return stopped_by(*stop, "waiting for exit notification");
  const auto& message = std::get<FromEditor>(event).message;
  if (is_notification(message, "exit")) return true;
  return expected("unexpected message during shutdown: ", message);
}

TransportStatus Connection::join() {
  State& state = *state_;
  // What is queued before the join is still written, within the bound; then the writer ends by itself.
  {
    std::lock_guard lock(state.finish_mutex);
    state.finish_by = os::steady_now() + PENDING_OUTPUT_BOUND;
  }
  state.finish_writer.fire();
  state.outgoing.close();
  if (state.writer.joinable()) state.writer.join();
  state.stop_reader.fire();
  state.inbox->lift_budget(Lane::Editor);
  if (state.reader.joinable()) state.reader.join();
  std::lock_guard lock(state.errors_mutex);
  if (state.writer_error) return *state.writer_error;
  if (state.reader_error) return *state.reader_error;
  return {};
}

}  // namespace marvolt::lsp
