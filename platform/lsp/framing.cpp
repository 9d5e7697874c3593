/*
 * Cuts a byte stream into Content-Length framed bodies and writes such frames. FrameReader keeps
 * one buffer between calls. read_body gathers header lines from that buffer through fill, settles
 * the length with parse_length_line, then takes what the buffer still holds and reads the rest of
 * the body straight into the string it returns. Any error or clean end is stored in finished_, so
 * every later read_body or read_json returns it again without reading. read_json parses the body
 * and tells an oversized body from an invalid one. The writers send a header built from the body's
 * total size, then the body bytes.
 */
#include "platform/lsp/framing.h"

#include <algorithm>
#include <cstring>

#include "platform/os/files.h"
#include "platform/text/ascii.h"
#include "platform/unicode/utf8.h"

namespace marvolt::lsp {
namespace {

constexpr std::string_view LENGTH_NAME = "Content-Length:";

// An optional single "+", then one or more ASCII digits, without overflow.
std::optional<uint64_t> parse_unsigned(std::string_view text) {
  // The "+" is stripped before the empty check, so "+" alone is refused like "". A "-" or any
  // other sign fails the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (!text::is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // The check comes before the multiply: value * 10 + digit fits only while value <= (UINT64_MAX
    // - digit) / 10. So "18446744073709551615" parses, and "18446744073709551616" is refused at
    // its last digit.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool is_length_line(std::string_view line, LengthHeader rule) {
  // Only the first LENGTH_NAME.size() characters are compared. A line that starts with the name
  // therefore counts as a length line whatever follows, and parse_length_line judges the rest.
  if (line.size() < LENGTH_NAME.size()) return false;
  const std::string_view name = line.substr(0, LENGTH_NAME.size());
  switch (rule) {
    case LengthHeader::AnyCase:
      return unicode::equals_ignore_ascii_case(name, LENGTH_NAME);
    case LengthHeader::ExactCase:
      return name == LENGTH_NAME;
  }
  return false;
}

}  // namespace

std::string frame_error_message(const FrameError& error) {
  switch (error.kind) {
    case FrameErrorKind::Read:
      return "failed to read message: " + error.detail;
    case FrameErrorKind::HeaderNotUtf8:
      return "message header is not valid UTF-8";
    case FrameErrorKind::HeaderTooLong:
      return "message header longer than " + std::to_string(MAX_HEADER_BYTES) + " bytes";
    case FrameErrorKind::EndedMidHeader:
      return "stream ended mid-header";
    case FrameErrorKind::NoContentLength:
      return "message had no Content-Length header";
    case FrameErrorKind::BodyTooLarge:
      return "Content-Length " + error.detail + " exceeds " + std::to_string(MAX_BODY_BYTES) + " bytes";
    case FrameErrorKind::EndedMidBody:
      return "stream ended mid-body (" + error.detail + ")";
    case FrameErrorKind::InvalidJson:
      return "message body is not one JSON value: " + error.detail;
  }
  return "malformed message";
}

std::optional<uint64_t> parse_length_line(std::string_view line, LengthHeader rule) {
  if (!is_length_line(line, rule)) return std::nullopt;
  // White space around the number is trimmed, so "Content-Length:  42 " gives 42. A bare
  // "Content-Length:" gives nothing, and so does one with text after the digits.
  return parse_unsigned(unicode::trim_white_space(line.substr(LENGTH_NAME.size())));
}

FrameReader::FrameReader(ReadBytes read, LengthHeader rule, size_t buffer_size)
    : read_(std::move(read)), rule_(rule), buffer_(std::max<size_t>(buffer_size, 1)) {}

// Called only once the buffer is used up (begin_ == end_), so resetting both indexes discards
// nothing. After the input has ended, read_ is never called again. A failed read is stored in
// finished_ as a Read error, which read_body returns now and on every later call.
FrameReader::Fill FrameReader::fill() {
  if (input_ended_) return Fill::End;
  begin_ = 0;
  end_ = 0;
  auto n = read_(std::span<char>(buffer_));
  if (auto* error = std::get_if<os::OsError>(&n)) {
    finished_ = FrameError{FrameErrorKind::Read, os::os_error_message(*error)};
    return Fill::Failed;
  }
  // A count above the buffer's size is clamped, so begin_ and end_ never pass the buffer.
  end_ = std::min(std::get<size_t>(n), buffer_.size());
  if (end_ == 0) {
    input_ended_ = true;
    return Fill::End;
  }
  return Fill::Data;
}

std::variant<std::string, EndOfInput, FrameError> FrameReader::read_body() {
  // Storing the outcome makes the two checks at the top of every later call return it without
  // reading.
  auto finish = [&](std::variant<std::monostate, EndOfInput, FrameError> outcome)
      -> std::variant<std::string, EndOfInput, FrameError> {
    finished_ = outcome;
    if (auto* error = std::get_if<FrameError>(&outcome)) return *error;
    return EndOfInput{};
  };
  if (std::holds_alternative<EndOfInput>(finished_)) return EndOfInput{};
  if (auto* error = std::get_if<FrameError>(&finished_)) return *error;

  std::optional<uint64_t> length;
  size_t header_bytes = 0;
  std::string line;
  for (;;) {
    // One line: up to and including the next line feed, or up to the end of the input.
    line.clear();
    // A line may span several reads. An end of input stops the line where it is, without a line
    // feed.
    for (;;) {
      if (begin_ == end_) {
        const Fill filled = fill();
        if (filled == Fill::Failed) return std::get<FrameError>(finished_);
        if (filled == Fill::End) break;
      }
      const char* start = buffer_.data() + begin_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      const size_t take = newline == nullptr ? end_ - begin_ : static_cast<size_t>(newline - start) + 1;
      header_bytes += take;
      // header_bytes sums every line of this header, breaks included. Many short lines are limited
      // just as one long line is.
      if (header_bytes > MAX_HEADER_BYTES) return finish(FrameError{FrameErrorKind::HeaderTooLong, {}});
      line.append(start, take);
      begin_ += take;
      if (newline != nullptr) break;
    }
    // The line is empty only when the input ended before any byte of it. With a readable length
    // already seen, the header was cut short. Without one, the stream ends cleanly, even after
    // other header lines.
    if (line.empty()) {
      if (length) return finish(FrameError{FrameErrorKind::EndedMidHeader, {}});
      return finish(EndOfInput{});
    }
    if (!unicode::is_valid_utf8(line)) return finish(FrameError{FrameErrorKind::HeaderNotUtf8, {}});
    std::string_view content = line;
    while (!content.empty() && (content.back() == '\r' || content.back() == '\n')) content.remove_suffix(1);
    if (content.empty()) break;
    // The last length line decides; an unreadable one leaves the message without a length.
    if (is_length_line(content, rule_)) length = parse_length_line(content, rule_);
  }
  if (!length) return finish(FrameError{FrameErrorKind::NoContentLength, {}});
  if (*length > MAX_BODY_BYTES) return finish(FrameError{FrameErrorKind::BodyTooLarge, std::to_string(*length)});

  // A header may announce far more than ever arrives, so storage is reserved in steps ahead of
  // the bytes and written only as they come: a false length costs no more resident memory (or
  // time filling it) than the bytes actually sent, and a large body is copied into place only a
  // few times.
  const auto want = static_cast<size_t>(*length);
  std::string body;
  // Growth example for want 1000000, with 100 bytes buffered. The first call reserves 65536. The
  // first step then asks for 65636, which reserves min(1000000, 524288). A later step past that
  // capacity reserves the whole 1000000.
  const auto make_room = [&](size_t more) {
    if (body.size() + more <= body.capacity()) return;
    body.reserve(std::min(want, std::max({BODY_GROWTH_STEP, body.size() + more, body.capacity() * BODY_GROWTH_FACTOR})));
  };
  // The header loop may have buffered part of the body, or more than it. Only up to want bytes are
  // taken, and any rest stays buffered for the next message. With want 0 nothing is read and the
  // body is empty.
  size_t filled = std::min(want, end_ - begin_);
  make_room(filled);
  body.append(buffer_.data() + begin_, filled);
  begin_ += filled;
  // The rest of a large body goes straight into place, not through the small buffer. The
  // storage is filled ahead of the bytes one step at a time, and a step only once however many
  // reads it takes.
  while (filled < want && !input_ended_) {
    // A new step is added only when every byte written so far has arrived. A short read just
    // refills the same step.
    if (filled == body.size()) {
      const size_t step = std::min(want - filled, BODY_GROWTH_STEP);
      make_room(step);
      body.resize(filled + step);
    }
    auto n = read_(std::span<char>(body.data() + filled, body.size() - filled));
    if (auto* error = std::get_if<os::OsError>(&n)) {
      return finish(FrameError{FrameErrorKind::Read, os::os_error_message(*error)});
    }
    // A count of 0 marks the input ended, which ends the loop with filled still short of want.
    const size_t count = std::min(std::get<size_t>(n), body.size() - filled);
    if (count == 0) input_ended_ = true;
    filled += count;
  }
  // Cuts off the part of the last step that no read filled.
  body.resize(filled);
  if (filled < want) {
    return finish(FrameError{FrameErrorKind::EndedMidBody,
                             std::to_string(filled) + " of " + std::to_string(want) + " bytes"});
  }
  return body;
}

std::variant<Json, OversizedBody, EndOfInput, FrameError> FrameReader::read_json() {
  auto body = read_body();
  if (auto* end = std::get_if<EndOfInput>(&body)) return *end;
  if (auto* error = std::get_if<FrameError>(&body)) return *error;
  const std::string& text = std::get<std::string>(body);
  auto parsed = parse_json(text);
  // Too many values is the one error that gets a second try. The envelope parse keeps only the
  // naming members, and its own failure becomes the InvalidJson below.
  if (auto* refused = std::get_if<JsonError>(&parsed); refused && refused->kind == JsonErrorKind::TooManyValues) {
    auto envelope = parse_json_envelope(text);
    if (auto* value = std::get_if<Json>(&envelope)) return OversizedBody{std::move(*value), json_error_message(*refused)};
    parsed = std::move(std::get<JsonError>(envelope));
  }
  // Stored like any frame error, so after an invalid body every further read returns this error.
  // An OversizedBody is not stored, and the next message is read as usual.
  if (auto* error = std::get_if<JsonError>(&parsed)) {
    FrameError frame_error{FrameErrorKind::InvalidJson, json_error_message(*error)};
    finished_ = frame_error;
    return frame_error;
  }
  return std::move(std::get<Json>(parsed));
}

std::string frame_header(size_t body_size) { return "Content-Length: " + std::to_string(body_size) + "\r\n\r\n"; }

std::string encode_frame(const Json& value) {
  const std::string body = dump_json(value);
  std::string frame = frame_header(body.size());
  frame += body;
  return frame;
}

os::OsStatus write_frame(int fd, const Json& value, const os::Waker* stop) {
  const std::string body = dump_json(value);
  const std::string_view pieces[] = {body};
  return write_frame_pieces(fd, pieces, stop);
}

// The header carries the summed size of all pieces. Writing stops at the first status that is not
// monostate, so a failed header write sends no piece.
os::OsStatus write_frame_pieces(int fd, std::span<const std::string_view> body, const os::Waker* stop) {
  size_t size = 0;
  for (const auto piece : body) size += piece.size();
  auto status = os::write_all(fd, frame_header(size), stop);
  for (const auto piece : body) {
    if (!std::holds_alternative<std::monostate>(status)) break;
    status = os::write_all(fd, piece, stop);
  }
  return status;
}

}  // namespace marvolt::lsp
