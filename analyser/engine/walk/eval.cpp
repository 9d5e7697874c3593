/*
 * Works out which frame, if any, each Python expression yields, and visits every sub-expression on
 * the way so that nested frame operations are checked where they are written. eval_kind switches
 * on the expression kind and hands Attribute, Subscript and Call nodes to their own evaluators.
 * Every recursive step goes back through eval_expr, whose nesting guard bounds the depth. A call
 * of a module function has its arguments evaluated once, and those results serve both the
 * parameter checks and the type binding of a generic function. Comprehensions hide their target
 * names in the context's comprehension_names set for as long as their parts are evaluated.
 */
#include "analyser/engine/walk/eval.h"

#include <algorithm>
#include <string>
#include <utility>

#include "analyser/engine/columns/columns.h"
#include "analyser/engine/dialect.h"
#include "analyser/engine/walk/calls.h"
#include "analyser/engine/walk/dispatcher.h"
#include "analyser/model/symbols.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

// Internal shorthand that routes every nested visit back through eval_expr, so each level passes
// the nesting guard.
std::optional<model::FrameShape> eval(const python::Expr& expr, AnalysisContext& ctx, Findings& findings) {
  return eval_expr(expr, ctx, findings);
}

// Results are discarded, so this suits expressions whose frame nobody reads, such as comprehension
// conditions.
void eval_each(python::ExprList exprs, AnalysisContext& ctx, Findings& findings) {
  for (const auto* expr : exprs) (void)eval(*expr, ctx, findings);
}

// `Class.attr` where the class attribute is annotated Head[S] with S a schema of the table.
std::optional<model::FrameShape> class_attribute_frame(const python::Attribute& attribute,
                                                       const AnalysisContext& ctx) {
  // The schema is looked up by the name held in the annotation's argument and wrapped as a
  // Declared frame.
  const auto* variable = class_attribute_in_view(attribute, ctx);
  if (variable == nullptr) return std::nullopt;
  return model::FrameShape{model::Declared{model::find_schema_by_name(*ctx.schemas, variable->argument)}};
}

std::optional<model::FrameShape> eval_attribute(const python::Expr& expr, AnalysisContext& ctx, Findings& findings) {
  const auto& attribute = *expr.as<python::Attribute>();
  // A class attribute that gives a frame returns here, so neither the dialect check nor the visit
  // of its value runs for it.
  if (auto frame = class_attribute_frame(attribute, ctx)) return frame;
  check_attribute_dialect(expr, ctx, findings);
  (void)eval(*attribute.value, ctx, findings);
  // Any other attribute yields no frame, but its value is still visited, so `df[["a"]].shape`
  // still checks its subscript.
  return std::nullopt;
}

// True only for a bare `:`, with no lower bound, no upper bound and no step.
bool is_empty_slice(const python::Expr& expr) {
  const auto* slice = expr.as<python::Slice>();
  return slice != nullptr && slice->lower == nullptr && slice->upper == nullptr && slice->step == nullptr;
}

// `name.loc[:, 'column']` on a pandas frame: checks the column.
void check_loc_column(const python::Subscript& subscript, AnalysisContext& ctx, Findings& findings) {
  const auto* loc = subscript.value->as<python::Attribute>();
  // Only `X.loc[...]` is looked at; `X.iloc[...]` and other attributes return here.
  if (loc == nullptr || loc->attr.text != "loc") return;
  const auto* owner = loc->value->as<python::Name>();
  const auto* index = subscript.slice->as<python::Tuple>();
  // `df.loc[:, "a"]` gives a two-element tuple; a single index such as `df.loc["a"]` is not a
  // column selection.
  if (owner == nullptr || index == nullptr || index->elements.size() != 2) return;
  // Only the all-rows form is checked; `df.loc[1:, "a"]` and `df.loc[mask, "a"]` check nothing.
  if (!is_empty_slice(*index->elements[0])) return;
  const auto* literal = index->elements[1]->as<python::StringLiteral>();
  if (literal == nullptr) return;
  // The check runs only for names bound in the pandas dialect.
  if (binding_dialect(ctx, owner->id) != model::FrameDialect::Pandas) return;
  const auto frame = scope_get_value(ctx, owner->id);
  if (!frame) return;
  // Labels are read as whole names while this check runs.
  const LabelReadingScope labels(ctx, LabelReading::WholeName);
  // No frame variable is attached to the mention, and its range is that of the string literal.
  const ColumnMention mention{literal->value, std::nullopt, index->elements[1]->range};
  check_column_exists({&mention, 1}, *frame, ctx, findings);
}

std::optional<model::FrameShape> eval_subscript(const python::Expr& expr, AnalysisContext& ctx, Findings& findings) {
  const auto& subscript = *expr.as<python::Subscript>();
  std::optional<model::FrameShape> result;
  const auto* owner = subscript.value->as<python::Name>();
  // Only a plain name that is bound to a frame counts as a frame receiver; `f()[...]` and
  // `a.b[...]` take the other branch.
  auto frame = owner != nullptr ? scope_get_value(ctx, owner->id) : std::nullopt;
  if (frame) {
    // How labels are read follows the dialect the receiver was bound in.
    const LabelReadingScope labels(ctx, label_reading(binding_dialect(ctx, owner->id)));
    check_column_list_arg(*subscript.slice, *frame, ctx, findings);
    // Only a list display of literals projects a frame; `df["a"]` selects a column and so leaves
    // the result empty.
    result = project_subscript_columns(*subscript.slice, *frame, ctx);
  } else {
    // `df.loc[...]` has an Attribute as its value, so it always lands here rather than in the
    // branch above.
    check_loc_column(subscript, ctx, findings);
  }
  (void)eval(*subscript.value, ctx, findings);
  (void)eval(*subscript.slice, ctx, findings);
  // Value and slice are visited after the checks, so this subscript's findings come before those
  // of its parts.
  return result;
}

// Excludes `*args`, keyword-only and `**` parameters.
bool takes_positional(model::ParamKind kind) {
  return kind == model::ParamKind::PositionalOnly || kind == model::ParamKind::PositionalOrKeyword;
}

// The parameter a keyword argument `name=` is checked against: the parameter of that name when
// it may be given by keyword, else the first `**` parameter, else none.
const model::ParamSymbol* keyword_parameter(const model::FunctionSymbol& function, std::string_view name) {
  const auto& params = function.params;
  // Example: for `def f(a, /, *, b, **kw)`, `b=` finds keyword-only b, while `a=` finds a
  // positional-only a and so falls through to kw.
  const auto named = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.name == name; });
  if (named != params.end() && (named->kind == model::ParamKind::PositionalOrKeyword ||
                                named->kind == model::ParamKind::KeywordOnly)) {
    return &*named;
  }
  const auto star_star = std::find_if(params.begin(), params.end(),
                                      [](const auto& p) { return p.kind == model::ParamKind::VarKeyword; });
  // Without a matching parameter or a `**` parameter the keyword is left unchecked.
  return star_star != params.end() ? &*star_star : nullptr;
}

// Evaluates the arguments of a module-function call once and checks each against the parameter
// it is passed to; returns what the positional arguments yielded, which a generic function's
// unifier reads.
std::vector<ArgumentFrames> check_module_call_arguments(const python::Call& call,
                                                        const model::FunctionSymbol& function, AnalysisContext& ctx,
                                                        Findings& findings) {
  std::vector<ArgumentFrames> positional;
  positional.reserve(call.args.size());
  // Positional arguments are evaluated in order first, then keyword values; each is evaluated
  // exactly once.
  for (const auto* arg : call.args) positional.push_back(eval_argument_frames(*arg, ctx, findings));
  const auto keyword_frames = eval_keyword_values(call, ctx, findings);
  // Pairing indexes point into positional or keyword_frames; arguments left unpaired are evaluated
  // but not checked.
  for (const auto& pairing : pair_call_arguments(call, function)) {
    const auto& frame = pairing.is_keyword ? keyword_frames[pairing.index] : positional[pairing.index].frame;
    check_call_arguments(*pairing.argument, frame, *pairing.param, ctx, findings);
  }
  // Returned so that eval_call can bind type parameters without evaluating the arguments a second
  // time.
  return positional;
}

std::optional<model::FrameShape> eval_call(const python::Expr& expr, AnalysisContext& ctx, Findings& findings) {
  const auto& call = *expr.as<python::Call>();
  const auto* function = called_module_function(call, ctx);
  std::vector<ArgumentFrames> arguments;
  // For a module function the arguments are already evaluated and checked at this point, before
  // any method dispatch.
  if (function != nullptr) arguments = check_module_call_arguments(call, *function, ctx, findings);

  std::optional<model::FrameShape> result;
  bool decided = false;
  // A method call goes to the dispatcher first; only a Handled outcome settles the result, and any
  // other outcome falls through.
  if (call.func->as<python::Attribute>() != nullptr) {
    auto outcome = eval_method_call(expr, ctx, findings);
    if (auto* handled = std::get_if<Handled>(&outcome)) {
      result = std::move(handled->frame);
      decided = true;
    }
  }
  // For a generic module function the type parameters are bound from the argument frames; without
  // a return annotation the result stays empty but still counts as decided.
  if (!decided && function != nullptr && !function->type_params.empty()) {
    const auto bindings =
        bind_function_type_params(function->params, function->type_params, call.args, arguments, ctx);
    if (function->returns != nullptr) {
      result = resolve_generic_return(*function->returns, function->type_params, bindings, ctx);
    }
    decided = true;
  }
  if (decided) {
    // Only calls that yield a frame are logged, under the call's range.
    if (result) log_expression_frame(ctx, *result, expr.range);
    return result;
  }
  // Unknown callables: their arguments may still hold frame operations. A module function's
  // arguments were evaluated by its argument check already.
  if (function == nullptr) {
    (void)eval_positional_args(call, ctx, findings);
    (void)eval_keyword_values(call, ctx, findings);
  }
  return std::nullopt;
}

std::optional<model::FrameShape> eval_kind(const python::Expr& expr, AnalysisContext& ctx, Findings& findings) {
  switch (expr.kind) {
    case python::ExprKind::Name:
      // A name yields the frame bound to it and adds no findings.
      return scope_get_value(ctx, expr.as<python::Name>()->id);
    case python::ExprKind::Attribute:
      return eval_attribute(expr, ctx, findings);
    case python::ExprKind::Subscript:
      return eval_subscript(expr, ctx, findings);
    case python::ExprKind::Call:
      return eval_call(expr, ctx, findings);
    case python::ExprKind::NamedExpr: {
      // Python evaluates the value before it binds the target. The target is never bound to a
      // frame here, and it no longer holds an earlier one either.
      const auto& walrus = *expr.as<python::NamedExpr>();
      auto result = eval(*walrus.value, ctx, findings);
      // The target is rebound after its value is evaluated, so `(df := df[["a"]])` checks against
      // the earlier binding.
      scope_bind_unknown_targets(ctx, *walrus.target);
      return result;
    }
    // Operands and elements may hold frame operations of their own; none of them gives a frame.
    case python::ExprKind::BoolOp:
    case python::ExprKind::BinOp:
    case python::ExprKind::UnaryOp:
    case python::ExprKind::Starred:
    case python::ExprKind::IfExp:
    case python::ExprKind::Compare:
    case python::ExprKind::Dict:
    case python::ExprKind::Set:
    case python::ExprKind::List:
    case python::ExprKind::Tuple:
      // Example: in `n + df[["x"]]` the subscript is still checked, yet the sum yields no frame.
      python::for_each_child_expression(expr, [&](const python::Expr& child) { (void)eval(child, ctx, findings); });
      return std::nullopt;
    case python::ExprKind::ListComp: {
      const auto& comprehension = *expr.as<python::ListComp>();
      // A one-element array, viewed as a span of elements.
      const python::Expr* elements[] = {comprehension.element};
      eval_comprehension(comprehension.generators, elements, ctx, findings);
      return std::nullopt;
    }
    case python::ExprKind::SetComp: {
      const auto& comprehension = *expr.as<python::SetComp>();
      const python::Expr* elements[] = {comprehension.element};
      eval_comprehension(comprehension.generators, elements, ctx, findings);
      return std::nullopt;
    }
    case python::ExprKind::GeneratorExp: {
      const auto& comprehension = *expr.as<python::GeneratorExp>();
      const python::Expr* elements[] = {comprehension.element};
      eval_comprehension(comprehension.generators, elements, ctx, findings);
      return std::nullopt;
    }
    case python::ExprKind::DictComp: {
      const auto& comprehension = *expr.as<python::DictComp>();
      // The key is evaluated before the value.
      const python::Expr* elements[] = {comprehension.key, comprehension.value};
      eval_comprehension(comprehension.generators, elements, ctx, findings);
      return std::nullopt;
    }
    case python::ExprKind::FString:
      // Format specifications are not entered: they hold formatting, not frame operations.
      for (const auto& element : expr.as<python::FString>()->elements) {
        if (element.kind == python::FStringElementKind::Field) (void)eval(*element.expression, ctx, findings);
      }
      return std::nullopt;
    // None of these is entered: lambda bodies, awaited and yielded operands and slice parts are
    // not visited.
    case python::ExprKind::Lambda:
    case python::ExprKind::Await:
    case python::ExprKind::Yield:
    case python::ExprKind::YieldFrom:
    case python::ExprKind::TString:
    case python::ExprKind::StringLiteral:
    case python::ExprKind::BytesLiteral:
    case python::ExprKind::IntLiteral:
    case python::ExprKind::FloatLiteral:
    case python::ExprKind::ImaginaryLiteral:
    case python::ExprKind::TrueLiteral:
    case python::ExprKind::FalseLiteral:
    case python::ExprKind::NoneLiteral:
    case python::ExprKind::EllipsisLiteral:
    case python::ExprKind::Slice:
      return std::nullopt;
  }
  // Reached only for a kind value outside the listed enumerators.
  return std::nullopt;
}

}  // namespace

std::optional<model::FrameShape> eval_expr(const python::Expr& expr, AnalysisContext& ctx, Findings& findings) {
  const WalkNesting nesting(ctx);
  // Past the depth limit the expression is neither visited nor checked.
  if (!nesting.entered()) return std::nullopt;
  return eval_kind(expr, ctx, findings);
}

void eval_comprehension(std::span<const python::Comprehension> generators,
                        std::span<const python::Expr* const> elements, AnalysisContext& ctx, Findings& findings) {
  // Holds only the names this comprehension added itself; a name already hidden by an enclosing
  // comprehension fails emplace and so is not released here.
  std::vector<std::string_view> hidden_here;
  std::vector<std::string_view> names;
  for (const auto& generator : generators) {
    (void)eval(*generator.iter, ctx, findings);
    // The buffer is reused for each generator.
    names.clear();
    collect_target_names(*generator.target, names);
    for (const auto name : names) {
      if (ctx.comprehension_names.emplace(name).second) hidden_here.push_back(name);
    }
    eval_each(generator.ifs, ctx, findings);
  }
  for (const auto* element : elements) (void)eval(*element, ctx, findings);
  // Releasing in reverse order undoes the insertions last first.
  for (auto it = hidden_here.rbegin(); it != hidden_here.rend(); ++it) {
    if (auto found = ctx.comprehension_names.find(*it); found != ctx.comprehension_names.end()) {
      ctx.comprehension_names.erase(found);
    }
  }
}

void check_column_list_arg(const python::Expr& expr, const model::FrameShape& frame, AnalysisContext& ctx,
                           Findings& findings) {
  std::vector<ColumnMention> mentions;
  if (const auto* literal = expr.as<python::StringLiteral>()) {
    mentions.push_back({literal->value, std::nullopt, expr.range});
  } else if (const auto* list = expr.as<python::List>(); list != nullptr && !list->elements.empty()) {
    for (const auto* element : list->elements) {
      const auto* item = element->as<python::StringLiteral>();
      // One non-literal element discards every mention gathered so far: `["a", col]` checks
      // nothing.
      if (item == nullptr) return;
      mentions.push_back({item->value, std::nullopt, element->range});
    }
  } else {
    return;
  }
  check_column_exists(mentions, frame, ctx, findings);
}

std::optional<model::FrameShape> project_subscript_columns(const python::Expr& index, const model::FrameShape& frame,
                                                           const AnalysisContext& ctx) {
  const auto* list = index.as<python::List>();
  // An empty list yields no frame, unlike a one-literal list.
  if (list == nullptr || list->elements.empty()) return std::nullopt;
  const bool all_literals = std::all_of(list->elements.begin(), list->elements.end(),
                                        [](const python::Expr* e) { return e->as<python::StringLiteral>() != nullptr; });
  if (!all_literals) return std::nullopt;
  const auto available = model::frame_columns(frame, *ctx.schemas);
  model::Inferred selected;
  for (const auto* element : list->elements) {
    const std::string_view name = element->as<python::StringLiteral>()->value;
    // The first available column of that name supplies the type; `["a", "a"]` gives two copies of
    // it.
    const auto match = std::find_if(available.begin(), available.end(), [&](const auto& c) { return c.name == name; });
    if (match != available.end()) {
      selected.columns.push_back(*match);
    } else {
      // An unknown name still becomes an untyped column, so the projection keeps every written
      // name.
      selected.columns.push_back(model::FrameColumn{std::nullopt, std::string(name)});
    }
  }
  return model::FrameShape{std::move(selected)};
}

std::vector<std::optional<model::FrameShape>> eval_positional_args(const python::Call& call, AnalysisContext& ctx,
                                                                   Findings& findings) {
  std::vector<std::optional<model::FrameShape>> frames;
  frames.reserve(call.args.size());
  // Calls eval_expr directly, so each argument passes the nesting guard.
  for (const auto* arg : call.args) frames.push_back(eval_expr(*arg, ctx, findings));
  return frames;
}

std::vector<std::optional<model::FrameShape>> eval_keyword_values(const python::Call& call, AnalysisContext& ctx,
                                                                  Findings& findings) {
  std::vector<std::optional<model::FrameShape>> frames;
  frames.reserve(call.keywords.size());
  // A `**mapping` entry has a value but no name, and it gets an entry too.
  for (const auto& keyword : call.keywords) frames.push_back(eval_expr(*keyword.value, ctx, findings));
  return frames;
}

std::vector<ArgumentPairing> pair_call_arguments(const python::Call& call, const model::FunctionSymbol& function) {
  std::vector<ArgumentPairing> pairs;
  std::vector<std::string_view> bound;
  size_t cursor = 0;
  // Stops when either the arguments or the parameters run out; arguments left over once the
  // parameters run out are not paired.
  for (size_t i = 0; i < call.args.size() && cursor < function.params.size(); ++i) {
    const auto& param = function.params[cursor];
    if (param.kind == model::ParamKind::KeywordOnly || param.kind == model::ParamKind::VarKeyword) break;
    // Example: for `def f(a, *rest, k)` and `f(1, 2, 3)`, 1 pairs with a and moves the cursor,
    // while 2 and 3 both pair with rest; only a is recorded as bound.
    if (takes_positional(param.kind)) {
      bound.push_back(param.name);
      ++cursor;
    }
    // A `*args` parameter keeps the cursor: it takes every remaining argument.
    pairs.push_back({call.args[i], &param, false, i});
  }
  for (size_t k = 0; k < call.keywords.size(); ++k) {
    const auto& keyword = call.keywords[k];
    // `**mapping` entries have no name and are skipped.
    if (!keyword.name) continue;
    // A keyword that repeats a parameter already bound by position is not paired a second time.
    if (std::find(bound.begin(), bound.end(), keyword.name->text) != bound.end()) continue;
    const auto* param = keyword_parameter(function, keyword.name->text);
    if (param != nullptr) pairs.push_back({keyword.value, param, true, k});
  }
  return pairs;
}

}  // namespace marvolt::engine
