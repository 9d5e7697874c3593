// The navigation facts of a file: the column lookups, frame bindings and frame-valued calls that
// the engine records while it walks the file's typed functions, gathered by the very walk the
// project check makes (project/check.h walk_typed_body), so that a cursor feature and the
// diagnostics always see the same frames. A walk can take seconds on a large file, so the facts
// of the last analysis of a few open documents are kept, by text and imports, for the requests
// that follow.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "analyser/navigation/view.h"
#include "analyser/project/check.h"
#include "analyser/values.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::navigation {

// Each list holds the records of the first walked function first and, within a function, the
// records in the order the engine made them; features take the first record that holds a cursor,
// so the order is part of what they answer.
using NavigationFacts = project::WalkLogs;

// Walks every function statement of `functions` that has frame annotations, in order, and keeps
// the logs of each walk; the findings of the walk are dropped. Functions without frame
// annotations, module-level statements, class bodies and methods are not walked. Requires:
// `index` was built over `text`, the text the functions were parsed from.
NavigationFacts collect_navigation_facts(std::span<const python::Stmt* const> functions, std::string_view text,
                                         const python::LineIndex& index, const model::SchemaTable& schemas,
                                         const model::ModuleSymbols& symbols);

// The column references of collect_navigation_facts with the same arguments.
std::vector<engine::ColumnReference> collect_column_references(std::span<const python::Stmt* const> functions,
                                                               std::string_view text, const python::LineIndex& index,
                                                               const model::SchemaTable& schemas,
                                                               const model::ModuleSymbols& symbols);

// The facts a feature reads for a view: `given` when they were kept, else walked at first need
// (the rules answered from declarations alone never walk).
struct FactsAtHand {
  const NavigationFacts* given = nullptr;
  std::optional<NavigationFacts> walked;
};
const NavigationFacts& facts_for(const FileView& view, FactsAtHand& hand);

}  // namespace marvolt::navigation
