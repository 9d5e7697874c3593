/*
 * Computes the column type of a Python column expression against one frame by recursion over the
 * parsed tree. Calls split into plain-name function calls and method calls, subscripts resolve
 * columns of frame-bound names, and literals map to scalar types; everything else is unknown. A
 * Typer carries the frame, the context and a depth counter that starts at ctx.walk_nesting and
 * rises by one per nested type() call. Each public infer_* function builds a fresh Typer through
 * run, and run discards the whole result once the counter has passed MAX_WALK_DEPTH.
 */
#include "analyser/engine/columns/typing.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "analyser/engine/call_names.h"
#include "analyser/engine/columns/column_names.h"
#include "analyser/engine/columns/common_type.h"
#include "analyser/engine/columns/functions_table.h"
#include "analyser/model/symbols.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

using Type = std::optional<model::ColumnType>;

// Wraps any alternative of the type variant, so of(model::Int{}) is an engaged optional holding
// Int.
Type of(auto variant) { return model::ColumnType{std::move(variant)}; }

// Adds exactly one Nullable layer without looking inside; when_chain strips its argument first so
// the result has a single layer.
model::ColumnType nullable(model::ColumnType inner) { return model::ColumnType{model::Nullable{std::move(inner)}}; }

// An unknown element still yields a known Array, only without an element type, so callers can tell
// an array apart from an unknown value.
model::ColumnType array_of(Type element) {
  if (!element) return model::ColumnType{model::Array{}};
  return model::ColumnType{model::Array{model::TypeRef(std::move(*element))}};
}

// Only the callee's name is checked: `when(...)`, `F.when(...)` and `x.when(...)` all count,
// whatever the receiver is.
bool is_when_callee(const python::Call& call) {
  if (const auto* name = call.func->as<python::Name>()) return name->id == "when";
  if (const auto* attribute = call.func->as<python::Attribute>()) return attribute->attr.text == "when";
  return false;
}

// A str, int, float or bool literal; None, bytes and imaginary numbers have no column type.
Type literal_type(const python::Expr& expr) {
  if (expr.as<python::StringLiteral>() != nullptr) return of(model::String{});
  if (expr.as<python::IntLiteral>() != nullptr) return of(model::Int{});
  if (expr.as<python::FloatLiteral>() != nullptr) return of(model::Double{});
  if (expr.as<python::TrueLiteral>() != nullptr || expr.as<python::FalseLiteral>() != nullptr) return of(model::Bool{});
  return std::nullopt;
}

// Methods whose result is a condition, whatever they are called on.
bool is_predicate_method(std::string_view method) {
  constexpr std::string_view names[] = {"isin",      "like",     "rlike",    "ilike",      "isNull",
                                        "isNotNull", "between",  "contains", "startswith", "endswith"};
  return std::find(std::begin(names), std::end(names), method) != std::end(names);
}

bool is_higher_order_function(std::string_view name) {
  return name == "transform" || name == "filter" || name == "aggregate" || name == "exists" || name == "forall";
}

bool is_coalesce_function(std::string_view name) { return name == "coalesce" || name == "nvl" || name == "ifnull"; }

// Rules whose result does not depend on the argument, so the argument need not be typed.
bool rule_reads_argument(FunctionRule rule) {
  switch (rule) {
    case FunctionRule::Double:
    case FunctionRule::Long:
    case FunctionRule::Int:
    case FunctionRule::String:
    case FunctionRule::Date:
    case FunctionRule::Timestamp:
    case FunctionRule::Bool:
    case FunctionRule::PlainArray:
    case FunctionRule::StringArray:
    case FunctionRule::PlainMap:
      return false;
    case FunctionRule::SameAsArgument:
    case FunctionRule::Sum:
    case FunctionRule::Average:
    case FunctionRule::Nullable:
    case FunctionRule::ArrayOfArgument:
    case FunctionRule::ArrayKept:
    case FunctionRule::ElementOrValue:
    case FunctionRule::Element:
    case FunctionRule::Flatten:
    case FunctionRule::MapKeys:
    case FunctionRule::MapValues:
      return true;
  }
  // Reached only for a value outside the listed enumerators; such a rule gets its argument typed.
  return true;
}

// One typing run: the frame and context it reads, and the depth it has recursed to. Running past
// the depth bound marks the run exhausted, and an exhausted run answers unknown as a whole: a type
// built around a part that could not be typed might be wrong (a cast of a Nullable column is
// Nullable), and no type is always safe.
class Typer {
 public:
  // Starting from ctx.walk_nesting means a walk that is already k levels deep leaves this run only
  // MAX_WALK_DEPTH minus k nested type() calls.
  Typer(const model::FrameShape& frame, const AnalysisContext& ctx)
      : frame_(frame), ctx_(ctx), depth_(ctx.walk_nesting) {}

  bool exhausted() const { return exhausted_; }

  // Checked before the increment, and depth_ is restored afterwards, so sibling arguments each get
  // the same budget. Once set, exhausted_ stays set for the rest of the run, and run then drops
  // even a result that looks known.
  Type type(const python::Expr& expr) {
    if (depth_ >= MAX_WALK_DEPTH) {
      exhausted_ = true;
      return std::nullopt;
    }
    ++depth_;
    auto result = type_at_depth(expr);
    --depth_;
    return result;
  }

  Type column(std::string_view name) const { return lookup_column(ctx_, frame_, name); }

  // A string literal names a column; anything else is an expression.
  Type argument(const python::Expr& expr) {
    // In argument position a string literal is a column name: upper('name') types column `name`,
    // whereas type() on a bare 'name' gives String.
    if (const auto value = python::string_literal_value(expr)) return column(*value);
    return type(expr);
  }

  // Example: when(a, 1).when(b, 2).otherwise(3) arrives with the otherwise type Int; the loop
  // pushes type(2), follows the receiver to when(a, 1), pushes type(1), and stops on the
  // plain-name callee. All three are Int, and with an otherwise given the result is Int; the same
  // chain without otherwise gives Nullable(Int).
  Type when_chain(const python::Call& call, std::optional<OtherwiseType> otherwise) {
    std::vector<Type> branches;
    if (otherwise) branches.push_back(std::move(otherwise->type));
    // The chain is followed by a loop: a chain of any length costs no depth.
    for (const python::Call* link = &call;;) {
      // Only the first link can fail here; later links were already checked by is_when_chain
      // before the loop moved to them.
      if (!is_when_callee(*link)) return std::nullopt;
      // A link with fewer than two arguments adds an unknown branch rather than being skipped.
      branches.push_back(link->args.size() >= 2 ? type(*link->args[1]) : std::nullopt);
      const auto* callee = link->func->as<python::Attribute>();
      // The chain ends at a plain-name `when`, or at an attribute callee whose receiver is not a
      // when call, such as the module in F.when.
      if (callee == nullptr || !is_when_chain(*callee->value)) break;
      link = callee->value->as<python::Call>();
    }
    auto common = common_branch_type(branches);
    if (!common) return std::nullopt;
    const bool nullable_branch = std::any_of(branches.begin(), branches.end(), [](const Type& branch) {
      return branch && model::is<model::Nullable>(*branch);
    });
    // Without otherwise, unmatched rows are null. Stripping before rewrapping leaves exactly one
    // Nullable layer even when a branch was already Nullable.
    if (!otherwise || nullable_branch) return nullable(model::strip_nullable(*common));
    return common;
  }

  // Unnamed arguments take their 1-based position, so the third unnamed argument becomes field
  // "col3". Fields of unknown type are kept, so the struct itself is always known unless the run
  // is exhausted.
  Type struct_type(const python::Call& call) {
    model::Struct result;
    for (size_t i = 0; i < call.args.size(); ++i) {
      const auto& arg = *call.args[i];
      const auto name = output_column_name(arg, &ctx_);
      std::string field_name = name ? std::string(*name) : "col" + std::to_string(i + 1);
      auto field_type = argument(arg);
      result.fields.push_back(model::StructField{std::move(field_name), std::move(field_type)});
    }
    return of(std::move(result));
  }

  Type named_struct_type(const python::Call& call) {
    // An odd count leaves a name without a value, and the whole struct is unknown.
    if (call.args.size() % 2 != 0) return std::nullopt;
    model::Struct result;
    for (size_t i = 0; i < call.args.size(); i += 2) {
      const auto name = python::string_literal_value(*call.args[i]);
      // A field name that is not a string literal cannot be known, so the struct is dropped rather
      // than built with a wrong name.
      if (!name) return std::nullopt;
      auto field_type = argument(*call.args[i + 1]);
      result.fields.push_back(model::StructField{std::string(*name), std::move(field_type)});
    }
    return of(std::move(result));
  }

  // Nullable is stripped from each known argument and unknown arguments are skipped. Example:
  // Enum{a,b} then lit('x') gives String, Enum{a,b} then Enum{a,c} gives unknown, and Int then
  // Double gives Int, because nothing is widened.
  Type coalesce_type(python::ExprList args) {
    std::vector<model::ColumnType> known;
    for (const auto* arg : args) {
      if (auto arg_type = argument(*arg)) known.push_back(model::strip_nullable(*arg_type));
    }
    if (known.empty()) return std::nullopt;
    const auto* first_enum = model::as<model::Enum>(known.front());
    if (first_enum == nullptr) return known.front();
    const auto later = std::span(known).subspan(1);
    // The String check comes before the vocabulary check, so Enum{a,b}, Enum{c}, String gives
    // String rather than unknown.
    if (std::any_of(later.begin(), later.end(), [](const auto& t) { return model::is<model::String>(t); })) {
      return of(model::String{});
    }
    const bool all_enums = std::all_of(later.begin(), later.end(), [](const auto& t) { return model::is<model::Enum>(t); });
    const bool any_differs = std::any_of(later.begin(), later.end(), [&](const auto& t) {
      const auto* other = model::as<model::Enum>(t);
      return other != nullptr && !model::same_vocabulary(*first_enum, *other);
    });
    // A later known type that is neither Enum nor String makes all_enums false, and the first Enum
    // is returned unchanged.
    if (all_enums && any_differs) return std::nullopt;
    return known.front();
  }

  // Lambda bodies are typed with type() like any expression; a parameter is a plain name and so
  // has no type, so only bodies that do not depend on it get one.
  Type higher_order_type(std::string_view name, python::ExprList args) {
    const auto lambda_at = [&](size_t position) -> const python::Lambda* {
      return position < args.size() ? args[position]->as<python::Lambda>() : nullptr;
    };
    if (name == "transform") {
      const auto* lambda = lambda_at(1);
      // transform(arr, f): the Array is known even when the body's type is not.
      return array_of(lambda != nullptr ? type(*lambda->body) : std::nullopt);
    }
    if (name == "aggregate") {
      // aggregate(arr, zero, merge, finish): a known finish body wins; otherwise the merge body
      // decides, and an unknown finish falls through to it.
      if (const auto* finish = lambda_at(3)) {
        if (auto finished = type(*finish->body)) return finished;
      }
      const auto* merge = lambda_at(2);
      return merge != nullptr ? type(*merge->body) : std::nullopt;
    }
    // Neither the array nor the predicate is typed: the result is Bool for any arguments.
    if (name == "exists" || name == "forall") return of(model::Bool{});
    if (name == "filter") {
      if (args.empty()) return array_of(std::nullopt);
      auto array = argument(*args.front());
      // filter keeps its input's Array type unchanged; an unknown or non-Array first argument
      // gives an Array of unknown element.
      if (array && model::is<model::Array>(*array)) return array;
      return array_of(std::nullopt);
    }
    return std::nullopt;
  }

 private:
  Type type_at_depth(const python::Expr& expr) {
    if (const auto* call = expr.as<python::Call>()) return call_type(*call);
    if (const auto* subscript = expr.as<python::Subscript>()) return subscript_type(*subscript);
    // Names, attributes, operators and displays have no column type.
    return literal_type(expr);
  }

  bool is_frame_name(const python::Expr& expr) const {
    const auto name = python::plain_name(expr);
    return name && scope_get_value(ctx_, *name).has_value();
  }

  // X['c'] and pandas X.loc[:, 'c'] name a column of the frame under evaluation; X's own frame
  // only has to exist.
  Type subscript_type(const python::Subscript& subscript) const {
    // X['c'] requires only that X is a frame-bound name; 'c' is looked up in the frame being
    // typed, not in X's own frame.
    if (const auto* literal = subscript.slice->as<python::StringLiteral>()) {
      if (is_frame_name(*subscript.value)) return column(literal->value);
      return std::nullopt;
    }
    const auto* loc = subscript.value->as<python::Attribute>();
    if (loc == nullptr || loc->attr.text != "loc" || !is_frame_name(*loc->value)) return std::nullopt;
    // plain_name is engaged here because is_frame_name has just required it. Only frames bound
    // with the Pandas dialect accept .loc.
    if (binding_dialect(ctx_, *python::plain_name(*loc->value)) != model::FrameDialect::Pandas) return std::nullopt;
    const auto* index = subscript.slice->as<python::Tuple>();
    // Only X.loc[:, 'c'] is accepted: exactly two index parts, the first a bare `:` slice.
    if (index == nullptr || index->elements.size() != 2 || !python::is_bare_slice(*index->elements[0])) return std::nullopt;
    const auto name = python::string_literal_value(*index->elements[1]);
    return name ? column(*name) : std::nullopt;
  }

  Type call_type(const python::Call& call) {
    if (const auto* callee = call.func->as<python::Name>()) {
      if (callee->id == "col") {
        // col with no string-literal first argument falls through to the function table under the
        // name "col".
        if (const auto name = first_string_argument(call)) return column(*name);
      }
      return function_type(callee->id, call);
    }
    // Other callee shapes, such as a subscript or a call result, have no type.
    if (const auto* callee = call.func->as<python::Attribute>()) return method_type(call, *callee);
    return std::nullopt;
  }

  Type method_type(const python::Call& call, const python::Attribute& callee) {
    const std::string_view method = callee.attr.text;
    const python::Expr& receiver = *callee.value;
    // These methods rename or window the value without changing its type.
    if (method == "name" || method == "over" || method == "alias") return type(receiver);
    if (method == "cast") return cast_type(call, receiver);
    // Predicate methods are Bool for any receiver, and the receiver is not typed.
    if (is_predicate_method(method)) return of(model::Bool{});
    if (method == "getItem") {
      // getItem's index argument is never read: an Array gives its element type and a Map its
      // value type.
      const auto received = type(receiver);
      return received ? element_type_of(*received) : std::nullopt;
    }
    if (method == "getField") {
      const auto received = type(receiver);
      const auto field = first_string_argument(call);
      return received && field ? struct_field_type(*received, *field) : std::nullopt;
    }
    if (method == "withField") return with_field_type(call, receiver);
    // Only string-literal arguments are dropped, so dropFields(names) with a variable leaves the
    // typed struct unchanged.
    if (method == "dropFields") {
      const auto received = type(receiver);
      if (!received) return std::nullopt;
      std::vector<std::string_view> names;
      for (const auto* arg : call.args) {
        if (const auto name = python::string_literal_value(*arg)) names.push_back(*name);
      }
      return drop_struct_fields(*received, names);
    }
    if (method == "otherwise") {
      // The otherwise value is typed before the chain; a receiver that is not a when call leads to
      // unknown inside when_chain.
      auto value = call.args.empty() ? std::nullopt : type(*call.args.front());
      const auto* chain = receiver.as<python::Call>();
      return chain != nullptr ? when_chain(*chain, OtherwiseType{std::move(value)}) : std::nullopt;
    }
    // `.when` on any receiver starts a chain without otherwise, so its result is Nullable.
    if (method == "when") return when_chain(call, std::nullopt);
    // The receiver is not passed on: F.upper(col('a')) arrives here, and the rule sees col('a') as
    // its first argument.
    return function_type(method, call);
  }

  // R.cast(T) has the target type, Nullable when R is: a null literal or a Nullable column.
  Type cast_type(const python::Call& call, const python::Expr& receiver) {
    if (call.args.empty()) return std::nullopt;
    auto target = model::spark_type_from_expr(*call.args.front());
    if (!target) return std::nullopt;
    // lit(None) is not typed (it would be unknown), but it makes the target Nullable:
    // lit(None).cast('int') gives Nullable(Int).
    if (is_lit_none(receiver)) return nullable(std::move(*target));
    const auto received = type(receiver);
    // An unknown receiver gives the plain target, while a receiver too deep to type exhausts the
    // run and run then discards the whole result.
    if (received && model::is<model::Nullable>(*received)) return nullable(std::move(*target));
    return target;
  }

  Type with_field_type(const python::Call& call, const python::Expr& receiver) {
    const auto received = type(receiver);
    if (!received) return std::nullopt;
    const auto field = first_string_argument(call);
    if (!field) return std::nullopt;
    // A missing value argument stores the field with no type instead of leaving the struct
    // unchanged.
    auto value = call.args.size() > 1 ? type(*call.args[1]) : std::nullopt;
    return with_struct_field(*received, *field, std::move(value));
  }

  // The forms of the typing come first, then udfs, then the built-in function table; a udf
  // shadows a built-in name but not lit, when, struct or named_struct.
  Type function_type(std::string_view name, const python::Call& call) {
    // The order is the shadowing rule: lit, when, struct and named_struct come before udfs, while
    // a udf named coalesce or transform hides the built-in.
    if (name == "lit") return lit_type(call);
    if (name == "when") return when_chain(call, std::nullopt);
    if (name == "struct") return struct_type(call);
    if (name == "named_struct") return named_struct_type(call);
    if (auto udf = model::lookup_udf_return_type(*ctx_.module_symbols, name)) return udf;
    if (is_higher_order_function(name)) return higher_order_type(name, call.args);
    if (is_coalesce_function(name)) return coalesce_type(call.args);
    const auto rule = function_rule(name);
    if (!rule) return std::nullopt;
    Type first;
    // Typing the argument only when the rule reads it saves depth, so a deeply nested argument of,
    // say, a Long-returning function cannot exhaust the run.
    if (!call.args.empty() && rule_reads_argument(*rule)) first = argument(*call.args.front());
    return function_return_type(name, std::move(first));
  }

  // Static because a literal's type needs neither the frame nor the depth.
  static Type lit_type(const python::Call& call) {
    return call.args.empty() ? std::nullopt : literal_type(*call.args.front());
  }

  const model::FrameShape& frame_;
  const AnalysisContext& ctx_;
  // Current nesting, including ctx.walk_nesting; see type() for how it rises and falls.
  uint32_t depth_;
  bool exhausted_ = false;
};

// Runs `step` on a fresh typing run; unknown when the run went past the depth bound.
template <class Step>
Type run(const model::FrameShape& frame, const AnalysisContext& ctx, Step step) {
  // A fresh Typer per call keeps one call's exhaustion from reaching the next.
  Typer typer(frame, ctx);
  auto result = step(typer);
  if (typer.exhausted()) return std::nullopt;
  return result;
}

}  // namespace

std::optional<model::ColumnType> infer_column_expr_type(const python::Expr& expr, const model::FrameShape& frame,
                                                        const AnalysisContext& ctx) {
  return run(frame, ctx, [&](Typer& typer) { return typer.type(expr); });
}

std::optional<model::ColumnType> infer_column_arg_type(const python::Expr& expr, const model::FrameShape& frame,
                                                       const AnalysisContext& ctx) {
  // Differs from infer_column_expr_type only in reading a top-level string literal as a column
  // name.
  return run(frame, ctx, [&](Typer& typer) { return typer.argument(expr); });
}

std::optional<model::ColumnType> infer_when_chain_type(const python::Call& call, std::optional<OtherwiseType> otherwise,
                                                       const model::FrameShape& frame, const AnalysisContext& ctx) {
  return run(frame, ctx, [&](Typer& typer) { return typer.when_chain(call, std::move(otherwise)); });
}

// Only the outermost call is examined; its receivers are not checked.
bool is_when_chain(const python::Expr& expr) {
  const auto* call = expr.as<python::Call>();
  return call != nullptr && is_when_callee(*call);
}

bool is_lit_none(const python::Expr& expr) {
  const auto* call = expr.as<python::Call>();
  // The call name must be `lit` and at least one positional argument must be present; keyword
  // arguments are not looked at.
  if (call == nullptr || call_function_name(*call) != "lit" || call->args.empty()) return false;
  return call->args.front()->kind == python::ExprKind::NoneLiteral;
}

std::optional<model::ColumnType> infer_struct_type(const python::Call& call, const model::FrameShape& frame,
                                                   const AnalysisContext& ctx) {
  return run(frame, ctx, [&](Typer& typer) { return typer.struct_type(call); });
}

std::optional<model::ColumnType> infer_named_struct_type(const python::Call& call, const model::FrameShape& frame,
                                                         const AnalysisContext& ctx) {
  return run(frame, ctx, [&](Typer& typer) { return typer.named_struct_type(call); });
}

std::optional<model::ColumnType> infer_coalesce_type(python::ExprList args, const model::FrameShape& frame,
                                                     const AnalysisContext& ctx) {
  return run(frame, ctx, [&](Typer& typer) { return typer.coalesce_type(args); });
}

std::optional<model::ColumnType> infer_higher_order_fn_type(std::string_view name, python::ExprList args,
                                                            const model::FrameShape& frame,
                                                            const AnalysisContext& ctx) {
  return run(frame, ctx, [&](Typer& typer) { return typer.higher_order_type(name, args); });
}

}  // namespace marvolt::engine
