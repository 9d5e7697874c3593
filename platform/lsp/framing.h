// "Content-Length" framing of JSON-RPC messages over a byte stream: a header of lines ended
// by an empty line, then exactly the announced number of bytes. Used in both directions with
// the editor and with the child language server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/lsp/json.h"
#include "platform/os/io.h"

namespace marvolt::lsp {

// A body above this size is refused before anything is allocated for it.
constexpr uint64_t MAX_BODY_BYTES = uint64_t{256} << 20;
// A body's storage is reserved at this size (or its length, when smaller) and grows by the
// factor as bytes arrive; a body is read at most this many bytes at a time, and only the bytes
// of the read under way are written ahead of those that arrived.
constexpr size_t BODY_GROWTH_STEP = 64 * 1024;
constexpr size_t BODY_GROWTH_FACTOR = 8;
// The whole header, all lines with their breaks; ours is about 25 bytes.
constexpr size_t MAX_HEADER_BYTES = 16 * 1024;

// How the length line is recognised. Both read a line as "Content-Length:" followed by the
// number, with white space (Unicode White_Space) allowed around it and one optional "+".
enum class LengthHeader {
  AnyCase,    // the name in any ASCII letter case (the editor's side)
  ExactCase,  // exactly "Content-Length:" at the start of the line (the child's side)
};

enum class FrameErrorKind {
  Read,              // the underlying read failed
  HeaderNotUtf8,     // a header line that is not valid UTF-8
  HeaderTooLong,     // more than MAX_HEADER_BYTES before the empty line
  EndedMidHeader,    // the input ended inside a header after a readable length
  NoContentLength,   // a complete header without a readable length
  BodyTooLarge,      // a length above MAX_BODY_BYTES
  EndedMidBody,      // the input ended before the announced number of bytes
  InvalidJson,       // the body is not exactly one JSON value (or nests too deep)
};

struct FrameError {
  FrameErrorKind kind = FrameErrorKind::Read;
  std::string detail;  // the OS or JSON error text, the refused length; may be empty
  bool operator==(const FrameError&) const = default;
};

// One line per kind, for example "stream ended mid-header",
// "message had no Content-Length header", "Content-Length 300000000 exceeds 268435456 bytes".
std::string frame_error_message(const FrameError& error);

// The input ended cleanly at a message boundary (or inside a header without a readable length).
struct EndOfInput {
  bool operator==(const EndOfInput&) const = default;
};

// A body of more values than a message may hold (TooManyValues of parse_json): nothing of it is
// built but the members that name it, so that the message can be answered or dropped. Not an
// error of the stream: the next message is read as usual.
struct OversizedBody {
  Json envelope;     // parse_json_envelope of the body
  std::string what;  // json_error_message of the refusal, "JSON of more than 16777216 values"
  bool operator==(const OversizedBody&) const = default;
};

// Reads up to buffer.size() bytes; 0 is the end of the input.
using ReadBytes = std::function<os::OsResult<size_t>(std::span<char> buffer)>;

// A buffered reader that cuts a byte stream into message bodies. Header lines end at a line
// feed; any carriage returns and line feeds at a line's end are dropped, so CRLF and bare LF
// both work; an empty line ends the header. Lines other than the length line are ignored; the
// last length line decides, and an unreadable one cancels an earlier readable one. After an
// error or the end of input every further call returns the same outcome again.
class FrameReader {
 public:
  FrameReader(ReadBytes read, LengthHeader rule, size_t buffer_size = 8192);

  // The next body as raw bytes.
  [[nodiscard]] std::variant<std::string, EndOfInput, FrameError> read_body();
  // The next body parsed as JSON (parse_json); a body that does not parse is InvalidJson, one
  // of too many values that is otherwise valid JSON an OversizedBody.
  [[nodiscard]] std::variant<Json, OversizedBody, EndOfInput, FrameError> read_json();

 private:
  enum class Fill { Data, End, Failed };
  Fill fill();

  ReadBytes read_;
  LengthHeader rule_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool input_ended_ = false;  // a read returned 0: never read again
  std::variant<std::monostate, EndOfInput, FrameError> finished_;
};

// The length read from one header line, or nothing when the line is not a readable length line
// under `rule`. The line comes without its line break.
std::optional<uint64_t> parse_length_line(std::string_view line, LengthHeader rule);

// "Content-Length: {body_size}\r\n\r\n": what goes ahead of a body of that many bytes.
std::string frame_header(size_t body_size);

// "Content-Length: {n}\r\n\r\n" followed by the compact JSON text of `value`.
std::string encode_frame(const Json& value);

// encode_frame written with os::write_all: every byte or the first error.
[[nodiscard]] os::OsStatus write_frame(int fd, const Json& value, const os::Waker* stop = nullptr);

// A frame whose body is the pieces joined, written without joining them: the header with their
// total length, then each piece, with os::write_all: every byte or the first error.
[[nodiscard]] os::OsStatus write_frame_pieces(int fd, std::span<const std::string_view> body,
                                              const os::Waker* stop = nullptr);

}  // namespace marvolt::lsp
