// The edit distance behind "did you mean" suggestions: Levenshtein distance in Unicode scalar
// values, exact, or only when it is within a limit, which lets a search over many names turn
// most of them away unread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace marvolt::model {

// Levenshtein distance in Unicode scalar values (invalid UTF-8 bytes count one each), exact.
size_t edit_distance(std::string_view a, std::string_view b);

// edit_distance when it is at most `limit`, else nothing. Texts whose lengths differ by more than
// the limit are not compared. A text `a` of at most 64 scalar values is compared by a
// bit-parallel algorithm in O(length of b); a longer one on a band around the diagonal that
// starts at the difference of the lengths and doubles up to the limit, so a near match costs
// time linear in the length and the worst case O(length · limit), never the product of both
// lengths.
std::optional<size_t> edit_distance_within(std::string_view a, std::string_view b, size_t limit);

// A text compared with many candidates, prepared once. Texts of at most 64 scalar values (every
// real column name) are compared by Myers' bit-parallel algorithm, one machine word per step of
// the candidate; their bit masks are kept here.
struct PreparedText {
  std::vector<char32_t> scalars;
  uint64_t classes = 0;  // one bit per class of scalar values (the value modulo 64) in the text
  bool bit_parallel = false;
  std::array<uint64_t, 128> ascii_masks{};                  // bit i: scalars[i] is this ASCII value
  std::vector<std::pair<char32_t, uint64_t>> other_masks;  // the same for every other value
  std::vector<char32_t> scratch;                           // a long candidate's scalar values, reused
};

PreparedText prepare_text(std::string_view text);

// edit_distance_within of the prepared text and `candidate`.
std::optional<size_t> distance_within(PreparedText& text, std::string_view candidate, size_t limit);

}  // namespace marvolt::model
