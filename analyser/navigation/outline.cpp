#include "analyser/navigation/outline.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/navigation/column_detail.h"
#include "analyser/navigation/view.h"
#include "analyser/project/parse.h"

namespace marvolt::navigation {
namespace {

using analyser::OutlineKind;
using analyser::OutlineNode;
using analyser::SourceRange;

// The outline's ranges as byte ranges while its nodes are made, two per node (its extent, then
// its name) in the order the nodes are made, a class before its columns; they are converted
// together once the outline stands, so that many items on one long line cost one walk of it.
using ByteRanges = std::vector<text::ByteRange>;

// The leading column lines of a class body by the name they declare, the first line of each
// name. The block ends at the first statement of another kind, as the column block ends there.
// Looked up only, never walked.
using ColumnLines = std::unordered_map<std::string_view, const python::AnnAssign*>;

ColumnLines column_lines(const python::ClassDef& def) {
  ColumnLines lines;
  for (const python::Stmt* stmt : def.body) {
    const auto* annotated = stmt->as<python::AnnAssign>();
    const auto* target = annotated ? annotated->target->as<python::Name>() : nullptr;
    if (!target) break;
    lines.emplace(target->id, annotated);
  }
  return lines;
}

OutlineNode column_node(const FileView& view, const ColumnLines& lines, const model::SchemaColumn& column,
                        ByteRanges& ranges) {
  OutlineNode node{std::string(column.name), {}, column_detail(column, *view.schemas), {}, {},
                   OutlineKind::ColumnOutline};
  if (const auto line = lines.find(column.name); line != lines.end()) {
    const text::ByteRange name = line->second->target->range;
    ranges.push_back({name.start, column.annotation->range.end});
    ranges.push_back(name);
  } else {
    ranges.push_back(column.annotation->range);
    ranges.push_back(column.annotation->range);
  }
  return node;
}

OutlineNode class_node(const FileView& view, const python::Stmt& stmt, ByteRanges& ranges) {
  const auto& def = *stmt.as<python::ClassDef>();
  OutlineNode node{std::string(def.name.text), {}, std::nullopt, {}, {}, OutlineKind::ClassOutline};
  ranges.push_back(stmt.range);
  ranges.push_back(def.name.range);
  const auto* schema = model::find_schema_by_name(*view.schemas, def.name.text);
  if (!schema) return node;
  node.detail = "Schema";
  const auto lines = column_lines(def);
  for (const auto& column : model::schema_columns(*schema)) {
    node.children.push_back(column_node(view, lines, column, ranges));
  }
  return node;
}

// "name(param: Head[Schema], ...) -> Head[Schema]" for a function with frame annotations.
std::optional<std::string> frame_signature(const python::FunctionDef& def) {
  const auto params = model::frame_param_annotations(def);
  if (params.empty()) return std::nullopt;
  std::string parameters;
  std::string returns;
  for (const auto& param : params) {
    if (!param.name) {
      returns = " -> " + model::frame_kind_label(param.annotation);
      continue;
    }
    if (!parameters.empty()) parameters += ", ";
    parameters += std::string(*param.name) + ": " + model::frame_kind_label(param.annotation);
  }
  return std::string(def.name.text) + "(" + parameters + ")" + returns;
}

OutlineNode function_node(const python::Stmt& stmt, ByteRanges& ranges) {
  const auto& def = *stmt.as<python::FunctionDef>();
  ranges.push_back(stmt.range);
  ranges.push_back(def.name.range);
  return {std::string(def.name.text), {}, frame_signature(def), {}, {}, OutlineKind::FunctionOutline};
}

// Gives the nodes their converted ranges in the order they were made; only classes have children,
// and those have none.
void set_ranges(std::vector<OutlineNode>& nodes, const std::vector<SourceRange>& converted) {
  size_t next = 0;
  const auto take = [&](OutlineNode& node) {
    node.range = converted[next++];
    node.selection_range = converted[next++];
  };
  for (auto& node : nodes) {
    take(node);
    for (auto& child : node.children) take(child);
  }
}

}  // namespace

std::vector<OutlineNode> outline(std::string_view text) {
  const auto view = single_file_view(text);
  if (!view) return {};
  std::vector<OutlineNode> nodes;
  ByteRanges ranges;
  for (const python::Stmt* stmt : project::module_classes(*view->module)) {
    nodes.push_back(class_node(*view, *stmt, ranges));
  }
  for (const python::Stmt* stmt : project::module_functions(*view->module)) nodes.push_back(function_node(*stmt, ranges));
  set_ranges(nodes, engine::to_source_ranges(view->text, view->line_index, ranges));
  return nodes;
}

}  // namespace marvolt::navigation
