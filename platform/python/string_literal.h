// Decoding of the bodies of Python string and bytes literals: escape sequences, line
// continuations, and line breaks inside triple-quoted strings. Shared by plain literals and by
// the literal pieces of f-strings and t-strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marvolt::python {

struct StringPrefix {
  bool raw = false;
  bool bytes = false;
  bool formatted = false;  // f
  bool templated = false;  // t
  uint32_t length = 0;     // letters before the opening quote
};

// The prefix letters at the start of a literal token (any case, any order). Requires: `token`
// starts with a valid prefix followed by a quote, as the tokenizer guarantees.
StringPrefix read_string_prefix(std::string_view token);

enum class LiteralBody : uint8_t {
  Str,       // a str literal or a literal piece of an f-string/t-string
  Bytes,     // a bytes literal: no \u, \U, \N; non-ASCII characters are an error
  FieldText  // a literal piece of an f-string: as Str, and "{{" / "}}" read as one brace
};

struct DecodeError {
  std::string message;
  uint32_t offset = 0;  // into the body
  uint32_t length = 0;
};

// True when decoding `body` would change it (a backslash, a carriage return, or doubled braces
// in FieldText), so the body itself can serve as the value otherwise.
bool body_needs_decoding(std::string_view body, LiteralBody kind, bool raw);

// Appends the value of `body` (the text between the quotes) to `out`. Escapes are decoded
// unless `raw` (a raw body only has its line breaks normalised); "\r\n" and "\r" read as "\n".
// A lone surrogate (from \uD800) becomes U+FFFD. Errors: a truncated \x, \u or \U escape, a
// code point above U+10FFFF, an unknown \N{...} name, a non-ASCII character in bytes.
std::optional<DecodeError> decode_literal_body(std::string_view body, LiteralBody kind, bool raw, std::string& out);

}  // namespace marvolt::python
