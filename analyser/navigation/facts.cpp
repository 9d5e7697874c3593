#include "analyser/navigation/facts.h"

#include <iterator>
#include <utility>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/project/check.h"

namespace marvolt::navigation {
namespace {

template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

NavigationFacts collect_navigation_facts(std::span<const python::Stmt* const> functions, std::string_view text,
                                         const python::LineIndex& index, const model::SchemaTable& schemas,
                                         const model::ModuleSymbols& symbols) {
  NavigationFacts facts;
  for (const python::Stmt* stmt : functions) {
    const auto* def = stmt->as<python::FunctionDef>();
    if (!def) continue;
    const auto params = model::frame_param_annotations(*def);
    if (params.empty()) continue;
    std::vector<engine::Diagnostic> dropped;
    auto walked =
        project::walk_typed_body(*def, params, schemas, symbols, text, index, dropped, project::NavigationLogs::Kept);
    append(facts.column_references, std::move(walked.column_references));
    append(facts.binding_sites, std::move(walked.binding_sites));
    append(facts.expression_frames, std::move(walked.expression_frames));
  }
  return facts;
}

std::vector<engine::ColumnReference> collect_column_references(std::span<const python::Stmt* const> functions,
                                                               std::string_view text, const python::LineIndex& index,
                                                               const model::SchemaTable& schemas,
                                                               const model::ModuleSymbols& symbols) {
  return collect_navigation_facts(functions, text, index, schemas, symbols).column_references;
}

}  // namespace marvolt::navigation
