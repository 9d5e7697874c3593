// The editor's side of a server loop that runs on its own thread: everything the server writes
// is read at once (so a chatty loop never waits on the editor), and the test can wait for a
// message while it goes on sending.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/lsp/framing.h"
#include "server/core/event_loop.h"
#include "tests/support/editor_session.h"
#include "tests/support/fake_child.h"

namespace marvolt::testing_support {

using lsp::Json;

// The editor's side while the loop runs on its own thread: everything the server writes is read
// at once (so a chatty loop never waits on the editor), and the test can wait for a message.
class LiveSession {
 public:
  explicit LiveSession(lsp::InboxBudget budget = {}) : session_(budget) {}

  EditorSession& session() { return session_; }

  // Messages that `unwanted` accepts are read and thrown away, not kept (for floods). Before start.
  void discard(std::function<bool(const Json&)> unwanted) { discard_ = std::move(unwanted); }

  void start(multiplex::Multiplexer mux) {
    reader_ = std::thread([this] { read_output(); });
    loop_ = std::thread([this, mux = std::move(mux)]() mutable {
      status_ = status_text(core::main_loop(*session_.connection, std::move(mux), analyser::TypeCheckingMode::Standard));
    });
  }

  // The first message the server wrote that `wanted` accepts; null (and a failure) when none
  // comes. `watch` runs while waiting, about every millisecond.
  Json wait_for(const std::function<bool(const Json&)>& wanted, const std::function<void()>& watch = [] {}) {
    const auto give_up = os::steady_now() + multiplex::testing::TEST_WAIT;
    std::unique_lock lock(mutex_);
    for (;;) {
      for (const auto& message : received_) {
        if (wanted(message)) return message;
      }
      if (ended_ || os::steady_now() > give_up) break;
      lock.unlock();
      watch();
      lock.lock();
      arrived_.wait_for(lock, std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the server did not send the message waited for";
    return nullptr;
  }

  // Ends the editor's input, waits for the loop and the connection; the loop's status.
  std::string finish() {
    session_.editor_closes_input();
    loop_.join();
    const auto joined = session_.connection->join();
    EXPECT_TRUE(joined.ok()) << status_text(joined);
    session_.connection.reset();
    session_.from_server.write_end.reset();
    reader_.join();
    return status_;
  }

  std::vector<Json> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void read_output() {
    const int fd = session_.from_server.read_end.get();
    lsp::FrameReader reader([fd](std::span<char> buffer) { return os::read_some(fd, buffer); },
                            lsp::LengthHeader::ExactCase);
    for (;;) {
      auto next = reader.read_json();
      std::lock_guard lock(mutex_);
      if (auto* value = std::get_if<Json>(&next)) {
        if (discard_ && discard_(*value)) continue;
        received_.push_back(std::move(*value));
      } else {
        ended_ = true;
      }
      arrived_.notify_all();
      if (ended_) return;
    }
  }

  EditorSession session_;
  std::thread reader_;
  std::thread loop_;
  std::string status_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Json> received_;
  std::function<bool(const Json&)> discard_;
  bool ended_ = false;
};

}  // namespace marvolt::testing_support
