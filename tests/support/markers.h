// Markers in test fixtures, which can never be valid Python: `<|>` is a cursor, `[| ... |]` a
// range, and `$name` right before either names it (`$def[|Orders|]`, `$use<|>`). One reader for
// every test binary, so that engine, project and navigation fixtures read their marks alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/byte_range.h"

namespace marvolt::testing_support {

enum class MarkKind { Range, Cursor };

struct Mark {
  std::string name;  // empty when unnamed
  MarkKind kind = MarkKind::Range;
  text::ByteRange range;  // a cursor is an empty range at its offset

  bool operator==(const Mark&) const = default;
};

struct Marked {
  std::string text;         // the fixture without its markers; every offset refers to it
  std::vector<Mark> marks;  // in the order of their starts (ranges nest: the outer one first)
  std::string error;        // empty, or why the markers do not pair up
};

namespace markers_detail {
inline bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace markers_detail

// Strips the markers. A `|]` without an open range, or a range left open, sets `error`; a `$`
// that names no marker is plain text.
inline Marked read_markers(std::string_view fixture) {
  Marked out;
  std::vector<size_t> open;  // indices into out.marks of the ranges not yet closed
  const auto offset = [&] { return static_cast<uint32_t>(out.text.size()); };
  for (size_t i = 0; i < fixture.size();) {
    std::string name;
    size_t at = i;
    if (fixture[i] == '$') {
      size_t j = i + 1;
      while (j < fixture.size() && markers_detail::is_name_char(fixture[j])) ++j;
      const std::string_view after = fixture.substr(j);
      if (j > i + 1 && (after.starts_with("[|") || after.starts_with("<|>"))) {
        name = std::string(fixture.substr(i + 1, j - i - 1));
        at = j;
      }
    }
    const std::string_view rest = fixture.substr(at);
    if (rest.starts_with("<|>")) {
      out.marks.push_back({name, MarkKind::Cursor, {offset(), offset()}});
      i = at + 3;
      continue;
    }
    if (rest.starts_with("[|")) {
      out.marks.push_back({name, MarkKind::Range, {offset(), offset()}});
      open.push_back(out.marks.size() - 1);
      i = at + 2;
      continue;
    }
    if (rest.starts_with("|]")) {
      if (open.empty()) {
        out.error = "'|]' at byte " + std::to_string(i) + " closes no range";
        return out;
      }
      out.marks[open.back()].range.end = offset();
      open.pop_back();
      i += 2;
      continue;
    }
    out.text.push_back(fixture[i]);
    ++i;
  }
  if (!open.empty()) out.error = "a range opened at byte " + std::to_string(out.marks[open.back()].range.start) +
                                 " of the stripped text is never closed";
  return out;
}

// The mark named `name` (the first one of that name); a test failure and an empty range when
// there is none.
inline text::ByteRange named_mark(const Marked& marked, std::string_view name) {
  for (const auto& mark : marked.marks) {
    if (mark.name == name) return mark.range;
  }
  ADD_FAILURE() << "no mark $" << name;
  return {};
}

// The offset of the only cursor; a test failure and 0 when there is none or more than one.
inline uint32_t cursor(const Marked& marked) {
  std::vector<uint32_t> found;
  for (const auto& mark : marked.marks) {
    if (mark.kind == MarkKind::Cursor) found.push_back(mark.range.start);
  }
  if (found.size() != 1) {
    ADD_FAILURE() << "expected one cursor, found " << found.size();
    return 0;
  }
  return found.front();
}

}  // namespace marvolt::testing_support
