/*
 * Starts the child language server and ties its pipes to two threads: a writer thread (ChildInput)
 * over its standard input, and a reader thread over its standard output that feeds the inbox's
 * Child lane. ChildMessages holds the receiving end of that lane and lets go of it when reassigned
 * or destroyed. end_child_politely tears the link down in a fixed order: input, then lane, then
 * process.
 */
#include "server/multiplex/child_link.h"

#include <cassert>
#include <string>
#include <utility>
#include <variant>

#include "platform/lsp/child_reader.h"

namespace marvolt::multiplex {

namespace {

// The protocol's message type number for a warning, as carried in the showMessage params.
constexpr int MESSAGE_TYPE_WARNING = 2;

}  // namespace

// The self check keeps an object assigned to itself from releasing the lane it still holds;
// otherwise the lane held before is let go before the other's is taken.
ChildMessages& ChildMessages::operator=(ChildMessages&& other) noexcept {
  if (this != &other) {
    release();
    inbox_ = std::move(other.inbox_);
  }
  return *this;
}

ChildMessages::~ChildMessages() { release(); }

// A second call finds the pointer null and does nothing, so the destructor after an explicit
// release does not release the lane twice.
void ChildMessages::release() {
  if (!inbox_) return;
  inbox_->release(lsp::Lane::Child);
  inbox_.reset();
}

std::optional<ChildServer> spawn_child_server(const ChildCommand& command, std::shared_ptr<lsp::Inbox> inbox,
                                              ChildInputLimits limits) {
  assert(inbox);
  os::ignore_broken_pipe_signal();
  auto spawned = os::spawn_process(command.command, command.args);
  auto* started = std::get_if<os::SpawnedProcess>(&spawned);
  if (!started) return std::nullopt;
  if (!started->stdin_pipe.valid() || !started->stdout_pipe.valid()) return std::nullopt;
  // The writer must be able to look up from a child that stops reading (child_writer.h).
  if (!std::holds_alternative<std::monostate>(os::set_non_blocking(started->stdin_pipe.get()))) return std::nullopt;

  auto input = ChildInput::start(std::move(started->stdin_pipe), inbox, limits);
  if (!input) return std::nullopt;
  // The reader thread owns the output pipe from here on, and with it the lane's producer side.
  if (!lsp::start_child_reader(std::move(started->stdout_pipe), started->ended, inbox)) return std::nullopt;
  return ChildServer{std::move(started->process), ChildMessages(std::move(inbox)), std::move(*input)};
}

bool queue_for_child(ChildServer& child, lsp::Json message, std::optional<os::SteadyTime> expires) {
  return child.input.queue(std::move(message), expires);
}

// The link is taken by value and consumed. The writer is closed before the process is handed off,
// so the child's end of input comes at the start of its time to exit, not after it.
os::ProcessEnding end_child_politely(ChildServer child) {
  child.input.close();
  child.messages.release();
  return os::end_process_apart(std::move(child.process));
}

lsp::Json child_lost_params(InputFailure failure) {
  std::string why;
  switch (failure) {
    case InputFailure::None:
      why = "has stopped";
      break;
    case InputFailure::WriteFailed:
      why = "no longer takes its input and has been let go";
      break;
    case InputFailure::Stuck:
      why = "stopped reading its input while messages for it piled up, and has been stopped";
      break;
  }
  std::string text = "marvolt: the Python language server " + why +
                     ". Its type errors, hover and completion are gone until marvolt-lsp is restarted; "
                     "marvolt's own checks go on.";
  return {{"type", MESSAGE_TYPE_WARNING}, {"message", std::move(text)}};
}

}  // namespace marvolt::multiplex
