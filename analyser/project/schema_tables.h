// The schemas each file of a project has in view. A schema that a file declares (on `Schema`, on
// its own classes, on imported schemas or on both) or only imports is a schema for every file
// that imports it from there, as Python hands the class on: base columns in one file, domain
// schemas in others, jobs in a third. So one file's table depends on the tables of the files it
// imports from, and the tables of a project are built together.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "analyser/model/schema.h"
#include "analyser/project/parse.h"

namespace marvolt::project {

// An imported schema name is followed through at most this many files towards the file that
// declares it; a longer chain, like a cycle, reaches no schema.
inline constexpr size_t MAX_SCHEMA_IMPORT_HOPS = 24;

// One table per file in file order (empty for a file that did not parse), in the order of
// FileContext::schemas:
// 1. the file's own schemas (collect_schemas), in class order;
// 2. for each top-level from-import binding in import order whose target is a parsed project file
//    with a schema of that name in its table (its alias, else its class name), a copy of that
//    schema: its class statement, its ancestors as its table has them (those it inherits from
//    further files included), the declaring file's index, and the local name as alias when it
//    differs from the class name;
// 3. the file's classes that are not among the schemas above and extend one of them, directly or
//    through other classes of the file, at any depth and in any order of declaration, in class
//    order.
// The ancestors of 1 and 3 are collected against the whole table, a base name being looked up
// among the file's classes first. Each table is built again from the others until none changes:
// a schema built on a schema of a further file reaches the importer, however the files chain,
// within MAX_SCHEMA_IMPORT_HOPS files; files whose imports cycle reach only what a file outside
// the cycle declares. The result does not depend on the order of the files. Each round costs what
// the files whose targets changed hold.
// Requires: `module_index` is build_symbol_index of the project's modules.
std::vector<model::SchemaTable> build_schema_tables(const ParsedProject& project,
                                                    std::span<const std::optional<ModuleIndex>> module_index);

}  // namespace marvolt::project
