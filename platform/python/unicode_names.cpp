/*
 * Resolves a Unicode character name to its code point. The name is upper-cased first. Names under
 * the CJK and Hangul prefixes are then computed from their own spelling, and every other name is
 * searched in the generated front-coded table. The table search binary-searches the bucket head
 * names, which are stored whole, and then walks that one bucket, rebuilding each name from its
 * entry until one equals the query. Every failure gives an empty optional rather than an error.
 */
#include "platform/python/unicode_names.h"

#include <array>
#include <string>

#include "platform/python/unicode_names_table.h"
#include "platform/text/ascii.h"

namespace marvolt::python {

namespace {

using namespace unicode_names;

// Longer names are not in the table; also bounds the work per lookup.
constexpr size_t MAX_NAME_LENGTH = 128;

// Hangul syllables are named algorithmically from their jamo (Unicode, section 3.12).
constexpr char32_t HANGUL_BASE = 0xAC00;
// Each index is the jamo number used in the syllable formula. The empty entries in HANGUL_L and
// HANGUL_T let a name leave that part out. HANGUL_V has no empty entry, so a vowel is always
// required.
constexpr std::array<std::string_view, 19> HANGUL_L = {"G", "GG", "N", "D", "DD", "R", "M", "B", "BB", "S",
                                                       "SS", "", "J", "JJ", "C", "K", "T", "P", "H"};
constexpr std::array<std::string_view, 21> HANGUL_V = {"A", "AE", "YA", "YAE", "EO", "E", "YEO", "YE", "O", "WA", "WAE",
                                                       "OE", "YO", "U", "WEO", "WE", "WI", "YU", "EU", "YI", "I"};
constexpr std::array<std::string_view, 28> HANGUL_T = {"",   "G",  "GG", "GS", "N",  "NJ", "NH", "D",  "L",  "LG",
                                                       "LM", "LB", "LS", "LT", "LP", "LH", "M",  "B",  "BS", "S",
                                                       "SS", "NG", "J",  "C",  "K",  "T",  "P",  "H"};

// Reads the longest jamo of `table` at the start of `rest` (the empty jamo always matches).
int match_jamo(std::string_view& rest, const auto& table) {
  // Among the entries that prefix `rest`, the longest wins, so "GG" beats "G" for "GGA". The
  // result is -1 only for HANGUL_V, because the other two tables always match their empty entry.
  int best = -1;
  size_t best_length = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string_view jamo = table[i];
    if (rest.substr(0, jamo.size()) == jamo && (best < 0 || jamo.size() > best_length)) {
      best = static_cast<int>(i);
      best_length = jamo.size();
    }
  }
  if (best >= 0) rest.remove_prefix(best_length);
  return best;
}

// Each part is matched greedily, in the order L, V, T. For example, "GAG" gives l=0, v=0, t=1, so
// the result is 0xAC00 + (0*21+0)*28+1 = 0xAC01. Any text left over after T means no syllable has
// that name.
std::optional<char32_t> hangul_syllable(std::string_view rest) {
  const int l = match_jamo(rest, HANGUL_L);
  const int v = match_jamo(rest, HANGUL_V);
  const int t = match_jamo(rest, HANGUL_T);
  if (l < 0 || v < 0 || t < 0 || !rest.empty()) return std::nullopt;
  return HANGUL_BASE + static_cast<char32_t>((l * 21 + v) * 28 + t);
}

// Only 4 or 5 hex digits are accepted, so the value stays below 0x100000. The parsed value is
// returned only when one of the table's ranges contains it.
std::optional<char32_t> cjk_ideograph(std::string_view hex) {
  if (hex.size() < 4 || hex.size() > 5) return std::nullopt;
  char32_t value = 0;
  for (const char c : hex) {
    // The names spell their code point in upper-case hex only.
    const auto digit = text::is_ascii_lower(c) ? std::nullopt : text::hex_value(c);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  for (uint32_t i = 0; i < CJK_UNIFIED_RANGE_COUNT; ++i) {
    if (value >= CJK_UNIFIED_RANGES[i].first && value <= CJK_UNIFIED_RANGES[i].last) return value;
  }
  return std::nullopt;
}

// The high byte of a head is the chunk index and the low 24 bits are the byte offset into that
// chunk. For example, 0x02000010 is offset 16 of chunk 2.
const char* entry_at(uint32_t bucket) {
  const uint32_t head = BUCKET_HEADS[bucket];
  return CHUNKS[head >> 24] + (head & 0xFFFFFF);
}

// The head name of a bucket (it shares no prefix, so it is stored whole after its marker).
std::string_view head_name(uint32_t bucket) {
  // Skips the one-byte shared-prefix marker; the head's name runs up to the newline.
  const char* entry = entry_at(bucket) + 1;
  size_t length = 0;
  while (entry[length] != '\n') ++length;
  return {entry, length};
}

std::optional<char32_t> table_lookup(std::string_view name) {
  // The last bucket whose head is <= name.
  uint32_t low = 0;
  uint32_t high = BUCKET_COUNT;
  while (high - low > 1) {
    const uint32_t mid = low + (high - low) / 2;
    if (head_name(mid) <= name) {
      low = mid;
    } else {
      high = mid;
    }
  }
  const char* entry = entry_at(low);
  std::string current;
  // The last bucket may hold fewer than BUCKET_SIZE names, so the scan also stops at NAME_COUNT.
  for (uint32_t i = 0; i < BUCKET_SIZE && low * BUCKET_SIZE + i < NAME_COUNT; ++i) {
    // Each entry keeps the first (marker - 32) characters of the previous name and appends its
    // suffix up to the newline. For example, a marker of 35 keeps three characters.
    const auto shared = static_cast<size_t>(*entry - 32);
    ++entry;
    current.resize(shared);
    while (*entry != '\n') current += *entry++;
    ++entry;
    // The code point's index is the name's position in sorted order: the bucket times 16, plus the
    // entry.
    if (current == name) return CODES[low * BUCKET_SIZE + i];
  }
  return std::nullopt;
}

}  // namespace

std::optional<char32_t> lookup_unicode_name(std::string_view name) {
  // The length check comes before the copy, so over-long input costs nothing. The rest of the
  // lookup sees only upper-case ASCII, which makes the comparison case-insensitive for ASCII
  // letters only.
  if (name.empty() || name.size() > MAX_NAME_LENGTH) return std::nullopt;
  std::string upper(name);
  for (char& c : upper) {
    if (text::is_ascii_lower(c)) c = static_cast<char>(c - 'a' + 'A');
  }
  constexpr std::string_view cjk = "CJK UNIFIED IDEOGRAPH-";
  constexpr std::string_view hangul = "HANGUL SYLLABLE ";
  // The algorithmic prefixes are tested before the table, so those names never reach the table
  // search.
  if (upper.starts_with(cjk)) return cjk_ideograph(std::string_view(upper).substr(cjk.size()));
  if (upper.starts_with(hangul)) return hangul_syllable(std::string_view(upper).substr(hangul.size()));
  return table_lookup(upper);
}

}  // namespace marvolt::python
