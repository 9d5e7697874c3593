// Helpers for tests that run the scripted fake child (fake_child.cpp) behind a real link.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/lsp/inbox.h"
#include "platform/os/clock.h"
#include "server/multiplex/child_link.h"
#include "server/multiplex/command.h"
#include "server/multiplex/multiplexer.h"

namespace marvolt::multiplex::testing {

// Only a guard against a hung test; nothing here waits for it to pass.
inline constexpr std::chrono::seconds TEST_WAIT{30};

inline ChildCommand fake_child(std::vector<std::string> steps) { return {MARVOLT_FAKE_CHILD, std::move(steps)}; }

inline std::shared_ptr<lsp::Inbox> new_inbox() { return std::make_shared<lsp::Inbox>(); }

// A Multiplexer whose child runs the given script.
inline Multiplexer with_fake_child(std::vector<std::string> steps, const std::shared_ptr<lsp::Inbox>& inbox,
                                   ChildInputLimits limits = {}) {
  Multiplexer mux;
  mux.child = spawn_child_server(fake_child(std::move(steps)), inbox, limits);
  EXPECT_TRUE(mux.child.has_value()) << "the fake child did not start";
  return mux;
}

// Waits until the child's writer reports a failure; None when it reports none in time.
inline InputFailure writer_failure(const ChildServer& child) {
  const auto give_up = os::steady_now() + TEST_WAIT;
  while (child.input.failure() == InputFailure::None && os::steady_now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return child.input.failure();
}

inline lsp::InboxEvent next_child_event(lsp::Inbox& inbox) {
  return inbox.receive_from(lsp::Lane::Child, os::steady_now() + TEST_WAIT);
}

// The next message of the child; a failure and null when the lane closed or nothing came.
inline lsp::Json next_child_message(lsp::Inbox& inbox) {
  auto event = next_child_event(inbox);
  if (auto* message = std::get_if<lsp::FromChild>(&event)) return std::move(message->value);
  ADD_FAILURE() << (std::holds_alternative<lsp::TimedOut>(event) ? "no child message in time"
                                                                   : "the child's lane closed");
  return nullptr;
}

// What the fake child reports it has read, from its "echo" or "echo-raw" step.
inline lsp::Json received_by_child(lsp::Inbox& inbox) {
  lsp::Json message = next_child_message(inbox);
  if (!message.is_object() || !message.contains("method") || message["method"] != "fake/received") {
    ADD_FAILURE() << "expected the fake child's echo, got " << message.dump();
    return lsp::Json::array();
  }
  return message["params"];
}

// True when the child's lane reports that the child's output ended.
inline bool child_lane_closes(lsp::Inbox& inbox) {
  auto event = next_child_event(inbox);
  return std::holds_alternative<lsp::LaneClosed>(event);
}

}  // namespace marvolt::multiplex::testing
