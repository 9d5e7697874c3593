#include "server/core/dispatch.h"

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "server/core/handlers.h"
#include "server/core/positions.h"
#include "server/core/quick_fix.h"
#include "server/core/string_cursor.h"
#include "server/multiplex/forwarding.h"
#include "server/multiplex/shadow_prefix.h"
#include "server/multiplex/shadow_text.h"
#include "server/protocol/features.h"
#include "server/protocol/request_params.h"

namespace marvolt::core {

namespace {

// What the own part of a row sees: the open documents, the project state, the diagnostics last
// published, what the documents' texts are to the request, the editor's hover format and its
// type-checking mode. Only hover, completion, definition, references, rename, prepare-rename and
// code actions on superseded texts touch the project state (they may refresh it); the refresh row
// resets it.
struct OwnContext {
  const OpenDocuments& documents;
  workspace::ProjectState& state;
  const multiplex::DiagnosticsTable& diagnostics;
  OpenTexts texts;
  protocol::MarkupKind hover_format;
  analyser::TypeCheckingMode mode;
};

// The own part of a row: reads the params (when the row reads them) and returns the own
// result as JSON, or the params' error.
using OwnResult = Result<lsp::Json, protocol::ParamsError>;
using OwnHandler = OwnResult (*)(OwnContext& context, const lsp::Json& params);

template <typename Reader, typename Compute>
OwnResult with_params(const lsp::Json& params, Reader read, Compute compute) {
  auto parsed = read(params);
  if (!parsed.ok()) return std::move(parsed).error();
  return compute(parsed.value());
}

OwnResult own_hover(OwnContext& context, const lsp::Json& params) {
  return with_params(params, protocol::read_text_document_position_params, [&](const auto& p) {
    return protocol::write_hover(
        handle_hover(context.documents, context.state, p, context.texts, context.hover_format));
  });
}

OwnResult own_completion(OwnContext& context, const lsp::Json& params) {
  return with_params(params, protocol::read_text_document_position_params, [&](const auto& p) {
    return protocol::write_completion(handle_completion(context.documents, context.state, p, context.texts));
  });
}

OwnResult own_definition(OwnContext& context, const lsp::Json& params) {
  return with_params(params, protocol::read_text_document_position_params, [&](const auto& p) {
    return protocol::write_definition(handle_definition(context.documents, context.state, p, context.texts));
  });
}

OwnResult own_references(OwnContext& context, const lsp::Json& params) {
  return with_params(params, protocol::read_reference_params, [&](const auto& p) {
    return protocol::write_references(handle_references(context.documents, context.state, p, context.texts));
  });
}

OwnResult own_rename(OwnContext& context, const lsp::Json& params) {
  return with_params(params, protocol::read_rename_params, [&](const auto& p) {
    return protocol::write_workspace_edit(handle_rename(context.documents, context.state, p, context.texts));
  });
}

OwnResult own_prepare_rename(OwnContext& context, const lsp::Json& params) {
  return with_params(params, protocol::read_text_document_position_params, [&](const auto& p) {
    return protocol::write_prepare_rename(handle_prepare_rename(context.documents, context.state, p, context.texts));
  });
}

OwnResult own_document_symbol(OwnContext& context, const lsp::Json& params) {
  return with_params(params, protocol::read_document_symbol_params, [&](const auto& p) {
    return protocol::write_document_symbols(handle_document_symbol(context.documents, p));
  });
}

// The quick fix rewrites source text, so it reads the document's current text to check what
// lies under each diagnostic, and the server's own findings for that very text, which know the
// unknown name the text must hold and are what gets fixed: an editor's context names the list it
// still shows, which may be of the text before the last key, or nothing. On current texts those
// are the findings as published: the event loop runs the analysis they owe first. Superseded
// texts are analysed nowhere, so the document's findings are made for the one answer: a list
// published for another text would fix names the text no longer holds, or miss the one just typed.
OwnResult own_code_action(OwnContext& context, const lsp::Json& params) {
  return with_params(params, protocol::read_code_action_params, [&](const auto& p) {
    std::vector<protocol::LspDiagnostic> made;
    std::span<const protocol::LspDiagnostic> findings;
    if (context.texts == OpenTexts::Superseded) {
      made = document_findings(context.documents, context.state, p.uri, context.mode);
      findings = made;
    } else if (const auto entry = context.diagnostics.find(p.uri); entry != context.diagnostics.end()) {
      findings = entry->second.own;
    }
    const auto diagnostics = diagnostics_to_fix(p.range, p.diagnostics, findings);
    return write_code_actions(
        handle_code_action(p.uri, diagnostics, document_text(context.documents, p.uri), findings));
  });
}

OwnResult own_refresh(OwnContext& context, const lsp::Json&) {
  workspace::reset_project_state(context.state);
  return lsp::Json(nullptr);
}

// The handler of a row's own part; null for a row without one (the own result is null).
OwnHandler own_handler(protocol::OwnPart part) {
  switch (part) {
    case protocol::OwnPart::None:
      return nullptr;
    case protocol::OwnPart::Hover:
      return own_hover;
    case protocol::OwnPart::Completion:
      return own_completion;
    case protocol::OwnPart::Definition:
      return own_definition;
    case protocol::OwnPart::References:
      return own_references;
    case protocol::OwnPart::Rename:
      return own_rename;
    case protocol::OwnPart::PrepareRename:
      return own_prepare_rename;
    case protocol::OwnPart::DocumentSymbol:
      return own_document_symbol;
    case protocol::OwnPart::CodeAction:
      return own_code_action;
    case protocol::OwnPart::RefreshSnapshot:
      return own_refresh;
  }
  return nullptr;
}

// The current text of the request's document ("/textDocument/uri"), when it is open.
std::optional<std::string_view> request_document(const OpenDocuments& documents, const lsp::Json& params) {
  const auto* uri = lsp::find_pointer(params, "/textDocument/uri");
  if (!uri || !uri->is_string()) return std::nullopt;
  const auto key = workspace::document_key(uri->get_ref<const std::string&>());
  if (!key) return std::nullopt;
  return document_text(documents, *key);
}

// Completion inside a string literal where the own answer lists columns is answered at once:
// there the child has nothing to add but the module's words, and a child busy checking the text
// after each key would hold every answer up to its deadline.
bool own_completion_suffices(const OpenDocuments& documents, const protocol::MethodRow& row, const lsp::Request& request,
                             const lsp::Json& own) {
  if (row.own != protocol::OwnPart::Completion || !own.is_array() || own.empty()) return false;
  const auto text = request_document(documents, request.params);
  const auto* line = lsp::find_pointer(request.params, "/position/line");
  const auto* character = lsp::find_pointer(request.params, "/position/character");
  if (!text || !line || !character) return false;
  const auto line_number = protocol::read_position_number(*line);
  const auto character_number = protocol::read_position_number(*character);
  if (!line_number || !character_number) return false;
  return cursor_in_string_literal(*text, protocol::Position{*line_number, *character_number});
}

}  // namespace

std::string unhandled_method_message(std::string_view method) {
  return "marvolt-lsp doesn't yet handle '" + std::string(method) + "'";
}

lsp::Json clamp_request_position(lsp::Json params, std::optional<std::string_view> text) {
  auto* line = lsp::find_pointer(params, "/position/line");
  auto* character = lsp::find_pointer(params, "/position/character");
  if (!line || !character) return params;
  const auto line_number = protocol::read_position_number(*line);
  const auto character_number = protocol::read_position_number(*character);
  if (!line_number || !character_number) return params;
  protocol::Position position{*line_number, *character_number};
  if (text) position = clamp_position(*text, position);
  *line = position.line;
  *character = position.character;
  return params;
}

lsp::Json shift_request_position(lsp::Json params) {
  auto* line = lsp::find_pointer(params, "/position/line");
  if (line && line->is_number_unsigned()) {
    *line = line->get<uint64_t>() + multiplex::SHADOW_PREFIX_LINES;
  }
  return params;
}

lsp::TransportStatus forward_request_to_child(lsp::Connection& editor, multiplex::Multiplexer& mux,
                                              const OpenDocuments& documents, lsp::Request request,
                                              lsp::Json own_result) {
  const auto text = request_document(documents, request.params);
  // The document's layout, for the answers that are mapped by it (semantic tokens), is taken now:
  // the child answers for the text it has at this point.
  std::optional<multiplex::ShadowLayout> layout;
  const auto* row = protocol::find_method(request.method);
  if (text && row && row->merge == protocol::Merge::SemanticTokens) layout = multiplex::shadow_layout(*text);
  request.params = clamp_request_position(std::move(request.params), text);
  auto params = shift_request_position(std::move(request.params));
  auto outcome = multiplex::forward_request(mux, request.id, std::move(request.method), std::move(params),
                                            std::move(own_result), std::move(layout));
  if (auto* answer = std::get_if<multiplex::Answer>(&outcome)) {
    return editor.send(lsp::result_response(std::move(request.id), std::move(answer->result)));
  }
  return {};
}

lsp::TransportStatus dispatch_request(lsp::Connection& editor, const OpenDocuments& documents,
                                      multiplex::Multiplexer& mux, workspace::ProjectState& state,
                                      lsp::Request request, OpenTexts texts, analyser::TypeCheckingMode mode) {
  const auto* row = protocol::find_method(request.method);
  if (!row) {
    auto message = unhandled_method_message(request.method);
    return editor.send(lsp::error_response(std::move(request.id), lsp::METHOD_NOT_FOUND, std::move(message)));
  }
  lsp::Json own_result = nullptr;
  if (const auto own_part = own_handler(row->own)) {
    OwnContext context{documents, state, mux.diagnostics, texts, mux.hover_format, mode};
    auto own = own_part(context, request.params);
    if (!own.ok()) return lsp::TransportError{"invalid params of " + request.method + ": " + own.error().text};
    own_result = std::move(own).value();
  }
  if (own_completion_suffices(documents, *row, request, own_result)) {
    return editor.send(lsp::result_response(std::move(request.id), std::move(own_result)));
  }
  switch (row->road) {
    case protocol::Road::AtOnce:
      return editor.send(lsp::result_response(std::move(request.id), std::move(own_result)));
    case protocol::Road::OwnThenChild:
    case protocol::Road::ChildOnly:
      return forward_request_to_child(editor, mux, documents, std::move(request), std::move(own_result));
  }
  return {};
}

}  // namespace marvolt::core
