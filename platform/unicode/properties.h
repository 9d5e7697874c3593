// Unicode character properties that the Python tokenizer and the analyser's text rules need,
// answered from range tables generated from the Unicode Character Database (scripts/gen_unicode).
// A file of its own because the tables are generated and large.
#pragma once

namespace marvolt::unicode {

// Identifier characters of Python (PEP 3131): XID_Start / XID_Continue. The underscore is
// XID_Continue but not XID_Start; callers that accept "_" first say so themselves.
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

// White_Space property (includes U+0085 and U+2028).
bool is_white_space(char32_t c);

// Alphabetic property.
bool is_alphabetic(char32_t c);

// General categories Nd, Nl or No (what Rust's char::is_numeric and Python's str.isnumeric
// build on).
bool is_numeric(char32_t c);

}  // namespace marvolt::unicode
