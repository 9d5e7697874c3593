#include "analyser/engine/frame_source.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "analyser/model/frame_annotation.h"

namespace marvolt::engine {
namespace {

bool is_name(const python::Expr& expr, std::string_view id) {
  const auto* name = expr.as<python::Name>();
  return name != nullptr && name->id == id;
}

// spark.read
bool is_spark_reader(const python::Expr& expr) {
  const auto* attribute = expr.as<python::Attribute>();
  return attribute != nullptr && attribute->attr.text == "read" && is_name(*attribute->value, "spark");
}

FrameSource classify(const python::Expr& expr, const AnalysisContext& ctx, uint32_t nesting);

// What a frame annotation declares: its library, and the legacy mark of the DataFrame spelling.
FrameSource declared_source(const std::optional<model::FrameAnnotation>& annotation) {
  if (!annotation) return {};
  return {annotation_dialect(*annotation), annotation->is_dataframe_alias};
}

// A plain name: the library and legacy mark recorded for a local binding, else those that the
// head of the module variable it reads declares (a name of neither kind: unknown).
FrameSource name_source(std::string_view name, const AnalysisContext& ctx) {
  if (const auto* variable = module_variable_in_view(ctx, name)) {
    return declared_source(model::frame_head(variable->head));
  }
  return {binding_dialect(ctx, name), ctx.legacy_alias_names.contains(name)};
}

// A call of a module function: the library its return annotation declares (unknown without a
// frame annotation).
FrameSource returned_source(const model::FunctionSymbol& function) {
  if (function.returns == nullptr) return {};
  return declared_source(model::parse_frame_annotation(*function.returns));
}

// A call of `method` on an instance of the module class `class_name`: what the method's return
// annotation declares (unknown when the class has no such method).
FrameSource class_method_source(std::string_view class_name, std::string_view method, const AnalysisContext& ctx) {
  const auto owner = ctx.module_symbols->classes.find(class_name);
  if (owner == ctx.module_symbols->classes.end()) return {};
  const auto found = owner->second.methods.find(method);
  if (found == owner->second.methods.end()) return {};
  return returned_source(found->second);
}

std::optional<model::FrameDialect> dialect_of(const python::Expr& expr, const AnalysisContext& ctx,
                                              uint32_t nesting) {
  return classify(expr, ctx, nesting + 1).dialect;
}

// `createDataFrame` with a Spark `schema` keyword (the first such keyword), a pandas first
// positional argument, or any `schema` keyword given as a plain name.
bool creates_spark_frame(const python::Call& call, const AnalysisContext& ctx, uint32_t nesting) {
  for (const auto& keyword : call.keywords) {
    if (!keyword.name || keyword.name->text != "schema") continue;
    if (dialect_of(*keyword.value, ctx, nesting) == model::FrameDialect::Spark) return true;
    break;
  }
  if (!call.args.empty() && dialect_of(*call.args.front(), ctx, nesting) == model::FrameDialect::Pandas) return true;
  for (const auto& keyword : call.keywords) {
    if (keyword.name && keyword.name->text == "schema" && keyword.value->as<python::Name>() != nullptr) return true;
  }
  return false;
}

// The answer of `recv.toPandas()` given the receiver's answer: Pandas from a Spark receiver;
// otherwise the later rules (`spark.read.toPandas()` is a reader call), then the receiver's own.
FrameSource to_pandas(const FrameSource& receiver, bool receiver_is_spark_reader) {
  if (receiver.dialect == model::FrameDialect::Spark) return {model::FrameDialect::Pandas, false};
  if (receiver_is_spark_reader) return {model::FrameDialect::Spark, false};
  return receiver;
}

FrameSource classify(const python::Expr& start, const AnalysisContext& ctx, uint32_t nesting) {
  if (nesting > MAX_WALK_DEPTH) return {};
  // The chain is followed in a loop. `toPandas` depends on its receiver's answer, which is also
  // the answer when its rule does not apply, so it is counted and applied on the way back instead
  // of classifying the receiver twice (which would be exponential in a chain of them).
  std::vector<bool> to_pandas_calls;  // per call, outermost first: is its receiver spark.read?
  FrameSource answer;
  const python::Expr* expr = &start;
  for (uint32_t steps = 0;; ++steps) {
    if (steps > MAX_WALK_DEPTH) return {};
    if (const auto* walrus = expr->as<python::NamedExpr>()) {
      expr = walrus->value;
      continue;
    }
    if (const auto* attribute = expr->as<python::Attribute>()) {
      if (const auto* variable = class_attribute_in_view(*attribute, ctx)) {
        answer = declared_source(model::frame_head(variable->head));
        break;
      }
      expr = attribute->value;
      continue;
    }
    // Columns picked out of a frame (`cells[["a", "b"]]`) are a frame of the same library.
    if (const auto* subscript = expr->as<python::Subscript>()) {
      expr = subscript->value;
      continue;
    }
    if (const auto* name = expr->as<python::Name>()) {
      answer = name_source(name->id, ctx);
      break;
    }
    const auto* call = expr->as<python::Call>();
    if (const auto* function = call != nullptr ? called_module_function(*call, ctx) : nullptr) {
      answer = returned_source(*function);
      break;
    }
    const auto* callee = call != nullptr ? call->func->as<python::Attribute>() : nullptr;
    if (callee == nullptr) {
      answer = {};
      break;
    }
    const std::string_view method = callee->attr.text;
    if (method == "createDataFrame" && creates_spark_frame(*call, ctx, nesting)) {
      answer = {model::FrameDialect::Spark, false};
      break;
    }
    // The dispatcher sends a method call on an instance of a module class to that class's method
    // before any frame method. Few bodies hold such instances, so most skip the walk down the chain.
    if (!ctx.instance_classes.empty()) {
      if (const auto class_name = expr_class_name(*callee->value, ctx)) {
        answer = class_method_source(*class_name, method, ctx);
        break;
      }
    }
    if (method == "toPandas") {
      to_pandas_calls.push_back(is_spark_reader(*callee->value));
      expr = callee->value;
      continue;
    }
    if (method == "DataFrame" && is_name(*callee->value, "pd")) {
      answer = {model::FrameDialect::Pandas, false};
      break;
    }
    if (is_spark_reader(*callee->value)) {
      answer = {model::FrameDialect::Spark, false};
      break;
    }
    expr = callee->value;
  }
  for (auto it = to_pandas_calls.rbegin(); it != to_pandas_calls.rend(); ++it) answer = to_pandas(answer, *it);
  return answer;
}

}  // namespace

FrameSource classify_frame_source(const python::Expr& expr, const AnalysisContext& ctx) {
  return classify(expr, ctx, 0);
}

}  // namespace marvolt::engine
