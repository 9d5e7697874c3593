// Completion at a cursor: schema names where a schema is expected, column type keywords and schema
// names in a schema's column annotation, and the columns of a frame where a column is named.
#pragma once

#include <cstdint>
#include <vector>

#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "analyser/navigation/facts.h"
#include "analyser/navigation/view.h"
#include "analyser/values.h"

namespace marvolt::navigation {

// The items at a 1-based cursor of the view (character in bytes), from the first rule that
// applies: the brackets of a frame annotation give the schema names; the annotation of a column
// line of a schema class declared in this file gives the type keywords, then the schema names; a
// column reference the engine recorded there gives its frame's columns; an attribute on a name,
// then on a frame-valued call, in a top-level statement of a module function gives the columns of
// that frame. Empty when no rule applies or the cursor converts to no offset. The facts of the
// view's walk are `facts` when given, else gathered here past the two annotation rules.
// Columns offered inside a string literal carry the stretch their label replaces: all the text
// between the quotes for a label read whole (pandas), the path segment that holds the cursor
// otherwise (Spark); none when that stretch does not lie on one line or the label, written as it
// is, would not read back as itself between the literal's quotes.
std::vector<analyser::CompletionEntry> build_completion_items(const FileView& view, const NavigationFacts* facts,
                                                              uint64_t line, uint64_t character);

// The columns of a frame: a declared schema's columns in column order with their detail, an
// inferred frame's distinct names in first-appearance order, grouped data's distinct keys.
std::vector<analyser::CompletionEntry> frame_column_completions(const model::FrameShape& frame,
                                                                const model::SchemaTable& schemas);

// Every schema of the table by its name, in table order, detail "Schema".
std::vector<analyser::CompletionEntry> schema_name_completions(const model::SchemaTable& schemas);

// The sixteen column type keywords in their fixed order, detail "marvolt column type", followed
// by the schema names.
std::vector<analyser::CompletionEntry> type_keyword_completions(const model::SchemaTable& schemas);

}  // namespace marvolt::navigation
