#include "server/core/quick_fix.h"

#include <algorithm>
#include <tuple>

#include "platform/python/line_index.h"
#include "server/core/diagnostic_conversion.h"
#include "server/core/positions.h"

namespace marvolt::core {
namespace {

using nlohmann::json;

constexpr std::string_view UNKNOWN_COLUMN_CODE = "D0030";

bool is_string_prefix_letter(char c) { return c == 'u' || c == 'U' || c == 'r' || c == 'R'; }

bool is_control_character(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

bool needs_care_in_a_literal(char c) { return c == '\'' || c == '"' || c == '\\' || is_control_character(c); }

// Where Python's tokenizer finds the closing `quote` in `body`, the text after an opening one:
// a backslash always takes the character after it along, in raw literals too. None when the
// quote never comes.
std::optional<size_t> closing_quote_offset(std::string_view body, std::string_view quote) {
  size_t at = 0;
  while (at < body.size()) {
    if (body[at] == '\\') {
      at += 2;
      continue;
    }
    if (body.substr(at).starts_with(quote)) return at;
    ++at;
  }
  return std::nullopt;
}

// A raw literal's content is its value, so the suggestion must stand in it as it is.
std::optional<std::string> raw_literal(const PlainLiteral& literal, std::string_view suggestion) {
  if (std::any_of(suggestion.begin(), suggestion.end(), is_control_character)) return std::nullopt;
  const std::string body = std::string(suggestion) + std::string(literal.quote);
  if (closing_quote_offset(body, literal.quote) != suggestion.size()) return std::nullopt;
  return std::string(literal.prefix) + std::string(literal.quote) + body;
}

void append_escaped(std::string& out, char c, char quote_character) {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  if (c == '\\' || c == quote_character) {
    out += '\\';
    out += c;
    return;
  }
  if (!is_control_character(c)) {
    out += c;
    return;
  }
  out += '\\';
  switch (c) {
    case '\n':
      out += 'n';
      return;
    case '\r':
      out += 'r';
      return;
    case '\t':
      out += 't';
      return;
    default:
      break;
  }
  const auto byte = static_cast<unsigned char>(c);
  out += 'x';
  out += HEX_DIGITS[byte >> 4];
  out += HEX_DIGITS[byte & 0xf];
}

std::string escaped_literal(const PlainLiteral& literal, std::string_view suggestion) {
  std::string text = std::string(literal.prefix) + std::string(literal.quote);
  for (const char c : suggestion) append_escaped(text, c, literal.quote.front());
  text += literal.quote;
  return text;
}

bool is_raw(const PlainLiteral& literal) { return literal.prefix == "r" || literal.prefix == "R"; }

// Positions in the protocol's order: by line, then character.
bool precedes(const protocol::Position& a, const protocol::Position& b) {
  return a.line != b.line ? a.line < b.line : a.character < b.character;
}

// The range with its earlier end first.
protocol::Range ordered(const protocol::Range& range) {
  if (precedes(range.end, range.start)) return {range.end, range.start};
  return range;
}

// Whether the two ranges share a position, ends included.
bool ranges_touch(const protocol::Range& a, const protocol::Range& b) {
  const auto first = ordered(a);
  const auto second = ordered(b);
  return !precedes(first.end, second.start) && !precedes(second.end, first.start);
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

// Whether a diagnostic an editor sent back is the server's own finding `own`: the same range,
// code and data (which holds the suggestion). The message plays no part, so a client that
// rewords what it shows still gets its fix; a list shown for an older text names no finding whose
// suggestion or place has changed since.
bool names_finding(const protocol::LspDiagnostic& sent, const protocol::LspDiagnostic& own) {
  return sent.range == own.range && sent.code == own.code && sent.data == own.data;
}

bool range_precedes(const protocol::LspDiagnostic* a, const protocol::LspDiagnostic* b) {
  const auto& x = a->range;
  const auto& y = b->range;
  return std::tie(x.start.line, x.start.character, x.end.line, x.end.character) <
         std::tie(y.start.line, y.start.character, y.end.line, y.end.character);
}

// The context's diagnostics ordered by range (those at one range in the context's order), so that
// each finding looks only at those at its own range: a long list of findings and a long context
// cost a sort, never their product.
std::vector<const protocol::LspDiagnostic*> by_range(const std::vector<protocol::LspDiagnostic>& context) {
  std::vector<const protocol::LspDiagnostic*> sorted;
  sorted.reserve(context.size());
  for (const auto& sent : context) sorted.push_back(&sent);
  std::stable_sort(sorted.begin(), sorted.end(), range_precedes);
  return sorted;
}

// The first diagnostic of the context (by_range) that names `own`; null when none does.
const protocol::LspDiagnostic* naming(const std::vector<const protocol::LspDiagnostic*>& sorted,
                                      const protocol::LspDiagnostic& own) {
  const auto [first, last] = std::equal_range(sorted.begin(), sorted.end(), &own, range_precedes);
  const auto named =
      std::find_if(first, last, [&](const protocol::LspDiagnostic* sent) { return names_finding(*sent, own); });
  return named == last ? nullptr : *named;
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

// The plain literal under the diagnostic, when it holds an unknown name the server published there.
std::optional<PlainLiteral> literal_of_unknown_name(const python::LineIndex& index,
                                                    const protocol::LspDiagnostic& diagnostic,
                                                    std::span<const protocol::LspDiagnostic> published) {
  const auto covered = text_at(index, diagnostic.range);
  if (!covered) return std::nullopt;
  const auto literal = plain_string_literal(*covered);
  if (!literal || !published_as_unknown(published, diagnostic.range, literal->value)) return std::nullopt;
  return literal;
}

}  // namespace

std::optional<PlainLiteral> plain_string_literal(std::string_view text) {
  const size_t prefix_length = !text.empty() && is_string_prefix_letter(text[0]) ? 1 : 0;
  const std::string_view prefix = text.substr(0, prefix_length);
  text.remove_prefix(prefix_length);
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
  return PlainLiteral{prefix, quote, content};
}

std::optional<std::string> replacement_literal(const PlainLiteral& literal, std::string_view suggestion) {
  if (std::none_of(suggestion.begin(), suggestion.end(), needs_care_in_a_literal)) {
    return "\"" + std::string(suggestion) + "\"";
  }
  if (is_raw(literal)) return raw_literal(literal, suggestion);
  return escaped_literal(literal, suggestion);
}

std::vector<protocol::LspDiagnostic> diagnostics_to_fix(const protocol::Range& range,
                                                        const std::vector<protocol::LspDiagnostic>& context,
                                                        std::span<const protocol::LspDiagnostic> published) {
  const auto sorted = by_range(context);
  std::vector<protocol::LspDiagnostic> chosen;
  for (const auto& own : published) {
    if (const auto* named = naming(sorted, own)) {
      chosen.push_back(*named);
    } else if (ranges_touch(own.range, range)) {
      chosen.push_back(own);
    }
  }
  return chosen;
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
    if (!suggestion) continue;
    const auto literal = literal_of_unknown_name(index, diagnostic, published);
    if (!literal) continue;
    auto new_text = replacement_literal(*literal, *suggestion);
    if (!new_text) continue;
    fixes.push_back({"Replace with '" + *suggestion + "'", diagnostic, std::string(uri), diagnostic.range,
                     std::move(*new_text)});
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
