#include "analyser/engine/enums.h"

#include <algorithm>
#include <utility>

#include "analyser/engine/call_names.h"
#include "analyser/engine/context.h"
#include "analyser/model/frame.h"
#include "analyser/model/rules.h"
#include "analyser/model/syntax.h"

namespace marvolt::engine {
namespace {

// The texts this file reports.
std::string value_not_in_vocabulary_message(std::string_view value, std::string_view column) {
  return "'" + std::string(value) + "' is not in the enum vocabulary for '" + std::string(column) + "'.";
}

std::string missing_nested_field_message(std::string_view field) {
  return "Field '" + std::string(field) + "' does not exist on the nested struct.";
}

std::string did_you_mean(std::string_view suggestion) { return " Did you mean '" + std::string(suggestion) + "'?"; }

// Every finding of this file goes out here, with its code's default severity and mode.
void report(std::string_view code, std::string message, text::ByteRange range, std::optional<std::string> suggestion,
            std::string_view text, const python::LineIndex& index, std::vector<Diagnostic>& diagnostics) {
  diagnostics.push_back(
      make_default_diagnostic(code, std::move(message), range.start, range.end, text, index, std::move(suggestion)));
}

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

// The closest field name within the threshold; a tie goes to the earlier field.
std::optional<std::string> closest_field(std::string_view name, std::span<const std::string_view> fields) {
  const size_t threshold = model::suggestion_threshold(name);
  std::optional<std::string_view> best;
  size_t best_distance = 0;
  for (const auto field : fields) {
    const size_t distance = model::edit_distance(name, field);
    if (distance > threshold || (best && distance >= best_distance)) continue;
    best = field;
    best_distance = distance;
  }
  if (!best) return std::nullopt;
  return std::string(*best);
}

}  // namespace

std::optional<LiteralString> literal_string_of(const python::Expr& expr) {
  if (const auto value = model::string_literal_value(expr)) return LiteralString{*value, expr.range};
  const auto* call = expr.as<python::Call>();
  // lit('x') and F.lit('x') alike: the callee is a plain name or an attribute named lit.
  if (call == nullptr || call_function_name(*call) != "lit") return std::nullopt;
  if (call->args.empty()) return std::nullopt;
  const auto& first = *call->args.front();
  const auto value = model::string_literal_value(first);
  if (!value) return std::nullopt;
  return LiteralString{*value, first.range};
}

void report_enum_value_mismatch(std::string_view column, std::string_view value,
                                std::span<const std::string> vocabulary, uint32_t start, uint32_t end,
                                std::string_view text, const python::LineIndex& index,
                                std::vector<Diagnostic>& diagnostics) {
  auto suggestion = closest_value(value, vocabulary);
  std::string message = value_not_in_vocabulary_message(value, column);
  if (suggestion) message += did_you_mean(*suggestion);
  report(model::D0084, std::move(message), text::ByteRange{start, end}, std::move(suggestion), text, index,
         diagnostics);
}

void check_nested_field(const model::ColumnType& type, const python::Expr& field_literal, std::string_view text,
                        const python::LineIndex& index, std::vector<Diagnostic>& diagnostics) {
  const auto* structure = model::as<model::Struct>(model::strip_nullable(type));
  if (structure == nullptr || structure->fields.empty()) return;
  const auto name = model::string_literal_value(field_literal);
  if (!name) return;
  const auto& fields = structure->fields;
  if (std::any_of(fields.begin(), fields.end(), [&](const model::StructField& f) { return f.name == *name; })) return;
  std::vector<std::string_view> candidates;
  for (const auto& field : fields) candidates.push_back(field.name);
  auto suggestion = closest_field(*name, candidates);
  std::string message = missing_nested_field_message(*name);
  if (suggestion) message += did_you_mean(*suggestion);
  report(model::D0030, std::move(message), field_literal.range, std::move(suggestion), text, index, diagnostics);
}

}  // namespace marvolt::engine
