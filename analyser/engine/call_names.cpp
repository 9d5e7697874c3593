/*
 * Reads the callee of a parsed Python call in the two forms the engine's column helpers accept: a
 * plain name, as in `col(...)`, or an attribute, as in `F.col(...)`. The matchers return the call
 * itself, or nullptr, so callers can test and use it in one step.
 */
#include "analyser/engine/call_names.h"

#include "platform/python/ast_readers.h"

namespace marvolt::engine {

std::optional<std::string_view> call_function_name(const python::Call& call) {
  // For `F.col(...)` this yields "col"; the receiver is never read.
  if (const auto* name = call.func->as<python::Name>()) return name->id;
  if (const auto* attribute = call.func->as<python::Attribute>()) return attribute->attr.text;
  return std::nullopt;
}

const python::Call* plain_call_of(const python::Expr& expr, std::string_view name) {
  const auto* call = expr.as<python::Call>();
  if (call == nullptr) return nullptr;
  const auto* callee = call->func->as<python::Name>();
  // A call such as `F.col(...)` has an attribute callee, so it does not match the plain name
  // "col".
  return callee != nullptr && callee->id == name ? call : nullptr;
}

const python::Call* method_call_of(const python::Expr& expr, std::string_view name) {
  const auto* call = expr.as<python::Call>();
  if (call == nullptr) return nullptr;
  const auto* callee = call->func->as<python::Attribute>();
  return callee != nullptr && callee->attr.text == name ? call : nullptr;
}

std::optional<std::string_view> first_string_argument(const python::Call& call) {
  if (call.args.empty()) return std::nullopt;
  // Only the first positional argument is read; a non-literal first argument gives an empty result
  // even when a later argument is a string.
  return python::string_literal_value(*call.args.front());
}

}  // namespace marvolt::engine
