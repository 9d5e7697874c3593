/*
 * Converts the protocol's diagnostics, positions and ranges between JSON and the typed structs.
 * The readers are strict: a wrong type or an out-of-range number anywhere rejects the whole value
 * with an empty optional. An optional member that is absent or null simply stays unset. Numbers
 * are read through read_integer, which accepts JSON integers only and checks them against the
 * target range. The writers emit only the optional members that are set.
 */
#include "server/protocol/lsp_diagnostic.h"

#include <limits>

namespace marvolt::protocol {
namespace {

using nlohmann::json;

// Integers only: the protocol's numbers here are integers, and a fraction such as 3.0 is not one.
std::optional<int64_t> read_integer(const json& value, int64_t low, int64_t high) {
  // An unsigned JSON number is checked against high before the cast, so a value above the int64
  // range never wraps to a negative number. For example, 4294967296 exceeds UINT32_MAX and is
  // rejected by read_u32.
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(high)) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  // Floats fail here, 3.0 included, as do strings, booleans and null.
  if (!value.is_number_integer()) return std::nullopt;
  const auto number = value.get<int64_t>();
  if (number < low || number > high) return std::nullopt;
  return number;
}

std::optional<uint32_t> read_u32(const json& value) {
  const auto number = read_integer(value, 0, std::numeric_limits<uint32_t>::max());
  if (!number) return std::nullopt;
  return static_cast<uint32_t>(*number);
}

std::optional<int32_t> read_i32(const json& value) {
  const auto number =
      read_integer(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (!number) return std::nullopt;
  return static_cast<int32_t>(*number);
}

// The member, or null when absent: optional members treat both alike.
const json& member_or_null(const json& object, const char* name) {
  // One static null is shared by every call so that a reference to it can be returned; callers
  // only read through it.
  static const json null_value;
  const auto it = object.find(name);
  return it == object.end() ? null_value : *it;
}

std::optional<Location> read_location(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const json& uri = member_or_null(value, "uri");
  if (!uri.is_string()) return std::nullopt;
  auto range = read_range(member_or_null(value, "range"));
  if (!range) return std::nullopt;
  // The uri string is not checked beyond being a string.
  return Location{uri.get<std::string>(), *range};
}

std::optional<std::vector<DiagnosticRelatedInformation>> read_related(const json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<DiagnosticRelatedInformation> related;
  for (const json& element : value) {
    // A single malformed element rejects the whole list rather than being skipped.
    if (!element.is_object()) return std::nullopt;
    auto location = read_location(member_or_null(element, "location"));
    const json& message = member_or_null(element, "message");
    if (!location || !message.is_string()) return std::nullopt;
    related.push_back({std::move(*location), message.get<std::string>()});
  }
  return related;
}

std::optional<std::vector<int32_t>> read_tags(const json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<int32_t> tags;
  for (const json& element : value) {
    const auto tag = read_i32(element);
    if (!tag) return std::nullopt;
    tags.push_back(*tag);
  }
  return tags;
}

std::optional<DiagnosticCode> read_code(const json& value) {
  // A code is either a string or an integer in the int32 range. A larger number or a fraction
  // gives none, which rejects the diagnostic.
  if (value.is_string()) return DiagnosticCode{value.get<std::string>()};
  if (const auto number = read_i32(value)) return DiagnosticCode{*number};
  return std::nullopt;
}

}  // namespace

std::optional<Position> read_position(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto line = read_u32(member_or_null(value, "line"));
  const auto character = read_u32(member_or_null(value, "character"));
  if (!line || !character) return std::nullopt;
  return Position{*line, *character};
}

std::optional<Range> read_range(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto start = read_position(member_or_null(value, "start"));
  const auto end = read_position(member_or_null(value, "end"));
  // Both positions must be present and valid; start is not required to come before end.
  if (!start || !end) return std::nullopt;
  return Range{*start, *end};
}

std::optional<LspDiagnostic> read_lsp_diagnostic(const json& value) {
  if (!value.is_object()) return std::nullopt;
  LspDiagnostic diagnostic;
  const auto range = read_range(member_or_null(value, "range"));
  const json& message = member_or_null(value, "message");
  if (!range || !message.is_string()) return std::nullopt;
  diagnostic.range = *range;
  diagnostic.message = message.get<std::string>();

  // Each optional member follows the same pattern. If it is absent or null, it stays unset; any
  // other value must parse, or the whole diagnostic is rejected. For example, "severity": "1"
  // fails instead of being ignored.
  if (const json& severity = member_or_null(value, "severity"); !severity.is_null()) {
    diagnostic.severity = read_i32(severity);
    if (!diagnostic.severity) return std::nullopt;
  }
  if (const json& code = member_or_null(value, "code"); !code.is_null()) {
    diagnostic.code = read_code(code);
    if (!diagnostic.code) return std::nullopt;
  }
  if (const json& description = member_or_null(value, "codeDescription"); !description.is_null()) {
    if (!description.is_object()) return std::nullopt;
    const json& href = member_or_null(description, "href");
    if (!href.is_string()) return std::nullopt;
    diagnostic.code_description_href = href.get<std::string>();
  }
  if (const json& source = member_or_null(value, "source"); !source.is_null()) {
    if (!source.is_string()) return std::nullopt;
    diagnostic.source = source.get<std::string>();
  }
  if (const json& related = member_or_null(value, "relatedInformation"); !related.is_null()) {
    diagnostic.related_information = read_related(related);
    if (!diagnostic.related_information) return std::nullopt;
  }
  if (const json& tags = member_or_null(value, "tags"); !tags.is_null()) {
    diagnostic.tags = read_tags(tags);
    if (!diagnostic.tags) return std::nullopt;
  }
  // data is kept as any JSON value, without checks, and is written back unchanged.
  if (const json& data = member_or_null(value, "data"); !data.is_null()) diagnostic.data = data;
  return diagnostic;
}

json write_position(const Position& position) {
  return json{{"line", position.line}, {"character", position.character}};
}

json write_range(const Range& range) {
  return json{{"start", write_position(range.start)}, {"end", write_position(range.end)}};
}

json write_lsp_diagnostic(const LspDiagnostic& diagnostic) {
  json out = json::object();
  out["range"] = write_range(diagnostic.range);
  out["message"] = diagnostic.message;
  if (diagnostic.severity) out["severity"] = *diagnostic.severity;
  if (diagnostic.code) {
    // Writes whichever alternative the code holds, so a string code stays a string and a number
    // stays a number.
    std::visit([&out](const auto& code) { out["code"] = code; }, *diagnostic.code);
  }
  if (diagnostic.code_description_href) {
    out["codeDescription"] = json{{"href", *diagnostic.code_description_href}};
  }
  if (diagnostic.source) out["source"] = *diagnostic.source;
  if (diagnostic.related_information) {
    json related = json::array();
    for (const auto& item : *diagnostic.related_information) {
      related.push_back(json{
          {"location", json{{"uri", item.location.uri}, {"range", write_range(item.location.range)}}},
          {"message", item.message}});
    }
    out["relatedInformation"] = std::move(related);
  }
  // Tags and related information are written even when their lists are empty, because only whether
  // the member is set decides.
  if (diagnostic.tags) out["tags"] = *diagnostic.tags;
  if (diagnostic.data) out["data"] = *diagnostic.data;
  return out;
}

}  // namespace marvolt::protocol
