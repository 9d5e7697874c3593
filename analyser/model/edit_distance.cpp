#include "analyser/model/edit_distance.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/unicode/utf8.h"

namespace marvolt::model {
namespace {

// The scalar value at `offset`, which moves past it; ASCII without the decoder.
char32_t next_scalar(std::string_view text, size_t& offset) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x80) {
    ++offset;
    return byte;
  }
  const unicode::Decoded decoded = unicode::decode_utf8(text, offset);
  offset += std::max<uint32_t>(decoded.length, 1);
  return decoded.value;
}

// The scalar values of `text` into `out` (cleared first).
void decode_into(std::string_view text, std::vector<char32_t>& out) {
  out.clear();
  for (size_t offset = 0; offset < text.size();) out.push_back(next_scalar(text, offset));
}

// Whether more than `limit` bits are set; counts no further than that (a portable build has no
// instruction for the count).
bool more_bits_than(uint64_t bits, size_t limit) {
  for (size_t count = 0; bits != 0; ++count) {
    if (count == limit) return true;
    bits &= bits - 1;
  }
  return false;
}

// One bit per class of scalar values (the value modulo 64) that occurs in the text.
uint64_t value_classes(std::string_view text) {
  uint64_t classes = 0;
  for (size_t offset = 0; offset < text.size();) classes |= uint64_t{1} << (next_scalar(text, offset) % 64);
  return classes;
}

constexpr size_t WORD_BITS = 64;

uint64_t mask_of(const PreparedText& name, char32_t value) {
  if (value < name.ascii_masks.size()) return name.ascii_masks[value];
  for (const auto& [other, mask] : name.other_masks) {
    if (other == value) return mask;
  }
  return 0;
}

// Myers' bit-parallel edit distance in Hyyrö's form for the whole of both texts: column j of the
// dynamic-programming table is held as the vertical differences of its cells (+1 in `plus`, -1 in
// `minus`), and `score` follows its last cell. The candidate is decoded as it is read. Stops with
// nothing once the last cell, less what the rest of the candidate could still take off, exceeds
// the limit.
std::optional<size_t> bit_parallel_within(const PreparedText& name, std::string_view candidate, size_t limit) {
  const size_t length = name.scalars.size();
  const uint64_t last = uint64_t{1} << (length - 1);
  uint64_t plus = ~uint64_t{0};
  uint64_t minus = 0;
  size_t score = length;
  for (size_t offset = 0; offset < candidate.size();) {
    const uint64_t equal = mask_of(name, next_scalar(candidate, offset));
    const uint64_t vertical = equal | minus;
    const uint64_t horizontal = (((equal & plus) + plus) ^ plus) | equal;
    uint64_t horizontal_plus = minus | ~(horizontal | plus);
    uint64_t horizontal_minus = plus & horizontal;
    if ((horizontal_plus & last) != 0) {
      ++score;
    } else if ((horizontal_minus & last) != 0) {
      --score;
    }
    // The first row of the table is 0, 1, 2, ...: each step adds one at its top.
    horizontal_plus = (horizontal_plus << 1) | 1;
    horizontal_minus <<= 1;
    plus = horizontal_minus | ~(vertical | horizontal_plus);
    minus = horizontal_plus & vertical;
    // Each remaining byte is at most one more scalar value, which lowers the score by at most one.
    if (score > limit + (candidate.size() - offset)) return std::nullopt;
  }
  if (score > limit) return std::nullopt;
  return score;
}

// The distance when it is at most `band`, computed on the cells within `band` of the diagonal
// only; nothing otherwise. Cells outside the band hold `beyond`, which stands for any distance
// above it.
std::optional<size_t> banded_within(const std::vector<char32_t>& first, const std::vector<char32_t>& second,
                                    size_t band, std::vector<size_t>& previous, std::vector<size_t>& row) {
  const size_t n = first.size();
  const size_t m = second.size();
  const size_t beyond = band + 1;
  previous.assign(m + 1, beyond);
  row.assign(m + 1, beyond);
  for (size_t j = 0; j <= std::min(m, band); ++j) previous[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    const size_t low = i > band ? i - band : 0;
    const size_t high = std::min(m, i + band);
    size_t row_best = beyond;
    if (low == 0) {
      row[0] = std::min(i, beyond);
      row_best = row[0];
    } else {
      row[low - 1] = beyond;
    }
    for (size_t j = std::max<size_t>(low, 1); j <= high; ++j) {
      const size_t substitution = previous[j - 1] + (first[i - 1] == second[j - 1] ? 0 : 1);
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, substitution, beyond});
      row_best = std::min(row_best, row[j]);
    }
    if (high < m) row[high + 1] = beyond;
    // A row's least value never falls in later rows: past the band here, past it at the end.
    if (row_best > band) return std::nullopt;
    std::swap(previous, row);
  }
  if (previous[m] > band) return std::nullopt;
  return previous[m];
}

// The distance of a long name within `limit`. The band starts at the difference of the lengths
// (or 1) and doubles up to the limit, so a near match costs time linear in the length and the
// worst case at most twice one pass with the limit's band.
std::optional<size_t> widening_band_within(const std::vector<char32_t>& first, const std::vector<char32_t>& second,
                                           size_t limit) {
  const size_t n = first.size();
  const size_t m = second.size();
  std::vector<size_t> previous;
  std::vector<size_t> row;
  for (size_t band = std::max<size_t>(n > m ? n - m : m - n, 1);; band *= 2) {
    const size_t used = std::min(band, limit);
    if (const auto distance = banded_within(first, second, used, previous, row)) return distance;
    if (used == limit) return std::nullopt;
  }
}

}  // namespace

PreparedText prepare_text(std::string_view text) {
  PreparedText prepared;
  decode_into(text, prepared.scalars);
  prepared.classes = value_classes(text);
  prepared.bit_parallel = !prepared.scalars.empty() && prepared.scalars.size() <= WORD_BITS;
  if (!prepared.bit_parallel) return prepared;
  for (size_t i = 0; i < prepared.scalars.size(); ++i) {
    const char32_t value = prepared.scalars[i];
    const uint64_t bit = uint64_t{1} << i;
    if (value < prepared.ascii_masks.size()) {
      prepared.ascii_masks[value] |= bit;
      continue;
    }
    const auto other = std::find_if(prepared.other_masks.begin(), prepared.other_masks.end(),
                                    [&](const auto& entry) { return entry.first == value; });
    if (other != prepared.other_masks.end()) {
      other->second |= bit;
    } else {
      prepared.other_masks.emplace_back(value, bit);
    }
  }
  return prepared;
}

std::optional<size_t> distance_within(PreparedText& text, std::string_view candidate, size_t limit) {
  const size_t n = text.scalars.size();
  // A candidate of b bytes holds between b / 4 and b scalar values: most candidates of a very
  // different length are skipped before they are read.
  if (candidate.size() + limit < n || (candidate.size() + 3) / 4 > n + limit) return std::nullopt;
  // Every character of one text whose class does not occur in the other costs an edit of its
  // own: a cheap lower bound that turns most names far from the candidate away unread.
  const uint64_t classes = value_classes(candidate);
  if (more_bits_than(text.classes & ~classes, limit) || more_bits_than(classes & ~text.classes, limit)) {
    return std::nullopt;
  }
  if (text.bit_parallel) return bit_parallel_within(text, candidate, limit);
  decode_into(candidate, text.scratch);
  const size_t m = text.scratch.size();
  if ((n > m ? n - m : m - n) > limit) return std::nullopt;
  if (n == 0 || m == 0) return std::max(n, m);
  return widening_band_within(text.scalars, text.scratch, limit);
}

size_t edit_distance(std::string_view a, std::string_view b) {
  // A text of b bytes holds at most b scalar values, so no distance exceeds the longer length
  // in bytes: within that limit the distance is always found.
  PreparedText text = prepare_text(a);
  return *distance_within(text, b, std::max(a.size(), b.size()));
}

std::optional<size_t> edit_distance_within(std::string_view a, std::string_view b, size_t limit) {
  PreparedText text = prepare_text(a);
  return distance_within(text, b, limit);
}

}  // namespace marvolt::model
