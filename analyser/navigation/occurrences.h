// The occurrences of the column name under a cursor within one text, for references and rename:
// the column declarations of the text's schema classes with that name and every place the engine
// looked that name up on a frame. Names are matched alone, so equal column names on unrelated
// frames are occurrences of one another. Read from a text alone, walked now, or from a view with
// the facts of its walk (a document read in its project, whose facts are kept between requests).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "analyser/model/ranges.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/view.h"
#include "analyser/values.h"
#include "platform/text/byte_range.h"

namespace marvolt::navigation {

// For rename: sorted by start (stably) and without repeats, string literals narrowed to the text
// between their quotes. Empty optional when the text does not parse, the cursor converts to no
// offset or no column name lies under it.
std::optional<std::vector<text::ByteRange>> symbol_occurrences(std::string_view text, uint64_t line,
                                                               uint64_t character);

// For references: the same places with whole ranges (a string literal's quotes and prefix
// included), the declarations left out when `declarations` says so; empty when there is no name.
std::vector<model::SourceRange> column_reference_ranges(std::string_view text, uint64_t line, uint64_t character,
                                                        analyser::Declarations declarations);

// The rename occurrence that holds the cursor (ends included); empty optional when none does.
std::optional<model::SourceRange> symbol_range_at(std::string_view text, uint64_t line, uint64_t character);

// The rename occurrences as ranges; empty when there is no name.
std::vector<model::SourceRange> symbol_occurrence_ranges(std::string_view text, uint64_t line, uint64_t character);

// The three answers above for a view and the facts of its walk (facts.h), answering only within
// the view's own text: of the schemas in view, only those its own file declares count.
std::vector<model::SourceRange> column_reference_ranges(const FileView& view, const NavigationFacts& facts,
                                                        uint64_t line, uint64_t character,
                                                        analyser::Declarations declarations);
std::optional<model::SourceRange> symbol_range_at(const FileView& view, const NavigationFacts& facts, uint64_t line,
                                                  uint64_t character);
std::vector<model::SourceRange> symbol_occurrence_ranges(const FileView& view, const NavigationFacts& facts,
                                                         uint64_t line, uint64_t character);

// The text between the quotes of a string literal's range: after its prefix letters (two at
// most) and the opening quote (one or three of the same character), before as many of the same
// closing quotes; empty for a literal of quotes only. Empty optional for any other range (a name,
// an attribute, a literal without matching quotes at both ends).
std::optional<text::ByteRange> string_content(std::string_view text, text::ByteRange range);

// The part of a string literal's range that rename replaces: its string_content when that holds
// at least one byte. Any other range (a literal of quotes only too) is returned as it is.
text::ByteRange narrow_to_string_content(std::string_view text, text::ByteRange range);

}  // namespace marvolt::navigation
