// Checks of declarations, made before any function body is walked: the column annotations of a
// file's own schema classes (D0010, D0011) and the frame annotations in the signatures of its
// typed functions (D0090, D0020, D0021 and the findings on schema expressions), plus the frame a
// function declares it returns, which the body walk compares its returns with.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/schema.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::project {

// Appends, for each schema of `own` in order and each of its columns (inherited ones included,
// so a bad inherited annotation is reported again under every heir in the file), the finding on
// its annotation resolved against `context_schemas`: D0010 for an unknown name, D0011 for an
// annotation that is no type or a refused enum vocabulary, at the annotation's range.
// Requires: `index` was built over `text`, the text the schemas' modules were parsed from.
void check_schema_columns(const model::SchemaTable& own, const model::SchemaTable& context_schemas,
                          std::string_view text, const python::LineIndex& index,
                          std::vector<engine::Diagnostic>& diagnostics);

// Appends, for each entry in order, D0090 for the deprecated head and then the finding of its
// kind: D0020 for a schema name that is neither a schema of the table nor one of
// `type_params`, the schema-expression findings of a non-generic expression (one naming a
// type parameter and otherwise only known schemas is not checked), D0021 for an unsupported
// subscript. Ranges are those of the annotation as written (an Optional[...] wrapper included).
// Requires: `index` was built over `text`.
void check_signature_annotations(std::span<const model::AnnotatedParam> params,
                                 std::span<const std::string_view> type_params,
                                 const model::SchemaTable& context_schemas, std::string_view text,
                                 const python::LineIndex& index, std::vector<engine::Diagnostic>& diagnostics);

// The frame a function declares it returns, with the library of its head, as the body walk
// takes it: from the entry without a parameter name, a known schema name gives its Declared frame
// (the first schema of that name), a resolvable schema expression its frame. Empty without a
// return entry, for a bare head, an unsupported subscript, an unknown name (a type parameter
// included) and an expression that does not resolve.
std::optional<engine::DeclaredReturn> declared_return_frame(std::span<const model::AnnotatedParam> params,
                                                            const model::SchemaTable& context_schemas);

// The names of the plain type variables of the function's own type parameter list (not **P,
// not *Ts), in order.
std::vector<std::string_view> function_type_param_names(const python::FunctionDef& def);

}  // namespace marvolt::project
