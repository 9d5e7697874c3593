// Parsing a large module in parts on several threads: the text is cut before top-level
// definitions, each part is parsed on its own and the parts' statements are joined, with the
// same result as parse_module. The platform starts no threads itself: the caller says how the
// parts run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/python/ast.h"

namespace marvolt::python {

// Runs work(i) once for every i below count, possibly several at once on other threads;
// returns when every call has returned.
using RunParts = std::function<void(size_t count, const std::function<void(size_t)>& work)>;

// Below this size a text is parsed in one piece: the parse takes a few milliseconds at most.
inline constexpr size_t PARTS_MIN_TEXT_SIZE = size_t{1} << 20;
// A part is at least this large, and a text is cut into at most about PARTS_MAX_COUNT parts, so
// that each part's work outweighs handing it to a thread and the threads stay evenly loaded.
inline constexpr size_t PARTS_MIN_PART_SIZE = size_t{256} << 10;
inline constexpr size_t PARTS_MAX_COUNT = 64;

// The same result as parse_module(text), byte for byte (tree, ranges, first syntax error); a
// text of PARTS_MIN_TEXT_SIZE or more is parsed in parts through `run`, whose calls of the work
// share nothing mutable. Requires: `run` calls the work for every index it is given.
[[nodiscard]] ParseResult parse_module(std::string_view text, const RunParts& run);

namespace detail {

// Where the parts after the first start: line starts at column 0 that begin a top-level `def `,
// `async def `, `class ` or decorator `@`, after a line that neither ends with a backslash nor
// starts with `@`. The first cut is the first such line at or after `part_size`, each later one
// the first at or after the previous cut plus `part_size`. Increasing; empty when there is none.
// Requires: part_size > 0.
std::vector<uint32_t> part_cuts(std::string_view text, size_t part_size);

// The module parsed in parts of `part_size` bytes or more, whatever the text's size; empty when
// the text has no cut, is 4 GiB or more, or a part does not parse on its own.
// Requires: part_size > 0.
std::optional<Module> parse_in_parts(std::string_view text, const RunParts& run, size_t part_size);

// parse_module(text, run) with parts of `part_size` bytes or more, whatever the text's size
// (so that tests can cut small texts at every possible point). Requires: part_size > 0.
[[nodiscard]] ParseResult parse_module_in_parts(std::string_view text, const RunParts& run, size_t part_size);

}  // namespace detail

}  // namespace marvolt::python
