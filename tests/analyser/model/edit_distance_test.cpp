/*
 * Checks edit_distance and edit_distance_within against a reference distance computed over Unicode
 * scalar values. The inputs are a fixed table, random short words, words around 64 scalars and
 * long texts that are close to each other. plain_distance is the oracle throughout. For the
 * limited form, each check expects the distance when it is within the limit and nullopt otherwise,
 * over limits on both sides of the true value.
 */
#include "analyser/model/edit_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/unicode/utf8.h"

namespace marvolt::model {
namespace {

// The distance by the whole dynamic-programming table, cell by cell: what the bit-parallel and
// banded comparisons must agree with.
size_t plain_distance(std::string_view a, std::string_view b) {
  // The offset grows by at least one byte per step, even when the decoded length is zero, so
  // invalid bytes still advance the loop and each step adds one value.
  const auto scalar_values = [](std::string_view text) {
    std::vector<char32_t> out;
    for (size_t offset = 0; offset < text.size();) {
      const unicode::Decoded decoded = unicode::decode_utf8(text, offset);
      out.push_back(decoded.value);
      offset += std::max<uint32_t>(decoded.length, 1);
    }
    return out;
  };
  const std::vector<char32_t> first = scalar_values(a);
  const std::vector<char32_t> second = scalar_values(b);
  // Only two rows are kept. previous holds the costs for the first i values of `first`, and
  // previous[j] = j is the cost of inserting j values.
  std::vector<size_t> previous(second.size() + 1);
  std::vector<size_t> row(second.size() + 1);
  for (size_t j = 0; j <= second.size(); ++j) previous[j] = j;
  for (size_t i = 0; i < first.size(); ++i) {
    row[0] = i + 1;
    for (size_t j = 0; j < second.size(); ++j) {
      const size_t substitution = previous[j] + (first[i] == second[j] ? 0 : 1);
      // The three terms are deletion, insertion, and substitution or match. For example, kitten
      // against sitting ends at 3: two substitutions and one insertion.
      row[j + 1] = std::min({previous[j + 1] + 1, row[j] + 1, substitution});
    }
    // After the swap, previous is the finished row. With an empty `first`, the loop never runs and
    // the result is second.size().
    std::swap(previous, row);
  }
  return previous[second.size()];
}

// "Name"/"name" shows that comparison is case-sensitive. "ab"/"ba" costing 2 shows that a swap
// counts as two edits. A multi-byte sequence against one letter costs 1, because distance counts
// scalar values, not bytes.
TEST(EditDistance, ScalarValues) {
  struct Case {
    const char* a;
    const char* b;
    size_t want;
  };
  const Case cases[] = {
      {"", "abc", 3},         {"abc", "", 3},           {"", "", 0},           {"\xC3\xA9", "e", 1},
      {"kitten", "sitting", 3}, {"Name", "name", 1},    {"ab", "ba", 2},       {"flaw", "lawn", 2},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 1}, {"\xFF", "a", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(edit_distance(c.a, c.b), c.want);
  }
}

// `length` pieces drawn from `alphabet`.
std::string random_word(std::mt19937& random, std::span<const std::string> alphabet, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; ++i) out += alphabet[random() % alphabet.size()];
  return out;
}

// Within its limit the banded distance is the plain one; past it, nothing.
void expect_banded_equals_plain(const std::string& a, const std::string& b) {
  const size_t plain = plain_distance(a, b);
  EXPECT_EQ(edit_distance(a, b), plain) << a << " / " << b;
  // Limits from 0 to plain + 2 cover below, exactly at and above the true distance.
  for (size_t limit = 0; limit <= plain + 2; ++limit) {
    SCOPED_TRACE(::testing::Message() << a << " / " << b << " limit " << limit);
    EXPECT_EQ(edit_distance_within(a, b, limit), plain <= limit ? std::optional<size_t>(plain) : std::nullopt);
  }
}

TEST(EditDistance, BandedEqualsPlainOnATable) {
  const std::pair<const char*, const char*> pairs[] = {
      {"", "abc"}, {"abc", ""}, {"", ""}, {"\xC3\xA9", "e"}, {"kitten", "sitting"}, {"ab", "ba"},
      {"flaw", "lawn"}, {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"\xFF", "a"}, {"customer_id", "cust_idd"}, {"abcdefghij", "jihgfedcba"}, {"aaaa", "aaaaaaaa"},
  };
  for (const auto& [a, b] : pairs) expect_banded_equals_plain(a, b);
}

TEST(EditDistance, BandedEqualsPlainOnRandomStrings) {
  std::mt19937 random(11);
  const std::string alphabet[] = {"a", "b", "c", "_", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  const auto word = [&](size_t length) { return random_word(random, alphabet, length); };
  for (int round = 0; round < 400; ++round) {
    const std::string a = word(random() % 14);
    std::string b = a;
    if (round % 2 == 0) {
      b = word(random() % 14);
    } else if (!b.empty()) {
      b.insert(random() % b.size(), alphabet[random() % 4]);  // may split a character: invalid bytes count too
    }
    expect_banded_equals_plain(a, b);
  }
}

// Names on both sides of 64 scalar values (the bit-parallel comparison ends there), near each
// other and far apart, against the plain distance.
TEST(EditDistance, BandedEqualsPlainAroundAWordOfScalars) {
  std::mt19937 random(64);
  const std::string alphabet[] = {"a", "b", "_", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF"};
  const auto word = [&](size_t length) { return random_word(random, alphabet, length); };
  for (int round = 0; round < 120; ++round) {
    // Lengths of 60 to 71 pieces, and of 55 to 74 for unrelated b, straddle the 64-scalar
    // boundary.
    const std::string a = word(60 + random() % 12);
    std::string b = round % 3 == 0 ? word(55 + random() % 20) : a;
    for (size_t edits = random() % 5; edits > 0 && !b.empty(); --edits) {
      const size_t at = random() % b.size();
      if (random() % 2 == 0) {
        b.erase(at, 1);
      } else {
        b.insert(at, alphabet[random() % std::size(alphabet)]);
      }
    }
    const size_t plain = plain_distance(a, b);
    EXPECT_EQ(edit_distance(a, b), plain);
    // plain - 1, plain and plain + 3 test the cut-off at the true distance; 0, 1 and 30 are fixed
    // limits. Each limit is checked in both argument orders.
    for (const size_t limit : {plain > 0 ? plain - 1 : 0, plain, plain + 3, size_t{0}, size_t{1}, size_t{30}}) {
      SCOPED_TRACE(::testing::Message() << a << " / " << b << " limit " << limit);
      EXPECT_EQ(edit_distance_within(a, b, limit), plain <= limit ? std::optional<size_t>(plain) : std::nullopt);
      EXPECT_EQ(edit_distance_within(b, a, limit), plain <= limit ? std::optional<size_t>(plain) : std::nullopt);
    }
  }
}

// Long texts a few edits apart, where the band starts narrow and widens.
TEST(EditDistance, BandedEqualsPlainOnLongNearTexts) {
  std::mt19937 random(300);
  for (int round = 0; round < 20; ++round) {
    std::string a;
    for (size_t i = 0; i < 300; ++i) a += static_cast<char>('a' + random() % 3);
    std::string b = a;
    // a only uses a to c, so each 'z' is a real change, but two edits can hit the same byte, so
    // the distance can be smaller than the edit count.
    for (int edits = round % 7; edits > 0; --edits) b[random() % b.size()] = 'z';
    if (round % 4 == 0) b.insert(random() % b.size(), "xyz");
    const size_t plain = plain_distance(a, b);
    EXPECT_EQ(edit_distance(a, b), plain);
    for (const size_t limit : {plain, plain + 1, plain > 0 ? plain - 1 : 0, size_t{100}}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " limit " << limit);
      EXPECT_EQ(edit_distance_within(a, b, limit), plain <= limit ? std::optional<size_t>(plain) : std::nullopt);
    }
  }
}

}  // namespace
}  // namespace marvolt::model
