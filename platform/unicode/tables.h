// The generated range tables behind the property predicates (platform/unicode/tables.cpp, written
// by scripts/gen_unicode). Kept apart so the generated file holds data only.
#pragma once

#include <span>

namespace marvolt::unicode {

// An inclusive range of code points.
struct Range {
  char32_t first = 0;
  char32_t last = 0;
};

// Each table is sorted by `first`, its ranges disjoint and not adjacent.
std::span<const Range> white_space_ranges();
std::span<const Range> alphabetic_ranges();
std::span<const Range> numeric_ranges();  // general categories Nd, Nl, No
std::span<const Range> xid_start_ranges();
std::span<const Range> xid_continue_ranges();

// Whether `c` falls in one of the ranges, by binary search.
bool in_ranges(std::span<const Range> ranges, char32_t c);

}  // namespace marvolt::unicode
