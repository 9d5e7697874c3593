#include "analyser/engine/frame_source.h"

#include <cstdint>
#include <vector>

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
      expr = attribute->value;
      continue;
    }
    // Columns picked out of a frame (`cells[["a", "b"]]`) are a frame of the same library.
    if (const auto* subscript = expr->as<python::Subscript>()) {
      expr = subscript->value;
      continue;
    }
    if (const auto* name = expr->as<python::Name>()) {
      answer = {binding_dialect(ctx, name->id), ctx.legacy_alias_names.contains(name->id)};
      break;
    }
    const auto* call = expr->as<python::Call>();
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
