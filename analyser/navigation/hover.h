// Hover at a cursor: a short text about the schema, typed function, column or frame-bound name
// under it, in Markdown or, for an editor that shows no Markdown, in plain text with the same
// words. The texts are built piece by piece in a fixed shape (the editor shows them as they are
// and the child's hover is appended below a rule), so each kind of text has its own named builder
// here; every builder writes its markup through the format it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analyser/engine/context.h"
#include "analyser/model/schema.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/view.h"
#include "analyser/values.h"
#include "platform/python/ast.h"

namespace marvolt::navigation {

// The text at a 1-based cursor of the view (character in bytes), from the first rule that
// applies: a schema class name of this file, the name of a typed function, a schema name in a
// frame annotation, a schema name as a column type of a schema of this file (columns declared in
// another file are not looked at: their annotations are ranges of that file's text), a column
// reference the engine recorded, a name the engine bound to a frame, or a name in a top-level
// statement of a module function that the file binds to a frame somewhere. Empty when no rule
// applies or the cursor converts to no offset. The facts of the view's walk are `facts` when
// given (kept from the view's analysis), else gathered here, and only past the first four rules.
std::optional<std::string> hover_text(const FileView& view, const NavigationFacts* facts, uint64_t line,
                                      uint64_t character, analyser::HoverFormat format);

// The texts below are given in Markdown. In plain text each has the same words and lines without
// the markup: no "**", no backticks, no "_" around a note, and a code block's lines without its
// fence lines.

// "**schema** `S`", then a Python code block of the class with one line per column, names padded
// to the byte length of the longest one; "_no fields_" instead of the block for a schema without
// columns. The class line always shows "(Schema)".
std::string hover_schema(const model::SchemaDecl& schema, const model::SchemaTable& schemas,
                         analyser::HoverFormat format);

// "**fn `F`**" and the typed signature in a code block: only the frame-annotated parameters, each
// with its frame_kind_label, and the return when it is frame-annotated.
std::string hover_signature(const python::FunctionDef& def, analyser::HoverFormat format);

// "**column `N`**", the frame it was looked up on, then its declared type, or the note that it
// does not exist with the closest name when there is one. A name that went through a join alias
// (`o.a`) is the column `a` on "alias 'o' ({frame})", judged as one name as the check judges it.
std::string hover_column(const engine::ColumnReference& reference, const model::SchemaTable& schemas,
                         analyser::HoverFormat format);

// "**local `N`**", the frame it is bound to and, for a declared schema with columns, its fields.
std::string hover_local(const engine::BindingSite& site, const model::SchemaTable& schemas,
                        analyser::HoverFormat format);

// The label of a declared column: "`Int`", "`S` (nested)", "`name` (unresolved)", or
// "_unresolved_" for an annotation that is no type.
std::string column_label(const model::SchemaColumn& column, const model::SchemaTable& schemas,
                         analyser::HoverFormat format);

}  // namespace marvolt::navigation
