// The typing stub's private helpers in the child's answers. The child reads the stub in front of
// every document and offers its names as it offers the document's own, but the user never wrote
// the helpers and cannot use them; an answer that names one only shows how the stub is built, so
// it is left out of what the editor receives.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace marvolt::multiplex {

// The start of the private names of the typing stub.
inline constexpr std::string_view STUB_PRIVATE_PREFIX = "_Marvolt";

// Texts nested deeper than this in a child's value are not read; the value then counts as naming
// a private name, so nothing unread reaches the editor.
inline constexpr int MAX_STUB_NAME_DEPTH = 64;

// Whether a text in `value` (the value itself, an element of an array or a member's value of an
// object, at any depth up to MAX_STUB_NAME_DEPTH) holds STUB_PRIVATE_PREFIX. Member names are not
// read.
bool names_stub_private(const nlohmann::json& value);

// Whether a shadow position ({"line", "character"}, characters in UTF-16 code units) lies on a
// private name written in the stub lines of TYPING_STUB. The stub is ASCII, so its characters are
// its bytes. False for any other position or value.
bool at_stub_private_name(const nlohmann::json& position);

// Removes from an array of completion items, in place and keeping the order of the others, every
// item that names a private name (names_stub_private of the item: label, insert and filter text,
// text edit, detail, documentation). A value that is not an array is unchanged.
void drop_stub_completion_items(nlohmann::json& items);

// A child's signature help without the signatures that name a private name: the kept ones keep
// their order, and "activeSignature" follows its signature (0 when that one was dropped). Null
// when signatures were dropped and none is left; an answer without such signatures (an empty
// list too), or a value that is not an object with a "signatures" array, stays as it is.
nlohmann::json drop_stub_signatures(nlohmann::json help);

}  // namespace marvolt::multiplex
