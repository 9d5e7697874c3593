#include "analyser/project/import_reads.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analyser/model/schema.h"
#include "analyser/project/imports.h"
#include "analyser/project/schema_tables.h"
#include "platform/os/paths.h"

namespace marvolt::project {
namespace {

// Targets by path, compared by components; looked up only.
using TargetsByPath = std::unordered_map<std::string, size_t, os::PathHash, os::PathEqual>;

// The target at `path` (the file itself left out), added when new; null for no target.
ImportTarget* add_target(std::vector<ImportTarget>& targets, TargetsByPath& by_path, std::optional<std::string> path,
                         std::string_view file) {
  if (!path || os::paths_equal(*path, file)) return nullptr;
  const auto [at, added] = by_path.try_emplace(*path, targets.size());
  if (added) targets.push_back({std::move(*path), {}});
  return &targets[at->second];
}

// One file met while following names: the document itself (no target) or a target.
struct Node {
  std::string path;
  std::optional<size_t> target;  // its place in the targets; none for the document
  size_t hops = 0;               // imports away from the document
  bool asked = false;            // module_at has been asked for it
  const python::Module* module = nullptr;
  std::optional<ExportIndex> index;
  std::unordered_set<std::string> followed;   // names already followed here; looked up only
  std::unordered_set<std::string> requested;  // the target's names; looked up only
};

}  // namespace

std::vector<ImportTarget> import_targets(const python::Module& module, std::string_view path, std::string_view root) {
  std::vector<ImportTarget> targets;
  TargetsByPath by_path;
  for (auto& binding : collect_from_imports(module)) {
    if (auto* target = add_target(targets, by_path, resolve_import_target(binding, path, root), path)) {
      target->names.push_back(std::move(binding.imported_name));
    }
  }
  for (const auto& binding : collect_import_modules(module)) {
    add_target(targets, by_path, resolve_import_target(binding, path, root), path);
  }
  return targets;
}

void follow_imported_names(std::vector<ImportTarget>& targets, const python::Module& module, std::string_view path,
                           std::string_view root, const ModuleAt& module_at) {
  std::deque<Node> nodes;  // stable addresses while it grows
  std::unordered_map<std::string, size_t, os::PathHash, os::PathEqual> node_at;  // looked up only
  nodes.push_back({std::string(path), std::nullopt, 0, true, &module, std::nullopt, {}, {}});
  node_at.emplace(std::string(path), 0);
  // Breadth first, so that a file is met first by its shortest way from the document.
  std::deque<std::pair<size_t, std::string>> pending;
  for (size_t t = 0; t < targets.size(); ++t) {
    nodes.push_back({targets[t].path, t, 1, false, nullptr, std::nullopt, {}, {}});
    nodes.back().requested.insert(targets[t].names.begin(), targets[t].names.end());
    node_at.emplace(targets[t].path, nodes.size() - 1);
    for (const auto& name : targets[t].names) pending.emplace_back(nodes.size() - 1, name);
  }
  const auto node_for = [&](std::string target_path, size_t hops) -> std::optional<size_t> {
    if (const auto found = node_at.find(target_path); found != node_at.end()) return found->second;
    if (hops > MAX_SCHEMA_IMPORT_HOPS) return std::nullopt;
    targets.push_back({target_path, {}});
    nodes.push_back({target_path, targets.size() - 1, hops, false, nullptr, std::nullopt, {}, {}});
    node_at.emplace(std::move(target_path), nodes.size() - 1);
    return nodes.size() - 1;
  };
  while (!pending.empty()) {
    auto [at, name] = std::move(pending.front());
    pending.pop_front();
    Node& node = nodes[at];
    if (!node.followed.insert(name).second) continue;
    if (!node.asked) {
      node.asked = true;
      node.module = module_at(node.path);
    }
    if (node.module == nullptr) continue;
    if (!node.index) node.index = export_index(*node.module);
    if (const auto classes = node.index->classes.find(name); classes != node.index->classes.end()) {
      for (const python::Stmt* stmt : classes->second) {
        for (const std::string_view base : model::class_base_names(*stmt)) pending.emplace_back(at, std::string(base));
      }
    }
    const auto imports = node.index->imports.find(name);
    if (imports == node.index->imports.end()) continue;
    for (const python::Stmt* stmt : imports->second) {
      std::vector<ImportBinding> bindings;
      append_from_import_bindings(*stmt->as<python::ImportFrom>(), bindings);
      for (auto& binding : bindings) {
        if (binding.local_name != name) continue;
        auto target_path = resolve_import_target(binding, node.path, root);
        if (!target_path) continue;
        const auto next = node_for(std::move(*target_path), nodes[at].hops + 1);
        if (!next) continue;
        if (const auto target = nodes[*next].target; target && nodes[*next].requested.insert(binding.imported_name).second) {
          targets[*target].names.push_back(binding.imported_name);
        }
        pending.emplace_back(*next, std::move(binding.imported_name));
      }
    }
  }
}

std::vector<ImportTarget> import_reads(const python::Module& module, std::string_view path, std::string_view root,
                                       const ModuleAt& module_at) {
  auto targets = import_targets(module, path, root);
  follow_imported_names(targets, module, path, root, module_at);
  return targets;
}

}  // namespace marvolt::project
