#include "analyser/engine/walk/statements.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analyser/engine/columns/enums.h"
#include "analyser/engine/columns/typing.h"
#include "analyser/engine/frame_source.h"
#include "analyser/engine/frames/column_method_args.h"
#include "analyser/engine/frames/column_setters.h"
#include "analyser/engine/walk/eval.h"
#include "analyser/engine/walk/returns.h"

namespace marvolt::engine {
namespace {

// Everything a statement of one body is walked with, apart from the context.
struct Walk {
  const std::optional<DeclaredReturn>& declared;
  Findings& findings;
  std::optional<model::FrameShape>& first_return;
};

void walk_block(python::StmtList block, AnalysisContext& ctx, const Walk& walk) {
  for (const auto* stmt : block) {
    check_stmt(*stmt, walk.declared, ctx, walk.findings, walk.first_return);
  }
}

std::optional<model::FrameShape> eval(const python::Expr& expr, AnalysisContext& ctx, const Walk& walk) {
  return eval_expr(expr, ctx, walk.findings);
}

void eval_if_present(const python::Expr* expr, AnalysisContext& ctx, const Walk& walk) {
  if (expr != nullptr) (void)eval(*expr, ctx, walk);
}

// A nested function is walked in a context of its own against its own return annotation; its
// bindings, logs and first return are dropped with it, and only its name is seen outside.
void walk_nested_function(const python::FunctionDef& def, AnalysisContext& ctx, const Walk& walk) {
  const auto params = model::frame_param_annotations(def);
  AnalysisContext inner = new_function_context(def, params, *ctx.schemas, *ctx.module_symbols);
  inner.depth = ctx.depth;
  inner.walk_nesting = ctx.walk_nesting;
  inner.evaluated_body_bytes = ctx.evaluated_body_bytes;
  inner.keeps_logs = false;
  const auto inner_declared = declared_return(params, *ctx.schemas);
  std::optional<model::FrameShape> inner_first_return;
  walk_block(def.body, inner, Walk{inner_declared, walk.findings, inner_first_return});
  ctx.assigned_names.emplace(def.name.text);
}

void walk_return(const python::Return& ret, AnalysisContext& ctx, const Walk& walk) {
  if (ret.value == nullptr) return;
  const auto frame = eval(*ret.value, ctx, walk);
  if (!walk.first_return && frame) walk.first_return = *frame;
  if (!walk.declared) return;
  check_return_value(*walk.declared, frame, classify_frame_source(*ret.value, ctx).dialect, *ctx.schemas,
                     ret.value->range, walk.findings);
}

// `X[...]` with X a plain name whose recorded library is `dialect` and which holds a frame.
struct FrameSubscript {
  const python::Subscript* subscript = nullptr;
  std::string_view owner;
  model::FrameShape frame;
};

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
  scope_bind(ctx, owner, model::inferred_frame(std::move(columns)), model::FrameDialect::Pandas);
}

// The values of a list display whose elements are all string literals (empty for an empty list);
// nothing for any other label, a tuple included (pandas reads a tuple as one label).
std::optional<std::vector<std::string_view>> literal_label_list(const python::Expr& label) {
  if (label.as<python::List>() == nullptr) return std::nullopt;
  const auto items = string_list_arg(label);
  if (!items) return std::nullopt;
  std::vector<std::string_view> values;
  for (const auto& item : *items) values.push_back(item.first);
  return values;
}

// pdf['c'] = value on a pandas frame: the column's enum vocabulary is checked, then the column is
// set (in place, or appended) to the value's type and the name rebound to the new columns. A list
// of string literals adds the listed columns the frame lacks. Any other label (a variable, an
// f-string, a call, a list holding anything else) may add columns that cannot be named here, so
// the name then holds an unknown value; a slice sets rows only and leaves the columns.
void assign_pandas_column(const FrameSubscript& target, const python::Expr& value, AnalysisContext& ctx,
                          const Walk& walk) {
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
  const std::string_view column = literal->value;
  if (const auto current = model::lookup_column_path(target.frame, column, *ctx.schemas)) {
    if (const auto* vocabulary = model::as<model::Enum>(model::strip_nullable(*current))) {
      check_enum_value_expr(column, vocabulary->values, value, walk.findings);
    }
  }
  auto value_type = infer_column_expr_type(value, target.frame, ctx);
  auto columns = model::frame_columns(target.frame, *ctx.schemas);
  set_column_type(columns, column, std::move(value_type));
  scope_bind(ctx, target.owner, model::inferred_frame(std::move(columns)), model::FrameDialect::Pandas);
}

// pdf.loc[rows, column] = value (also .iloc and .at) on a name bound to a pandas frame. pandas
// adds a column it is given by label, so a string-literal label the frame lacks is appended with
// an unknown type; any other column label (a variable, a list, a position) may add columns that
// cannot be named, so the name then holds an unknown value. An index without a column label
// sets rows only and leaves the columns as they are.
void assign_pandas_indexer(const python::Expr& target, AnalysisContext& ctx) {
  const auto* subscript = target.as<python::Subscript>();
  const auto* indexer = subscript != nullptr ? subscript->value->as<python::Attribute>() : nullptr;
  if (indexer == nullptr) return;
  const std::string_view kind = indexer->attr.text;
  if (kind != "loc" && kind != "iloc" && kind != "at") return;
  const auto* owner = indexer->value->as<python::Name>();
  if (owner == nullptr || binding_dialect(ctx, owner->id) != model::FrameDialect::Pandas) return;
  const auto frame = scope_get_value(ctx, owner->id);
  if (!frame) return;
  const auto* index = subscript->slice->as<python::Tuple>();
  if (index == nullptr) return;
  const auto* label = index->elements.size() == 2 ? index->elements[1]->as<python::StringLiteral>() : nullptr;
  if (label == nullptr) {
    scope_bind_unknown(ctx, owner->id);
    return;
  }
  const std::string_view labels[] = {label->value};
  add_labelled_columns(owner->id, *frame, labels, ctx);
}

void walk_assign(const python::Assign& assign, AnalysisContext& ctx, const Walk& walk) {
  const auto value = eval(*assign.value, ctx, walk);
  for (const auto* target : assign.targets) {
    const auto spark = frame_subscript(*target, model::FrameDialect::Spark, ctx);
    if (spark) {
      check_column_list_arg(*spark->subscript->slice, spark->frame, ctx, walk.findings);
    }
  }
  for (const auto* target : assign.targets) {
    const auto pandas = frame_subscript(*target, model::FrameDialect::Pandas, ctx);
    if (pandas) assign_pandas_column(*pandas, *assign.value, ctx, walk);
    assign_pandas_indexer(*target, ctx);
  }
  for (const auto* target : assign.targets) mark_assigned_targets(ctx, *target);
  const FrameSource source = value ? classify_frame_source(*assign.value, ctx) : FrameSource{};
  for (const auto* target : assign.targets) bind_assignment_target(*target, value, source, ctx);
  if (value) return;
  const auto* call = assign.value->as<python::Call>();
  const auto* callee = call != nullptr ? call->func->as<python::Name>() : nullptr;
  if (callee == nullptr || !ctx.module_symbols->classes.contains(callee->id)) return;
  for (const auto* target : assign.targets) {
    const auto* name = target->as<python::Name>();
    if (name == nullptr) continue;
    ctx.instance_classes.insert_or_assign(std::string(name->id), std::string(callee->id));
    ctx.assigned_names.emplace(name->id);
  }
}

void walk_with(const python::With& with, AnalysisContext& ctx, const Walk& walk) {
  for (const auto& item : with.items) {
    const auto frame = eval(*item.context, ctx, walk);
    if (item.target == nullptr) continue;
    mark_assigned_targets(ctx, *item.target);
    const FrameSource source = frame ? classify_frame_source(*item.context, ctx) : FrameSource{};
    bind_assignment_target(*item.target, frame, source, ctx);
  }
  walk_block(with.body, ctx, walk);
}

void walk_try(const python::Try& attempt, AnalysisContext& ctx, const Walk& walk) {
  walk_block(attempt.body, ctx, walk);
  for (const auto& handler : attempt.handlers) {
    if (handler.name) ctx.assigned_names.emplace(handler.name->text);
    walk_block(handler.body, ctx, walk);
  }
  walk_block(attempt.orelse, ctx, walk);
  walk_block(attempt.finalbody, ctx, walk);
}

void walk_kind(const python::Stmt& stmt, AnalysisContext& ctx, const Walk& walk) {
  switch (stmt.kind) {
    case python::StmtKind::FunctionDef:
      walk_nested_function(*stmt.as<python::FunctionDef>(), ctx, walk);
      return;
    case python::StmtKind::ClassDef: {
      const auto& class_def = *stmt.as<python::ClassDef>();
      walk_block(class_def.body, ctx, walk);
      ctx.assigned_names.emplace(class_def.name.text);
      return;
    }
    case python::StmtKind::Return:
      walk_return(*stmt.as<python::Return>(), ctx, walk);
      return;
    case python::StmtKind::Assign:
      walk_assign(*stmt.as<python::Assign>(), ctx, walk);
      return;
    case python::StmtKind::AugAssign: {
      const auto& augmented = *stmt.as<python::AugAssign>();
      (void)eval(*augmented.value, ctx, walk);
      (void)eval(*augmented.target, ctx, walk);
      mark_assigned_targets(ctx, *augmented.target);
      // `df += x` leaves whatever `df + x` gives, never a frame of ours.
      scope_bind_unknown_targets(ctx, *augmented.target);
      return;
    }
    case python::StmtKind::AnnAssign:
      check_annotated_assignment(stmt, ctx, walk.findings);
      return;
    case python::StmtKind::For: {
      const auto& loop = *stmt.as<python::For>();
      (void)eval(*loop.iter, ctx, walk);
      mark_assigned_targets(ctx, *loop.target);
      // The target takes the iterable's items (rows, columns, anything), never a frame.
      scope_bind_unknown_targets(ctx, *loop.target);
      walk_block(loop.body, ctx, walk);
      walk_block(loop.orelse, ctx, walk);
      return;
    }
    case python::StmtKind::While: {
      const auto& loop = *stmt.as<python::While>();
      (void)eval(*loop.test, ctx, walk);
      walk_block(loop.body, ctx, walk);
      walk_block(loop.orelse, ctx, walk);
      return;
    }
    case python::StmtKind::If: {
      const auto& branch = *stmt.as<python::If>();
      (void)eval(*branch.test, ctx, walk);
      walk_block(branch.body, ctx, walk);
      for (const auto& clause : branch.clauses) {
        eval_if_present(clause.test, ctx, walk);
        walk_block(clause.body, ctx, walk);
      }
      return;
    }
    case python::StmtKind::With:
      walk_with(*stmt.as<python::With>(), ctx, walk);
      return;
    case python::StmtKind::Raise: {
      const auto& raise = *stmt.as<python::Raise>();
      eval_if_present(raise.exc, ctx, walk);
      eval_if_present(raise.cause, ctx, walk);
      return;
    }
    case python::StmtKind::Try:
      walk_try(*stmt.as<python::Try>(), ctx, walk);
      return;
    case python::StmtKind::Assert: {
      const auto& assertion = *stmt.as<python::Assert>();
      (void)eval(*assertion.test, ctx, walk);
      eval_if_present(assertion.msg, ctx, walk);
      return;
    }
    case python::StmtKind::ExprStmt:
      (void)eval(*stmt.as<python::ExprStmt>()->value, ctx, walk);
      return;
    // Neither the subject nor the cases of a match are analysed, and imported names are not
    // assigned names.
    case python::StmtKind::Match:
    case python::StmtKind::Delete:
    case python::StmtKind::TypeAlias:
    case python::StmtKind::Import:
    case python::StmtKind::ImportFrom:
    case python::StmtKind::Global:
    case python::StmtKind::Nonlocal:
    case python::StmtKind::Pass:
    case python::StmtKind::Break:
    case python::StmtKind::Continue:
      return;
  }
}

}  // namespace

void check_stmt(const python::Stmt& stmt, const std::optional<DeclaredReturn>& declared, AnalysisContext& ctx,
                Findings& findings, std::optional<model::FrameShape>& first_return) {
  const WalkNesting nesting(ctx);
  if (!nesting.entered()) return;
  walk_kind(stmt, ctx, Walk{declared, findings, first_return});
}

void bind_assignment_target(const python::Expr& target, const std::optional<model::FrameShape>& frame,
                            const FrameSource& source, AnalysisContext& ctx) {
  const auto* name = target.as<python::Name>();
  if (name == nullptr || !frame) {
    scope_bind_unknown_targets(ctx, target);
    return;
  }
  scope_bind(ctx, name->id, *frame, source.dialect);
  if (source.legacy) ctx.legacy_alias_names.emplace(name->id);
  log_binding_site(ctx, *frame, name->id, target.range);
}

std::optional<DeclaredReturn> declared_return(std::span<const model::AnnotatedParam> params,
                                              const model::SchemaTable& schemas) {
  for (const auto& param : params) {
    if (param.name) continue;
    auto frame = annotation_frame(param.annotation, schemas);
    if (!frame) return std::nullopt;
    return DeclaredReturn{std::move(*frame), annotation_dialect(param.annotation)};
  }
  return std::nullopt;
}

}  // namespace marvolt::engine
