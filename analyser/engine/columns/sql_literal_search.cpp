/*
 * Indexes the gaps between consecutive quotes of a SQL text, for single and double quotes
 * separately, giving equal gap contents one id. A literal search then matches the literal's
 * quote-separated segments against runs of consecutive gap ids. A cursor per literal remembers the
 * last start and answer, so searches in ascending order resume instead of rescanning.
 * find_quoted_literal tries single quotes first, then double.
 */
#include "analyser/engine/columns/sql_literal_search.h"

#include <algorithm>
#include <utility>

#include "platform/unicode/utf8.h"

namespace marvolt::engine {
namespace {

QuoteGaps cut_at_quotes(std::string_view text, char quote) {
  QuoteGaps gaps;
  // For "a='x' or b='y'" the quotes are at 2, 4, 11 and 13, and the gaps x, " or b=" and y get ids
  // 0, 1 and 2; fewer than two quotes leave no gaps.
  for (size_t at = text.find(quote); at != std::string_view::npos; at = text.find(quote, at + 1)) {
    gaps.quotes.push_back(at);
  }
  if (gaps.quotes.size() < 2) return gaps;
  gaps.gap_ids.reserve(gaps.quotes.size() - 1);
  for (size_t i = 0; i + 1 < gaps.quotes.size(); ++i) {
    const std::string_view content = text.substr(gaps.quotes[i] + 1, gaps.quotes[i + 1] - gaps.quotes[i] - 1);
    // The map's keys view `text` itself, hence its lifetime rule; gap indices arrive in ascending
    // order, so each id's list stays sorted for lower_bound.
    const auto [entry, added] = gaps.ids.try_emplace(content, static_cast<uint32_t>(gaps.gaps_with_id.size()));
    if (added) gaps.gaps_with_id.emplace_back();
    gaps.gaps_with_id[entry->second].push_back(static_cast<uint32_t>(i));
    gaps.gap_ids.push_back(entry->second);
  }
  return gaps;
}

// The literal cut at its own quotes; each segment must be the content of one gap.
LiteralCursor new_cursor(const QuoteGaps& gaps, std::string_view literal, char quote) {
  LiteralCursor cursor;
  size_t start = 0;
  for (;;) {
    // A literal with no quote is one segment; "it's" in single quotes gives the segments "it" and
    // "s", which must be the contents of two consecutive gaps.
    const size_t end = std::min(literal.find(quote, start), literal.size());
    const auto id = gaps.ids.find(literal.substr(start, end - start));
    if (id == gaps.ids.end()) {
      cursor.absent = true;
      return cursor;
    }
    cursor.segment_ids.push_back(id->second);
    if (end == literal.size()) break;
    start = end + 1;
  }
  const auto gaps_of = [&](size_t segment) { return gaps.gaps_with_id[cursor.segment_ids[segment]].size(); };
  for (size_t segment = 1; segment < cursor.segment_ids.size(); ++segment) {
    // Driving the scan from the rarest segment's gaps tries the fewest candidates.
    if (gaps_of(segment) < gaps_of(cursor.driver)) cursor.driver = segment;
  }
  return cursor;
}

bool segments_match(const QuoteGaps& gaps, const LiteralCursor& cursor, size_t first_gap) {
  for (size_t segment = 0; segment < cursor.segment_ids.size(); ++segment) {
    if (gaps.gap_ids[first_gap + segment] != cursor.segment_ids[segment]) return false;
  }
  return true;
}

std::optional<size_t> search(const QuoteGaps& gaps, std::unordered_map<std::string, LiteralCursor>& cursors,
                             std::string_view literal, char quote, size_t from) {
  auto [entry, added] = cursors.try_emplace(std::string(literal));
  LiteralCursor& cursor = entry->second;
  if (added) cursor = new_cursor(gaps, literal, quote);
  if (cursor.absent) return std::nullopt;
  if (!added && from >= cursor.from) {
    // No occurrence lies in [cursor.from, found), nor after it when nothing was found.
    if (!cursor.found || *cursor.found >= from) return cursor.found;
  } else if (!added) {
    cursor.next_candidate = 0;
  }
  const auto& candidates = gaps.gaps_with_id[cursor.segment_ids[cursor.driver]];
  const size_t first_gap =
      static_cast<size_t>(std::lower_bound(gaps.quotes.begin(), gaps.quotes.end(), from) - gaps.quotes.begin());
  // The driver segment's gap lies `driver` gaps after the occurrence's first gap, and that first
  // gap must start at or after `from`.
  const auto lowest = std::lower_bound(candidates.begin(), candidates.end(), first_gap + cursor.driver);
  size_t k = std::max(cursor.next_candidate, static_cast<size_t>(lowest - candidates.begin()));
  cursor.from = from;
  cursor.found.reset();
  for (; k < candidates.size(); ++k) {
    const size_t gap = candidates[k] - cursor.driver;
    // Candidates ascend, so once the segments overrun the last gap, every later candidate does
    // too.
    if (gap + cursor.segment_ids.size() > gaps.gap_ids.size()) break;
    if (!segments_match(gaps, cursor, gap)) continue;
    cursor.found = gaps.quotes[gap];
    cursor.next_candidate = k + 1;
    return cursor.found;
  }
  cursor.next_candidate = candidates.size();
  return std::nullopt;
}

}  // namespace

QuotedLiteralIndex index_quoted_literals(std::string_view text) {
  QuotedLiteralIndex index;
  index.text = text;
  index.single = cut_at_quotes(text, '\'');
  index.double_quoted = cut_at_quotes(text, '"');
  return index;
}

std::optional<size_t> find_quoted_literal(QuotedLiteralIndex& index, std::string_view literal, size_t from) {
  const std::string_view text = index.text;
  if (from > text.size()) return std::nullopt;
  // A start inside a UTF-8 sequence is refused rather than moved to a character boundary.
  if (from < text.size() && unicode::is_continuation_byte(text[from])) return std::nullopt;
  if (const auto found = search(index.single, index.single_cursors, literal, '\'', from)) return found;
  return search(index.double_quoted, index.double_cursors, literal, '"', from);
}

}  // namespace marvolt::engine
