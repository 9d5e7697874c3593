// Text dump of a parsed Python module for tests: one line per node in pre-order,
// "<indent><field>: <Kind> <start>..<end> <details>", so that golden files and the oracle
// comparison with CPython's `ast` read the same format. Iterative, so deep trees dump safely.
#pragma once

#include <string>
#include <string_view>

#include "platform/python/ast.h"

namespace marvolt::python {

// The dump of a module; `with_ranges` false leaves out every "<start>..<end>".
std::string dump_module(const Module& module, bool with_ranges = true);

// The dump of a parse result: the module's dump, or "error <start>..<end> <message>".
std::string dump_parse_result(const ParseResult& result);

// Printable form of a decoded value: printable ASCII as is (backslash and double quote escaped),
// every other byte as \xNN; quoted.
std::string quote_value(std::string_view value);

}  // namespace marvolt::python
