/*
 * Runs the child's writer thread over a State that the owner's handle and the detached thread
 * share through a shared pointer, so the thread keeps it alive after the handle is gone. The mutex
 * guards the queue, `closed` and `failure`; `ready` wakes an idle writer, and `stop` cancels a
 * write in progress. The writer takes one message under the lock and encodes and writes it outside
 * the lock, so queue() never waits on the pipe. Any outcome other than a finished write ends the
 * loop and closes the pipe.
 */
#include "server/multiplex/child_writer.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/lsp/framing.h"
#include "platform/os/thread.h"
#include "server/multiplex/child_queue.h"

namespace marvolt::multiplex {

struct ChildInput::State {
  State(os::Fd input, os::Waker waker, std::shared_ptr<lsp::Inbox> shared_inbox, ChildInputLimits limits)
      : pipe(std::move(input)), stop(std::move(waker)), inbox(std::move(shared_inbox)), stuck_after(limits.stuck_after) {
    queue.budget = limits.budget_bytes;
  }

  os::Fd pipe;  // touched by the writer thread only
  os::Waker stop;
  std::shared_ptr<lsp::Inbox> inbox;
  std::chrono::milliseconds stuck_after;
  std::mutex mutex;
  std::condition_variable ready;
  ChildQueue queue;
  bool closed = false;
  InputFailure failure = InputFailure::None;
};

namespace {

using State = ChildInput::State;

// How often a write that waits for room looks whether the queue has stayed full for too long.
constexpr std::chrono::milliseconds FULL_CHECK_INTERVAL{1000};

enum class Written : uint8_t { Done, Cancelled, Failed, Stuck };

bool queue_stayed_full(State& state) {
  std::lock_guard lock(state.mutex);
  return stayed_full(state.queue, os::steady_now(), state.stuck_after);
}

// Writes the frame in as many turns as the child needs, however long it takes, unless the queue
// stays full meanwhile.
Written write_frame(State& state, std::string_view bytes) {
  // Each write turn lasts a quarter of `stuck_after`, kept between 1 ms and FULL_CHECK_INTERVAL,
  // so the fullness check runs several times before the limit passes: 30 s gives 7.5 s, clamped to
  // 1000 ms; 2 ms gives 0 ms in whole milliseconds, raised to 1 ms.
  const auto turn = std::clamp(state.stuck_after / 4, std::chrono::milliseconds(1), FULL_CHECK_INTERVAL);
  while (!bytes.empty()) {
    const auto written = os::write_some_until(state.pipe.get(), bytes, os::steady_now() + turn, &state.stop);
    if (const auto* error = std::get_if<os::OsError>(&written)) {
      // A cancelled wait comes from the stop waker that close() fires; any other error means the
      // child's input is gone.
      return os::is_cancelled(*error) ? Written::Cancelled : Written::Failed;
    }
    bytes.remove_prefix(std::get<size_t>(written));
    if (queue_stayed_full(state)) return Written::Stuck;
  }
  return Written::Done;
}

// A failure is recorded only while the owner has not closed the writer, so a closed writer keeps
// reporting None. Marking it closed makes queue() refuse later messages, and the lane is closed
// after the lock is dropped.
void fail(State& state, InputFailure failure) {
  {
    std::lock_guard lock(state.mutex);
    if (!state.closed) state.failure = failure;
    state.closed = true;
    clear_child_queue(state.queue);
  }
  // The loop hears of a lost child through the lane; the reader may still be reading.
  state.inbox->close(lsp::Lane::Child);
}

void run_writer(State& state) {
  for (;;) {
    std::optional<lsp::Json> message;
    {
      std::unique_lock lock(state.mutex);
      // The predicate copes with spurious wakeups and with a notify sent before the writer began
      // to wait.
      state.ready.wait(lock, [&] { return state.closed || !state.queue.messages.empty(); });
      if (state.closed) break;
      message = take_child_message(state.queue, os::steady_now());
    }
    // None when every queued message was an expired request; the loop then waits again.
    if (!message) continue;
    const std::string frame = lsp::encode_frame(*message);
    // The JSON is let go before the write, which may take long, so only the frame is held
    // meanwhile.
    message.reset();
    const Written written = write_frame(state, frame);
    if (written == Written::Done) continue;
    if (written == Written::Failed) fail(state, InputFailure::WriteFailed);
    if (written == Written::Stuck) fail(state, InputFailure::Stuck);
    break;  // also when cancelled: the owner closed the writer
  }
  // Closing the pipe here gives the child the end of its input on every way out of the loop.
  state.pipe.reset();
}

}  // namespace

std::optional<ChildInput> ChildInput::start(os::Fd stdin_pipe, std::shared_ptr<lsp::Inbox> inbox,
                                            ChildInputLimits limits) {
  assert(inbox);
  auto waker = os::make_waker();
  if (!std::holds_alternative<os::Waker>(waker)) return std::nullopt;
  auto state = std::make_shared<State>(std::move(stdin_pipe), std::move(std::get<os::Waker>(waker)), std::move(inbox),
                                       limits);
  if (!os::start_detached_thread(CHILD_WRITER_THREAD_NAME, [state] { run_writer(*state); })) return std::nullopt;
  return ChildInput(std::move(state));
}

ChildInput& ChildInput::operator=(ChildInput&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildInput::~ChildInput() { close(); }

bool ChildInput::queue(lsp::Json message, std::optional<os::SteadyTime> expires) {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return false;
    queue_child_message(state_->queue, std::move(message), expires, os::steady_now());
  }
  state_->ready.notify_one();
  return true;
}

InputFailure ChildInput::failure() const {
  if (!state_) return InputFailure::None;
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

void ChildInput::close() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    clear_child_queue(state_->queue);
  }
  state_->ready.notify_one();
  state_->stop.fire();
}

}  // namespace marvolt::multiplex
