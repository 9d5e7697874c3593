/*
 * Turns a token stream into statements through a sliding window of tokens. The constructor lexes a
 * whole text or a byte range of it and fills the first batch; token_at reads further batches on
 * demand, and read_tokens drops consumed tokens once enough have piled up. Every failure is thrown
 * as ParseFailure carrying a message and a range. parse_module copies the text into the module's
 * arena, parses the copy and returns the caught failure's error as the result.
 */
#include "platform/python/parser.h"

#include <algorithm>
#include <utility>

namespace marvolt::python {

namespace detail {

// Tokens read from the stream at a time, and the consumed tokens that may stay in the window.
constexpr size_t TOKEN_BATCH = 256;
// Past this many consumed tokens, and only when they fill over half the window, they are erased.
constexpr size_t KEPT_CONSUMED_TOKENS = 4096;

// The whole text is one part from 0 to its size.
Parser::Parser(std::string_view text, Arena& arena)
    : Parser(text, {0, static_cast<uint32_t>(text.size())}, arena) {}

Parser::Parser(std::string_view text, text::ByteRange part, Arena& arena)
    : text_(text), stream_(text, part), arena_(arena) {
  // Room for the window's usual size (or the whole of a small module), so that it rarely grows.
  window_.reserve(std::min(size_t{part.end - part.start} / 2 + 16, 2 * KEPT_CONSUMED_TOKENS + TOKEN_BATCH));
  // current_ and window_end_ point into window_ and are set only after the read, because a vector
  // that grows moves its data.
  stream_.read(window_, TOKEN_BATCH);
  current_ = window_.data();
  window_end_ = window_.data() + window_.size();
}

void Parser::read_tokens(size_t ahead) const {
  auto index = static_cast<size_t>(current_ - window_.data());
  // Erasing only when the consumed tokens are the larger half keeps each erase's cost proportional
  // to the tokens read since the last one.
  if (index > KEPT_CONSUMED_TOKENS && index > window_.size() / 2) {
    window_.erase(window_.begin(), window_.begin() + static_cast<ptrdiff_t>(index));
    index = 0;
  }
  // Reads batches until the token `ahead` places on is present or the stream has nothing more.
  while (index + ahead >= window_.size() && stream_.read(window_, TOKEN_BATCH)) {
  }
  // The pointers are rebuilt from the index because both the erase and any growth invalidate them.
  current_ = window_.data() + index;
  window_end_ = window_.data() + window_.size();
}

Token Parser::token_at(size_t ahead) const {
  if (ahead >= static_cast<size_t>(window_end_ - current_)) read_tokens(ahead);
  // Look-ahead past the stream's end yields the last token read, however far ahead is asked.
  return ahead < static_cast<size_t>(window_end_ - current_) ? current_[ahead] : window_end_[-1];
}

void Parser::fail_at_end(const Token& t) const {
  // An Error token reports the stream's own message in place of "Expected more text".
  if (t.kind == TokenKind::Error) fail_at(t, stream_.error_message());
  fail_expected("more text");
}

bool Parser::accept(TokenKind k) {
  if (kind() != k) return false;
  advance();
  return true;
}

Token Parser::expect(TokenKind k) {
  if (kind() == k) return advance();
  // Each fail_expected throws, so these cases never fall through to the generic message below.
  switch (k) {
    case TokenKind::Newline: fail_expected("newline");
    case TokenKind::Indent: fail_expected("an indented block");
    case TokenKind::Dedent: fail_expected("dedent");
    case TokenKind::Name: fail_expected("a name");
    default: break;
  }
  fail_expected("'" + std::string(token_kind_text(k)) + "'");
}

Identifier Parser::expect_name() {
  const Token t = expect(TokenKind::Name);
  return {token_text(t), t.range()};
}

std::string Parser::describe(const Token& t) const {
  switch (t.kind) {
    case TokenKind::EndMarker: return "end of text";
    case TokenKind::Newline: return "newline";
    case TokenKind::Indent: return "indent";
    case TokenKind::Dedent: return "dedent";
    case TokenKind::Number: return "number";
    case TokenKind::String: return "string";
    case TokenKind::FStringStart: return "f-string";
    case TokenKind::FStringMiddle: return "f-string text";
    case TokenKind::FStringEnd: return "end of f-string";
    case TokenKind::Error: return "invalid text";
    case TokenKind::Name: return "'" + std::string(token_text(t)) + "'";
    default: return "'" + std::string(token_kind_text(t.kind)) + "'";
  }
}

void Parser::fail_at(const Token& t, std::string message) const {
  if (t.kind == TokenKind::Error) throw ParseFailure{{stream_.error_message(), t.range()}};
  throw ParseFailure{{std::move(message), t.range()}};
}

void Parser::fail_range(text::ByteRange range, std::string message) const {
  throw ParseFailure{{std::move(message), range}};
}

void Parser::fail_expected(std::string_view what) const {
  const Token t = token();
  // An unexpected Indent gets its own message instead of "Expected ..., found indent".
  if (t.kind == TokenKind::Indent) fail_at(t, "Unexpected indent");
  fail_at(t, "Expected " + std::string(what) + ", found " + describe(t));
}

Parser::DepthGuard::DepthGuard(Parser& parser) : parser_(parser) {
  // The depth is checked right after it is raised, so the failing level is the first past
  // MAX_NESTING_DEPTH.
  if (++parser_.depth_ > MAX_NESTING_DEPTH) parser_.fail_at(parser_.token(), "Too deeply nested");
}

StmtList Parser::parse_file() {
  const size_t mark = stmts_.mark();
  while (!at(TokenKind::EndMarker)) {
    const size_t before = pos_;
    parse_statement();
    if (pos_ == before) fail_expected("a statement");  // progress guard
  }
  return take_stmts(mark);
}

}  // namespace detail

ParseResult parse_module(std::string_view text) {
  // Ranges hold 32-bit offsets, so larger texts are refused at once, with the error at {0, 0}.
  if (text.size() >= (uint64_t{1} << 32)) return SyntaxError{"Text is too large (4 GiB or more)", {0, 0}};
  Module module;
  module.text = module.arena.copy_text(text);
  try {
    // The parser reads the arena's copy, so every view in the tree points into the module's own
    // text.
    detail::Parser parser(module.text, module.arena);
    module.body = parser.parse_file();
  } catch (detail::ParseFailure& failure) {
    // The parse stops at the first failure, so the result carries only that one error.
    return std::move(failure.error);
  }
  return module;
}

}  // namespace marvolt::python
