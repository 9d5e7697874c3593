/*
 * Reads the JSON params of the editor's requests and document notifications into the structures of
 * request_params.h, stopping at the first problem and returning its text as a ParamsError. Small
 * readers take one member each: `member` finds it and counts absent and null alike as missing, and
 * the typed readers add a type check on top. The position and range readers are built from these.
 * Each public reader checks that params is an object, reads the document URI through os::uri_key,
 * then reads its own members in a fixed order, so the error reported is the first failure in that
 * order. Position numbers are brought into range, never rejected for their size.
 */
#include "server/protocol/request_params.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "platform/os/file_url.h"

namespace marvolt::protocol {

namespace {

// The readers below stop at the first problem and say which member it is, so the fatal line on
// standard error points the editor's author at the broken field.
template <typename T>
using Read = ParamsResult<T>;

// Builds the text for a required member that is absent or null, for example "missing field
// `newName`".
ParamsError missing(std::string_view member) { return {"missing field `" + std::string(member) + "`"}; }

// Builds the text for a member of the wrong type, for example "invalid type for `line`, expected a
// number"; it names only the innermost member, not its path.
ParamsError invalid(std::string_view member, std::string_view expected) {
  return {"invalid type for `" + std::string(member) + "`, expected " + std::string(expected)};
}

// A null member counts as missing, not as a wrong type. The returned pointer points into `object`
// and is valid only while that JSON lives and is not changed.
Read<const lsp::Json*> member(const lsp::Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return missing(name);
  return &*found;
}

// Returns the same pointer on success, so nested readers can go on from it.
Read<const lsp::Json*> object_member(const lsp::Json& object, std::string_view name) {
  auto read = member(object, name);
  if (!read.ok()) return read;
  if (!read.value()->is_object()) return invalid(name, "an object");
  return read;
}

// The string is copied out of the JSON value.
Read<std::string> string_member(const lsp::Json& object, std::string_view name) {
  auto read = member(object, name);
  if (!read.ok()) return std::move(read).error();
  const auto* value = read.value();
  if (!value->is_string()) return invalid(name, "a string");
  return value->get<std::string>();
}

// Any JSON number reads and is clamped by read_position_number; only a value that is not a number
// gives "expected a number".
Read<uint32_t> position_number_member(const lsp::Json& object, std::string_view name) {
  auto read = member(object, name);
  if (!read.ok()) return std::move(read).error();
  if (const auto number = read_position_number(*read.value())) return *number;
  return invalid(name, "a number");
}

// Accepts only integer JSON values, so 3.0 is rejected even though it is whole. An unsigned value
// must be at most 2147483647, so 2147483648 fails. A signed value must be at least -2147483648, so
// -5 reads as -5.
Read<int32_t> i32_member(const lsp::Json& object, std::string_view name) {
  auto read = member(object, name);
  if (!read.ok()) return std::move(read).error();
  const auto* value = read.value();
  if (value->is_number_integer()) {
    const auto number = value->get<int64_t>();
    const bool fits = value->is_number_unsigned()
                          ? value->get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()}
                          : number >= std::numeric_limits<int32_t>::min();
    if (fits) return static_cast<int32_t>(number);
  }
  return invalid(name, "a 32-bit integer");
}

// Only JSON true or false read; 1 or "true" give "expected a boolean".
Read<bool> bool_member(const lsp::Json& object, std::string_view name) {
  auto read = member(object, name);
  if (!read.ok()) return std::move(read).error();
  const auto* value = read.value();
  if (!value->is_boolean()) return invalid(name, "a boolean");
  return value->get<bool>();
}

// A null params gives "missing params" and a non-object gives its own text. The pointer on success
// is just `params` itself.
Read<const lsp::Json*> params_object(const lsp::Json& params) {
  if (params.is_null()) return ParamsError{"missing params"};
  if (!params.is_object()) return ParamsError{"invalid type for params, expected an object"};
  return &params;
}

// "textDocument" with its "uri", read as a URI key.
Read<std::string> document_uri(const lsp::Json& params) {
  auto document = object_member(params, "textDocument");
  if (!document.ok()) return std::move(document).error();
  auto uri = string_member(*document.value(), "uri");
  if (!uri.ok()) return uri;
  // A string that is not a URI fails, and its value is echoed in the error text.
  auto key = os::uri_key(uri.value());
  if (!key) return ParamsError{"invalid value for `uri`: not a URI: " + uri.value()};
  return std::move(*key);
}

// Reads "line" before "character", so when both are missing the error names `line`.
Read<Position> position_member(const lsp::Json& object, std::string_view name) {
  auto position = object_member(object, name);
  if (!position.ok()) return std::move(position).error();
  const auto& value = *position.value();
  auto line = position_number_member(value, "line");
  if (!line.ok()) return std::move(line).error();
  auto character = position_number_member(value, "character");
  if (!character.ok()) return std::move(character).error();
  return Position{line.value(), character.value()};
}

// Reads "start" before "end", and each one fully before the next.
Read<Range> range_member(const lsp::Json& object, std::string_view name) {
  auto range = object_member(object, name);
  if (!range.ok()) return std::move(range).error();
  const auto& value = *range.value();
  auto start = position_member(value, "start");
  if (!start.ok()) return std::move(start).error();
  auto end = position_member(value, "end");
  if (!end.ok()) return std::move(end).error();
  return Range{start.value(), end.value()};
}

}  // namespace

// An unsigned value is clamped with min, so 5000000000 reads as 4294967295.
std::optional<uint32_t> read_position_number(const lsp::Json& value) {
  constexpr uint32_t LARGEST = std::numeric_limits<uint32_t>::max();
  if (value.is_number_unsigned()) return static_cast<uint32_t>(std::min<uint64_t>(value.get<uint64_t>(), LARGEST));
  if (value.is_number_integer()) return 0;  // negative
  if (!value.is_number_float()) return std::nullopt;
  const double number = value.get<double>();
  // A value that is not above zero, which also covers -0.0 and -3.5, reads as 0.
  if (!(number > 0)) return 0;  // also a NaN, which no JSON text holds but a value built in code may
  // The double is compared before it is cast, because converting a double that is out of the
  // uint32_t range to that type is undefined in C++.
  if (number >= static_cast<double>(LARGEST)) return LARGEST;
  // The cast truncates toward zero, so 2.9 reads as 2.
  return static_cast<uint32_t>(number);
}

// The order is the params object, then the URI, then "position". The first failure is the one
// returned.
ParamsResult<TextDocumentPositionParams> read_text_document_position_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (!object.ok()) return std::move(object).error();
  auto uri = document_uri(params);
  if (!uri.ok()) return std::move(uri).error();
  auto position = position_member(params, "position");
  if (!position.ok()) return std::move(position).error();
  return TextDocumentPositionParams{std::move(uri).value(), position.value()};
}

// Needs the position params, then a "context" object whose "includeDeclaration" is a boolean. If
// "context" is missing, the read fails with "missing field `context`".
ParamsResult<ReferenceParams> read_reference_params(const lsp::Json& params) {
  auto at = read_text_document_position_params(params);
  if (!at.ok()) return std::move(at).error();
  auto context = object_member(params, "context");
  if (!context.ok()) return std::move(context).error();
  auto include = bool_member(*context.value(), "includeDeclaration");
  if (!include.ok()) return std::move(include).error();
  return ReferenceParams{std::move(at).value(), include.value()};
}

// Any string reads as the new name, including an empty one; no check of the name is made here.
ParamsResult<RenameParams> read_rename_params(const lsp::Json& params) {
  auto at = read_text_document_position_params(params);
  if (!at.ok()) return std::move(at).error();
  auto new_name = string_member(params, "newName");
  if (!new_name.ok()) return std::move(new_name).error();
  return RenameParams{std::move(at).value(), std::move(new_name).value()};
}

// Only the document URI is read; any other member is ignored.
ParamsResult<DocumentSymbolParams> read_document_symbol_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (!object.ok()) return std::move(object).error();
  auto uri = document_uri(params);
  if (!uri.ok()) return std::move(uri).error();
  return DocumentSymbolParams{std::move(uri).value()};
}

// "context.diagnostics" is required and must be an array, though it may be empty. Each element
// must read as a whole protocol diagnostic. The first one that does not read fails the whole
// request, and its JSON text is put in the error. The diagnostics keep the editor's order.
ParamsResult<CodeActionParams> read_code_action_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (!object.ok()) return std::move(object).error();
  auto uri = document_uri(params);
  if (!uri.ok()) return std::move(uri).error();
  auto range = range_member(params, "range");
  if (!range.ok()) return std::move(range).error();
  auto context = object_member(params, "context");
  if (!context.ok()) return std::move(context).error();
  auto list = member(*context.value(), "diagnostics");
  if (!list.ok()) return std::move(list).error();
  const auto& diagnostics = *list.value();
  if (!diagnostics.is_array()) return invalid("diagnostics", "an array");
  CodeActionParams result{std::move(uri).value(), range.value(), {}};
  for (const auto& element : diagnostics) {
    auto diagnostic = read_lsp_diagnostic(element);
    if (!diagnostic) return ParamsError{"invalid diagnostic in `context.diagnostics`: " + lsp::dump_json(element)};
    result.diagnostics.push_back(std::move(*diagnostic));
  }
  return result;
}

ParamsResult<DidOpenParams> read_did_open_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (!object.ok()) return std::move(object).error();
  auto uri = document_uri(params);
  if (!uri.ok()) return std::move(uri).error();
  // document_uri has already checked that "textDocument" is an object, so this lookup finds an
  // existing member.
  const auto& document = params["textDocument"];
  auto language_id = string_member(document, "languageId");
  if (!language_id.ok()) return std::move(language_id).error();
  // The version must be an integer that fits in 32 bits, as i32_member checks.
  auto version = i32_member(document, "version");
  if (!version.ok()) return std::move(version).error();
  auto text = string_member(document, "text");
  if (!text.ok()) return std::move(text).error();
  return DidOpenParams{std::move(uri).value(), std::move(language_id).value(),
                       version.value(), std::move(text).value()};
}

ParamsResult<DidChangeParams> read_did_change_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (!object.ok()) return std::move(object).error();
  auto uri = document_uri(params);
  if (!uri.ok()) return std::move(uri).error();
  // Same as in did-open: document_uri has already checked that "textDocument" is present and is an
  // object.
  auto version = i32_member(params["textDocument"], "version");
  if (!version.ok()) return std::move(version).error();
  auto list = member(params, "contentChanges");
  if (!list.ok()) return std::move(list).error();
  const auto& changes = *list.value();
  // An empty array reads and gives no change texts.
  if (!changes.is_array()) return invalid("contentChanges", "an array");
  DidChangeParams result{std::move(uri).value(), version.value(), {}};
  for (const auto& change : changes) {
    // Each change must be an object with a string "text". Any "range" in it is not read, so each
    // text is kept as sent.
    if (!change.is_object()) return invalid("contentChanges", "an array of objects");
    auto text = string_member(change, "text");
    if (!text.ok()) return std::move(text).error();
    result.change_texts.push_back(std::move(text).value());
  }
  return result;
}

ParamsResult<DidCloseParams> read_did_close_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (!object.ok()) return std::move(object).error();
  auto uri = document_uri(params);
  if (!uri.ok()) return std::move(uri).error();
  return DidCloseParams{std::move(uri).value()};
}

}  // namespace marvolt::protocol
