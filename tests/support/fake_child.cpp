// A scripted stand-in for the child Python language server, the one fake child of the tests (the
// multiplexer tests run it behind a real link, the end-to-end sessions as the server's child).
// Each command-line argument is one step, run in order:
//   read             read one framed message from stdin (end of input: exit 0)
//   echo             send {"method": "fake/received", "params": [every message read so far]}
//   echo-raw         the same with each message's body text as a JSON string
//   answer:JSON      respond to the last message read with "result": JSON
//   fail:JSON        respond to the last message read with "error": JSON
//   send:JSON        send JSON as one framed message
//   raw:TEXT         write TEXT as it is, after decoding \r, \n, \t and \\ escapes
//   sleep:MS         wait MS milliseconds (without reading: a child that stops reading)
//   flood:JSON       from now on, beside the following steps, send JSON again and again until
//                    the output is closed
//   exit:N           exit at once with status N
//   when:METHOD:STEP while serving, run STEP for each message of METHOD ("response" stands for
//                    a response), after the reactions registered before it
//   serve            read messages until the input ends, running their reactions; a request
//                    without any is answered with a null result
//   close-input      close its standard input (the server's writes to it fail) and go on
//   close-output     close its standard output (the server reads its end: the child is lost to
//                    it) and go on, alive
//   ignore-term      ignore SIGTERM from now on
//   hold-output:MS   start a process of its own that keeps its standard input and output open for
//                    MS milliseconds, whatever becomes of the child (a helper it left behind); it
//                    lets go of standard error, so that nobody waiting for that stream waits for it
// In the JSON of answer, fail and send, `$(POINTER)` is read from the last message read by the
// JSON pointer POINTER: a whole string `"$(POINTER)"` becomes the value, and inside a longer
// string it becomes the value's text. Every message read is appended as one JSON line to the file
// that FAKE_CHILD_LOG names, when it is set.
// After the last step it reads until its input ends, so it lives as long as the link is open.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

std::optional<std::string> read_line() {
  std::string line;
  int c = 0;
  while ((c = std::fgetc(stdin)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') return line;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> read_body() {
  size_t length = 0;
  bool has_length = false;
  while (true) {
    auto line = read_line();
    if (!line) return std::nullopt;
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    if (line->empty()) break;
    constexpr std::string_view header = "Content-Length:";
    if (line->starts_with(header)) {
      length = std::strtoull(line->c_str() + header.size(), nullptr, 10);
      has_length = true;
    }
  }
  if (!has_length) return std::nullopt;
  std::string body(length, '\0');
  if (length > 0 && std::fread(body.data(), 1, length, stdin) != length) return std::nullopt;
  return body;
}

// A flood runs beside the script; whole frames must not interleave.
std::mutex output_mutex;

void write_raw(std::string_view bytes) {
  std::lock_guard lock(output_mutex);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::string frame_of(const json& message) {
  const std::string body = message.dump();
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void send(const json& message) { write_raw(frame_of(message)); }

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char next = text[++i];
    out.push_back(next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next);
  }
  return out;
}

json parse_or_die(std::string_view text) {
  auto value = json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    std::fprintf(stderr, "fake child: bad JSON in step: %.*s\n", static_cast<int>(text.size()), text.data());
    std::exit(2);
  }
  return value;
}

// The value at `pointer` in `message`; null when the pointer is malformed or leads nowhere.
json pointed(const json& message, const std::string& pointer) {
  if (!pointer.empty() && pointer.front() != '/') return nullptr;
  const json::json_pointer where(pointer);
  return message.contains(where) ? message.at(where) : json();
}

std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Fills in the `$(POINTER)` places of `value` from `message`.
json fill_in(const json& value, const json& message) {
  if (value.is_array() || value.is_object()) {
    json out = value;
    for (auto& item : out) item = fill_in(item, message);
    return out;
  }
  if (!value.is_string()) return value;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.starts_with("$(") && text.ends_with(")") && text.find("$(", 2) == std::string::npos) {
    return pointed(message, text.substr(2, text.size() - 3));
  }
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t open = text.find("$(", at);
    const size_t close = open == std::string::npos ? open : text.find(')', open);
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at) + text_of(pointed(message, text.substr(open + 2, close - open - 2)));
    at = close + 1;
  }
  return out;
}

void log_received(const json& message) {
  const char* path = std::getenv("FAKE_CHILD_LOG");
  if (path == nullptr || *path == '\0') return;
  std::ofstream(path, std::ios::app) << message.dump() << "\n";
}

json response_to(const json& request) {
  json response = {{"jsonrpc", "2.0"}, {"id", nullptr}};
  if (request.is_object() && request.contains("id")) response["id"] = request["id"];
  return response;
}

struct Child {
  json received = json::array();
  json received_raw = json::array();
  std::vector<std::pair<std::string, std::string>> reactions;  // method (or "response") and step
};

json last_read(const Child& child) { return child.received.empty() ? json() : child.received.back(); }

// Reads one message into the child's record; false when the input ended or was no JSON.
bool read_message(Child& child) {
  auto body = read_body();
  if (!body) return false;
  auto value = json::parse(*body, nullptr, false);
  if (value.is_discarded()) std::exit(3);
  log_received(value);
  child.received.push_back(std::move(value));
  child.received_raw.push_back(std::move(*body));
  return true;
}

// Forks the helper of hold-output. After a fork only calls that are safe in a signal handler may
// run: a flood's thread may hold a lock of the C library.
void hold_output(int milliseconds) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(4);
  if (pid > 0) return;
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, 2);
  if (null > 2) ::close(null);
  const timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
  ::nanosleep(&wait, nullptr);
  ::_exit(0);
}

// Runs one step; an exit status when the child is to end.
std::optional<int> run_step(Child& child, std::string_view step);

std::optional<int> serve(Child& child) {
  while (read_message(child)) {
    const json message = child.received.back();
    const bool is_request = message.is_object() && message.contains("method") && message.contains("id");
    const std::string key = !message.is_object()            ? ""
                            : message.contains("method")    ? text_of(message["method"])
                            : message.contains("id")        ? "response"
                                                            : "";
    bool reacted = false;
    for (const auto& [method, step] : child.reactions) {
      if (method != key) continue;
      reacted = true;
      if (auto status = run_step(child, step)) return status;
    }
    if (is_request && !reacted) {
      auto response = response_to(message);
      response["result"] = nullptr;
      send(response);
    }
  }
  return 0;
}

std::optional<int> run_step(Child& child, std::string_view step) {
  const size_t colon = step.find(':');
  const std::string_view verb = step.substr(0, colon);
  const std::string_view payload = colon == std::string_view::npos ? "" : step.substr(colon + 1);
  if (verb == "read") {
    if (!read_message(child)) return 0;
  } else if (verb == "echo") {
    send({{"jsonrpc", "2.0"}, {"method", "fake/received"}, {"params", child.received}});
  } else if (verb == "echo-raw") {
    send({{"jsonrpc", "2.0"}, {"method", "fake/received"}, {"params", child.received_raw}});
  } else if (verb == "answer") {
    auto response = response_to(last_read(child));
    response["result"] = fill_in(parse_or_die(payload), last_read(child));
    send(response);
  } else if (verb == "fail") {
    auto response = response_to(last_read(child));
    response["error"] = fill_in(parse_or_die(payload), last_read(child));
    send(response);
  } else if (verb == "send") {
    send(fill_in(parse_or_die(payload), last_read(child)));
  } else if (verb == "raw") {
    write_raw(unescape(payload));
  } else if (verb == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(std::string(payload).c_str())));
  } else if (verb == "flood") {
    const std::string frame = frame_of(parse_or_die(payload));
    // Ends with the process: a closed output ends the writes (SIGPIPE has its default action).
    std::thread([frame] {
      for (;;) write_raw(frame);
    }).detach();
  } else if (verb == "exit") {
    return std::atoi(std::string(payload).c_str());
  } else if (verb == "when") {
    const size_t split = payload.find(':');
    if (split == std::string_view::npos) {
      std::fprintf(stderr, "fake child: a reaction without a step: %.*s\n", static_cast<int>(step.size()), step.data());
      std::exit(2);
    }
    child.reactions.emplace_back(std::string(payload.substr(0, split)), std::string(payload.substr(split + 1)));
  } else if (verb == "serve") {
    return serve(child);
  } else if (verb == "close-input") {
    // Onto /dev/null rather than closed, so that no file opened later takes descriptor 0.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0) std::exit(4);
    ::close(null);
  } else if (verb == "close-output") {
    // Onto /dev/null as above; later sends go nowhere.
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, 1) < 0) std::exit(4);
    ::close(null);
  } else if (verb == "ignore-term") {
    std::signal(SIGTERM, SIG_IGN);
  } else if (verb == "hold-output") {
    hold_output(std::atoi(std::string(payload).c_str()));
  } else {
    std::fprintf(stderr, "fake child: unknown step %.*s\n", static_cast<int>(step.size()), step.data());
    std::exit(2);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Child child;
  for (int i = 1; i < argc; ++i) {
    if (auto status = run_step(child, argv[i])) return *status;
  }
  char buffer[4096];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}
