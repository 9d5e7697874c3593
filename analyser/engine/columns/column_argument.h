// The checks that every column-expression argument of a frame method gets, in one fixed order:
// the columns it mentions, the SQL expression strings inside it, and its operators. The methods
// differ in how they judge the mentions, not in these checks, so they share one entry.
#pragma once

#include <vector>

#include "analyser/engine/columns/columns.h"
#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Checks `arg`, an argument of a method called on `receiver`:
// 1. appends its column mentions (collect_expr_columns) to `mentions`, unless `mentions` is null
//    (the caller reads the argument's names its own way); the mentions are not judged here, the
//    caller passes them to check_column_exists when the argument list is done;
// 2. appends the findings of its SQL expression strings (check_expr_sql_strings);
// 3. appends the findings of its operators (check_column_operator).
// All the findings of step 2 come before those of step 3.
void check_column_argument(const python::Expr& arg, const model::FrameShape& receiver, const AnalysisContext& ctx,
                           std::vector<ColumnMention>* mentions, Findings& findings);

}  // namespace marvolt::engine
