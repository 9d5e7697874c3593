#include "server/multiplex/multiplexer.h"

#include <utility>
#include <variant>

namespace marvolt::multiplex {

bool send_to_child(Multiplexer& mux, const lsp::Json& message) {
  if (!mux.child) return false;
  if (std::holds_alternative<std::monostate>(write_child_message(*mux.child, message))) return true;
  close_child_server(std::move(*mux.child));
  mux.child.reset();
  return false;
}

}  // namespace marvolt::multiplex
