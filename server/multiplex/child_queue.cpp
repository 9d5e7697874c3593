#include "server/multiplex/child_queue.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/lsp/inbox.h"

namespace marvolt::multiplex {

namespace {

constexpr std::string_view DID_OPEN = "textDocument/didOpen";
constexpr std::string_view DID_CHANGE = "textDocument/didChange";
constexpr std::string_view DID_CLOSE = "textDocument/didClose";

// The method of a notification or request; empty for a response or anything else.
std::string_view method_of(const lsp::Json& message) {
  if (!message.is_object()) return {};
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return {};
  return method->get_ref<const std::string&>();
}

bool is_document_notification(std::string_view method) {
  return method == DID_OPEN || method == DID_CHANGE || method == DID_CLOSE;
}

// The "/params/textDocument/uri" of a document notification; null when it has none.
const lsp::Json* document_of(const lsp::Json& message) {
  const auto* uri = lsp::find_pointer(message, "/params/textDocument/uri");
  return uri != nullptr && uri->is_string() ? uri : nullptr;
}

// The whole new text of a didChange as the server sends it: one change without a range.
lsp::Json* whole_text_of_change(lsp::Json& message) {
  auto* changes = lsp::find_pointer(message, "/params/contentChanges");
  if (changes == nullptr || !changes->is_array() || changes->size() != 1) return nullptr;
  auto& change = (*changes)[0];
  if (!change.is_object() || change.contains("range")) return nullptr;
  const auto text = change.find("text");
  return text != change.end() && text->is_string() ? &*text : nullptr;
}

bool is_expired(const QueuedMessage& queued, os::SteadyTime now) { return queued.expires && *queued.expires <= now; }

void note_fullness(ChildQueue& queue, os::SteadyTime now) {
  if (queue.bytes <= queue.budget) {
    queue.full_since.reset();
  } else if (!queue.full_since) {
    queue.full_since = now;
  }
}

// The queued full text that a didChange of `uri` may fold into: the document's latest queued
// message, when it is a didOpen or a didChange and nothing but other documents' notifications
// follow it. Null when there is none.
QueuedMessage* fold_target(ChildQueue& queue, const lsp::Json& uri) {
  for (auto queued = queue.messages.rbegin(); queued != queue.messages.rend(); ++queued) {
    const auto method = method_of(queued->message);
    if (!is_document_notification(method)) return nullptr;
    const auto* queued_uri = document_of(queued->message);
    if (queued_uri == nullptr) return nullptr;
    if (*queued_uri != uri) continue;
    if (method == DID_CLOSE || (method == DID_CHANGE && whole_text_of_change(queued->message) == nullptr)) {
      return nullptr;
    }
    return &*queued;
  }
  return nullptr;
}

// Folds the didChange `change` into `target`; false (nothing changed) when their members are
// not where the server puts them.
bool fold_change(QueuedMessage& target, lsp::Json& change) {
  if (method_of(target.message) == DID_CHANGE) {
    target.message = std::move(change);
  } else {
    auto* version = lsp::find_pointer(change, "/params/textDocument/version");
    auto* text = whole_text_of_change(change);
    auto* document = lsp::find_pointer(target.message, "/params/textDocument");
    if (version == nullptr || text == nullptr || document == nullptr || !document->is_object()) return false;
    (*document)["version"] = std::move(*version);
    (*document)["text"] = std::move(*text);
  }
  target.weight = lsp::message_weight(target.message);
  return true;
}

// Appends the message, or folds it into the document's full text that waits (fold_target).
void append_or_fold(ChildQueue& queue, QueuedMessage queued) {
  if (method_of(queued.message) == DID_CHANGE && whole_text_of_change(queued.message) != nullptr) {
    if (const auto* uri = document_of(queued.message)) {
      if (auto* target = fold_target(queue, *uri)) {
        const size_t before = target->weight;
        if (fold_change(*target, queued.message)) {
          queue.bytes = queue.bytes - before + target->weight;
          return;
        }
      }
    }
  }
  queue.bytes += queued.weight;
  queue.messages.push_back(std::move(queued));
}

// Requests answered meanwhile leave the queue, and the texts they held apart fold together: a
// child that stays busy while the user types with a request after each key gets one text, not
// one per key.
void drop_expired(ChildQueue& queue, os::SteadyTime now) {
  const auto expired = [now](const QueuedMessage& queued) { return is_expired(queued, now); };
  if (std::none_of(queue.messages.begin(), queue.messages.end(), expired)) return;
  auto kept = std::move(queue.messages);
  queue.messages.clear();
  queue.bytes = 0;
  for (auto& queued : kept) {
    if (!expired(queued)) append_or_fold(queue, std::move(queued));
  }
}

}  // namespace

void queue_child_message(ChildQueue& queue, lsp::Json message, std::optional<os::SteadyTime> expires,
                         os::SteadyTime now) {
  drop_expired(queue, now);
  const size_t weight = lsp::message_weight(message);
  append_or_fold(queue, {std::move(message), weight, expires});
  note_fullness(queue, now);
}

std::optional<lsp::Json> take_child_message(ChildQueue& queue, os::SteadyTime now) {
  while (!queue.messages.empty()) {
    QueuedMessage front = std::move(queue.messages.front());
    queue.messages.pop_front();
    queue.bytes -= front.weight;
    note_fullness(queue, now);
    if (!is_expired(front, now)) return std::move(front.message);
  }
  return std::nullopt;
}

bool stayed_full(const ChildQueue& queue, os::SteadyTime now, std::chrono::milliseconds limit) {
  return queue.full_since && now - *queue.full_since >= limit;
}

void clear_child_queue(ChildQueue& queue) {
  queue.messages.clear();
  queue.bytes = 0;
  queue.full_since.reset();
}

}  // namespace marvolt::multiplex
