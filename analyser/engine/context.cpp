/*
 * Holds the analysis state of one function body. new_function_context seeds it from the function's
 * parameters before the body is walked, and new_child_context starts a fresh state for a nested
 * walk that shares only the limits. The scope_bind functions keep bindings, unknown_values,
 * dialects, legacy_alias_names and assigned_names in step, each removing the name from the others
 * where needed. The lookups (scope_get_value, binding_dialect, module_variable_in_view) can
 * therefore rank a comprehension name first, then a local frame or unknown value, then a module
 * variable. The log functions share frame copies through a most-recent-first cache kept on the
 * context.
 */
#include "analyser/engine/context.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "analyser/model/schema_expr.h"

namespace marvolt::engine {
namespace {

// Finds by string_view through the transparent std::less<> comparator, so no std::string is built;
// a name that is absent is a no-op. Serves both NameSet and NameMap.
template <class Container>
void erase_name(Container& names, std::string_view name) {
  if (auto it = names.find(name); it != names.end()) names.erase(it);
}

// The *args and **kwargs kinds, which new_function_context defers to its second pass.
bool is_starred_parameter(const python::Parameter& parameter) {
  return parameter.kind == python::ParameterKind::VarPositional ||
         parameter.kind == python::ParameterKind::VarKeyword;
}

}  // namespace

// Only an explicit Pandas dialect reads whole names; Spark and an empty dialect both read paths.
LabelReading label_reading(std::optional<model::FrameDialect> dialect) {
  return dialect == model::FrameDialect::Pandas ? LabelReading::WholeName : LabelReading::Path;
}

std::optional<model::ColumnType> lookup_column(const AnalysisContext& ctx, const model::FrameShape& frame,
                                               std::string_view name) {
  // Dereferences ctx.schemas, which both context constructors set from a live table.
  if (ctx.labels == LabelReading::WholeName) return model::lookup_column_label(frame, name, *ctx.schemas);
  return model::lookup_column_path(frame, name, *ctx.schemas);
}

std::string_view referenced_column(const ColumnReference& reference) {
  // For `o.amount` resolved through join alias o this gives "amount"; otherwise the whole name, so
  // "a.b" stays a path.
  return reference.aliased_column ? std::string_view(*reference.aliased_column) : std::string_view(reference.name);
}

std::optional<model::FrameShape> annotation_frame(const model::FrameAnnotation& annotation,
                                                  const model::SchemaTable& schemas) {
  if (const auto* named = std::get_if<model::NamedSchema>(&annotation.kind)) {
    const auto* schema = model::find_schema_by_name(schemas, named->name);
    // An unknown schema name gives no frame rather than an empty declared one, so the parameter is
    // left unbound.
    if (schema == nullptr) return std::nullopt;
    return model::FrameShape{model::Declared{schema}};
  }
  if (const auto* expression = std::get_if<model::SchemaExpression>(&annotation.kind)) {
    return model::resolve_schema_expr(*expression->expr, schemas);
  }
  return std::nullopt;
}

model::FrameDialect annotation_dialect(const model::FrameAnnotation& annotation) {
  return annotation.is_pandas ? model::FrameDialect::Pandas : model::FrameDialect::Spark;
}

AnalysisContext new_function_context(const python::FunctionDef& def, std::span<const model::AnnotatedParam> params,
                                     const model::SchemaTable& schemas, const model::ModuleSymbols& symbols) {
  AnalysisContext ctx;
  ctx.schemas = &schemas;
  ctx.module_symbols = &symbols;
  for (const auto& param : params) {
    // The return annotation's entry has no name.
    if (!param.name) continue;
    auto frame = annotation_frame(param.annotation, schemas);
    if (!frame) continue;
    // scope_bind clears the legacy mark, so the mark has to be added after it, as the next line
    // does.
    scope_bind(ctx, *param.name, std::move(*frame), annotation_dialect(param.annotation));
    if (param.annotation.is_dataframe_alias) ctx.legacy_alias_names.emplace(*param.name);
  }
  // The parser keeps parameters in Python's order (positional-only, ordinary, *args,
  // keyword-only, **kwargs), so one pass over the named kinds and one over the starred ones keep
  // the order of the rule; the result is a set either way.
  for (const auto& parameter : def.parameters) {
    // A starred parameter is never recorded as a class instance, even when annotated.
    if (is_starred_parameter(parameter)) continue;
    ctx.assigned_names.emplace(parameter.name.text);
    const auto* annotation = parameter.annotation;
    if (annotation == nullptr) continue;
    const auto* name = annotation->as<python::Name>();
    // Only a bare name counts: a string annotation or a dotted `mod.Cls` records no instance.
    if (name == nullptr || !symbols.classes.contains(name->id)) continue;
    // A repeated parameter name keeps the class of the last one seen.
    ctx.instance_classes.insert_or_assign(std::string(parameter.name.text), std::string(name->id));
  }
  for (const auto& parameter : def.parameters) {
    if (is_starred_parameter(parameter)) ctx.assigned_names.emplace(parameter.name.text);
  }
  return ctx;
}

AnalysisContext new_child_context(const AnalysisContext& parent) {
  AnalysisContext ctx;
  ctx.schemas = parent.schemas;
  ctx.module_symbols = parent.module_symbols;
  ctx.depth = parent.depth;
  ctx.walk_nesting = parent.walk_nesting;
  // Copies the shared pointer, so bytes counted by the child add to the one counter of the
  // top-level function.
  ctx.evaluated_body_bytes = parent.evaluated_body_bytes;
  // Bindings, unknown values and dialects start empty, so the child sees none of the parent's
  // locals.
  ctx.keeps_logs = false;
  return ctx;
}

namespace {

// Frames remembered for sharing: enough for a walk that alternates between a few frames (a join's
// two sides, a frame and its grouping) and few enough that a miss costs little.
constexpr size_t RECENT_LOGGED_FRAMES = 4;

// Gives the logs one shared copy per distinct frame among the last few logged. Lookup compares
// frames by value, at most RECENT_LOGGED_FRAMES times. On a hit std::rotate moves entry i to the
// front and shifts the earlier ones back one: [A,B,C,D] with C at i=2 becomes [C,A,B,D].
LoggedFrame share_logged_frame(AnalysisContext& ctx, const model::FrameShape& frame) {
  auto& recent = ctx.recent_logged_frames;
  for (size_t i = 0; i < recent.size(); ++i) {
    if (*recent[i] != frame) continue;
    std::rotate(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(i),
                recent.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return LoggedFrame{recent.front()};
  }
  // On a miss the frame is copied once, the oldest entry (the back) is dropped when the cache is
  // full, and the copy becomes newest.
  auto shared = std::make_shared<const model::FrameShape>(frame);
  if (recent.size() == RECENT_LOGGED_FRAMES) recent.pop_back();
  recent.insert(recent.begin(), shared);
  return LoggedFrame{std::move(shared)};
}

}  // namespace

void log_column_reference(AnalysisContext& ctx, const model::FrameShape& frame, std::string_view name,
                          text::ByteRange range, std::optional<std::string> aliased_column) {
  // Tested before sharing, so a context that keeps no logs never touches the frame cache.
  if (!ctx.keeps_logs) return;
  LoggedFrame logged = share_logged_frame(ctx, frame);
  // Stores ctx.labels as it is now, so the name is later read the way the check read it.
  ctx.column_references.push_back(
      ColumnReference{std::move(logged), std::string(name), range, std::move(aliased_column), ctx.labels});
}

void log_binding_site(AnalysisContext& ctx, const model::FrameShape& frame, std::string_view name,
                      text::ByteRange range) {
  if (!ctx.keeps_logs) return;
  LoggedFrame logged = share_logged_frame(ctx, frame);
  ctx.binding_sites.push_back(BindingSite{std::move(logged), std::string(name), range});
}

void log_expression_frame(AnalysisContext& ctx, const model::FrameShape& frame, text::ByteRange range) {
  if (!ctx.keeps_logs) return;
  LoggedFrame logged = share_logged_frame(ctx, frame);
  ctx.expression_frames.push_back(ExpressionFrame{std::move(logged), range});
}

void scope_bind(AnalysisContext& ctx, std::string_view name, model::FrameShape shape,
                std::optional<model::FrameDialect> dialect) {
  ctx.bindings.insert_or_assign(std::string(name), std::move(shape));
  // A name that held an unknown value becomes known again; its binding alone now hides a module
  // variable.
  erase_name(ctx.unknown_values, name);
  if (dialect) {
    ctx.dialects.insert_or_assign(std::string(name), *dialect);
  } else {
    // Without a dialect the earlier library is erased, so it cannot carry over to the new frame.
    erase_name(ctx.dialects, name);
  }
  erase_name(ctx.legacy_alias_names, name);
  ctx.assigned_names.emplace(name);
}

void scope_bind_unknown(AnalysisContext& ctx, std::string_view name) {
  erase_name(ctx.bindings, name);
  erase_name(ctx.dialects, name);
  erase_name(ctx.legacy_alias_names, name);
  // This entry is what makes module_variable_in_view return null for the name.
  ctx.unknown_values.emplace(name);
  ctx.assigned_names.emplace(name);
}

void scope_bind_unknown_targets(AnalysisContext& ctx, const python::Expr& target) {
  std::vector<std::string_view> names;
  collect_target_names(target, names);
  // The sets own std::string copies, so names only need to outlive this loop.
  for (const auto name : names) scope_bind_unknown(ctx, name);
}

std::optional<model::FrameShape> scope_get_value(const AnalysisContext& ctx, std::string_view name) {
  // A comprehension target shadows even a local binding, so it is checked first.
  if (is_comprehension_name(ctx, name)) return std::nullopt;
  // A local binding wins over a module variable; the frame is returned by value.
  if (auto it = ctx.bindings.find(name); it != ctx.bindings.end()) return it->second;
  const auto* variable = module_variable_in_view(ctx, name);
  if (variable == nullptr) return std::nullopt;
  // For a module variable annotated Head[Arg] the schema is looked up by Arg; an unknown schema
  // gives none.
  const auto* schema = model::find_schema_by_name(*ctx.schemas, variable->argument);
  if (schema == nullptr) return std::nullopt;
  return model::FrameShape{model::Declared{schema}};
}

std::optional<model::FrameDialect> binding_dialect(const AnalysisContext& ctx, std::string_view name) {
  if (is_comprehension_name(ctx, name)) return std::nullopt;
  if (const auto it = ctx.dialects.find(name); it != ctx.dialects.end()) return it->second;
  // A module variable keeps the library of its declaration in every function that reads it, as a
  // parameter of the same annotation does.
  const auto* variable = module_variable_in_view(ctx, name);
  // A name bound locally with no recorded library also ends here, since module_variable_in_view
  // returns null for it; it stays empty rather than taking a module variable's library.
  if (variable == nullptr) return std::nullopt;
  return declared_dialect(variable->head);
}

const model::AnnotatedVariable* module_variable_in_view(const AnalysisContext& ctx, std::string_view name) {
  // Most names are no module variable: that lookup goes first, on the path of every name read.
  const auto variable = ctx.module_symbols->module_variables.find(name);
  if (variable == ctx.module_symbols->module_variables.end()) return nullptr;
  // Any local use of the name, frame or unknown, hides the module variable.
  if (is_comprehension_name(ctx, name) || ctx.bindings.contains(name) || ctx.unknown_values.contains(name)) {
    return nullptr;
  }
  return &variable->second;
}

const model::AnnotatedVariable* class_attribute_in_view(const python::Attribute& attribute,
                                                        const AnalysisContext& ctx) {
  // Only `Name.attr` is considered; `a.b.c` or `f().x` gives null.
  const auto* owner = attribute.value->as<python::Name>();
  if (owner == nullptr) return nullptr;
  const auto* variable = model::find_class_attribute(*ctx.module_symbols, owner->id, attribute.attr.text);
  // An attribute whose argument names no schema of the table is treated as absent.
  if (variable == nullptr || model::find_schema_by_name(*ctx.schemas, variable->argument) == nullptr) return nullptr;
  return variable;
}

const model::FunctionSymbol* called_module_function(const python::Call& call, const AnalysisContext& ctx) {
  const auto* callee = call.func->as<python::Name>();
  // Any assignment of the name so far, parameters included, hides the module function whatever the
  // assigned value is.
  if (callee == nullptr || is_assigned_name(ctx, callee->id)) return nullptr;
  return model::find_function_symbol(*ctx.module_symbols, callee->id);
}

std::optional<std::string_view> expr_class_name(const python::Expr& expr, const AnalysisContext& ctx) {
  // Walk down the chain of method calls to its root name, then back up through each method's
  // return annotation; a loop keeps long chains off the stack.
  std::vector<std::string_view> methods;  // outermost first
  const python::Expr* current = &expr;
  while (current->as<python::Name>() == nullptr) {
    // Bounds the chain: at most MAX_WALK_DEPTH + 1 method calls are followed before giving none.
    if (methods.size() > MAX_WALK_DEPTH) return std::nullopt;
    const auto* call = current->as<python::Call>();
    const auto* callee = call != nullptr ? call->func->as<python::Attribute>() : nullptr;
    // A call whose callee is not an attribute (such as `make()`), or any other expression, gives
    // none.
    if (callee == nullptr) return std::nullopt;
    methods.push_back(callee->attr.text);
    current = callee->value;
  }
  const std::string_view root = current->as<python::Name>()->id;
  if (is_comprehension_name(ctx, root)) return std::nullopt;
  const auto instance = ctx.instance_classes.find(root);
  if (instance == ctx.instance_classes.end()) return std::nullopt;
  std::string_view class_name = instance->second;
  // Replays the chain innermost first: for `b.filter().sort()` with b a Builder, methods is [sort,
  // filter], so filter is checked and then sort, and each must return Builder.
  for (auto it = methods.rbegin(); it != methods.rend(); ++it) {
    const auto owner = ctx.module_symbols->classes.find(class_name);
    if (owner == ctx.module_symbols->classes.end()) return std::nullopt;
    const auto method = owner->second.methods.find(*it);
    if (method == owner->second.methods.end() || method->second.returns == nullptr) return std::nullopt;
    const python::Expr& returns = *method->second.returns;
    const auto* literal = returns.as<python::StringLiteral>();
    const auto* name = returns.as<python::Name>();
    const bool returns_own_class = (literal != nullptr && literal->value == owner->first) ||
                                   (name != nullptr && (name->id == owner->first || name->id == "Self"));
    if (!returns_own_class) return std::nullopt;
    // After at least one method the view points at the class map's key; with none it points at the
    // instance_classes entry.
    class_name = owner->first;
  }
  return class_name;
}

std::optional<model::FrameDialect> declared_dialect(std::string_view head) {
  const auto annotation = model::frame_head(head);
  // A head that frame_head does not recognise gives no library; any recognised head that is not
  // pandas maps to Spark through annotation_dialect.
  if (!annotation) return std::nullopt;
  return annotation_dialect(*annotation);
}

bool is_comprehension_name(const AnalysisContext& ctx, std::string_view name) {
  return ctx.comprehension_names.contains(name);
}

bool is_assigned_name(const AnalysisContext& ctx, std::string_view name) { return ctx.assigned_names.contains(name); }

void collect_target_names(const python::Expr& target, std::vector<std::string_view>& names) {
  // A work list in place of recursion (targets may nest deeply); elements are pushed in reverse
  // so names come out in written order.
  std::vector<const python::Expr*> pending{&target};
  while (!pending.empty()) {
    const python::Expr* expr = pending.back();
    pending.pop_back();
    if (const auto* name = expr->as<python::Name>()) {
      names.push_back(name->id);
    } else if (const auto* starred = expr->as<python::Starred>()) {
      // `*rest` binds rest.
      pending.push_back(starred->value);
    } else if (const auto* list = expr->as<python::List>()) {
      // Pushing in reverse keeps written order: for `(a, [b, c])` the list is pushed, then a. a
      // pops first, then the list pushes c and b, so the names come out a, b, c.
      for (auto it = list->elements.rbegin(); it != list->elements.rend(); ++it) pending.push_back(*it);
    } else if (const auto* tuple = expr->as<python::Tuple>()) {
      for (auto it = tuple->elements.rbegin(); it != tuple->elements.rend(); ++it) pending.push_back(*it);
    }
  }
}

void mark_assigned_targets(AnalysisContext& ctx, const python::Expr& target) {
  std::vector<std::string_view> names;
  collect_target_names(target, names);
  // Marks the names only; their bindings and dialects are left untouched.
  for (const auto name : names) ctx.assigned_names.emplace(name);
}

void register_join_alias(AnalysisContext& ctx, std::string_view alias, model::FrameShape shape) {
  // Join aliases live apart from bindings, so an alias never hides or replaces a local name.
  ctx.join_aliases.insert_or_assign(std::string(alias), std::move(shape));
}

std::vector<std::string> sorted_alias_names(const AnalysisContext& ctx) {
  // std::less<std::string> compares as unsigned bytes, so the map's order is byte order.
  std::vector<std::string> names;
  names.reserve(ctx.join_aliases.size());
  // The map is already ordered, so no sort is needed: "o" comes before "orders".
  for (const auto& [name, shape] : ctx.join_aliases) names.push_back(name);
  return names;
}

}  // namespace marvolt::engine
