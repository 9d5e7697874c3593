/*
 * Answers each property below U+0080 from the ASCII classes without a table search, and above it
 * by a binary search of the generated range tables.
 */
#include "platform/unicode/properties.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "platform/unicode/tables.h"

namespace marvolt::unicode {

// With ranges [0x41,0x5A] and [0x61,0x7A] and c = 0x60, the search stops at the second range,
// whose first is above c, so the answer is false; an empty table yields end() and false.
bool in_ranges(std::span<const Range> ranges, char32_t c) {
  // The first range that ends at or after c is the only one that can hold it.
  const auto it = std::lower_bound(ranges.begin(), ranges.end(), c,
                                   [](const Range& r, char32_t v) { return r.last < v; });
  return it != ranges.end() && it->first <= c;
}

bool is_xid_start(char32_t c) {
  if (c < 0x80) return text::is_ascii_alpha(c);
  return in_ranges(xid_start_ranges(), c);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80) return text::is_ascii_alnum(c) || c == '_';
  return in_ranges(xid_continue_ranges(), c);
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return text::is_ascii_space(c);
  return in_ranges(white_space_ranges(), c);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return text::is_ascii_alpha(c);
  return in_ranges(alphabetic_ranges(), c);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return text::is_ascii_digit(c);
  return in_ranges(numeric_ranges(), c);
}

}  // namespace marvolt::unicode
