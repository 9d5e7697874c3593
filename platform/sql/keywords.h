// The words of the generic SQL dialect that the parser treats specially. Kept apart from the
// parser so that the word lists stand in one place and can be checked by a table test.
#pragma once

#include <string_view>

namespace marvolt::sql {

// Whether an unquoted word is the keyword, ignoring ASCII case. `keyword` is upper case.
bool is_keyword(std::string_view word, std::string_view keyword);

// Words that are never a plain identifier or an implicit alias: operators written as words,
// the words that start or end a construct, the clauses after a select list and the keyword
// functions. A name spelled like one of them must be quoted.
bool is_reserved_word(std::string_view word);

// Clauses that may follow a select list (FROM, WHERE, GROUP BY, ...), which the parser refuses.
bool is_clause_word(std::string_view word);

// Functions written without parentheses (CURRENT_DATE and the like); never identifiers.
bool is_keyword_function(std::string_view word);

// Units of an interval literal (YEAR, DAY, ..., singular or plural).
bool is_interval_unit(std::string_view word);

}  // namespace marvolt::sql
