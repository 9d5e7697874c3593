/*
 * Implements the call checks and inference the walk uses. It compares argument frames with the
 * schemas that parameters name (D0051) and a transform's receiver with a function's first
 * parameter (D0073). It infers a generic function's type parameters from one call, resolves a
 * generic return annotation under those bindings, and evaluates a user function's body on a frame.
 * Inference runs through Unifier, which walks a parameter annotation and its argument side by side
 * and calls bind_type_param at each type-parameter leaf; bindings and conflicts are shared by all
 * parameters of one call. Module-function callers keep frames with eval_argument_frames first,
 * while method calls let the unifier evaluate arguments itself through findings.
 */
#include "analyser/engine/walk/calls.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "analyser/engine/walk/eval.h"
#include "analyser/engine/walk/statements.h"
#include "analyser/model/messages.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/rules.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

// The type parameter a plain-name expression names; empty for anything else.
std::optional<std::string_view> type_param_name(const python::Expr& expr,
                                                std::span<const std::string_view> type_params) {
  const auto name = python::plain_name(expr);
  if (!name || !model::is_type_param(type_params, *name)) return std::nullopt;
  return name;
}

// The column names the schema's declared frame holds; the expected side of both mismatch checks
// below.
std::vector<std::string> schema_column_names(const model::SchemaDecl& schema) {
  return model::frame_column_names(model::declared_frame(schema));
}

// The elements of a list, set or tuple display; empty for anything else.
std::optional<python::ExprList> display_elements(const python::Expr& expr) {
  if (const auto* list = expr.as<python::List>()) return list->elements;
  if (const auto* set = expr.as<python::Set>()) return set->elements;
  if (const auto* tuple = expr.as<python::Tuple>()) return tuple->elements;
  return std::nullopt;
}

// Heads whose one slice annotates every element alike; Tuple and Dict forms are handled separately
// in unify_container.
bool is_sequence_head(std::string_view head) {
  return head == "List" || head == "list" || head == "Set" || head == "set" || head == "FrozenSet" ||
         head == "frozenset" || head == "Sequence" || head == "Iterable";
}

// What the caller kept of the element at `index` of a display argument; null when nothing was
// kept.
const ArgumentFrames* element_frames(const ArgumentFrames* evaluated, size_t index) {
  // Null both past the kept elements and when nothing was kept at all (a method call), which makes
  // bind_from_frame evaluate the element itself when findings is set, else see no frame.
  if (evaluated == nullptr || index >= evaluated->elements.size()) return nullptr;
  return &evaluated->elements[index];
}

// Everything one unification pass shares besides the annotation and the argument. With
// `findings` (a method's call) the arguments are evaluated here as they are needed; without, each
// argument comes with what the caller's evaluation kept of it (null: nothing known).
struct Unifier {
  // Only these names are bound; any other name inside an annotation is matched against nothing.
  std::span<const std::string_view> type_params;
  // Shared by every parameter of one call, so the same parameter met by two arguments with
  // differently named schemas lands in conflicts.
  TypeParamBindings& bindings;
  TypeParamConflicts& conflicts;
  AnalysisContext& ctx;
  // Non-null only for a method's call; it selects evaluating arguments here over reading the
  // caller's kept frames.
  Findings* findings;

  void unify(const python::Expr& annotation, const python::Expr& argument, const ArgumentFrames* evaluated) const;
  // Each binds from its own form and answers whether it did, which ends the unification.
  bool bind_from_class_argument(const python::Subscript& subscript, const python::Expr& argument) const;
  bool bind_from_frame(const python::Subscript& subscript, const python::Expr& argument,
                       const ArgumentFrames* evaluated) const;
  void unify_container(std::string_view head, const python::Expr& slice, const python::Expr& argument,
                       const ArgumentFrames* evaluated) const;
  void unify_tuple(const python::Expr& slice, python::ExprList elements, const ArgumentFrames* evaluated) const;
};

void Unifier::unify(const python::Expr& annotation, const python::Expr& argument,
                    const ArgumentFrames* evaluated) const {
  // Each level descends into the annotation, which the parser already bounds; the guard keeps a
  // hostile one within the walk's common limit as well.
  const WalkNesting nesting(ctx);
  // Past the walk's nesting limit nothing is bound from this annotation.
  if (!nesting.entered()) return;
  const python::Expr* current = &annotation;
  // Example: Optional[SparkFrame[T]] with a non-None argument: neither bind step fires on the
  // first pass (the slice is not a plain name), so current moves to SparkFrame[T] and
  // bind_from_frame binds T on the next pass.
  for (;;) {
    const auto* subscript = current->as<python::Subscript>();
    if (subscript == nullptr) return;
    if (bind_from_class_argument(*subscript, argument) || bind_from_frame(*subscript, argument, evaluated)) return;
    const auto head = python::subscript_head(*subscript);
    if (!head) return;
    // Every head other than Optional ends the loop; unify_container ignores heads it does not
    // know.
    if (*head != "Optional") {
      unify_container(*head, *subscript->slice, argument, evaluated);
      return;
    }
    // Optional[X]: X is read again from the class-argument step on, unless the argument is None.
    if (argument.kind == python::ExprKind::NoneLiteral || subscript->slice->as<python::Subscript>() == nullptr) return;
    current = subscript->slice;
  }
}

// Type[T] against a plain name that is a schema of the table, e.g. `Orders`, binds T to that
// declaration; any other shape declines so bind_from_frame may try.
bool Unifier::bind_from_class_argument(const python::Subscript& subscript, const python::Expr& argument) const {
  const auto head = python::subscript_head(subscript);
  if (!head || (*head != "type" && *head != "Type")) return false;
  const auto param = type_param_name(*subscript.slice, type_params);
  const auto schema_name = python::plain_name(argument);
  if (!param || !schema_name) return false;
  const auto* schema = model::find_schema_by_name(*ctx.schemas, *schema_name);
  if (schema == nullptr) return false;
  bind_type_param(*param, *schema, bindings, conflicts);
  return true;
}

// Whatever the head: SparkFrame[T], PandasFrame[T] and Optional[T] all bind T from the frame.
bool Unifier::bind_from_frame(const python::Subscript& subscript, const python::Expr& argument,
                              const ArgumentFrames* evaluated) const {
  const auto param = type_param_name(*subscript.slice, type_params);
  if (!param) return false;
  // With findings the argument is evaluated now; otherwise the caller's kept frame is read, and
  // with neither the empty `computed` stands for an unknown frame.
  std::optional<model::FrameShape> computed;
  const std::optional<model::FrameShape>* frame = &computed;
  if (findings != nullptr) {
    computed = eval_expr(argument, ctx, *findings);
  } else if (evaluated != nullptr) {
    frame = &evaluated->frame;
  }
  // Only a Declared frame binds: an inferred frame, whatever its columns, names no schema.
  const auto* declared = *frame ? model::as<model::Declared>(**frame) : nullptr;
  if (declared == nullptr) return false;
  bind_type_param(*param, *declared->schema, bindings, conflicts);
  return true;
}

void Unifier::unify_container(std::string_view head, const python::Expr& slice, const python::Expr& argument,
                              const ArgumentFrames* evaluated) const {
  if (is_sequence_head(head)) {
    // A non-display argument, such as a variable holding a list, binds nothing; each display
    // element reads its own kept frames by index.
    const auto elements = display_elements(argument);
    if (!elements) return;
    for (size_t i = 0; i < elements->size(); ++i) unify(slice, *(*elements)[i], element_frames(evaluated, i));
    return;
  }
  if (head == "Tuple" || head == "tuple") {
    if (const auto elements = display_elements(argument)) unify_tuple(slice, *elements, evaluated);
    return;
  }
  // Only the value annotation (the pair's second) is unified, and keys never; kept frames line up
  // by index because eval_argument_frames keeps one entry per dict entry in the same order.
  if (head == "Dict" || head == "dict" || head == "Mapping") {
    const auto* pair = slice.as<python::Tuple>();
    if (pair == nullptr || pair->elements.size() != 2) return;
    const auto values = dict_display_values(argument);
    for (size_t i = 0; i < values.size(); ++i) unify(*pair->elements[1], *values[i], element_frames(evaluated, i));
  }
}

void Unifier::unify_tuple(const python::Expr& slice, python::ExprList elements,
                          const ArgumentFrames* evaluated) const {
  const auto annotations = python::slice_elements(slice);
  // Tuple[X, ...] annotates every element with X; e.g. Tuple[SparkFrame[T], ...] against (a, b, c)
  // unifies all three with SparkFrame[T].
  if (annotations.size() == 2 && annotations[1]->kind == python::ExprKind::EllipsisLiteral) {
    for (size_t i = 0; i < elements.size(); ++i) unify(*annotations[0], *elements[i], element_frames(evaluated, i));
    return;
  }
  // The fixed form pairs by position and stops at the shorter side, so surplus elements or
  // annotations are ignored.
  for (size_t i = 0; i < annotations.size() && i < elements.size(); ++i) {
    unify(*annotations[i], *elements[i], element_frames(evaluated, i));
  }
}

// Unifies each annotated parameter with the positional argument at its place; `evaluated` as in
// Unifier, one entry per argument when given.
TypeParamBindings unify_arguments(std::span<const model::ParamSymbol> params,
                                  std::span<const std::string_view> type_params, python::ExprList args,
                                  std::span<const ArgumentFrames> evaluated, AnalysisContext& ctx, Findings* findings) {
  TypeParamBindings bindings;
  // A function without type parameters binds nothing and evaluates no argument, even for a method
  // call.
  if (type_params.empty()) return bindings;
  // Conflicts live only for this call; just the bindings are returned.
  TypeParamConflicts conflicts;
  const Unifier unifier{type_params, bindings, conflicts, ctx, findings};
  // Pairs by index only: parameters beyond the positional arguments take no part, and an
  // unannotated parameter is skipped but keeps its place.
  for (size_t k = 0; k < params.size() && k < args.size(); ++k) {
    if (params[k].annotation == nullptr) continue;
    unifier.unify(*params[k].annotation, *args[k], k < evaluated.size() ? &evaluated[k] : nullptr);
  }
  return bindings;
}

// The frame the columns of the bound schemas among `arguments` make, the first schema keeping a
// shared name; none unless every argument is a type parameter and one at least is bound.
std::optional<model::FrameShape> merged_bound_schemas(const python::Expr& arguments,
                                                      std::span<const std::string_view> type_params,
                                                      const TypeParamBindings& bindings, const AnalysisContext& ctx) {
  std::vector<const model::SchemaDecl*> bound;
  for (const auto* argument : python::slice_elements(arguments)) {
    const auto param = type_param_name(*argument, type_params);
    // Any argument that is not a type parameter (a concrete schema name) gives none; an unbound
    // parameter is only skipped.
    if (!param) return std::nullopt;
    if (const auto found = bindings.find(*param); found != bindings.end()) bound.push_back(found->second);
  }
  if (bound.empty()) return std::nullopt;
  model::Inferred merged;
  NameSet taken;
  // Example: T bound to columns a, b and U to b, c give a, b, c, with b taken from T's schema.
  for (const auto* schema : bound) {
    for (auto& column : model::frame_columns(model::declared_frame(*schema), *ctx.schemas)) {
      if (taken.insert(column.name).second) merged.columns.push_back(std::move(column));
    }
  }
  return model::FrameShape{std::move(merged)};
}

// The bytes of source text a function's body spans, at least one: every evaluation costs.
uint32_t body_size(const python::FunctionDef& def) {
  // Example: statements spanning bytes 120 to 480 cost 360; an empty body or a range that does not
  // grow costs one.
  if (def.body.empty()) return 1;
  const uint32_t start = def.body.front()->range.start;
  const uint32_t end = def.body.back()->range.end;
  return end > start ? end - start : 1;
}

// The first positional-only parameter, else the first ordinary one.
const python::Parameter* first_positional_parameter(const python::FunctionDef& def) {
  // Two passes so a positional-only parameter wins over an ordinary one; a function with neither
  // kind yields null.
  for (const auto kind : {python::ParameterKind::PositionalOnly, python::ParameterKind::Ordinary}) {
    for (const auto& parameter : def.parameters) {
      if (parameter.kind == kind) return &parameter;
    }
  }
  return nullptr;
}

}  // namespace

ColumnSetDifference column_set_difference(const std::vector<std::string>& expected,
                                          const std::vector<std::string>& actual) {
  // Duplicates and order collapse into the sets; e.g. expected a, b, c against actual b, c, d
  // gives missing a and extra d.
  const std::set<std::string> want(expected.begin(), expected.end());
  const std::set<std::string> have(actual.begin(), actual.end());
  ColumnSetDifference difference;
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                      std::inserter(difference.missing, difference.missing.end()));
  std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                      std::inserter(difference.extra, difference.extra.end()));
  return difference;
}

void check_call_arguments(const python::Expr& arg, const std::optional<model::FrameShape>& arg_frame,
                          const model::ParamSymbol& param, AnalysisContext& ctx, Findings& findings) {
  if (param.annotation == nullptr) return;
  const auto annotation = model::parse_frame_annotation(*param.annotation);
  // Only an annotation naming a schema is checked; other annotation kinds return silently.
  const auto* named = annotation ? std::get_if<model::NamedSchema>(&annotation->kind) : nullptr;
  if (named == nullptr) return;
  const auto* schema = model::find_schema_by_name(*ctx.schemas, named->name);
  // An unknown schema or an unknown argument frame is not reported as a mismatch.
  if (schema == nullptr || !arg_frame) return;
  const auto difference = column_set_difference(schema_column_names(*schema), model::frame_column_names(*arg_frame));
  if (difference.empty()) return;
  findings.add(model::D0051,
               model::argument_schema_mismatch(param.name, model::frame_kind_label(*annotation),
                                        model::describe_frame(*arg_frame), difference.missing, difference.extra),
               arg.range);
}

ArgumentFrames eval_argument_frames(const python::Expr& argument, AnalysisContext& ctx, Findings& findings) {
  ArgumentFrames kept;
  const auto elements = display_elements(argument);
  const auto* dict = argument.as<python::Dict>();
  // A non-display argument is evaluated once, exactly as eval_expr, and kept with no elements.
  if (!elements && dict == nullptr) {
    kept.frame = eval_expr(argument, ctx, findings);
    return kept;
  }
  // The level eval_expr enters for the display itself; a display yields no frame of its own.
  const WalkNesting nesting(ctx);
  // Beyond the nesting limit the display's elements are neither evaluated nor kept, so the unifier
  // finds null for each.
  if (!nesting.entered()) return kept;
  if (elements) {
    kept.elements.reserve(elements->size());
    // Recursion keeps nested displays, so List[List[SparkFrame[T]]] can reach inner elements'
    // frames.
    for (const auto* element : *elements) kept.elements.push_back(eval_argument_frames(*element, ctx, findings));
    return kept;
  }
  kept.elements.reserve(dict->entries.size());
  for (const auto& entry : dict->entries) {
    // Keys are evaluated only for their findings and order; their frames are dropped because the
    // unifier reads values alone.
    if (entry.key != nullptr) (void)eval_expr(*entry.key, ctx, findings);
    kept.elements.push_back(eval_argument_frames(*entry.value, ctx, findings));
  }
  return kept;
}

TypeParamBindings bind_function_type_params(std::span<const model::ParamSymbol> params,
                                            std::span<const std::string_view> type_params, python::ExprList args,
                                            std::span<const ArgumentFrames> evaluated, AnalysisContext& ctx) {
  return unify_arguments(params, type_params, args, evaluated, ctx, nullptr);
}

TypeParamBindings bind_method_type_params(std::span<const model::ParamSymbol> params,
                                          std::span<const std::string_view> type_params, python::ExprList args,
                                          AnalysisContext& ctx, Findings& findings) {
  // Dropping the instance makes args[0] pair with the first parameter after it; the empty
  // `evaluated` makes each argument evaluated where an annotation needs its frame.
  const auto after_instance = params.empty() ? params : params.subspan(1);
  return unify_arguments(after_instance, type_params, args, {}, ctx, &findings);
}

void bind_type_param(std::string_view name, const model::SchemaDecl& schema, TypeParamBindings& bindings,
                     TypeParamConflicts& conflicts) {
  // Once conflicted, a name stays unbound for the rest of the call, even if a later argument
  // agrees with an earlier schema.
  if (conflicts.contains(name)) return;
  const auto bound = bindings.find(name);
  if (bound == bindings.end()) {
    bindings.emplace(std::string(name), &schema);
    return;
  }
  // Compared by schema name: T met with Orders twice keeps the first declaration, then Users
  // unbinds T and moves it to conflicts.
  if (model::schema_name(*bound->second) == model::schema_name(schema)) return;
  bindings.erase(bound);
  conflicts.emplace(name);
}

std::vector<const python::Expr*> dict_display_values(const python::Expr& expr) {
  std::vector<const python::Expr*> values;
  const auto* dict = expr.as<python::Dict>();
  if (dict == nullptr) return values;
  for (const auto& entry : dict->entries) values.push_back(entry.value);
  return values;
}

std::optional<model::FrameShape> resolve_generic_return(const python::Expr& annotation,
                                                        std::span<const std::string_view> type_params,
                                                        const TypeParamBindings& bindings,
                                                        const AnalysisContext& ctx) {
  const auto* subscript = annotation.as<python::Subscript>();
  if (subscript == nullptr) return std::nullopt;
  const python::Expr& slice = *subscript->slice;
  // A plain-name slice resolves only as a bound type parameter; a concrete schema name gives none
  // here.
  if (python::plain_name(slice)) {
    const auto param = type_param_name(slice, type_params);
    if (!param) return std::nullopt;
    const auto bound = bindings.find(*param);
    if (bound == bindings.end()) return std::nullopt;
    return model::declared_frame(*bound->second);
  }
  // Head[Inner[T, U]] merges the bound schemas; any other slice form gives none.
  if (const auto* inner = slice.as<python::Subscript>()) {
    return merged_bound_schemas(*inner->slice, type_params, bindings, ctx);
  }
  return std::nullopt;
}

void check_transform_call(const model::FrameShape& receiver, const model::SchemaDecl& schema,
                          std::string_view function, text::ByteRange receiver_range, Findings& findings) {
  // The schema's columns are the expected side and the receiver's the actual one.
  const auto difference = column_set_difference(schema_column_names(schema), model::frame_column_names(receiver));
  if (difference.empty()) return;
  findings.add(model::D0073,
               model::transform_input_mismatch(function, model::schema_name(schema), model::describe_frame(receiver),
                                        difference.missing, difference.extra),
               receiver_range);
}

std::optional<model::FrameShape> eval_function_on_frame(const python::FunctionDef& def, model::FrameShape frame,
                                                        std::optional<model::FrameDialect> dialect,
                                                        const AnalysisContext& ctx, const Findings& findings) {
  // Checked before the budget, so a call refused for depth charges nothing.
  if (ctx.depth + 1 > MAX_FUNCTION_EVAL_DEPTH) return std::nullopt;
  const auto* parameter = first_positional_parameter(def);
  if (parameter == nullptr) return std::nullopt;
  uint32_t& spent = *ctx.evaluated_body_bytes;
  const uint32_t size = body_size(def);
  // Written as a subtraction so spent plus size cannot wrap; e.g. with 262144 allowed and 250000
  // spent, a 20000-byte body is refused and nothing is charged.
  if (size > MAX_EVALUATED_BODY_BYTES - spent) return std::nullopt;
  spent += size;

  AnalysisContext child = new_child_context(ctx);
  child.depth = ctx.depth + 1;
  // The first positional parameter stands for the frame inside the body, whatever its annotation
  // says.
  scope_bind(child, parameter->name.text, std::move(frame), dialect);
  // The body's diagnostics go to this local vector and are discarded when the call returns.
  std::vector<Diagnostic> dropped;
  Findings body_findings{findings.text, findings.index, dropped};
  const std::optional<DeclaredReturn> no_declared_return;
  std::optional<model::FrameShape> first_return;
  // Every statement is walked even after a return is found; check_stmt fills first_return only
  // from a return that yields a frame.
  for (const auto* stmt : def.body) check_stmt(*stmt, no_declared_return, child, body_findings, first_return);
  return first_return;
}

}  // namespace marvolt::engine
