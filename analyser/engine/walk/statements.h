// The statement walk of one function body: binding local names to frames, evaluating every
// expression a statement holds, checking returned frames against the declared return and column
// assignments on frames, following the pandas changes made in place (pandas_in_place.h), walking
// nested blocks in source order with one flat scope per function, and nested function bodies in
// contexts of their own. Annotated assignments are handled here too.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/frame_source.h"
#include "analyser/model/frame.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/schema.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Walks one statement of a function body, recursively through its blocks. `declared` is the
// enclosing function's declared return (none: no return checks). Findings are appended to
// `findings` in the order found; bindings and the navigation logs change in `ctx`.
// `first_return` receives a copy of the frame of the first return statement, in walk order, whose
// value is a frame, and is not changed afterwards. Module-level statements are never walked.
// Beyond MAX_WALK_DEPTH levels of nesting a statement is skipped.
void check_stmt(const python::Stmt& stmt, const std::optional<DeclaredReturn>& declared, AnalysisContext& ctx,
                Findings& findings, std::optional<model::FrameShape>& first_return);

// What assigning a value that evaluated to `frame` does to the names of `target`, for every
// statement or expression that assigns: a plain name takes the frame (with the library and legacy
// mark of `source`, the value's classify_frame_source, and a binding site at the name) when there
// is one, and an unknown value (scope_bind_unknown) otherwise; the names inside a tuple, list or
// starred target take unknown values, what each element receives not being known here.
// Attribute and subscript targets are left as they are.
void bind_assignment_target(const python::Expr& target, const std::optional<model::FrameShape>& frame,
                            const FrameSource& source, AnalysisContext& ctx);

// The declared return given by a function's frame annotations (frame_param_annotations): the
// first entry without a parameter name; a schema name gives Declared of that schema (none when
// unknown), a schema expression its resolution, a bare or unsupported annotation none; the
// dialect is Pandas for a pandas annotation, else Spark. No return entry: none.
std::optional<DeclaredReturn> declared_return(std::span<const model::AnnotatedParam> params,
                                              const model::SchemaTable& schemas);

// An annotated assignment in a function body (`x: SparkFrame[Orders] = ...`). Requires: `stmt`
// is an AnnAssign. The value is evaluated (a pandas change made in place by it applied,
// apply_in_place_call) and dropped; a plain-name target is bound to the frame the annotation
// declares (never to the value) and logged, after D0090 for the deprecated `DataFrame` head (its
// rewrite as suggestion), D0020 for an unknown schema name, D0021 for an unsupported schema form,
// or the issues of an inline schema expression. When the annotation declares no frame and there
// is a value, the target holds an unknown value from then on. A plain module class annotation
// records the target as an instance of that class.
void check_annotated_assignment(const python::Stmt& stmt, AnalysisContext& ctx, Findings& findings);

}  // namespace marvolt::engine
