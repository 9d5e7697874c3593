// Projections: the frames that select, withColumn, withColumnRenamed, drop, the filters, dropna,
// selectExpr and the grouping methods produce. The column names they read out of their arguments
// come from column_names.h.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "analyser/engine/columns/column_names.h"
#include "analyser/engine/columns/columns.h"
#include "analyser/engine/context.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// The frame a projection-like method returns, for `method` one of: select, withColumn,
// withColumnRenamed, drop, where, filter, dropDuplicates, drop_duplicates, dropna, groupBy,
// groupby, cube, rollup (any other name yields none). `args` are the call's positional
// arguments; `pandas` is the receiver's dialect being pandas and only reaches a Grouped result.
// Empty when the call's value is not a frame the analyser can describe:
// - select: every argument must name its columns ("*" or col("*") for the receiver's, a
//   posexplode, an explode aliased to two names, or an argument with an output_column_name); one
//   that does not (col built through a module attribute such as F.col('a'), a list display, a
//   starred argument, another wildcard such as "a.*" or df["*"]) gives no frame, because a frame
//   lacking its columns would be wrong. select() is an empty Inferred frame.
// - withColumn without a string-literal first argument; withColumnRenamed without two.
// - drop with a starred argument (the dropped names are unknown).
// drop removes, argument by argument, every column a name (a string, col('c')) names, and the
// column that X.c or X['c'] is: where a join on a condition left c twice, only X's side of it
// (FrameColumn::origin).
// Checks nothing and records nothing: the argument checks run before (check_method_column_args).
std::optional<model::FrameShape> eval_projection(std::string_view method, const model::FrameShape& receiver,
                                                 python::ExprList args, const AnalysisContext& ctx,
                                                 const model::SchemaTable& schemas, bool pandas);

// The frame `selectExpr(*args)` returns: one column per string ("*" expands to the receiver's
// columns); its name is the string's top-level `AS` alias (select_expr_alias), else for
// CAST(c AS type) with `c` a name or dotted name the name after its last "." (typed by the cast
// when the type text is known, Nullable when the column `c` is), else the text after the last "."
// of a plain dotted name, else the whole trimmed text; otherwise only a plain name is typed.
// Empty when an argument is not a string literal, or when an item is a wildcard other than "*"
// (`event.*`: is_wildcard_column), whose columns are unknown.
std::optional<model::FrameShape> eval_select_expr(python::ExprList args, const model::FrameShape& receiver,
                                                  const model::SchemaTable& schemas);

// The frame's columns with every column type stripped of its outer Nullable layers (inner types
// keep theirs; unknown stays unknown), as an Inferred frame.
model::FrameShape drop_column_nullability(const model::FrameShape& frame, const model::SchemaTable& schemas);

// `columns` with every column named exactly `old_name` renamed to `new_name`; order and types stay.
std::vector<model::FrameColumn> rename_field(std::vector<model::FrameColumn> columns, std::string_view old_name,
                                             std::string_view new_name);

}  // namespace marvolt::engine
