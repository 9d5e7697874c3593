#include "analyser/navigation/facts.h"

#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/project/parse.h"
#include "platform/os/parallel.h"

namespace marvolt::navigation {

NavigationFacts collect_navigation_facts(std::span<const python::Stmt* const> functions, std::string_view text,
                                         const python::LineIndex& index, const model::SchemaTable& schemas,
                                         const model::ModuleSymbols& symbols) {
  // The functions are walked side by side, as the check walks them, and their logs joined in order.
  std::vector<NavigationFacts> walked(functions.size());
  os::for_each_parallel(functions.size(), project::PARALLEL_WALK_MIN_FUNCTIONS, [&](size_t i) {
    const auto* def = functions[i]->as<python::FunctionDef>();
    if (!def) return;
    const auto params = model::frame_param_annotations(*def);
    if (params.empty()) return;
    std::vector<engine::Diagnostic> dropped;
    project::append_walk_logs(walked[i], project::walk_typed_body(*def, params, schemas, symbols, text, index, dropped,
                                                                  project::NavigationLogs::Kept));
  });
  NavigationFacts facts;
  project::join_walk_logs(facts, walked);
  return facts;
}

std::vector<engine::ColumnReference> collect_column_references(std::span<const python::Stmt* const> functions,
                                                               std::string_view text, const python::LineIndex& index,
                                                               const model::SchemaTable& schemas,
                                                               const model::ModuleSymbols& symbols) {
  return collect_navigation_facts(functions, text, index, schemas, symbols).column_references;
}

const NavigationFacts& facts_for(const FileView& view, FactsAtHand& hand) {
  if (hand.given) return *hand.given;
  if (!hand.walked) {
    hand.walked = collect_navigation_facts(project::module_functions(*view.module), view.text, view.line_index,
                                           *view.schemas, *view.symbols);
  }
  return *hand.walked;
}

}  // namespace marvolt::navigation
