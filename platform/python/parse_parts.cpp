#include "platform/python/parse_parts.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <utility>

#include "platform/python/parser.h"
#include "platform/unicode/utf8.h"

// Why parts that all parse give the serial parse's tree.
//
// A part is lexed over the same text (so every offset and view is the module's), from its first
// byte as from a file's start and up to its last byte as to a file's end. Each cut lies just
// after a line break, at column 0, before `def`, `async def`, `class` or `@`.
//
// Lexer. Suppose the serial lexer reaches a part's first byte in its initial state (true at 0).
// It then reads the part's bytes exactly as the part's own lexer does, except for look-ahead past
// the part's end; the only token that can look past it is the line break just before the cut
// (`\r` peeks for `\n`), and the byte there is a letter or `@`. If the part's lexer ends inside a
// string, an f-string or a bracket, it fails (an unterminated string or f-string), or the parser
// meets the end of text before the closing bracket and fails; a continuation before the cut is
// excluded when cutting. So when the part parses, the serial lexer stands at the cut at the
// start of a line with no bracket or string open. There it reads the column-0 line: it emits a
// Dedent at the cut for each open indentation level (the part's lexer emits the same Dedents at
// its end, which is the cut) and is back in its initial state, as the next part's lexer starts.
// The Newline of the last logical line before the cut is the line break, inside the part, in
// both. The next part emits its first token at the cut, so the final Newline that the serial
// lexer adds only when something was emitted is not affected by what came before. A part with an
// invalid byte fails, so every part parsing means the whole text has none.
//
// Parser. The serial token stream is then the parts' streams joined, without their EndMarkers.
// Between top-level statements the parser keeps nothing but its position: the depth counter is
// back at zero, the scratch stacks are at their marks, and there is no check that spans
// statements (such as where `from __future__` may stand). The only look-ahead past a complete
// top-level statement asks whether `elif`, `else`, `except`, `finally` continue it, or whether
// a `match` line ends with ':' (which stops at the line's Newline); at a cut the serial parser
// sees `def`, `async`, `class` or `@` there and the part's parser the EndMarker, and neither
// continues the statement. A decorator belongs to the definition below it, so a cut never falls
// right after a decorator line; should a blank line stand between them, the part with the
// decorator fails instead.
//
// Any part that fails makes the result the serial parse of the whole text, so a syntax error is
// always the one the serial parse finds first. The lexer and parser hold no mutable statics, so
// parts may run at once.

namespace marvolt::python {

namespace {

constexpr uint64_t MAX_TEXT_SIZE = uint64_t{1} << 32;

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// True when a top-level definition starts at `at`, which starts a line after another one, and
// that line can neither continue into this one nor be a decorator of it.
bool is_cut_line(std::string_view text, size_t at) {
  const std::string_view rest = text.substr(at);
  if (!rest.starts_with("def ") && !rest.starts_with("async def ") && !rest.starts_with("class ") &&
      !rest.starts_with('@')) {
    return false;
  }
  size_t line_end = at - 1;  // where the previous line's break starts
  if (text[line_end] == '\n' && line_end > 0 && text[line_end - 1] == '\r') --line_end;
  const size_t break_before = line_end == 0 ? std::string_view::npos : text.find_last_of("\r\n", line_end - 1);
  const size_t line_start = break_before == std::string_view::npos ? 0 : break_before + 1;
  std::string_view line = text.substr(line_start, line_end - line_start);
  if (line_start == 0 && line.starts_with(unicode::BYTE_ORDER_MARK)) line.remove_prefix(unicode::BYTE_ORDER_MARK.size());
  return !line.ends_with('\\') && !line.starts_with('@');
}

// The first cut at or after `from`, or the text's size when there is none.
size_t next_cut(std::string_view text, size_t from) {
  size_t at = std::max<size_t>(from, 1);
  while (at < text.size()) {
    // `at` starts a line when a break ends just before it (a "\r" followed by "\n" does not).
    const bool line_start = is_line_break(text[at - 1]) && !(text[at - 1] == '\r' && text[at] == '\n');
    if (line_start && is_cut_line(text, at)) return at;
    const size_t next_break = text.find_first_of("\r\n", at);
    if (next_break == std::string_view::npos) return text.size();
    at = next_break + 1;
  }
  return text.size();
}

// One part's statements and the arena that holds them; `parsed` is false when the part failed.
struct Part {
  Arena arena;
  StmtList body;
  bool parsed = false;
};

void parse_part(std::string_view text, text::ByteRange range, Part& part) {
  try {
    detail::Parser parser(text, range, part.arena);
    part.body = parser.parse_file();
    part.parsed = true;
  } catch (detail::ParseFailure&) {
    part.parsed = false;
  }
}

}  // namespace

namespace detail {

std::vector<uint32_t> part_cuts(std::string_view text, size_t part_size) {
  assert(part_size > 0);
  std::vector<uint32_t> cuts;
  size_t from = part_size;
  while (from < text.size()) {
    const size_t cut = next_cut(text, from);
    if (cut >= text.size()) break;
    cuts.push_back(static_cast<uint32_t>(cut));
    from = cut + part_size;
  }
  return cuts;
}

std::optional<Module> parse_in_parts(std::string_view text, const RunParts& run, size_t part_size) {
  if (text.size() >= MAX_TEXT_SIZE) return std::nullopt;
  const std::vector<uint32_t> cuts = part_cuts(text, part_size);
  if (cuts.empty()) return std::nullopt;

  Module module;
  module.text = module.arena.copy_text(text);
  std::vector<uint32_t> bounds;
  bounds.reserve(cuts.size() + 2);
  bounds.push_back(0);
  bounds.insert(bounds.end(), cuts.begin(), cuts.end());
  bounds.push_back(static_cast<uint32_t>(text.size()));
  std::vector<Part> parts(bounds.size() - 1);
  const std::string_view shared = module.text;
  run(parts.size(), [&parts, &bounds, shared](size_t i) { parse_part(shared, {bounds[i], bounds[i + 1]}, parts[i]); });

  const bool all_parsed = std::ranges::all_of(parts, [](const Part& part) { return part.parsed; });
  if (!all_parsed) return std::nullopt;
  std::vector<const Stmt*> body;
  for (const Part& part : parts) body.insert(body.end(), part.body.begin(), part.body.end());
  module.body = module.arena.copy(std::span<const Stmt* const>(body));
  for (Part& part : parts) module.arena.absorb(std::move(part.arena));
  return module;
}

ParseResult parse_module_in_parts(std::string_view text, const RunParts& run, size_t part_size) {
  std::optional<Module> module = parse_in_parts(text, run, part_size);
  if (!module) return parse_module(text);
  return std::move(*module);
}

}  // namespace detail

ParseResult parse_module(std::string_view text, const RunParts& run) {
  if (text.size() < PARTS_MIN_TEXT_SIZE) return parse_module(text);
  const size_t part_size = std::max(PARTS_MIN_PART_SIZE, text.size() / PARTS_MAX_COUNT);
  return detail::parse_module_in_parts(text, run, part_size);
}

}  // namespace marvolt::python
