#include "server/multiplex/shadow_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "platform/unicode/utf8.h"
#include "server/multiplex/document_names.h"

namespace marvolt::multiplex {

namespace {

// What the stub declares is what schema files and frame code name without an import: the type
// words, `enum[...]` (Literal, so its values are no names), the schema combinators and the frame
// classes. Every subscriptable class takes its arguments through `__class_getitem__`, which pyright
// reads as a class that ignores its type arguments: frames of different schemas are then one type
// to the child, and a dict or `Pick[A, "x"]` between the brackets is no type error, for schemas
// are checked by the server. Frames answer every attribute, item and operation the user's code
// applies to them (item and attribute assignment and deletion, `len`, iteration, `in`): pandas
// code sets columns as attributes (`df.c = v`). `map` is left to the builtin, which code calls.
// The private helpers all begin with `_Marvolt`, so that the child's messages and answers that
// name them can be told apart. Each piece is one statement binding one name, so that a
// document binding that name can drop it alone (typing_stub_for); pieces on one line are simple
// statements joined by "; ".
struct StubPiece {
  uint32_t line;  // 1 to 20
  std::string_view name;
  std::string_view text;
};

constexpr StubPiece STUB_PIECES[] = {
    {1, "_MarvoltAny", "from typing import Any as _MarvoltAny"},
    {1, "enum", "from typing import Literal as enum"},
    {1, "Optional", "from typing import Optional"},
    {2, "_MarvoltMethod", "def _MarvoltMethod(*_args: _MarvoltAny, **_kwargs: _MarvoltAny) -> _MarvoltAny: ..."},
    {3, "string", "class string: ..."},
    {4, "double", "class double: ..."},
    {5, "long", "class long: ..."},
    {6, "date", "class date: ..."},
    {7, "timestamp", "class timestamp: ..."},
    {8, "short", "short = type('short', (), {})"},
    {8, "byte", "byte = type('byte', (), {})"},
    {8, "binary", "binary = type('binary', (), {})"},
    {9, "decimal", "decimal = type('decimal', (), {})"},
    {9, "dec", "dec = type('dec', (), {})"},
    {9, "numeric", "numeric = type('numeric', (), {})"},
    {10, "struct", "class struct: ..."},
    {11, "Schema", "class Schema: ..."},
    {12, "Array", "class Array: __class_getitem__ = _MarvoltMethod"},
    {13, "array", "class array: __class_getitem__ = _MarvoltMethod"},
    {14, "Map", "class Map: __class_getitem__ = _MarvoltMethod"},
    {15, "DataFrame", "class DataFrame: __class_getitem__ = __getattr__ = __setattr__ = __delattr__ = "
     "__getitem__ = __setitem__ = __delitem__ = __len__ = __iter__ = __contains__ = _MarvoltMethod"},
    {16, "SparkFrame", "class SparkFrame: __class_getitem__ = __getattr__ = __setattr__ = __delattr__ = "
     "__getitem__ = __setitem__ = __delitem__ = __len__ = __iter__ = __contains__ = _MarvoltMethod"},
    {17, "PandasFrame", "class PandasFrame: __class_getitem__ = __getattr__ = __setattr__ = __delattr__ = "
     "__getitem__ = __setitem__ = __delitem__ = __len__ = __iter__ = __contains__ = _MarvoltMethod"},
    {18, "Merge", "class Merge: __class_getitem__ = _MarvoltMethod"},
    {19, "Pick", "class Pick: __class_getitem__ = _MarvoltMethod"},
    {20, "Omit", "class Omit: __class_getitem__ = _MarvoltMethod"},
};

constexpr std::string_view PIECE_SEPARATOR = "; ";

// Calls `put` with each part of the stub in order: the pieces that `keep` accepts, those of a
// line joined by PIECE_SEPARATOR, every line ending in "\n" (a line without pieces stays empty).
template <class Keep, class Put>
constexpr void spell_stub(Keep keep, Put put) {
  uint32_t line = 1;
  bool line_empty = true;
  for (const StubPiece& piece : STUB_PIECES) {
    for (; line < piece.line; ++line, line_empty = true) put(std::string_view("\n"));
    if (!keep(piece)) continue;
    if (!line_empty) put(PIECE_SEPARATOR);
    put(piece.text);
    line_empty = false;
  }
  put(std::string_view("\n"));
}

constexpr bool keep_every_piece(const StubPiece&) { return true; }

constexpr size_t stub_size() {
  size_t size = 0;
  spell_stub(keep_every_piece, [&size](std::string_view part) { size += part.size(); });
  return size;
}

constexpr std::array<char, stub_size()> spelled_stub() {
  std::array<char, stub_size()> chars{};
  size_t at = 0;
  spell_stub(keep_every_piece, [&](std::string_view part) {
    for (const char c : part) chars[at++] = c;
  });
  return chars;
}

constexpr std::array<char, stub_size()> STUB_CHARS = spelled_stub();
constexpr std::string_view STUB_TEXT(STUB_CHARS.data(), STUB_CHARS.size());

// Every piece stands on a stub line in order, and there are SHADOW_PREFIX_LINES - 1 lines.
constexpr bool pieces_in_line_order() {
  uint32_t line = 1;
  for (const StubPiece& piece : STUB_PIECES) {
    if (piece.line < line || piece.line > line + 1) return false;
    line = piece.line;
  }
  return line == SHADOW_PREFIX_LINES - 1;
}

static_assert(pieces_in_line_order());
static_assert(std::count(STUB_TEXT.begin(), STUB_TEXT.end(), '\n') == SHADOW_PREFIX_LINES - 1);

constexpr std::string_view FUTURE_IMPORT = "from __future__ import";
constexpr std::string_view HEADER_START = "from __future__ import ";

// Cuts a text into lines: after every "\n", dropping it and one "\r" in front of it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    size_t end = feed;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = feed + 1;
  }
  return lines;
}

// The stub without the pieces that declare a name the document binds, each line keeping its line
// end; the stub unchanged when it binds none of them.
std::string typing_stub_for(std::string_view text) {
  const std::vector<std::string> bound = document_module_names(text);
  const auto is_free = [&bound](const StubPiece& piece) {
    return !std::binary_search(bound.begin(), bound.end(), piece.name);
  };
  if (std::all_of(std::begin(STUB_PIECES), std::end(STUB_PIECES), is_free)) return std::string(STUB_TEXT);
  std::string stub;
  stub.reserve(STUB_TEXT.size());
  spell_stub(is_free, [&stub](std::string_view part) { stub += part; });
  return stub;
}

// The names of a future-import line as views into the line, so their places are known.
std::optional<std::vector<std::string_view>> future_import_name_views(std::string_view line) {
  const std::string_view rest = unicode::trim_leading_white_space(line);
  if (!rest.starts_with(FUTURE_IMPORT)) return std::nullopt;
  std::string_view names = rest.substr(FUTURE_IMPORT.size());
  if (!names.empty() && names[0] != ' ' && names[0] != '\t' && names[0] != '(') return std::nullopt;
  names = unicode::trim_white_space(names);
  while (names.starts_with('(')) names.remove_prefix(1);
  while (names.ends_with(')')) names.remove_suffix(1);

  std::vector<std::string_view> result;
  while (true) {
    const size_t comma = names.find(',');
    const std::string_view piece = unicode::trim_white_space(names.substr(0, comma));
    if (!piece.empty()) result.push_back(piece);
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return result;
}

uint32_t utf16_length(std::string_view text) {
  return static_cast<uint32_t>(std::min<size_t>(unicode::count_utf16_units(text), UINT32_MAX));
}

uint32_t saturating_sum(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

}  // namespace

const std::string_view TYPING_STUB = STUB_TEXT;

std::optional<std::vector<std::string>> parse_future_import_line(std::string_view line) {
  auto views = future_import_name_views(line);
  if (!views) return std::nullopt;
  return std::vector<std::string>(views->begin(), views->end());
}

std::string build_shadow_text(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  std::vector<std::string> future_names;
  for (auto& line : lines) {
    const auto names = parse_future_import_line(line);
    if (!names) continue;
    for (const auto& name : *names) {
      if (std::find(future_names.begin(), future_names.end(), name) == future_names.end()) {
        future_names.push_back(name);
      }
    }
    line = {};
  }

  std::string shadow;
  shadow.reserve(HEADER_START.size() + TYPING_STUB.size() + text.size() + 1);
  if (!future_names.empty()) {
    shadow += HEADER_START;
    for (size_t i = 0; i < future_names.size(); ++i) {
      if (i > 0) shadow += ", ";
      shadow += future_names[i];
    }
  }
  shadow += '\n';
  shadow += typing_stub_for(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) shadow += '\n';
    shadow += lines[i];
  }
  return shadow;
}

std::optional<uint32_t> first_future_import_line(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  const size_t searched = std::min<size_t>(lines.size(), UINT32_MAX);
  for (size_t i = 0; i < searched; ++i) {
    if (parse_future_import_line(lines[i])) return static_cast<uint32_t>(i);
  }
  return std::nullopt;
}

ShadowLayout shadow_layout(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  ShadowLayout layout;
  layout.line_lengths.reserve(lines.size());
  for (const std::string_view line : lines) layout.line_lengths.push_back(utf16_length(line));

  std::optional<uint32_t> first_line;
  std::vector<std::string_view> names;  // in header order, each once
  std::vector<HeaderPlace> name_places;
  uint32_t header_at = utf16_length(HEADER_START);
  const size_t searched = std::min<size_t>(lines.size(), UINT32_MAX);
  for (size_t i = 0; i < searched; ++i) {
    const auto views = future_import_name_views(lines[i]);
    if (!views) continue;
    const auto line = static_cast<uint32_t>(i);
    if (!first_line) first_line = line;
    for (const std::string_view name : *views) {
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      if (!names.empty()) header_at = saturating_sum(header_at, utf16_length(", "));
      const uint32_t length = utf16_length(name);
      const auto offset = static_cast<size_t>(name.data() - lines[i].data());
      name_places.push_back({header_at, saturating_sum(header_at, length), line,
                             utf16_length(lines[i].substr(0, offset))});
      header_at = saturating_sum(header_at, length);
      names.push_back(name);
    }
  }
  if (names.empty()) return layout;
  const std::string_view first = lines[*first_line];
  const uint32_t indent = utf16_length(first.substr(0, first.size() - unicode::trim_leading_white_space(first).size()));
  layout.header.push_back({0, utf16_length(FUTURE_IMPORT), *first_line, indent});
  layout.header.insert(layout.header.end(), name_places.begin(), name_places.end());
  return layout;
}

}  // namespace marvolt::multiplex
