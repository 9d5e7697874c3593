#include "server/core/quick_fix.h"

#include <algorithm>

#include "platform/python/line_index.h"
#include "server/core/diagnostic_conversion.h"
#include "server/core/positions.h"

namespace marvolt::core {
namespace {

using nlohmann::json;

constexpr std::string_view UNKNOWN_COLUMN_CODE = "D0030";

bool is_string_prefix_letter(char c) { return c == 'u' || c == 'U' || c == 'r' || c == 'R'; }

bool fits_between_double_quotes(std::string_view text) {
  return text.find_first_of("\"\\\n\r") == std::string_view::npos;
}

std::optional<std::string> suggestion_of(const protocol::LspDiagnostic& diagnostic) {
  if (!diagnostic.data || !diagnostic.data->is_object()) return std::nullopt;
  const auto suggestion = diagnostic.data->find("suggestion");
  if (suggestion == diagnostic.data->end() || !suggestion->is_string()) return std::nullopt;
  return suggestion->get<std::string>();
}

bool has_unknown_column_code(const protocol::LspDiagnostic& diagnostic) {
  if (!diagnostic.code) return false;
  const auto* code = std::get_if<std::string>(&*diagnostic.code);
  return code && *code == diagnostic_code_name(UNKNOWN_COLUMN_CODE);
}

// The document text under a protocol range, none when the range does not lie in the text.
std::optional<std::string_view> text_at(const python::LineIndex& index, const protocol::Range& range) {
  const auto start = byte_offset(index, range.start);
  const auto end = byte_offset(index, range.end);
  if (!start || !end || *start > *end) return std::nullopt;
  return index.text.substr(*start, *end - *start);
}

// Whether one of the server's own unknown-column findings at the diagnostic's range reported
// `value` as its unknown name.
bool published_as_unknown(std::span<const protocol::LspDiagnostic> published, const protocol::Range& range,
                          std::string_view value) {
  return std::any_of(published.begin(), published.end(), [&](const protocol::LspDiagnostic& own) {
    return own.range == range && has_unknown_column_code(own) && own.unknown_name == value;
  });
}

bool covers_literal_of_unknown_name(const python::LineIndex& index, const protocol::LspDiagnostic& diagnostic,
                                    std::span<const protocol::LspDiagnostic> published) {
  const auto covered = text_at(index, diagnostic.range);
  if (!covered) return false;
  const auto value = plain_string_literal_value(*covered);
  return value && published_as_unknown(published, diagnostic.range, *value);
}

}  // namespace

std::optional<std::string_view> plain_string_literal_value(std::string_view text) {
  if (!text.empty() && is_string_prefix_letter(text[0])) text.remove_prefix(1);
  if (text.empty() || (text[0] != '\'' && text[0] != '"')) return std::nullopt;
  const char quote_character = text[0];
  const std::string_view triple = quote_character == '"' ? "\"\"\"" : "'''";
  const size_t quote_length = text.starts_with(triple) && text.size() >= 6 ? 3 : 1;
  if (text.size() < 2 * quote_length) return std::nullopt;
  const std::string_view quote = text.substr(0, quote_length);
  if (text.substr(text.size() - quote_length) != quote) return std::nullopt;
  const std::string_view content = text.substr(quote_length, text.size() - 2 * quote_length);
  const char forbidden[] = {'\\', '\n', '\r', quote_character, '\0'};
  if (content.find_first_of(forbidden) != std::string_view::npos) return std::nullopt;
  return content;
}

std::vector<QuickFix> handle_code_action(std::string_view uri,
                                         const std::vector<protocol::LspDiagnostic>& diagnostics,
                                         std::optional<std::string_view> document_text,
                                         std::span<const protocol::LspDiagnostic> published) {
  std::vector<QuickFix> fixes;
  if (!document_text) return fixes;
  const auto index = python::build_line_index(*document_text);
  for (const auto& diagnostic : diagnostics) {
    if (!has_unknown_column_code(diagnostic)) continue;
    const auto suggestion = suggestion_of(diagnostic);
    if (!suggestion || !fits_between_double_quotes(*suggestion)) continue;
    if (!covers_literal_of_unknown_name(index, diagnostic, published)) continue;
    fixes.push_back({"Replace with '" + *suggestion + "'", diagnostic, std::string(uri),
                     diagnostic.range, "\"" + *suggestion + "\""});
  }
  return fixes;
}

json write_code_action(const QuickFix& fix) {
  json edit = {{"range", protocol::write_range(fix.range)}, {"newText", fix.new_text}};
  json changes = json::object();
  changes[fix.uri] = json::array({std::move(edit)});
  return json{
      {"title", fix.title},
      {"kind", "quickfix"},
      {"diagnostics", json::array({protocol::write_lsp_diagnostic(fix.diagnostic)})},
      {"edit", {{"changes", std::move(changes)}}},
      {"isPreferred", true},
  };
}

json write_code_actions(const std::vector<QuickFix>& fixes) {
  json actions = json::array();
  for (const auto& fix : fixes) actions.push_back(write_code_action(fix));
  return actions;
}

}  // namespace marvolt::core
