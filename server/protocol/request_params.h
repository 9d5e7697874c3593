// The parameters of the editor's requests and document notifications that the server reads
// itself, as the protocol's structures. Params that do not read are a fatal error of the
// server (the editor broke the protocol), so each reader returns the structure or an error
// text naming the first problem; members the structure does not define are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/lsp/json.h"
#include "platform/result/result.h"
#include "server/protocol/lsp_diagnostic.h"

namespace marvolt::protocol {

struct ParamsError {
  std::string text;  // for example "missing field `position`"
  bool operator==(const ParamsError&) const = default;
};

template <typename T>
using ParamsResult = Result<T, ParamsError>;

// Every document URI below is the URI's key text (os::uri_key); a "uri" that is not a URI
// does not read.

struct TextDocumentPositionParams {
  std::string uri;
  Position position;  // 0-based line, UTF-16 character, as the editor sent it
  bool operator==(const TextDocumentPositionParams&) const = default;
};

struct ReferenceParams {
  TextDocumentPositionParams at;
  bool include_declaration = false;  // "context" "includeDeclaration": list the column's declarations too
  bool operator==(const ReferenceParams&) const = default;
};

struct RenameParams {
  TextDocumentPositionParams at;
  std::string new_name;
  bool operator==(const RenameParams&) const = default;
};

struct DocumentSymbolParams {
  std::string uri;
  bool operator==(const DocumentSymbolParams&) const = default;
};

struct CodeActionParams {
  std::string uri;
  Range range;
  std::vector<LspDiagnostic> diagnostics;  // "context" "diagnostics"
  bool operator==(const CodeActionParams&) const = default;
};

struct DidOpenParams {
  std::string uri;
  std::string language_id;
  int32_t version = 0;
  std::string text;
  bool operator==(const DidOpenParams&) const = default;
};

struct DidChangeParams {
  std::string uri;
  int32_t version = 0;
  std::vector<std::string> change_texts;  // the "text" of each content change, in order
  bool operator==(const DidChangeParams&) const = default;
};

struct DidCloseParams {
  std::string uri;
  bool operator==(const DidCloseParams&) const = default;
};

// A position's "line" or "character" as the server reads it: any JSON number, brought into the
// 32-bit range the way a position beyond the text is brought into it, so that no editor's
// number reaches the analyser or the child as it came. A negative number counts as 0, a
// fraction as the whole number below it (2.5 as 2; 2147483647.0 as 2147483647), a number
// above the range as 4294967295; clamp_position then moves the position into the text. None
// for a value that is not a number.
std::optional<uint32_t> read_position_number(const lsp::Json& value);

// Hover, completion, definition and prepare-rename params all read as this structure; its
// position numbers read as read_position_number reads them (another value does not read).
[[nodiscard]] ParamsResult<TextDocumentPositionParams> read_text_document_position_params(const lsp::Json& params);
[[nodiscard]] ParamsResult<ReferenceParams> read_reference_params(const lsp::Json& params);
[[nodiscard]] ParamsResult<RenameParams> read_rename_params(const lsp::Json& params);
[[nodiscard]] ParamsResult<DocumentSymbolParams> read_document_symbol_params(const lsp::Json& params);
// Each context diagnostic must read as a complete protocol diagnostic.
[[nodiscard]] ParamsResult<CodeActionParams> read_code_action_params(const lsp::Json& params);
[[nodiscard]] ParamsResult<DidOpenParams> read_did_open_params(const lsp::Json& params);
// Each content change needs its "text"; a "range" in it is not read.
[[nodiscard]] ParamsResult<DidChangeParams> read_did_change_params(const lsp::Json& params);
[[nodiscard]] ParamsResult<DidCloseParams> read_did_close_params(const lsp::Json& params);

}  // namespace marvolt::protocol
