/*
 * Lets the child go or queues messages for it; after let_child_go there is no child, so
 * send_to_child returns false.
 */
#include "server/multiplex/multiplexer.h"

#include <utility>

namespace marvolt::multiplex {

void let_child_go(Multiplexer& mux) {
  if (!mux.child) return;
  mux.child_ending = end_child_politely(std::move(*mux.child));
  mux.child.reset();
}

bool send_to_child(Multiplexer& mux, lsp::Json message, std::optional<os::SteadyTime> expires) {
  if (!mux.child) return false;
  return queue_for_child(*mux.child, std::move(message), expires);
}

}  // namespace marvolt::multiplex
