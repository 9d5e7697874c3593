#include "server/multiplex/shadow_text.h"

#include <algorithm>
#include <cstdint>

#include "platform/unicode/utf8.h"
#include "server/multiplex/document_names.h"

namespace marvolt::multiplex {

namespace {

constexpr std::string_view STUB_TEXT =
    "from typing import Any as _MarvoltAny, Generic as _MarvoltGeneric, TypeVar as _MarvoltT\n"
    "_DT = _MarvoltT('_DT')\n"
    "_DT2 = _MarvoltT('_DT2')\n"
    "class string: ...\n"
    "class double: ...\n"
    "class long: ...\n"
    "class date: ...\n"
    "class timestamp: ...\n"
    "class Array(_MarvoltGeneric[_DT]): ...\n"
    "class Map(_MarvoltGeneric[_DT, _DT2]): ...\n"
    "class Schema: ...\n"
    "class DataFrame(_MarvoltGeneric[_DT]):\n"
    "    def __getattr__(self, _name: str) -> _MarvoltAny: ...\n"
    "    def __getitem__(self, _key: _MarvoltAny) -> _MarvoltAny: ...\n"
    "class SparkFrame(_MarvoltGeneric[_DT]):\n"
    "    def __getattr__(self, _name: str) -> _MarvoltAny: ...\n"
    "    def __getitem__(self, _key: _MarvoltAny) -> _MarvoltAny: ...\n"
    "class PandasFrame(_MarvoltGeneric[_DT]):\n"
    "    def __getattr__(self, _name: str) -> _MarvoltAny: ...\n"
    "    def __getitem__(self, _key: _MarvoltAny) -> _MarvoltAny: ...\n";

static_assert(STUB_TEXT.size() == 814);
static_assert(std::count(STUB_TEXT.begin(), STUB_TEXT.end(), '\n') == SHADOW_PREFIX_LINES - 1);

// Each name the stub declares and the stub lines (1 to 20) of its declaration. A document that
// binds one of these names itself gets those lines empty: two declarations of one name make the
// child report the document's own, correct use of it (`from datetime import date`).
struct StubDeclaration {
  std::string_view name;
  uint32_t first_line;
  uint32_t last_line;
};
constexpr StubDeclaration STUB_DECLARATIONS[] = {
    {"_MarvoltAny", 1, 1}, {"_MarvoltGeneric", 1, 1}, {"_MarvoltT", 1, 1}, {"_DT", 2, 2},
    {"_DT2", 3, 3},        {"string", 4, 4},          {"double", 5, 5},    {"long", 6, 6},
    {"date", 7, 7},        {"timestamp", 8, 8},       {"Array", 9, 9},     {"Map", 10, 10},
    {"Schema", 11, 11},    {"DataFrame", 12, 14},     {"SparkFrame", 15, 17}, {"PandasFrame", 18, 20},
};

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

// The stub with the declarations of the names the document binds left as empty lines; the
// stub unchanged when it binds none of them.
std::string typing_stub_for(std::string_view text) {
  const std::vector<std::string> bound = document_module_names(text);
  std::vector<bool> emptied(SHADOW_PREFIX_LINES, false);
  bool any = false;
  for (const StubDeclaration& declaration : STUB_DECLARATIONS) {
    if (!std::binary_search(bound.begin(), bound.end(), declaration.name)) continue;
    for (uint32_t line = declaration.first_line; line <= declaration.last_line; ++line) emptied[line] = true;
    any = true;
  }
  if (!any) return std::string(STUB_TEXT);
  std::string stub;
  const std::vector<std::string_view> lines = split_lines(STUB_TEXT);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!emptied[i + 1]) stub += lines[i];
    stub += '\n';
  }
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
