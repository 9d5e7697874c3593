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

// A text of more values than these is refused before anything is built: a value costs memory
// whatever its text, so a message of many small values (`[{},{},...]`) would cost some thirty
// times its size. Every value counts against the first (a number, a literal, a string, an array,
// an object): semantic tokens are five numbers each, so the answer for a file of three million
// tokens still reads. Those that take memory of their own, some 50 to 100 bytes each, count
// against the second as well: strings (an object's keys among them), arrays and objects; a
// diagnostic of the child holds about twenty, so its list for one file may hold some hundred
// thousand. Within both, a message costs at most a few hundred megabytes.
constexpr size_t MAX_JSON_VALUES = size_t{1} << 24;
constexpr size_t MAX_JSON_ALLOCATED_VALUES = size_t{1} << 21;

enum class JsonErrorKind { Syntax, TooDeep, TooManyValues };

struct JsonError {
  JsonErrorKind kind = JsonErrorKind::Syntax;
  // What went wrong and where, for a syntax error; which bound was passed, for too many values
  // ("more than 16777216 values"); empty otherwise.
  std::string detail;
  bool operator==(const JsonError&) const = default;
};

// "invalid JSON: {detail}", "JSON nested deeper than 128 levels" or "JSON of {detail}".
std::string json_error_message(const JsonError& error);

// Exactly one JSON value, with only JSON white space (space, tab, line feed, carriage return)
// around it; a byte-order mark is refused. Strings must be valid UTF-8; an escaped surrogate
// that is not half of a pair ("\ud800" alone, or a lone "\udc00") reads as U+FFFD. Numbers are
// typed as nlohmann types them: an integer with a "-" is signed, one without unsigned, each while
// it fits in 64 bits; any other number is a double, refused when it overflows. A repeated member
// name keeps its last value. A text nested deeper than MAX_JSON_DEPTH anywhere is TooDeep, even
// when its syntax breaks before that; a syntax error's detail says what and where ("unexpected
// character at byte 12", counting bytes from 0). A text of more values than MAX_JSON_VALUES or
// MAX_JSON_ALLOCATED_VALUES allow is TooManyValues, whatever its syntax (parse_json_envelope
// tells), and nothing of it is built. Never throws.
[[nodiscard]] std::variant<Json, JsonError> parse_json(std::string_view text);

// The values of a text, and those of them that take memory of their own (strings, an object's
// keys among them, arrays and objects), counted without building anything from its commas,
// brackets and quotes: exact for valid JSON.
struct JsonValueCounts {
  size_t values = 0;
  size_t allocated = 0;
  bool operator==(const JsonValueCounts&) const = default;
};
JsonValueCounts count_json_values(std::string_view text);

// The parts of a text that name a message, for one that parse_json refused as TooManyValues:
// the whole text is read as parse_json reads it, but of a top-level object only the members
// "jsonrpc", "id" and "method" are built, each array or object among them as an empty one of
// its kind (an id or a method never is one); another top-level array or object is an empty one
// of its kind. Errors as parse_json's, never TooManyValues.
[[nodiscard]] std::variant<Json, JsonError> parse_json_envelope(std::string_view text);

// Compact text: no white space between tokens, members in key order. Invalid UTF-8 in
// strings is written as U+FFFD instead of failing.
std::string dump_json(const Json& value);

// The value at an RFC 6901 pointer ("" is the whole value; "~0" and "~1" stand for "~" and
// "/"; an array index is "0" or digits without a leading zero). Null when the pointer is
// malformed or leads nowhere. Never throws.
const Json* find_pointer(const Json& value, std::string_view pointer);
Json* find_pointer(Json& value, std::string_view pointer);

}  // namespace marvolt::lsp
