/*
 * Checks the reader that splits a byte stream into Content-Length framed JSON bodies, and the
 * writers that produce such frames. A scripted read function feeds the reader chosen pieces,
 * ending with end of input or a failed read, and `transcript` turns each result of `read_json`
 * into one line until the stream ends or errs. Table-driven cases hold header parsing under the
 * `AnyCase` and `ExactCase` rules, the length limits, errors that stay once hit, bodies of too
 * many values that do not end the stream, and bounded buffer growth for a false length. The
 * encoding tests compare frames built in memory with frames written through a pipe.
 */
#include "platform/lsp/framing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace marvolt::lsp {
namespace {

// A read function that serves the given pieces one per call (split at most to the buffer's
// size), then the end of input; an "<error>" piece fails the read.
ReadBytes scripted(std::vector<std::string> pieces) {
  // The lambda is not `mutable`, so its captures are const; the state sits behind a shared pointer
  // so each call can advance it, and copies of the function share one position in the script.
  auto state = std::make_shared<std::pair<std::vector<std::string>, size_t>>(std::move(pieces), 0);
  return [state](std::span<char> buffer) -> os::OsResult<size_t> {
    auto& [list, index] = *state;
    while (index < list.size() && list[index].empty()) ++index;
    // Empty pieces are skipped first, so an empty string in the script never reads as an early
    // end; only running out of pieces returns 0.
    if (index == list.size()) return size_t{0};
    std::string& piece = list[index];
    // The error piece is never consumed, so every later read fails the same way.
    if (piece == "<error>") return os::OsError{"read", EIO, {}};
    // A piece longer than the buffer is served over several calls: a 10-byte piece with a 4-byte
    // buffer gives 4, 4, then 2 bytes.
    const size_t n = std::min(buffer.size(), piece.size());
    std::memcpy(buffer.data(), piece.data(), n);
    // The rest of the piece stays in place; the index moves on only once the piece is empty,
    // through the skip loop above.
    piece.erase(0, n);
    return n;
  };
}

// Every message as "json {compact}", then "end" or "error {message}", one per line.
std::string transcript(std::vector<std::string> pieces, LengthHeader rule = LengthHeader::AnyCase,
                       size_t buffer_size = 8192) {
  FrameReader reader(scripted(std::move(pieces)), rule, buffer_size);
  std::string out;
  // The guard bounds the loop so a reader that never ends yields "no end" instead of hanging the
  // test.
  for (int guard = 0; guard < 100; ++guard) {
    auto next = reader.read_json();
    if (const auto* value = std::get_if<Json>(&next)) {
      out += "json " + dump_json(*value) + "\n";
      continue;
    }
    // An oversized body does not end the stream, so the loop goes on to the next message.
    if (const auto* oversized = std::get_if<OversizedBody>(&next)) {
      out += "oversized " + dump_json(oversized->envelope) + " " + oversized->what + "\n";
      continue;
    }
    if (std::holds_alternative<EndOfInput>(next)) return out + "end\n";
    // Whatever is neither JSON, oversized nor end is a `FrameError`, and it ends the transcript.
    return out + "error " + frame_error_message(std::get<FrameError>(next)) + "\n";
  }
  return out + "no end\n";
}

// The length counts body bytes only: frame("[2]") gives "Content-Length: 3\r\n\r\n[2]".
std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

struct Case {
  const char* name;
  std::vector<std::string> pieces;
  std::string want;
};

void run(const std::vector<Case>& cases, LengthHeader rule) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transcript(c.pieces, rule), c.want);
  }
}

TEST(Framing, MessagesAndEnds) {
  run({
          {"one message", {frame(R"({"a":1})")}, "json {\"a\":1}\nend\n"},
          {"two messages in one read", {frame("1") + frame("[2]")}, "json 1\njson [2]\nend\n"},
          {"bare line feeds", {"Content-Length: 2\n\n{}"}, "json {}\nend\n"},
          {"no blank after the colon", {"Content-Length:2\r\n\r\n{}"}, "json {}\nend\n"},
          {"blanks and tabs around the number", {"Content-Length: \t 2 \t\r\n\r\n{}"}, "json {}\nend\n"},
          {"no-break space around the number", {"Content-Length:\xC2\xA0" "2\xE3\x80\x80\r\n\r\n{}"}, "json {}\nend\n"},
          {"plus sign", {"Content-Length: +2\r\n\r\n{}"}, "json {}\nend\n"},
          {"any letter case", {"content-LENGTH: 2\r\n\r\n{}"}, "json {}\nend\n"},
          {"other headers anywhere",
           {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\nX: y\r\n\r\n{}"},
           "json {}\nend\n"},
          {"several line breaks at a line's end", {"Content-Length: 2\r\r\n\r\n{}"}, "json {}\nend\n"},
          {"body with a line feed after the value", {"Content-Length: 3\r\n\r\n{}\n"}, "json {}\nend\n"},
          {"empty input", {}, "end\n"},
          {"input ends inside a header without a length", {"Content-Type: x\r\n"}, "end\n"},
          {"input ends inside the length line", {"Content-Length: 5"}, "error stream ended mid-header\n"},
          {"input ends after the length line", {"Content-Length: 5\r\n"}, "error stream ended mid-header\n"},
          {"input ends mid-body", {"Content-Length: 5\r\n\r\n{}"}, "error stream ended mid-body (2 of 5 bytes)\n"},
          // The largest length allowed, announced by a peer that then sends two bytes: nothing
          // is held or filled for the bytes that never come.
          {"a length far beyond what arrives", {"Content-Length: 268435456\r\n\r\n{}"},
           "error stream ended mid-body (2 of 268435456 bytes)\n"},
          {"message then end mid-body", {frame("1") + "Content-Length: 9\r\n\r\n[1"},
           "json 1\nerror stream ended mid-body (2 of 9 bytes)\n"},
          {"no length line", {"Content-Type: x\r\n\r\n{}"}, "error message had no Content-Length header\n"},
          {"readable then unreadable length", {"Content-Length: 2\r\nContent-Length: x\r\n\r\n{}"},
           "error message had no Content-Length header\n"},
          {"unreadable then readable length", {"Content-Length: x\r\nContent-Length: 2\r\n\r\n{}"}, "json {}\nend\n"},
          {"negative length", {"Content-Length: -2\r\n\r\n{}"}, "error message had no Content-Length header\n"},
          {"blank inside the number", {"Content-Length: 1 2\r\n\r\n{}"}, "error message had no Content-Length header\n"},
          {"plus alone", {"Content-Length: +\r\n\r\n{}"}, "error message had no Content-Length header\n"},
          {"beyond 64 bits", {"Content-Length: 18446744073709551616\r\n\r\n{}"},
           "error message had no Content-Length header\n"},
          {"blank before the name", {" Content-Length: 2\r\n\r\n{}"}, "error message had no Content-Length header\n"},
          {"oversized length", {"Content-Length: 268435457\r\n\r\n"},
           "error Content-Length 268435457 exceeds 268435456 bytes\n"},
          {"largest 64-bit length", {"Content-Length: 18446744073709551615\r\n\r\n"},
           "error Content-Length 18446744073709551615 exceeds 268435456 bytes\n"},
          {"header not UTF-8", {"X: \xFF\r\nContent-Length: 2\r\n\r\n{}"}, "error message header is not valid UTF-8\n"},
          {"endless header line", {std::string(MAX_HEADER_BYTES + 1, 'x')},
           "error message header longer than 16384 bytes\n"},
          {"endless header of short lines", {std::string(MAX_HEADER_BYTES / 2 + 1, 'x') + "\n" +
                                             std::string(MAX_HEADER_BYTES / 2, 'y') + "\n"},
           "error message header longer than 16384 bytes\n"},
          {"empty body", {"Content-Length: 0\r\n\r\n"},
           "error message body is not one JSON value: invalid JSON: unexpected end of input\n"},
          {"text after the value", {frame("{} x")},
           "error message body is not one JSON value: invalid JSON: text after the value at byte 3\n"},
          {"read error", {"Content-Len", "<error>"}, "error failed to read message: read: Input/output error\n"},
      },
      LengthHeader::AnyCase);
}

// A body of too many values is named by its envelope and the stream goes on; one that is not
// JSON either is an error of the stream, as any other.
TEST(Framing, BodyOfTooManyValuesIsNamedAndTheStreamGoesOn) {
  // MAX_JSON_ALLOCATED_VALUES copies of "{}," plus a final "{}" make one object more than the
  // limit, before the array and the outer object are counted.
  std::string items;
  for (size_t i = 0; i < MAX_JSON_ALLOCATED_VALUES; ++i) items += "{},";
  const std::string request = R"({"jsonrpc":"2.0","id":3,"method":"x","params":[)" + items + "{}]}";
  const std::string what = "JSON of more than 2097152 strings, arrays and objects";
  // The envelope keeps id, jsonrpc and method but not params; the appended "}" makes the body
  // invalid JSON, so the error offset equals request.size(), the byte right after the value.
  run({
          {"request then another message", {frame(request) + frame("[2]")},
           "oversized {\"id\":3,\"jsonrpc\":\"2.0\",\"method\":\"x\"} " + what + "\njson [2]\nend\n"},
          {"not JSON either", {frame(request + "}") + frame("[2]")},
           "error message body is not one JSON value: invalid JSON: text after the value at byte " +
               std::to_string(request.size()) + "\n"},
      },
      LengthHeader::AnyCase);
}

// Under `ExactCase` a length line in another letter case is only an ordinary header, ignored like
// any other.
TEST(Framing, ChildRulesWantTheExactName) {
  run({
          {"exact name", {frame("1")}, "json 1\nend\n"},
          {"other letter case is an ordinary line", {"content-length: 1\r\n\r\n1"},
           "error message had no Content-Length header\n"},
          {"other letter case after a readable one", {"Content-Length: 1\r\nCONTENT-LENGTH: 7\r\n\r\n1"},
           "json 1\nend\n"},
      },
      LengthHeader::ExactCase);
}

TEST(Framing, EverySplitOfTheStreamGivesTheSameMessages) {
  // The second frame uses bare line feeds, so each split also crosses a change of line-break
  // style.
  const std::string stream = frame(R"({"jsonrpc":"2.0","method":"x"})") + "Content-Length: 3\n\n[1]";
  const std::string want = "json {\"jsonrpc\":\"2.0\",\"method\":\"x\"}\njson [1]\nend\n";
  // The cut runs from 0 to the full size, so the first or the second piece is empty at the ends;
  // `scripted` skips empty pieces, so neither looks like end of input.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(transcript({stream.substr(0, cut), stream.substr(cut)}), want);
  }
  // One byte per read, and a buffer of one byte.
  std::vector<std::string> bytes;
  for (const char c : stream) bytes.emplace_back(1, c);
  EXPECT_EQ(transcript(bytes), want);
  // One whole piece but a one-byte buffer, so the reader itself must gather every header and body
  // byte across reads.
  EXPECT_EQ(transcript({stream}, LengthHeader::AnyCase, 1), want);
}

// The 100002-byte body arrives in 4096-byte pieces, most of them carrying body bytes only.
TEST(Framing, LargeBodyArrivesInPieces) {
  const std::string text = "\"" + std::string(100000, 'a') + "\"";
  const std::string stream = frame(text);
  std::vector<std::string> pieces;
  for (size_t i = 0; i < stream.size(); i += 4096) pieces.push_back(stream.substr(i, 4096));
  EXPECT_EQ(transcript(pieces), "json " + text + "\nend\n");
}

TEST(Framing, AFalseLengthIsReadAStepAtATime) {
  // The largest length accepted, and far fewer bytes sent: no read is offered room beyond a
  // step, so nothing much past the bytes that came is ever filled.
  std::vector<size_t> offered;
  // The body sent is "[1", 100000 blanks and "x", 100003 bytes in all, against the largest length
  // accepted.
  ReadBytes inner = scripted({"Content-Length: 268435456\r\n\r\n[1", std::string(100000, ' '), "x"});
  FrameReader reader(
      [&](std::span<char> buffer) {
        // Each room the reader offers is recorded before the scripted read fills it.
        offered.push_back(buffer.size());
        return inner(buffer);
      },
      LengthHeader::AnyCase);
  const auto body = reader.read_body();
  ASSERT_TRUE(std::holds_alternative<FrameError>(body));
  EXPECT_EQ(frame_error_message(std::get<FrameError>(body)), "stream ended mid-body (100003 of 268435456 bytes)");
  // More than three reads show the body buffer grew step by step rather than once to the announced
  // length.
  ASSERT_GT(offered.size(), 3u);
  for (const size_t room : offered) EXPECT_LE(room, BODY_GROWTH_STEP);
}

// The valid frame after the bad length is never read: the first error comes back again on the next
// call.
TEST(Framing, EndAndErrorsAreSticky) {
  FrameReader reader(scripted({"Content-Length: x\r\n\r\n", frame("1")}), LengthHeader::AnyCase);
  const auto first = reader.read_body();
  const auto second = reader.read_body();
  ASSERT_TRUE(std::holds_alternative<FrameError>(first));
  EXPECT_EQ(first, second);
  // With an empty script the first and every later read give end of input.
  FrameReader ended(scripted({}), LengthHeader::AnyCase);
  EXPECT_TRUE(std::holds_alternative<EndOfInput>(ended.read_body()));
  EXPECT_TRUE(std::holds_alternative<EndOfInput>(ended.read_body()));
}

TEST(Framing, LengthLines) {
  struct LineCase {
    const char* line;
    LengthHeader rule;
    std::optional<uint64_t> want;
  };
  // Leading zeros are accepted and UINT64_MAX parses here; the byte limit is applied later by the
  // reader, which reports it as an error that names the length.
  const LineCase cases[] = {
      {"Content-Length: 12", LengthHeader::ExactCase, 12},
      {"Content-Length:0", LengthHeader::ExactCase, 0},
      {"Content-Length: 007", LengthHeader::ExactCase, 7},
      {"Content-length: 12", LengthHeader::ExactCase, std::nullopt},
      {"Content-length: 12", LengthHeader::AnyCase, 12},
      {"Content-Length", LengthHeader::AnyCase, std::nullopt},
      {"Content-Length: ", LengthHeader::AnyCase, std::nullopt},
      {"Content-Length: ++1", LengthHeader::AnyCase, std::nullopt},
      {"Content-Length: 1.0", LengthHeader::AnyCase, std::nullopt},
      {"Content-Length: 18446744073709551615", LengthHeader::AnyCase, UINT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_length_line(c.line, c.rule), c.want);
  }
}

TEST(Framing, EncodeWritesOneHeaderAndCompactJson) {
  // The compact output sorts the keys, so "a" comes first; "{\"a\":2,\"b\":1}" is 13 bytes.
  const std::string encoded = encode_frame(Json::parse(R"({ "b" : 1 , "a" : 2 })"));
  EXPECT_EQ(encoded, "Content-Length: 13\r\n\r\n{\"a\":2,\"b\":1}");
  const std::string seven = encode_frame(Json("abcde"));
  EXPECT_EQ(seven, "Content-Length: 7\r\n\r\n\"abcde\"");
  // 28 bytes: a 21-byte header ("Content-Length: " is 16, then "7" and two CRLFs) plus the 7-byte
  // body.
  EXPECT_EQ(seven.size(), 28u);
}

// What a frame written to a pipe reads back as; small enough for the pipe's buffer.
std::string written_to_pipe(const std::function<os::OsStatus(int)>& write) {
  // The write happens before any read, with no other reader, so the frame must fit in the pipe's
  // buffer or the write blocks.
  auto pipe = std::get<os::Pipe>(os::make_pipe());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(write(pipe.write_end.get())));
  // Closing the write end is what lets the read loop below see end of input.
  pipe.write_end.reset();
  std::string out;
  char buffer[256];
  for (;;) {
    const auto got = os::read_some(pipe.read_end.get(), buffer);
    // A failed read or a zero-byte read ends the loop with what was read so far.
    if (!std::holds_alternative<size_t>(got) || std::get<size_t>(got) == 0) return out;
    out.append(buffer, std::get<size_t>(got));
  }
}

TEST(Framing, PiecesAreOneFrame) {
  struct Case {
    const char* name;
    std::vector<std::string_view> body;
  };
  const Case cases[] = {
      {"one piece", {R"({"a":1})"}},
      {"several pieces, empty ones among them", {R"({"d":)", "", R"([1,"\u00e9"])", "}"}},
      {"no piece", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    for (const auto piece : c.body) body += piece;
    // The pieces, empty ones included, join into one body under a single header; no pieces give a
    // zero-length frame.
    const std::string want = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(written_to_pipe([&](int fd) { return write_frame_pieces(fd, c.body); }), want);
  }
  const Json value = Json::parse(R"({"b":[1,2],"a":"\u00e9"})");
  // Writing a value to a descriptor yields the same bytes as encoding it in memory.
  EXPECT_EQ(written_to_pipe([&](int fd) { return write_frame(fd, value); }), encode_frame(value));
}

}  // namespace
}  // namespace marvolt::lsp
