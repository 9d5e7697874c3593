#include "analyser/engine/diagnostics.h"

#include <cassert>
#include <utility>

#include "platform/unicode/utf8.h"

namespace marvolt::engine {
namespace {

bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with(unicode::BYTE_ORDER_MARK); }

// Line and column of one offset; editors do not show the mark, so line 1 loses its column.
std::pair<uint64_t, uint64_t> line_and_column(std::string_view text, const python::LineIndex& index,
                                              uint32_t offset) {
  const auto position = python::position(index, offset);
  uint64_t column = position.column;
  if (position.line == 1 && starts_with_byte_order_mark(text) && column > 1) --column;
  return {position.line, column};
}

// The table's own constant for a known code, so that the stored view never dangles.
std::string_view static_code(std::string_view code) {
  for (const auto& rule : model::DIAGNOSTIC_RULES) {
    if (rule.code == code) return rule.code;
  }
  return code;
}

}  // namespace

std::optional<CodeDefaults> code_defaults(std::string_view code) {
  for (const auto& defaults : DIAGNOSTIC_DEFAULTS) {
    if (defaults.code == code) return defaults;
  }
  return std::nullopt;
}

model::SourceRange to_source_range(std::string_view text, const python::LineIndex& index, uint32_t start,
                                   uint32_t end) {
  const auto [start_line, start_column] = line_and_column(text, index, start);
  const auto [end_line, end_column] = line_and_column(text, index, end);
  return {start_line, start_column, end_line, end_column};
}

model::SourceRange to_source_range(std::string_view text, const python::LineIndex& index, text::ByteRange range) {
  return to_source_range(text, index, range.start, range.end);
}

Diagnostic make_diagnostic(std::string_view code, std::string message, uint32_t start, uint32_t end,
                           std::string_view text, const python::LineIndex& index, model::Severity severity) {
  return Diagnostic{
      .message = std::move(message),
      .suggestion = std::nullopt,
      .code = static_code(code),
      .range = to_source_range(text, index, start, end),
      .severity = severity,
      .min_mode = model::TypeCheckingMode::Basic,
  };
}

Diagnostic make_default_diagnostic(std::string_view code, std::string message, uint32_t start, uint32_t end,
                                   std::string_view text, const python::LineIndex& index,
                                   std::optional<std::string> suggestion) {
  const auto defaults = code_defaults(code);
  assert(defaults && "a finding needs one of the analyser's codes");
  Diagnostic diagnostic =
      make_diagnostic(code, std::move(message), start, end, text, index, defaults ? defaults->severity : model::Severity::Error);
  diagnostic.suggestion = std::move(suggestion);
  if (defaults) diagnostic.min_mode = defaults->min_mode;
  return diagnostic;
}

void Findings::add(std::string_view code, std::string message, text::ByteRange range,
                   std::optional<std::string> suggestion) {
  diagnostics.push_back(
      make_default_diagnostic(code, std::move(message), range.start, range.end, text, index, std::move(suggestion)));
}

void Findings::add(Diagnostic diagnostic) { diagnostics.push_back(std::move(diagnostic)); }

}  // namespace marvolt::engine
