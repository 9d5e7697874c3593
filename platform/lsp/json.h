// JSON values for the protocol: nlohmann::json (objects keep their members sorted by key),
// read without exceptions and with a nesting limit, written compactly, and looked into by
// JSON pointer without throwing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace marvolt::lsp {

using Json = nlohmann::json;

// Deeper arrays and objects are refused: writing and comparing values recurse, and no
// protocol message comes near this depth.
constexpr size_t MAX_JSON_DEPTH = 128;

enum class JsonErrorKind { Syntax, TooDeep };

struct JsonError {
  JsonErrorKind kind = JsonErrorKind::Syntax;
  std::string detail;  // what went wrong and where, for a syntax error; empty otherwise
  bool operator==(const JsonError&) const = default;
};

// "invalid JSON: {detail}" or "JSON nested deeper than 128 levels".
std::string json_error_message(const JsonError& error);

// Exactly one JSON value, with only JSON white space (space, tab, line feed, carriage return)
// around it; a byte-order mark is refused. Strings must be valid UTF-8; an escaped surrogate
// that is not half of a pair ("\ud800" alone, or a lone "\udc00") reads as U+FFFD. Numbers are
// typed as nlohmann types them: an integer with a "-" is signed, one without unsigned, each while
// it fits in 64 bits; any other number is a double, refused when it overflows. A repeated member
// name keeps its last value. A text nested deeper than MAX_JSON_DEPTH anywhere is TooDeep, even
// when its syntax breaks before that; a syntax error's detail says what and where ("unexpected
// character at byte 12", counting bytes from 0). Never throws.
[[nodiscard]] std::variant<Json, JsonError> parse_json(std::string_view text);

// Compact text: no white space between tokens, members in key order. Invalid UTF-8 in
// strings is written as U+FFFD instead of failing.
std::string dump_json(const Json& value);

// The value at an RFC 6901 pointer ("" is the whole value; "~0" and "~1" stand for "~" and
// "/"; an array index is "0" or digits without a leading zero). Null when the pointer is
// malformed or leads nowhere. Never throws.
const Json* find_pointer(const Json& value, std::string_view pointer);
Json* find_pointer(Json& value, std::string_view pointer);

}  // namespace marvolt::lsp
