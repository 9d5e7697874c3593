/*
 * Walks the statements of one function body. Each statement is sent by kind to a handler that
 * evaluates its expressions, binds assigned names in one flat scope held by ctx, and checks
 * returns. check_stmt applies the nesting guard and then calls walk_kind; statements that hold
 * blocks recurse through walk_block back into check_stmt, so every nested statement passes the
 * guard again. A Walk carries the declared return, the findings list and the first-return slot
 * shared by all statements of one body. A nested function gets a fresh context and Walk of its
 * own.
 */
#include "analyser/engine/walk/statements.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "analyser/engine/frame_source.h"
#include "analyser/engine/walk/eval.h"
#include "analyser/engine/walk/pandas_in_place.h"
#include "analyser/engine/walk/returns.h"

namespace marvolt::engine {
namespace {

// Everything a statement of one body is walked with, apart from the context.
struct Walk {
  // All three members are references into the caller's locals, so a Walk must not outlive the
  // check_stmt call that built it.
  const std::optional<DeclaredReturn>& declared;
  Findings& findings;
  // Written only by walk_return, and only while still empty.
  std::optional<model::FrameShape>& first_return;
};

void walk_block(python::StmtList block, AnalysisContext& ctx, const Walk& walk) {
  for (const auto* stmt : block) {
    // The call goes through check_stmt rather than walk_kind, so each statement of a block goes
    // through the nesting guard again.
    check_stmt(*stmt, walk.declared, ctx, walk.findings, walk.first_return);
  }
}

std::optional<model::FrameShape> eval(const python::Expr& expr, AnalysisContext& ctx, const Walk& walk) {
  return eval_expr(expr, ctx, walk.findings);
}

void eval_if_present(const python::Expr* expr, AnalysisContext& ctx, const Walk& walk) {
  // A null pointer is an absent optional part (an elif clause's test, a bare raise, an assert
  // without a message) and is skipped.
  if (expr != nullptr) (void)eval(*expr, ctx, walk);
}

// A nested function is walked in a context of its own against its own return annotation; its
// bindings, logs and first return are dropped with it, and only its name is seen outside.
void walk_nested_function(const python::FunctionDef& def, AnalysisContext& ctx, const Walk& walk) {
  const auto params = model::frame_param_annotations(def);
  AnalysisContext inner = new_function_context(def, params, *ctx.schemas, *ctx.module_symbols);
  // The inner walk starts from the outer depth, nesting and evaluated-byte counts. What the inner
  // walk changes in them is not copied back to ctx.
  inner.depth = ctx.depth;
  inner.walk_nesting = ctx.walk_nesting;
  inner.evaluated_body_bytes = ctx.evaluated_body_bytes;
  inner.keeps_logs = false;
  const auto inner_declared = declared_return(params, *ctx.schemas);
  std::optional<model::FrameShape> inner_first_return;
  // The inner Walk shares the outer findings list, so the nested body's findings land in the same
  // list, in walk order.
  walk_block(def.body, inner, Walk{inner_declared, walk.findings, inner_first_return});
  // Only the name is recorded, after the body is walked; it is not bound to any frame.
  ctx.assigned_names.emplace(def.name.text);
}

void walk_return(const python::Return& ret, AnalysisContext& ctx, const Walk& walk) {
  // A bare return is neither evaluated nor checked, and it never fills first_return.
  if (ret.value == nullptr) return;
  const auto frame = eval(*ret.value, ctx, walk);
  // Only the first return with a frame is kept; later returns are still evaluated and checked.
  if (!walk.first_return && frame) walk.first_return = *frame;
  if (!walk.declared) return;
  // Runs even when the value has no frame, so a library mismatch is still reported; the dialect
  // comes from classifying the returned expression.
  check_return_value(*walk.declared, frame, classify_frame_source(*ret.value, ctx).dialect, *ctx.schemas,
                     ret.value->range, walk.findings);
}

void walk_assign(const python::Assign& assign, AnalysisContext& ctx, const Walk& walk) {
  const auto value = eval(*assign.value, ctx, walk);
  // Python runs the value (a pop, an in-place call) before it assigns the targets.
  apply_in_place_call(*assign.value, value, ctx, walk.findings);
  // A subscript target on a Spark frame, as in df["a"] = ..., has its slice checked as a column
  // list against that frame.
  for (const auto* target : assign.targets) {
    const auto spark = frame_subscript(*target, model::FrameDialect::Spark, ctx);
    if (spark) {
      check_column_list_arg(*spark->subscript->slice, spark->frame, ctx, walk.findings);
    }
  }
  // Each stage runs over all the targets before the next begins: pandas column assignment, then
  // marking names as assigned, then binding.
  for (const auto* target : assign.targets) assign_pandas_target(*target, *assign.value, ctx, walk.findings);
  for (const auto* target : assign.targets) mark_assigned_targets(ctx, *target);
  // The source is classified only when the value is a frame; otherwise the targets receive a
  // default FrameSource.
  const FrameSource source = value ? classify_frame_source(*assign.value, ctx) : FrameSource{};
  for (const auto* target : assign.targets) bind_assignment_target(*target, value, source, ctx);
  if (value) return;
  // Here the value gave no frame. A call of a module-level class by bare name records each
  // plain-name target as its instance: w = Writer() records w as Writer, and insert_or_assign
  // replaces any earlier class.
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
  // Items are handled in order and each target is bound right after its context is evaluated, so a
  // later item's context can use an earlier target.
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
  // Every block runs in sequence in the same scope, so bindings made in the try body are still
  // present when the handlers, else and finally blocks are walked.
  walk_block(attempt.body, ctx, walk);
  for (const auto& handler : attempt.handlers) {
    // The exception name is only recorded as assigned; it is not bound to a frame.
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
      // The class body is walked with the function's ctx and Walk, so its assignments bind names
      // in the function's scope; the class name is recorded afterwards.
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
      // The branches are walked one after another in the same scope, so a name bound in a later
      // branch overrides what an earlier branch bound.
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
    case python::StmtKind::ExprStmt: {
      const python::Expr& value = *stmt.as<python::ExprStmt>()->value;
      // The in-place call is applied with the frame the expression itself evaluated to.
      apply_in_place_call(value, eval(value, ctx, walk), ctx, walk.findings);
      return;
    }
    case python::StmtKind::Delete:
      // The deleted items are not evaluated; only a pandas frame loses a column.
      for (const auto* target : stmt.as<python::Delete>()->targets) delete_pandas_target(*target, ctx);
      return;
    // Neither the subject nor the cases of a match are analysed, and imported names are not
    // assigned names.
    case python::StmtKind::Match:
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
  // When the guard refuses, the whole statement is skipped, including its evaluation, findings and
  // blocks.
  if (!nesting.entered()) return;
  walk_kind(stmt, ctx, Walk{declared, findings, first_return});
}

void bind_assignment_target(const python::Expr& target, const std::optional<model::FrameShape>& frame,
                            const FrameSource& source, AnalysisContext& ctx) {
  const auto* name = target.as<python::Name>();
  // Tuple, list, attribute and subscript targets, and any target whose value has no frame, go to
  // scope_bind_unknown_targets.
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
    // Only an entry without a parameter name describes the return. The first such entry decides:
    // when its annotation gives no frame the result is none, even if a later entry would give one.
    if (param.name) continue;
    auto frame = annotation_frame(param.annotation, schemas);
    if (!frame) return std::nullopt;
    return DeclaredReturn{std::move(*frame), annotation_dialect(param.annotation)};
  }
  return std::nullopt;
}

}  // namespace marvolt::engine
