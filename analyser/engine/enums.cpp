#include "analyser/engine/enums.h"

#include <utility>

#include "analyser/engine/call_names.h"
#include "analyser/engine/context.h"
#include "analyser/engine/messages.h"
#include "analyser/model/frame.h"
#include "analyser/model/rules.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

// The closest vocabulary value within the threshold; a tie goes to the byte-wise smallest value,
// so the suggestion does not depend on the order the schema lists the values in.
std::optional<std::string> closest_value(std::string_view value, std::span<const std::string> vocabulary) {
  const size_t threshold = model::suggestion_threshold(value);
  const std::string* best = nullptr;
  size_t best_distance = 0;
  for (const auto& candidate : vocabulary) {
    const size_t distance = model::edit_distance(value, candidate);
    if (distance > threshold) continue;
    if (best == nullptr || distance < best_distance || (distance == best_distance && candidate < *best)) {
      best = &candidate;
      best_distance = distance;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace

std::optional<LiteralString> literal_string_of(const python::Expr& expr) {
  if (const auto value = python::string_literal_value(expr)) return LiteralString{*value, expr.range};
  const auto* call = expr.as<python::Call>();
  // lit('x') and F.lit('x') alike: the callee is a plain name or an attribute named lit.
  if (call == nullptr || call_function_name(*call) != "lit") return std::nullopt;
  if (call->args.empty()) return std::nullopt;
  const auto& first = *call->args.front();
  const auto value = python::string_literal_value(first);
  if (!value) return std::nullopt;
  return LiteralString{*value, first.range};
}

void report_enum_value_mismatch(std::string_view column, std::string_view value,
                                std::span<const std::string> vocabulary, text::ByteRange range,
                                Findings& findings) {
  auto suggestion = closest_value(value, vocabulary);
  findings.add(model::D0084, not_in_enum_vocabulary(value, column, suggestion), range, std::move(suggestion));
}

}  // namespace marvolt::engine
