#include "server/multiplex/multiplexer.h"

#include <utility>
#include <variant>

namespace marvolt::multiplex {

bool send_to_child(Multiplexer& mux, const lsp::Json& message) {
  if (!mux.child) return false;
  const auto written = write_child_message(*mux.child, message);
  if (std::holds_alternative<std::monostate>(written)) return true;
  // A child that stopped reading may never end by itself: it is stopped, not only let go.
  if (os::is_timed_out(std::get<os::OsError>(written))) os::kill_and_reap(mux.child->process);
  close_child_server(std::move(*mux.child));
  mux.child.reset();
  return false;
}

}  // namespace marvolt::multiplex
