// The outline of one text: module-level classes (schemas with their columns), then module-level
// functions with the frame signature of the typed ones.
#include <string>
#include <variant>

#include "analyser/analyser.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/navigation/column_detail.h"
#include "analyser/navigation/view.h"
#include "analyser/project/parse.h"

namespace marvolt::analyser {
namespace {

using navigation::FileView;

SourceRange to_range(const FileView& view, text::ByteRange range) {
  return engine::to_source_range(view.text, view.line_index, range);
}

// The column line declaring `name` among the leading column lines of the class body. The search
// ends at the first statement of another kind, as the class body's column block ends there.
const python::AnnAssign* declaring_line(const python::ClassDef& def, std::string_view name) {
  for (const python::Stmt* stmt : def.body) {
    const auto* annotated = stmt->as<python::AnnAssign>();
    const auto* target = annotated ? annotated->target->as<python::Name>() : nullptr;
    if (!target) return nullptr;
    if (target->id == name) return annotated;
  }
  return nullptr;
}

OutlineNode column_node(const FileView& view, const python::ClassDef& def, const model::SchemaColumn& column) {
  OutlineNode node{std::string(column.name), {}, navigation::column_detail(column, *view.schemas), {}, {},
                   OutlineKind::ColumnOutline};
  if (const auto* line = declaring_line(def, column.name)) {
    node.selection_range = to_range(view, line->target->range);
    node.range = to_range(view, {line->target->range.start, column.annotation->range.end});
  } else {
    node.range = node.selection_range = to_range(view, column.annotation->range);
  }
  return node;
}

OutlineNode class_node(const FileView& view, const python::Stmt& stmt) {
  const auto& def = *stmt.as<python::ClassDef>();
  OutlineNode node{std::string(def.name.text), {}, std::nullopt, to_range(view, stmt.range),
                   to_range(view, def.name.range), OutlineKind::ClassOutline};
  const auto* schema = model::find_schema_by_name(*view.schemas, def.name.text);
  if (!schema) return node;
  node.detail = "Schema";
  for (const auto& column : model::schema_columns(*schema)) node.children.push_back(column_node(view, def, column));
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

OutlineNode function_node(const FileView& view, const python::Stmt& stmt) {
  const auto& def = *stmt.as<python::FunctionDef>();
  return {std::string(def.name.text), {}, frame_signature(def), to_range(view, stmt.range),
          to_range(view, def.name.range), OutlineKind::FunctionOutline};
}

}  // namespace

std::vector<OutlineNode> document_symbols(std::string_view text) {
  const auto view = navigation::single_file_view(text);
  if (!view) return {};
  std::vector<OutlineNode> nodes;
  for (const python::Stmt* stmt : project::module_classes(*view->module)) nodes.push_back(class_node(*view, *stmt));
  for (const python::Stmt* stmt : project::module_functions(*view->module)) {
    nodes.push_back(function_node(*view, *stmt));
  }
  return nodes;
}

}  // namespace marvolt::analyser
