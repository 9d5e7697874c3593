// A scripted stand-in for the child Python language server. Each command-line argument is one
// step, run in order:
//   read             read one framed message from stdin (end of input: exit 0)
//   echo             send {"method": "fake/received", "params": [every message read so far]}
//   echo-raw         the same with each message's body text as a JSON string
//   answer:JSON      respond to the last message read with "result": JSON
//   fail:JSON        respond to the last message read with "error": JSON
//   send:JSON        send JSON as one framed message
//   raw:TEXT         write TEXT as it is, after decoding \r, \n, \t and \\ escapes
//   exit:N           exit at once with status N
// After the last step it reads until its input ends, so it lives as long as the link is open.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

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

void write_raw(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void send(const json& message) {
  const std::string body = message.dump();
  write_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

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

json response_to(const json& request) {
  json response = {{"jsonrpc", "2.0"}, {"id", nullptr}};
  if (request.is_object() && request.contains("id")) response["id"] = request["id"];
  return response;
}

}  // namespace

int main(int argc, char** argv) {
  json received = json::array();
  json received_raw = json::array();
  for (int i = 1; i < argc; ++i) {
    const std::string_view step = argv[i];
    const size_t colon = step.find(':');
    const std::string_view verb = step.substr(0, colon);
    const std::string_view payload = colon == std::string_view::npos ? "" : step.substr(colon + 1);
    if (verb == "read") {
      auto body = read_body();
      if (!body) return 0;
      auto value = json::parse(*body, nullptr, false);
      if (value.is_discarded()) return 3;
      received.push_back(std::move(value));
      received_raw.push_back(std::move(*body));
    } else if (verb == "echo") {
      send({{"jsonrpc", "2.0"}, {"method", "fake/received"}, {"params", received}});
    } else if (verb == "echo-raw") {
      send({{"jsonrpc", "2.0"}, {"method", "fake/received"}, {"params", received_raw}});
    } else if (verb == "answer") {
      auto response = response_to(received.empty() ? json() : received.back());
      response["result"] = parse_or_die(payload);
      send(response);
    } else if (verb == "fail") {
      auto response = response_to(received.empty() ? json() : received.back());
      response["error"] = parse_or_die(payload);
      send(response);
    } else if (verb == "send") {
      send(parse_or_die(payload));
    } else if (verb == "raw") {
      write_raw(unescape(payload));
    } else if (verb == "exit") {
      return std::atoi(std::string(payload).c_str());
    } else {
      std::fprintf(stderr, "fake child: unknown step %s\n", argv[i]);
      return 2;
    }
  }
  char buffer[4096];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}
