// The protocol's Diagnostic as the server holds it, with the Position and Range it is made of.
// Own findings, the child's findings and the diagnostics an editor sends back in a code-action
// request all pass through this one type, so reading and writing its JSON form live here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace marvolt::protocol {

// 0-based line; `character` counts UTF-16 code units from the line start.
struct Position {
  uint32_t line = 0;
  uint32_t character = 0;
  bool operator==(const Position&) const = default;
};

struct Range {
  Position start;
  Position end;
  bool operator==(const Range&) const = default;
};

struct Location {
  std::string uri;
  Range range;
  bool operator==(const Location&) const = default;
};

struct DiagnosticRelatedInformation {
  Location location;
  std::string message;
  bool operator==(const DiagnosticRelatedInformation&) const = default;
};

// The protocol's code: an integer or a text.
using DiagnosticCode = std::variant<int32_t, std::string>;

struct LspDiagnostic {
  Range range;
  std::optional<int32_t> severity;  // 1 error, 2 warning, 3 information, 4 hint
  std::optional<DiagnosticCode> code;
  std::optional<std::string> code_description_href;  // "codeDescription": {"href": ...}
  std::optional<std::string> source;
  std::string message;
  std::optional<std::vector<DiagnosticRelatedInformation>> related_information;
  std::optional<std::vector<int32_t>> tags;
  std::optional<nlohmann::json> data;  // never holds null: a null "data" reads as absent
  // Not a member of the protocol's structure, never read or written: on the server's own findings,
  // the name the analyser reported unknown (analyser::Diagnostic::unknown_name). The published
  // data carries the suggestion alone, so the server keeps the name with what it published.
  std::optional<std::string> unknown_name = std::nullopt;
  bool operator==(const LspDiagnostic&) const = default;
};

// Reads a position / range; none when a member is missing or not an integer in 0..2^32-1.
std::optional<Position> read_position(const nlohmann::json& value);
std::optional<Range> read_range(const nlohmann::json& value);

// Reads the protocol's Diagnostic: "range" and "message" are required; each optional member
// may be absent or null (both read as absent) and must otherwise have its protocol type, or
// the whole value does not read (none). Members the structure does not define are not kept.
std::optional<LspDiagnostic> read_lsp_diagnostic(const nlohmann::json& value);

nlohmann::json write_position(const Position& position);
nlohmann::json write_range(const Range& range);

// Writes the JSON form; absent optional members are left out, never written as null.
nlohmann::json write_lsp_diagnostic(const LspDiagnostic& diagnostic);

}  // namespace marvolt::protocol
