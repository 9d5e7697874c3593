#include "server/protocol/request_params.h"

#include <limits>
#include <string_view>

#include "platform/os/file_url.h"

namespace marvolt::protocol {

namespace {

// The readers below stop at the first problem and say which member it is, so the fatal line on
// standard error points the editor's author at the broken field.
template <typename T>
using Read = std::variant<T, ParamsError>;

ParamsError missing(std::string_view member) { return {"missing field `" + std::string(member) + "`"}; }

ParamsError invalid(std::string_view member, std::string_view expected) {
  return {"invalid type for `" + std::string(member) + "`, expected " + std::string(expected)};
}

template <typename T>
bool failed(const Read<T>& read) {
  return std::holds_alternative<ParamsError>(read);
}

template <typename T>
ParamsError error_of(Read<T>& read) {
  return std::get<ParamsError>(std::move(read));
}

Read<const lsp::Json*> member(const lsp::Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return missing(name);
  return &*found;
}

Read<const lsp::Json*> object_member(const lsp::Json& object, std::string_view name) {
  auto read = member(object, name);
  if (failed(read)) return read;
  if (!std::get<const lsp::Json*>(read)->is_object()) return invalid(name, "an object");
  return read;
}

Read<std::string> string_member(const lsp::Json& object, std::string_view name) {
  auto read = member(object, name);
  if (failed(read)) return error_of(read);
  const auto* value = std::get<const lsp::Json*>(read);
  if (!value->is_string()) return invalid(name, "a string");
  return value->get<std::string>();
}

Read<uint32_t> u32_member(const lsp::Json& object, std::string_view name) {
  auto read = member(object, name);
  if (failed(read)) return error_of(read);
  const auto* value = std::get<const lsp::Json*>(read);
  if (value->is_number_unsigned() && value->get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) {
    return static_cast<uint32_t>(value->get<uint64_t>());
  }
  return invalid(name, "an integer from 0 to 4294967295");
}

Read<int32_t> i32_member(const lsp::Json& object, std::string_view name) {
  auto read = member(object, name);
  if (failed(read)) return error_of(read);
  const auto* value = std::get<const lsp::Json*>(read);
  if (value->is_number_integer()) {
    const auto number = value->get<int64_t>();
    const bool fits = value->is_number_unsigned()
                          ? value->get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()}
                          : number >= std::numeric_limits<int32_t>::min();
    if (fits) return static_cast<int32_t>(number);
  }
  return invalid(name, "a 32-bit integer");
}

Read<bool> bool_member(const lsp::Json& object, std::string_view name) {
  auto read = member(object, name);
  if (failed(read)) return error_of(read);
  const auto* value = std::get<const lsp::Json*>(read);
  if (!value->is_boolean()) return invalid(name, "a boolean");
  return value->get<bool>();
}

Read<const lsp::Json*> params_object(const lsp::Json& params) {
  if (params.is_null()) return ParamsError{"missing params"};
  if (!params.is_object()) return ParamsError{"invalid type for params, expected an object"};
  return &params;
}

// "textDocument" with its "uri", read as a URI key.
Read<std::string> document_uri(const lsp::Json& params) {
  auto document = object_member(params, "textDocument");
  if (failed(document)) return error_of(document);
  auto uri = string_member(*std::get<const lsp::Json*>(document), "uri");
  if (failed(uri)) return uri;
  auto key = os::uri_key(std::get<std::string>(uri));
  if (!key) return ParamsError{"invalid value for `uri`: not a URI: " + std::get<std::string>(uri)};
  return std::move(*key);
}

Read<Position> position_member(const lsp::Json& object, std::string_view name) {
  auto position = object_member(object, name);
  if (failed(position)) return error_of(position);
  const auto& value = *std::get<const lsp::Json*>(position);
  auto line = u32_member(value, "line");
  if (failed(line)) return error_of(line);
  auto character = u32_member(value, "character");
  if (failed(character)) return error_of(character);
  return Position{std::get<uint32_t>(line), std::get<uint32_t>(character)};
}

Read<Range> range_member(const lsp::Json& object, std::string_view name) {
  auto range = object_member(object, name);
  if (failed(range)) return error_of(range);
  const auto& value = *std::get<const lsp::Json*>(range);
  auto start = position_member(value, "start");
  if (failed(start)) return error_of(start);
  auto end = position_member(value, "end");
  if (failed(end)) return error_of(end);
  return Range{std::get<Position>(start), std::get<Position>(end)};
}

}  // namespace

ParamsResult<TextDocumentPositionParams> read_text_document_position_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (failed(object)) return error_of(object);
  auto uri = document_uri(params);
  if (failed(uri)) return error_of(uri);
  auto position = position_member(params, "position");
  if (failed(position)) return error_of(position);
  return TextDocumentPositionParams{std::get<std::string>(std::move(uri)), std::get<Position>(position)};
}

ParamsResult<ReferenceParams> read_reference_params(const lsp::Json& params) {
  auto at = read_text_document_position_params(params);
  if (failed(at)) return error_of(at);
  auto context = object_member(params, "context");
  if (failed(context)) return error_of(context);
  auto include = bool_member(*std::get<const lsp::Json*>(context), "includeDeclaration");
  if (failed(include)) return error_of(include);
  return ReferenceParams{std::get<TextDocumentPositionParams>(std::move(at)), std::get<bool>(include)};
}

ParamsResult<RenameParams> read_rename_params(const lsp::Json& params) {
  auto at = read_text_document_position_params(params);
  if (failed(at)) return error_of(at);
  auto new_name = string_member(params, "newName");
  if (failed(new_name)) return error_of(new_name);
  return RenameParams{std::get<TextDocumentPositionParams>(std::move(at)), std::get<std::string>(std::move(new_name))};
}

ParamsResult<DocumentSymbolParams> read_document_symbol_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (failed(object)) return error_of(object);
  auto uri = document_uri(params);
  if (failed(uri)) return error_of(uri);
  return DocumentSymbolParams{std::get<std::string>(std::move(uri))};
}

ParamsResult<CodeActionParams> read_code_action_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (failed(object)) return error_of(object);
  auto uri = document_uri(params);
  if (failed(uri)) return error_of(uri);
  auto range = range_member(params, "range");
  if (failed(range)) return error_of(range);
  auto context = object_member(params, "context");
  if (failed(context)) return error_of(context);
  auto list = member(*std::get<const lsp::Json*>(context), "diagnostics");
  if (failed(list)) return error_of(list);
  const auto& diagnostics = *std::get<const lsp::Json*>(list);
  if (!diagnostics.is_array()) return invalid("diagnostics", "an array");
  CodeActionParams result{std::get<std::string>(std::move(uri)), std::get<Range>(range), {}};
  for (const auto& element : diagnostics) {
    auto diagnostic = read_lsp_diagnostic(element);
    if (!diagnostic) return ParamsError{"invalid diagnostic in `context.diagnostics`: " + lsp::dump_json(element)};
    result.diagnostics.push_back(std::move(*diagnostic));
  }
  return result;
}

ParamsResult<DidOpenParams> read_did_open_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (failed(object)) return error_of(object);
  auto uri = document_uri(params);
  if (failed(uri)) return error_of(uri);
  const auto& document = params["textDocument"];
  auto language_id = string_member(document, "languageId");
  if (failed(language_id)) return error_of(language_id);
  auto version = i32_member(document, "version");
  if (failed(version)) return error_of(version);
  auto text = string_member(document, "text");
  if (failed(text)) return error_of(text);
  return DidOpenParams{std::get<std::string>(std::move(uri)), std::get<std::string>(std::move(language_id)),
                       std::get<int32_t>(version), std::get<std::string>(std::move(text))};
}

ParamsResult<DidChangeParams> read_did_change_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (failed(object)) return error_of(object);
  auto uri = document_uri(params);
  if (failed(uri)) return error_of(uri);
  auto version = i32_member(params["textDocument"], "version");
  if (failed(version)) return error_of(version);
  auto list = member(params, "contentChanges");
  if (failed(list)) return error_of(list);
  const auto& changes = *std::get<const lsp::Json*>(list);
  if (!changes.is_array()) return invalid("contentChanges", "an array");
  DidChangeParams result{std::get<std::string>(std::move(uri)), std::get<int32_t>(version), {}};
  for (const auto& change : changes) {
    if (!change.is_object()) return invalid("contentChanges", "an array of objects");
    auto text = string_member(change, "text");
    if (failed(text)) return error_of(text);
    result.change_texts.push_back(std::get<std::string>(std::move(text)));
  }
  return result;
}

ParamsResult<DidCloseParams> read_did_close_params(const lsp::Json& params) {
  auto object = params_object(params);
  if (failed(object)) return error_of(object);
  auto uri = document_uri(params);
  if (failed(uri)) return error_of(uri);
  return DidCloseParams{std::get<std::string>(std::move(uri))};
}

}  // namespace marvolt::protocol
