/*
 * Gathers a file's navigation facts by running the project's typed-function walk with a facts log
 * and no findings sink, and gives a feature either the facts it was handed or one walk made at
 * first need and kept in the FactsAtHand. Calls that share a FactsAtHand therefore walk at most
 * once.
 */
#include "analyser/navigation/facts.h"

#include <vector>

#include "analyser/project/parse.h"

namespace marvolt::navigation {

NavigationFacts collect_navigation_facts(std::span<const python::Stmt* const> functions, std::string_view text,
                                         const python::LineIndex& index, const model::SchemaTable& schemas,
                                         const model::ModuleSymbols& symbols) {
  NavigationFacts facts;
  // The null argument stands where the walk's findings would go, so only the logs written into
  // `facts` come back.
  project::walk_typed_functions(functions, schemas, symbols, text, index, nullptr, &facts);
  return facts;
}

std::vector<engine::ColumnReference> collect_column_references(std::span<const python::Stmt* const> functions,
                                                               std::string_view text, const python::LineIndex& index,
                                                               const model::SchemaTable& schemas,
                                                               const model::ModuleSymbols& symbols) {
  return collect_navigation_facts(functions, text, index, schemas, symbols).column_references;
}

const NavigationFacts& facts_for(const FileView& view, FactsAtHand& hand) {
  // Given facts always win, and a kept `walked` is reused. The returned reference lives only as
  // long as `hand` or the given facts. The view's module, schemas and symbols are dereferenced, so
  // they must be set.
  if (hand.given) return *hand.given;
  if (!hand.walked) {
    hand.walked = collect_navigation_facts(project::module_functions(*view.module), view.text, view.line_index,
                                           *view.schemas, *view.symbols);
  }
  return *hand.walked;
}

}  // namespace marvolt::navigation
