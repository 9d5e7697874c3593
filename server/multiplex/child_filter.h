// The child's diagnostics of an open document that the server drops before publishing them: the
// complaints about what the server answers itself. The child reads each document behind the
// typing stub and never sees the project's "mrv" modules, so it reports every import of one as
// unresolved, and it reads the schema language (column annotations, schema expressions between a
// frame's brackets) as Python types, which they are not; the server checks both.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/text/byte_range.h"
#include "server/multiplex/stub_names.h"
#include "server/protocol/lsp_diagnostic.h"

namespace marvolt::multiplex {

// The stretches of one document line (without its line end) that name a module of the project,
// as byte offsets into the line, sorted and disjoint; none for a line that imports no such module.
using ProjectImportSpans = std::function<std::vector<text::ByteRange>(std::string_view line)>;

// The stretches of the document that belong to the schema language, in protocol positions, in
// any order.
using SchemaLanguageRanges = std::function<std::vector<protocol::Range>()>;

// What the server knows of one open document for weighing the child's complaints about it. An
// empty function stands for a document without such stretches.
struct ChildFilterFacts {
  ProjectImportSpans project_imports;
  SchemaLanguageRanges schema_language;
};

// Removes from `diagnostics` (the child's, moved onto the document whose editor text is `text`;
// lines split at "\n", characters in UTF-16 code units), keeping the order of the others:
// - a complaint about an import, coded "reportMissingImports" or "reportMissingModuleSource", or
//   coded "reportAttributeAccessIssue" with a message that ends in "is unknown import symbol",
//   whose start lies on a stretch that `project_imports` gives for its line (an import the server
//   cannot resolve either keeps the complaint);
// - a diagnostic whose message, or the message of one of its related informations, holds a
//   private name of the stub (STUB_PRIVATE_PREFIX);
// - a diagnostic whose message says that one frame is not assignable to another of the same frame
//   class: the first line of the message holds at least two quoted frame types, each the whole
//   quoted text, all of one class (SparkFrame, PandasFrame or DataFrame), one at least with its
//   schema in brackets. Only their schemas differ, which the server checks itself.
// - a diagnostic that lies within a range of `schema_language`, whose function is called at
//   most once, and only when a diagnostic that the rules above keep remains.
// The cost is linear in the number of diagnostics (times a logarithm) plus one reading of the text
// for its line starts and one of each line that an import complaint lies on.
void drop_answered_diagnostics(std::vector<protocol::LspDiagnostic>& diagnostics, std::string_view text,
                               const ChildFilterFacts& facts);

}  // namespace marvolt::multiplex
