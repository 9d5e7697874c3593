/*
 * Collects the byte ranges of a file's text that are written in the schema language. It first
 * takes each column annotation of the schema classes declared in the view's own file. It then adds
 * the bracketed slice of each frame annotation, found by walking every block of the module with an
 * explicit stack. frame_slice confirms that an annotation is a frame annotation with brackets
 * before it peels the Optional layers, and add_frame_slices passes each parameter, return and
 * annotated assignment through it. Both sources go into one vector, which is sorted once at the
 * end, so the order of the walk does not matter.
 */
#include "analyser/navigation/schema_language.h"

#include <algorithm>
#include <variant>

#include "analyser/model/frame_annotation.h"
#include "analyser/model/schema.h"
#include "platform/python/ast_readers.h"

namespace marvolt::navigation {
namespace {

using python::Expr;
using python::Stmt;
using python::StmtList;

// The slice of the frame subscript that the annotation is, inside its Optional layers; null for
// an annotation that is no frame annotation with brackets.
const Expr* frame_slice(const Expr* annotation) {
  if (annotation == nullptr) return nullptr;
  const auto frame = model::parse_frame_annotation(*annotation);
  // A bare frame has no brackets and so no slice; returning here also keeps the loop below from
  // reporting a subscript that is not a frame.
  if (!frame || std::holds_alternative<model::BareFrame>(frame->kind)) return nullptr;
  // parse_frame_annotation took the same Optional layers; each step goes one level down the tree.
  const Expr* current = annotation;
  while (const auto* subscript = current->as<python::Subscript>()) {
    // The first subscript whose head is not Optional is the frame itself: for
    // Optional[Optional[SparkFrame[S]]], two steps down reach SparkFrame[S], and its slice S is
    // returned.
    if (python::subscript_head(*subscript) != std::optional<std::string_view>("Optional")) return subscript->slice;
    current = subscript->slice;
  }
  return nullptr;
}

// Walks every statement of the module with a stack of blocks, so that deep nesting costs no
// native stack.
void add_frame_slices(StmtList module_body, std::vector<text::ByteRange>& ranges) {
  // Parameters and functions without an annotation pass null here, and frame_slice turns null into
  // nothing.
  const auto add = [&ranges](const Expr* annotation) {
    if (const Expr* slice = frame_slice(annotation)) ranges.push_back(slice->range);
  };
  // The blocks come off the stack last-in first-out, so ranges are gathered out of source order;
  // the sort in schema_language_ranges restores the order.
  std::vector<StmtList> blocks = {module_body};
  while (!blocks.empty()) {
    // The block is copied before pop_back, so the pushes below, which may reallocate the vector,
    // cannot disturb the statements being walked.
    const StmtList block = blocks.back();
    blocks.pop_back();
    for (const Stmt* stmt : block) {
      if (const auto* def = stmt->as<python::FunctionDef>()) {
        for (const auto& parameter : def->parameters) add(parameter.annotation);
        add(def->returns);
        blocks.push_back(def->body);
      } else if (const auto* cls = stmt->as<python::ClassDef>()) {
        blocks.push_back(cls->body);
      } else if (const auto* annotated = stmt->as<python::AnnAssign>()) {
        add(annotated->annotation);
      } else if (const auto* loop = stmt->as<python::For>()) {
        // Loops give both their body and their else block; a loop header holds no annotation.
        blocks.insert(blocks.end(), {loop->body, loop->orelse});
      } else if (const auto* loop_while = stmt->as<python::While>()) {
        blocks.insert(blocks.end(), {loop_while->body, loop_while->orelse});
      } else if (const auto* branch = stmt->as<python::If>()) {
        blocks.push_back(branch->body);
        for (const auto& clause : branch->clauses) blocks.push_back(clause.body);
      } else if (const auto* with = stmt->as<python::With>()) {
        blocks.push_back(with->body);
      } else if (const auto* match = stmt->as<python::Match>()) {
        for (const auto& match_case : match->cases) blocks.push_back(match_case.body);
      } else if (const auto* attempt = stmt->as<python::Try>()) {
        blocks.insert(blocks.end(), {attempt->body, attempt->orelse, attempt->finalbody});
        for (const auto& handler : attempt->handlers) blocks.push_back(handler.body);
      }
    }
  }
}

}  // namespace

std::vector<text::ByteRange> schema_language_ranges(const FileView& view) {
  std::vector<text::ByteRange> ranges;
  for (const auto& schema : *view.schemas) {
    // Schemas that come from other files carry ranges of their own texts, so only those of this
    // file are taken.
    if (schema.file_index != view.file_index) continue;
    for (const auto& column : model::class_annotated_fields(model::schema_class(schema).body)) {
      ranges.push_back(column.annotation->range);
    }
  }
  add_frame_slices(view.module->body, ranges);
  // Ordered by start, then by end when starts are equal: (5,9) comes before (5,12).
  std::sort(ranges.begin(), ranges.end(), [](text::ByteRange a, text::ByteRange b) {
    return a.start < b.start || (a.start == b.start && a.end < b.end);
  });
  return ranges;
}

}  // namespace marvolt::navigation
