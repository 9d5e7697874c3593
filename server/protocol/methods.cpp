#include "server/protocol/methods.h"

#include <array>

namespace marvolt::protocol {
namespace {

// The characters after which the editor asks for completion unprompted.
constexpr std::string_view COMPLETION_OPTIONS = R"({"triggerCharacters":["\"",".","["]})";

// One row per request. A request without an own capability is declared by the child's, or by
// another row (prepare-rename by the rename row's "prepareProvider"), or not at all (the
// server's own request).
constexpr std::array<MethodRow, 12> METHODS = {{
    {"textDocument/hover", OwnPart::Hover, Road::OwnThenChild, Merge::Hover, "hoverProvider", "true",
     ChildCapability::None},
    {"textDocument/completion", OwnPart::Completion, Road::OwnThenChild, Merge::Completion, "completionProvider",
     COMPLETION_OPTIONS, ChildCapability::None},
    {"textDocument/definition", OwnPart::Definition, Road::OwnThenChild, Merge::Locations, "definitionProvider",
     "true", ChildCapability::None},
    {"textDocument/references", OwnPart::References, Road::OwnThenChild, Merge::Locations, "referencesProvider",
     "true", ChildCapability::Verbatim},
    {"textDocument/rename", OwnPart::Rename, Road::OwnThenChild, Merge::Rename, "renameProvider",
     R"({"prepareProvider":true})", ChildCapability::Verbatim},
    {"textDocument/prepareRename", OwnPart::PrepareRename, Road::OwnThenChild, Merge::PrepareRename, "", "",
     ChildCapability::None},
    {"textDocument/signatureHelp", OwnPart::None, Road::ChildOnly, Merge::Signatures, "signatureHelpProvider", "",
     ChildCapability::Verbatim},
    {"textDocument/documentHighlight", OwnPart::None, Road::ChildOnly, Merge::Highlights,
     "documentHighlightProvider", "", ChildCapability::Verbatim},
    {"textDocument/semanticTokens/full", OwnPart::None, Road::ChildOnly, Merge::SemanticTokens,
     "semanticTokensProvider", "", ChildCapability::TokensLegend},
    {"textDocument/documentSymbol", OwnPart::DocumentSymbol, Road::AtOnce, Merge::OwnOnly, "documentSymbolProvider",
     "true", ChildCapability::None},
    {"textDocument/codeAction", OwnPart::CodeAction, Road::AtOnce, Merge::OwnOnly, "codeActionProvider", "true",
     ChildCapability::None},
    {REFRESH_SNAPSHOT_METHOD, OwnPart::RefreshSnapshot, Road::AtOnce, Merge::OwnOnly, "", "", ChildCapability::None},
}};

}  // namespace

std::span<const MethodRow> method_table() { return METHODS; }

const MethodRow* find_method(std::string_view method) {
  for (const auto& row : METHODS) {
    if (row.method == method) return &row;
  }
  return nullptr;
}

}  // namespace marvolt::protocol
