// The editor's side of an in-process server connection over two pipes: the test writes the
// editor's messages first, closes the editor's input, lets the server code run, and then reads
// back everything the server wrote as a transcript of compact JSON lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/lsp/connection.h"
#include "platform/lsp/framing.h"
#include "platform/os/io.h"

namespace marvolt::testing_support {

struct EditorSession {
  os::Pipe to_server;
  os::Pipe from_server;
  std::shared_ptr<lsp::Inbox> inbox;
  std::optional<lsp::Connection> connection;

  explicit EditorSession(lsp::InboxBudget budget = {}) : inbox(std::make_shared<lsp::Inbox>(budget)) {
    os::ignore_broken_pipe_signal();
    to_server = std::get<os::Pipe>(os::make_pipe());
    from_server = std::get<os::Pipe>(os::make_pipe());
    auto opened = lsp::Connection::open(to_server.read_end.get(), from_server.write_end.get(), inbox);
    connection.emplace(std::move(opened).value());
  }

  void editor_sends(std::string_view json) {
    ASSERT_TRUE(std::holds_alternative<std::monostate>(
        os::write_all(to_server.write_end.get(), lsp::encode_frame(lsp::Json::parse(json)))));
  }
  void editor_sends_bytes(std::string_view bytes) {
    ASSERT_TRUE(std::holds_alternative<std::monostate>(os::write_all(to_server.write_end.get(), bytes)));
  }
  void editor_closes_input() { to_server.write_end.reset(); }

  // Joins the connection and returns every message the server wrote, one compact JSON text
  // per line, after a first line "join ok" or "join error {text}"; output that cannot be read
  // as frames ends with a line "bad output {why}".
  std::string finish() {
    std::string out;
    auto joined = connection->join();
    if (!joined.ok()) {
      out = "join error " + joined.error().text + "\n";
    } else {
      out = "join ok\n";
    }
    connection.reset();
    from_server.write_end.reset();
    const int fd = from_server.read_end.get();
    lsp::FrameReader reader([fd](std::span<char> buffer) { return os::read_some(fd, buffer); },
                            lsp::LengthHeader::ExactCase);
    for (;;) {
      auto next = reader.read_json();
      if (const auto* value = std::get_if<lsp::Json>(&next)) {
        out += lsp::dump_json(*value) + "\n";
        continue;
      }
      if (const auto* error = std::get_if<lsp::FrameError>(&next)) {
        out += "bad output " + lsp::frame_error_message(*error) + "\n";
      }
      return out;
    }
  }
};

// Waits until the server's inbox holds `count` editor messages: before the loop starts, so that
// it finds them all waiting (the connection's reader queues them on its own thread); with 0 while
// it runs, until it has taken what was queued.
inline void wait_until_queued(EditorSession& session, size_t count) {
  constexpr auto GIVE_UP_AFTER = std::chrono::seconds(30);
  const auto give_up = std::chrono::steady_clock::now() + GIVE_UP_AFTER;
  while (session.inbox->queued(lsp::Lane::Editor) != count && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(session.inbox->queued(lsp::Lane::Editor), count);
}

inline std::string status_text(const lsp::TransportStatus& status) {
  return status.ok() ? "ok" : status.error().text;
}

}  // namespace marvolt::testing_support
