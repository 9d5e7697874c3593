// Where a quoted literal stands in one SQL text, for the many searches the enum checks of one
// string make in increasing order of start. Scanning the rest of the text for each literal costs
// the text's length per comparison, so a long string of comparisons whose literals are not found
// as written (a doubled quote inside) costs its length squared; an index of the text built once
// answers each search from where the last search for that literal stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace marvolt::engine {

// The text cut at every occurrence of one quote character. An occurrence of `literal` between two
// such quotes starts at a quote and spans consecutive quotes: the literal's segments between its
// own quotes are the contents of consecutive gaps.
struct QuoteGaps {
  std::vector<size_t> quotes;                          // offsets of the quote character, ascending
  std::vector<uint32_t> gap_ids;                       // gap i lies between quotes[i] and quotes[i + 1]
  std::unordered_map<std::string_view, uint32_t> ids;  // gap content -> id; looked up only
  std::vector<std::vector<uint32_t>> gaps_with_id;     // id -> gap indices, ascending
};

// Where the last search for one literal in one kind of quotes stopped.
struct LiteralCursor {
  bool absent = false;                // a segment of the literal is no gap anywhere
  std::vector<uint32_t> segment_ids;  // the ids of the literal's segments, in order
  size_t driver = 0;                  // the segment with the fewest gaps; its gaps are the candidates
  size_t from = 0;                    // the start of the last search
  std::optional<size_t> found;        // its answer
  size_t next_candidate = 0;          // candidates before this one lie before `found`
};

// The index of one SQL text and the cursors of the searches made in it so far.
struct QuotedLiteralIndex {
  std::string_view text;
  QuoteGaps single;
  QuoteGaps double_quoted;
  std::unordered_map<std::string, LiteralCursor> single_cursors;  // looked up only
  std::unordered_map<std::string, LiteralCursor> double_cursors;  // looked up only
};

// Indexes `text`, which must outlive the index.
QuotedLiteralIndex index_quoted_literals(std::string_view text);

// Byte offset of the opening quote of the first occurrence, at or after `from`, of `literal` in
// single quotes, else in double quotes; exact substring matches, as a search of the text would
// find them. Empty when there is none, or when `from` is past the end or inside a multi-byte
// character. Searches with a `from` no smaller than the last one's for the same literal resume
// where it stopped; a smaller `from` starts that literal's search afresh.
std::optional<size_t> find_quoted_literal(QuotedLiteralIndex& index, std::string_view literal, size_t from);

}  // namespace marvolt::engine
