/*
 * Runs the shared per-argument column checks in their fixed order: mention collection, then SQL
 * strings, then operators.
 */
#include "analyser/engine/columns/column_argument.h"

#include "analyser/engine/columns/column_names.h"
#include "analyser/engine/columns/sql_strings.h"
#include "analyser/engine/columns/strict_operators.h"

namespace marvolt::engine {

void check_column_argument(const python::Expr& arg, const model::FrameShape& receiver, const AnalysisContext& ctx,
                           std::vector<ColumnMention>* mentions, Findings& findings) {
  // A null `mentions` skips collection only; the two checks below still run.
  if (mentions != nullptr) collect_expr_columns(arg, ctx, *mentions);
  check_expr_sql_strings(arg, receiver, ctx, findings);
  check_column_operator(arg, receiver, ctx, findings);
}

}  // namespace marvolt::engine
