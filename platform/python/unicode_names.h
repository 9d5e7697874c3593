// Lookup of Unicode character names for the \N{...} escape of string literals: the names of
// the Unicode Character Database, their aliases, and the algorithmic names of CJK unified
// ideographs and Hangul syllables. The name table is generated (scripts/gen_unicode_names).
#pragma once

#include <optional>
#include <string_view>

namespace marvolt::python {

// The code point named `name`, compared without regard to ASCII case as Python does; empty
// when no character has that name.
std::optional<char32_t> lookup_unicode_name(std::string_view name);

}  // namespace marvolt::python
