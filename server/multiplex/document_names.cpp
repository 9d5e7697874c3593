#include "server/multiplex/document_names.h"

#include <algorithm>
#include <variant>

#include "platform/python/ast.h"
#include "platform/python/module_names.h"

namespace marvolt::multiplex {
namespace {

struct Piece {
  size_t start = 0;
  size_t end = 0;
};

// A line whose first byte begins a statement at module level: not indented, not blank, not a
// comment. Lines inside brackets or strings can look the same; a wrong cut only costs names.
bool is_unindented_statement_line(std::string_view text, size_t line_start) {
  if (line_start >= text.size()) return false;
  switch (text[line_start]) {
    case ' ': case '\t': case '\f': case '\r': case '\n': case '#':
      return false;
    default:
      return true;
  }
}

size_t start_of_line(std::string_view text, size_t offset) {
  if (offset == 0) return 0;
  const size_t feed = text.rfind('\n', offset - 1);
  return feed == std::string_view::npos ? 0 : feed + 1;
}

// The start of the last unindented line at or before the line holding `offset`, not before `floor`.
size_t unindented_line_before(std::string_view text, size_t offset, size_t floor) {
  size_t line = start_of_line(text, offset);
  while (line > floor && !is_unindented_statement_line(text, line)) line = start_of_line(text, line - 1);
  return std::max(line, floor);
}

// The start of the first unindented line after the line holding `offset`, or `end`.
size_t unindented_line_after(std::string_view text, size_t offset, size_t end) {
  size_t feed = text.find('\n', offset);
  while (feed != std::string_view::npos && feed + 1 < end) {
    if (is_unindented_statement_line(text, feed + 1)) return feed + 1;
    feed = text.find('\n', feed + 1);
  }
  return end;
}

}  // namespace

std::vector<std::string> document_module_names(std::string_view text) {
  std::vector<std::string> names;
  std::vector<Piece> pending{{0, text.size()}};
  int parses = 0;
  while (!pending.empty() && parses < MAX_NAME_PARSES) {
    const Piece piece = pending.back();
    pending.pop_back();
    ++parses;
    const auto parsed = python::parse_module(text.substr(piece.start, piece.end - piece.start));
    if (const auto* module = std::get_if<python::Module>(&parsed)) {
      for (const std::string_view name : python::module_level_names(*module).names) names.emplace_back(name);
      continue;
    }
    const size_t error = piece.start + std::min<size_t>(std::get<python::SyntaxError>(parsed).range.start,
                                                        piece.end - piece.start);
    // Lines are looked at only as far as the piece reaches.
    const std::string_view reach = text.substr(0, piece.end);
    const size_t before = unindented_line_before(reach, error, piece.start);
    // An error found on an unindented line is often the previous statement's open bracket
    // running into it: that line may begin a statement that reads well by itself.
    const size_t error_line = start_of_line(reach, error);
    const size_t after = error_line > piece.start && is_unindented_statement_line(reach, error_line)
                             ? error_line
                             : unindented_line_after(reach, error, piece.end);
    if (after < piece.end) pending.push_back({after, piece.end});
    if (before > piece.start) pending.push_back({piece.start, before});
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace marvolt::multiplex
