#include "analyser/engine/walk/pandas_in_place.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analyser/engine/columns/enums.h"
#include "analyser/engine/columns/typing.h"
#include "analyser/engine/frames/column_method_args.h"
#include "analyser/engine/frames/column_setters.h"
#include "analyser/engine/method_args.h"
#include "analyser/engine/walk/method_table.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

// The frame a plain name holds when its library is pandas and it is a frame rather than grouped
// data; empty otherwise.
std::optional<model::FrameShape> pandas_frame_of(std::string_view name, const AnalysisContext& ctx) {
  if (binding_dialect(ctx, name) != model::FrameDialect::Pandas) return std::nullopt;
  auto frame = scope_get_value(ctx, name);
  if (!frame || model::is<model::Grouped>(*frame)) return std::nullopt;
  return frame;
}

void bind_pandas_columns(std::string_view owner, std::vector<model::FrameColumn> columns, AnalysisContext& ctx) {
  scope_bind(ctx, owner, model::inferred_frame(std::move(columns)), model::FrameDialect::Pandas);
}

// Rebinds `owner` to `frame` with each of `labels` that it lacks appended, type unknown, as
// pandas adds a column it is given by label. A label the frame has leaves that column as it is.
void add_labelled_columns(std::string_view owner, const model::FrameShape& frame,
                          std::span<const std::string_view> labels, AnalysisContext& ctx) {
  std::vector<std::string_view> missing;
  for (const std::string_view label : labels) {
    if (model::has_column(frame, label) || std::find(missing.begin(), missing.end(), label) != missing.end()) continue;
    missing.push_back(label);
  }
  if (missing.empty()) return;
  auto columns = model::frame_columns(frame, *ctx.schemas);
  for (const std::string_view label : missing) columns.push_back(model::FrameColumn{std::nullopt, std::string(label)});
  bind_pandas_columns(owner, std::move(columns), ctx);
}

// The values of a list or tuple display whose elements are all string literals (empty for an
// empty display); nothing for any other expression.
std::optional<std::vector<std::string_view>> literal_names(const python::Expr& value) {
  const auto items = string_list_arg(value);
  if (!items) return std::nullopt;
  std::vector<std::string_view> names;
  for (const auto& item : *items) names.push_back(item.first);
  return names;
}

// The values of a list display of string literals; nothing for any other label, a tuple
// included (pandas reads a tuple as one label).
std::optional<std::vector<std::string_view>> literal_label_list(const python::Expr& label) {
  if (label.as<python::List>() == nullptr) return std::nullopt;
  return literal_names(label);
}

// Sets `column` of the frame `owner` holds to the type of `value`, as `df[column] = value` does:
// the value is checked against the column's enum vocabulary first; the column keeps its place,
// or a new one goes to `position` when given and within the frame, else last.
void set_labelled_column(std::string_view owner, const model::FrameShape& frame, std::string_view column,
                         const python::Expr& value, std::optional<size_t> position, AnalysisContext& ctx,
                         Findings& findings) {
  if (const auto current = model::lookup_column_label(frame, column, *ctx.schemas)) {
    if (const auto* vocabulary = model::as<model::Enum>(model::strip_nullable(*current))) {
      check_enum_value_expr(column, vocabulary->values, value, findings);
    }
  }
  auto value_type = infer_column_expr_type(value, frame, ctx);
  auto columns = model::frame_columns(frame, *ctx.schemas);
  if (position && *position <= columns.size() && model::first_column_named(columns, column) == nullptr) {
    const auto at = columns.begin() + static_cast<std::ptrdiff_t>(*position);
    columns.insert(at, model::FrameColumn{std::move(value_type), std::string(column)});
  } else {
    set_column_type(columns, column, std::move(value_type));
  }
  bind_pandas_columns(owner, std::move(columns), ctx);
}

// Rebinds `owner` to its frame without any column named `column`. A column the frame lacks
// leaves it as it is (pandas raises a KeyError there).
void remove_column(std::string_view owner, const model::FrameShape& frame, std::string_view column,
                   AnalysisContext& ctx) {
  auto columns = model::frame_columns(frame, *ctx.schemas);
  if (std::erase_if(columns, [&](const model::FrameColumn& held) { return held.name == column; }) == 0) return;
  bind_pandas_columns(owner, std::move(columns), ctx);
}

// pdf['c'] = value on a pandas frame: the column's enum vocabulary is checked, then the column is
// set (in place, or appended) to the value's type and the name rebound to the new columns. A list
// of string literals adds the listed columns the frame lacks. Any other label (a variable, an
// f-string, a call, a list holding anything else) may add columns that cannot be named here, so
// the name then holds an unknown value; a slice sets rows only and leaves the columns.
void assign_pandas_column(const FrameSubscript& target, const python::Expr& value, AnalysisContext& ctx,
                          Findings& findings) {
  const python::Expr& label = *target.subscript->slice;
  const auto* literal = label.as<python::StringLiteral>();
  if (literal == nullptr) {
    if (const auto listed = literal_label_list(label)) {
      add_labelled_columns(target.owner, target.frame, *listed, ctx);
    } else if (label.as<python::Slice>() == nullptr) {
      scope_bind_unknown(ctx, target.owner);
    }
    return;
  }
  set_labelled_column(target.owner, target.frame, literal->value, value, std::nullopt, ctx, findings);
}

// pdf.loc[rows, column] = value (also .iloc and .at) on a name bound to a pandas frame. pandas
// adds a column it is given by label, so a string-literal label the frame lacks is appended with
// an unknown type; any other column label (a variable, a list, a position) may add columns that
// cannot be named, so the name then holds an unknown value. An index without a column label
// sets rows only and leaves the columns as they are.
void assign_pandas_indexer(const python::Subscript& subscript, AnalysisContext& ctx) {
  const auto* indexer = subscript.value->as<python::Attribute>();
  if (indexer == nullptr) return;
  const std::string_view kind = indexer->attr.text;
  if (kind != "loc" && kind != "iloc" && kind != "at") return;
  const auto* owner = indexer->value->as<python::Name>();
  if (owner == nullptr || binding_dialect(ctx, owner->id) != model::FrameDialect::Pandas) return;
  const auto frame = scope_get_value(ctx, owner->id);
  if (!frame) return;
  const auto* index = subscript.slice->as<python::Tuple>();
  if (index == nullptr) return;
  const auto* label = index->elements.size() == 2 ? index->elements[1]->as<python::StringLiteral>() : nullptr;
  if (label == nullptr) {
    scope_bind_unknown(ctx, owner->id);
    return;
  }
  const std::string_view labels[] = {label->value};
  add_labelled_columns(owner->id, *frame, labels, ctx);
}

// pdf.columns = [...]: pandas names the columns in order and refuses a list of another length.
void assign_pandas_columns(const python::Attribute& target, const python::Expr& value, AnalysisContext& ctx) {
  const auto* owner = target.value->as<python::Name>();
  if (target.attr.text != "columns" || owner == nullptr) return;
  const auto frame = pandas_frame_of(owner->id, ctx);
  if (!frame) return;
  auto columns = model::frame_columns(*frame, *ctx.schemas);
  const auto names = literal_names(value);
  if (!names || names->size() != columns.size()) {
    scope_bind_unknown(ctx, owner->id);
    return;
  }
  for (size_t i = 0; i < columns.size(); ++i) columns[i].name = std::string((*names)[i]);
  bind_pandas_columns(owner->id, std::move(columns), ctx);
}

// df.insert(loc, column, value, allow_duplicates=False), by position or keyword.
void insert_column(const python::Call& call, std::string_view owner, const model::FrameShape& frame,
                   AnalysisContext& ctx, Findings& findings) {
  const auto column = python::string_literal_value(python::named_or_positional_arg(call, "column", 1));
  const auto* value = python::named_or_positional_arg(call, "value", 2);
  if (!column || value == nullptr) {
    scope_bind_unknown(ctx, owner);
    return;
  }
  std::optional<size_t> position;
  if (const auto* loc = python::named_or_positional_arg(call, "loc", 0)) {
    if (const auto* number = loc->as<python::IntLiteral>(); number != nullptr && number->value) {
      position = static_cast<size_t>(*number->value);
    }
  }
  set_labelled_column(owner, frame, *column, *value, position, ctx, findings);
}

// df.pop(item): the item's column leaves the frame.
void pop_column(const python::Call& call, std::string_view owner, const model::FrameShape& frame,
                AnalysisContext& ctx) {
  const auto column = python::string_literal_value(python::named_or_positional_arg(call, "item", 0));
  if (!column) {
    scope_bind_unknown(ctx, owner);
    return;
  }
  remove_column(owner, frame, *column, ctx);
}

// A method called with inplace=True changes the frame it is called on and gives None.
void apply_inplace_keyword(const MethodCallView& view, const python::Expr& inplace,
                           const std::optional<model::FrameShape>& value_frame, std::string_view owner,
                           const model::FrameShape& frame, AnalysisContext& ctx) {
  // A flag read at run time may leave the frame as it was or change it.
  auto changed = inplace.kind == python::ExprKind::TrueLiteral ? in_place_frame(view, value_frame, frame, ctx)
                                                               : std::nullopt;
  if (!changed) {
    scope_bind_unknown(ctx, owner);
    return;
  }
  scope_bind(ctx, owner, std::move(*changed), model::FrameDialect::Pandas);
}

}  // namespace

std::optional<FrameSubscript> frame_subscript(const python::Expr& target, model::FrameDialect dialect,
                                              const AnalysisContext& ctx) {
  const auto* subscript = target.as<python::Subscript>();
  if (subscript == nullptr) return std::nullopt;
  const auto* owner = subscript->value->as<python::Name>();
  if (owner == nullptr || binding_dialect(ctx, owner->id) != dialect) return std::nullopt;
  auto frame = scope_get_value(ctx, owner->id);
  if (!frame) return std::nullopt;
  return FrameSubscript{subscript, owner->id, std::move(*frame)};
}

void assign_pandas_target(const python::Expr& target, const python::Expr& value, AnalysisContext& ctx,
                          Findings& findings) {
  if (const auto* attribute = target.as<python::Attribute>()) {
    assign_pandas_columns(*attribute, value, ctx);
    return;
  }
  if (const auto pandas = frame_subscript(target, model::FrameDialect::Pandas, ctx)) {
    assign_pandas_column(*pandas, value, ctx, findings);
    return;
  }
  if (const auto* subscript = target.as<python::Subscript>()) assign_pandas_indexer(*subscript, ctx);
}

void delete_pandas_target(const python::Expr& target, AnalysisContext& ctx) {
  const auto* subscript = target.as<python::Subscript>();
  const auto* owner = subscript != nullptr ? subscript->value->as<python::Name>() : nullptr;
  if (owner == nullptr) return;
  const auto frame = pandas_frame_of(owner->id, ctx);
  if (!frame) return;
  const auto column = python::string_literal_value(*subscript->slice);
  if (!column) {
    scope_bind_unknown(ctx, owner->id);
    return;
  }
  remove_column(owner->id, *frame, *column, ctx);
}

void apply_in_place_call(const python::Expr& value, const std::optional<model::FrameShape>& value_frame,
                         AnalysisContext& ctx, Findings& findings) {
  const auto* call = value.as<python::Call>();
  const auto* callee = call != nullptr ? call->func->as<python::Attribute>() : nullptr;
  const auto* owner = callee != nullptr ? callee->value->as<python::Name>() : nullptr;
  if (owner == nullptr) return;
  const std::string_view method = callee->attr.text;
  const python::Expr* inplace = python::keyword_value(call->keywords, "inplace");
  if (inplace != nullptr && is_false_literal(*inplace)) inplace = nullptr;
  // Most calls change nothing in place: the frame is copied only for those that may.
  if (method != "insert" && method != "pop" && inplace == nullptr) return;
  const auto frame = pandas_frame_of(owner->id, ctx);
  if (!frame) return;
  if (method == "insert") {
    insert_column(*call, owner->id, *frame, ctx, findings);
  } else if (method == "pop") {
    pop_column(*call, owner->id, *frame, ctx);
  } else {
    const MethodCallView view{value, *call, *call->func, *callee, method};
    apply_inplace_keyword(view, *inplace, value_frame, owner->id, *frame, ctx);
  }
}

}  // namespace marvolt::engine
