/*
 * Holds the word lists that the SQL parser treats specially. Membership is answered by a linear
 * scan that compares each entry without regard to ASCII case. A reserved word is one found in the
 * other-reserved, clause or keyword-function list. Interval units are only recognised, never
 * reserved.
 */
#include "platform/sql/keywords.h"

#include <algorithm>
#include <span>

#include "platform/unicode/utf8.h"

namespace marvolt::sql {
namespace {

// The lists are kept short on purpose: a word reserved here cannot name a column without
// quotes, and a string using such a name is refused instead of checked.
constexpr std::string_view kClauseWords[] = {
    "CLUSTER", "DISTRIBUTE", "EXCEPT", "FETCH", "FROM",    "GROUP", "HAVING", "INTERSECT", "INTO",
    "LATERAL", "LIMIT",      "OFFSET", "ORDER", "QUALIFY", "SORT",  "UNION",  "WHERE",     "WINDOW",
};

// These are also reserved through is_reserved_word, so a bare CURRENT_DATE is never read as a
// column name.
constexpr std::string_view kKeywordFunctions[] = {
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "LOCALTIMESTAMP",
};

constexpr std::string_view kOtherReservedWords[] = {
    "ALL",   "AND",  "AS",    "BETWEEN", "CASE",   "CAST",   "DISTINCT", "DIV",  "ELSE",  "END",
    "ESCAPE", "EXISTS", "FALSE", "ILIKE", "IN",    "IS",     "LIKE",     "NOT",  "NULL",  "OR",
    "OVER",  "REGEXP", "RLIKE", "SELECT", "THEN",  "TRUE",   "TRY_CAST", "WHEN", "WITH",
};

// These words are absent from the reserved lists, so a column named DAY or YEAR can still be
// written without quotes.
constexpr std::string_view kIntervalUnits[] = {
    "YEAR",   "YEARS",   "MONTH",       "MONTHS",       "WEEK",        "WEEKS",
    "DAY",    "DAYS",    "HOUR",        "HOURS",        "MINUTE",      "MINUTES",
    "SECOND", "SECONDS", "MILLISECOND", "MILLISECONDS", "MICROSECOND", "MICROSECONDS",
};

// Linear scan over a short list; an empty word matches no entry.
bool in_list(std::span<const std::string_view> list, std::string_view word) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view k) { return is_keyword(word, k); });
}

}  // namespace

// `keyword` is given in upper case, and only ASCII case is ignored when comparing.
bool is_keyword(std::string_view word, std::string_view keyword) {
  return unicode::equals_ignore_ascii_case(word, keyword);
}

// The order of the three lists does not change the answer; each list is scanned until a match is
// found.
bool is_reserved_word(std::string_view word) {
  return in_list(kOtherReservedWords, word) || in_list(kClauseWords, word) || in_list(kKeywordFunctions, word);
}

bool is_clause_word(std::string_view word) { return in_list(kClauseWords, word); }

bool is_keyword_function(std::string_view word) { return in_list(kKeywordFunctions, word); }

bool is_interval_unit(std::string_view word) { return in_list(kIntervalUnits, word); }

}  // namespace marvolt::sql
