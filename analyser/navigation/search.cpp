/*
 * Finds what lies under a byte offset. find_attribute_at_offset and find_name_at_offset each start
 * a recursive descent at depth zero, bounded by MAX_SEARCH_DEPTH. search_children gives both
 * descents one shared order of child kinds, and the two differ only in how they treat an attribute
 * access. schema_class_at and column_declared_in_view limit themselves to declarations of the
 * view's own file, because ranges from other files would be compared against the wrong text.
 */
#include "analyser/navigation/search.h"

#include "analyser/model/frame_annotation.h"
#include "analyser/navigation/cursor.h"
#include "analyser/project/parse.h"
#include "platform/python/ast_readers.h"

namespace marvolt::navigation {
namespace {

// Tries `search` on the children of the kinds both searches enter, in their order; the first
// answer wins. An attribute access is left to the caller.
template <class Search>
auto search_children(const python::Expr& expr, Search&& search) -> decltype(search(expr)) {
  // Children are tried left to right and the first answer is returned: in a + b.c with the cursor
  // on c, the left side misses its range check and the right side answers.
  if (const auto* binary = expr.as<python::BinOp>()) {
    if (auto found = search(*binary->left)) return found;
    return search(*binary->right);
  }
  if (const auto* subscript = expr.as<python::Subscript>()) {
    if (auto found = search(*subscript->value)) return found;
    return search(*subscript->slice);
  }
  if (const auto* compare = expr.as<python::Compare>()) {
    if (auto found = search(*compare->left)) return found;
    for (const python::Expr* operand : compare->comparators) {
      if (auto found = search(*operand)) return found;
    }
    // A comparison in which no operand holds the offset answers nothing here rather than falling
    // through to the later kinds.
    return std::nullopt;
  }
  if (const auto* call = expr.as<python::Call>()) {
    if (auto found = search(*call->func)) return found;
    for (const python::Expr* argument : call->args) {
      if (auto found = search(*argument)) return found;
    }
    for (const auto& keyword : call->keywords) {
      // Keywords without a value are skipped before they are dereferenced.
      if (keyword.value == nullptr) continue;
      if (auto found = search(*keyword.value)) return found;
    }
  }
  // Reached by a call that held nothing and by every kind not listed above.
  return std::nullopt;
}

std::optional<AttributeAt> attribute_at(uint32_t offset, const python::Expr& expr, uint32_t depth) {
  // A node deeper than the limit answers nothing even when it holds the offset. A subtree whose
  // range misses the offset is never entered.
  if (depth > MAX_SEARCH_DEPTH || !range_holds(expr.range, offset)) return std::nullopt;
  if (const auto* attribute = expr.as<python::Attribute>()) {
    // In df.a.b with the cursor on a, the outer name b misses, so the search descends into df.a,
    // whose name a holds the cursor and answers with receiver df.
    if (range_holds(attribute->attr.range, offset)) return AttributeAt{attribute->value, attribute->attr.range};
    return attribute_at(offset, *attribute->value, depth + 1);
  }
  return search_children(expr, [&](const python::Expr& child) { return attribute_at(offset, child, depth + 1); });
}

std::optional<std::string_view> name_at(uint32_t offset, const python::Expr& expr, uint32_t depth) {
  if (depth > MAX_SEARCH_DEPTH || !range_holds(expr.range, offset)) return std::nullopt;
  // A plain name answers as soon as its range holds the offset.
  if (const auto* name = expr.as<python::Name>()) return name->id;
  // The attribute's own identifier is no plain name, so only the value before the dot is searched.
  if (const auto* attribute = expr.as<python::Attribute>()) return name_at(offset, *attribute->value, depth + 1);
  return search_children(expr, [&](const python::Expr& child) { return name_at(offset, child, depth + 1); });
}

}  // namespace

std::optional<AttributeAt> find_attribute_at_offset(uint32_t offset, const python::Expr& expr) {
  return attribute_at(offset, expr, 0);
}

std::optional<std::string_view> find_name_at_offset(uint32_t offset, const python::Expr& expr) {
  return name_at(offset, expr, 0);
}

const model::SchemaDecl* schema_class_at(const FileView& view, uint32_t offset) {
  for (const auto& schema : *view.schemas) {
    // Schemas are scanned in table order and the first match wins.
    if (schema.file_index == view.file_index && range_holds(model::schema_class(schema).name.range, offset)) {
      return &schema;
    }
  }
  return nullptr;
}

const model::SchemaDecl* frame_annotation_schema_at(const FileView& view, uint32_t offset) {
  for (const python::Stmt* stmt : project::module_functions(*view.module)) {
    for (const auto& param : model::frame_param_annotations(*stmt->as<python::FunctionDef>())) {
      // A bare frame annotation is not a subscript and is skipped.
      const auto* subscript = param.annotation_expr->as<python::Subscript>();
      if (!subscript || !range_holds(subscript->slice->range, offset)) continue;
      const auto name = python::plain_name(*subscript->slice);
      // A slice that is not a plain name, such as a nested subscript, is passed over and the
      // search goes on.
      if (!name) continue;
      if (const auto* schema = model::find_schema_by_name(*view.schemas, *name)) return schema;
    }
  }
  return nullptr;
}

bool column_declared_in_view(const FileView& view, const model::SchemaDecl& schema,
                             const model::SchemaColumn& column) {
  // Null when no declaring class is found, and that counts as not declared in this view.
  const python::Stmt* declaring = model::column_declaring_class(schema, column);
  // declaring_file finds the file whose module body holds the class statement and falls back to
  // the view's own file.
  return declaring && declaring_file(view, *declaring) == view.file_index;
}

}  // namespace marvolt::navigation
