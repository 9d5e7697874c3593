#include "server/multiplex/child_link.h"

#include <cassert>
#include <utility>
#include <variant>

#include "platform/lsp/child_reader.h"
#include "platform/lsp/framing.h"
#include "platform/os/clock.h"

namespace marvolt::multiplex {

ChildMessages& ChildMessages::operator=(ChildMessages&& other) noexcept {
  if (this != &other) {
    release();
    inbox_ = std::move(other.inbox_);
  }
  return *this;
}

ChildMessages::~ChildMessages() { release(); }

void ChildMessages::release() {
  if (!inbox_) return;
  inbox_->release(lsp::Lane::Child);
  inbox_.reset();
}

std::optional<ChildServer> spawn_child_server(const ChildCommand& command, std::shared_ptr<lsp::Inbox> inbox) {
  assert(inbox);
  os::ignore_broken_pipe_signal();
  auto spawned = os::spawn_process(command.command, command.args);
  auto* started = std::get_if<os::SpawnedProcess>(&spawned);
  if (!started) return std::nullopt;
  if (!started->stdin_pipe.valid() || !started->stdout_pipe.valid()) return std::nullopt;
  // A write must be able to give up on a child that stops reading (write_child_message).
  if (!std::holds_alternative<std::monostate>(os::set_non_blocking(started->stdin_pipe.get()))) return std::nullopt;

  // The reader thread owns the output pipe from here on, and with it the lane's producer side.
  if (!lsp::start_child_reader(std::move(started->stdout_pipe), inbox)) return std::nullopt;
  return ChildServer{started->process, ChildMessages(std::move(inbox)), std::move(started->stdin_pipe)};
}

os::OsStatus write_child_message(ChildServer& child, const lsp::Json& message) {
  return os::write_all_until(child.stdin_pipe.get(), lsp::encode_frame(message), os::steady_now() + CHILD_WRITE_TIMEOUT);
}

void close_child_server(ChildServer child) {
  child.stdin_pipe.reset();
  child.messages.release();
}

void stop_child_server(std::optional<ChildServer>& child) {
  if (!child) return;
  os::kill_and_reap(child->process);
}

}  // namespace marvolt::multiplex
