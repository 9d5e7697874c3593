// Projections: the frames that select, withColumn, withColumnRenamed, drop, the filters, dropna,
// selectExpr and the grouping methods produce, and the helpers that read column names out of
// column expressions (the mentions every column check starts from, the name a projected column
// takes, the two columns an explode of an array or a map yields).
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "analyser/engine/columns.h"
#include "analyser/engine/context.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Functions whose positional string-literal arguments are column names (exact, case-sensitive;
// no name twice). `collect_expr_columns` reads `F.sum('x')` as a mention of `x` through it.
extern const std::array<std::string_view, 160> KNOWN_COLUMN_FUNCTIONS;

// Functions that take one column argument among other string arguments (formats, units, time
// zones): the column is the first positional argument, except for `date_trunc`, where it is the
// second. Tested before KNOWN_COLUMN_FUNCTIONS.
extern const std::array<std::string_view, 15> SINGLE_COLUMN_ARGUMENT_FUNCTIONS;

// The position of the column argument of a SINGLE_COLUMN_ARGUMENT_FUNCTIONS member (1 for
// `date_trunc`, else 0); empty for any other name.
std::optional<size_t> single_column_argument_position(std::string_view function);

// The frame a projection-like method returns, for `method` one of: select, withColumn,
// withColumnRenamed, drop, where, filter, dropDuplicates, drop_duplicates, dropna, groupBy,
// groupby, cube, rollup (any other name yields none). `args` are the call's positional
// arguments; `pandas` is the receiver's dialect being pandas and only reaches a Grouped result.
// Empty when the call's value is not a frame the analyser can describe:
// - select: every argument must name its columns ("*", a posexplode, an explode aliased to two
//   names, or an argument with an output_column_name); one that does not (col built through a
//   module attribute such as F.col('a'), a list display, a starred argument) gives no frame,
//   because a frame lacking its columns would be wrong. select() is an empty Inferred frame.
// - withColumn without a string-literal first argument; withColumnRenamed without two.
// - drop with a starred argument (the dropped names are unknown).
// Checks nothing and records nothing: the argument checks run before (check_method_column_args).
std::optional<model::FrameShape> eval_projection(std::string_view method, const model::FrameShape& receiver,
                                                 python::ExprList args, const AnalysisContext& ctx,
                                                 const model::SchemaTable& schemas, bool pandas);

// The frame `selectExpr(*args)` returns: one column per string ("*" expands to the receiver's
// columns); its name is the string's `AS` alias, else the text after the last "." of a plain
// dotted name, else the whole trimmed text; only a plain name is typed. Empty when an argument is
// not a string literal.
std::optional<model::FrameShape> eval_select_expr(python::ExprList args, const model::FrameShape& receiver,
                                                  const model::SchemaTable& schemas);

// The frame's columns with every column type stripped of its outer Nullable layers (inner types
// keep theirs; unknown stays unknown), as an Inferred frame.
model::FrameShape drop_column_nullability(const model::FrameShape& frame, const model::SchemaTable& schemas);

// Appends to `mentions`, in visiting order, the column names that the column expression `expr`
// refers to: attributes and string subscripts of frame-bound names, col('x'), pandas
// X.loc[:, 'x'], and the string-literal arguments of known column functions; frame metadata
// (X.columns, X.dtypes, X.schema) is no column. Names, literals, lambdas, dicts, sets,
// comprehensions, f-strings and named expressions are not entered. Beyond MAX_WALK_DEPTH levels
// (counted from ctx.walk_nesting) nothing deeper is collected. The mentions borrow from the
// parsed module.
void collect_expr_columns(const python::Expr& expr, const AnalysisContext& ctx, std::vector<ColumnMention>& mentions);

// The name of the column a projected expression produces: a string literal's value; col('x');
// anything.alias('x'); X.a and X['a'] (with a context, only for a frame-bound X, and never frame
// metadata); the expression under `.cast(...)`; "col" for explode and explode_outer. Empty
// otherwise (F.col('x'), F.upper(...), a list display). The view borrows from the parsed module
// or is static.
std::optional<std::string_view> output_column_name(const python::Expr& expr, const AnalysisContext* ctx);

// The column name that drop and the grouping methods read from an argument: a string literal;
// col('x') (plain name `col` only); X.a or X['a'] for a frame-bound X (never frame metadata).
// Empty otherwise.
std::optional<std::string_view> simple_column_name(const python::Expr& expr, const AnalysisContext& ctx);

// For posexplode(c) or posexplode_outer(c) (plain or attribute callee): the columns "pos" (Int)
// and "col" of the element type of c when c's type is an Array (a Nullable array gives an unknown
// element). Empty for any other expression.
std::optional<std::array<model::FrameColumn, 2>> posexplode_columns(const python::Expr& expr,
                                                                    const model::FrameShape& receiver,
                                                                    const model::SchemaTable& schemas,
                                                                    const AnalysisContext& ctx);

// For explode(m).alias('k', 'v') (or explode_outer) where m's type is a Map (or a Nullable
// directly around one): the columns k and v with the map's key and value types. Empty otherwise.
std::optional<std::array<model::FrameColumn, 2>> explode_map_alias_columns(const python::Expr& expr,
                                                                           const model::FrameShape& receiver,
                                                                           const model::SchemaTable& schemas,
                                                                           const AnalysisContext& ctx);

// The type of a column argument on `receiver`: a string literal is a column path; another
// expression is typed, and when that is unknown X.a or X['a'] of a frame-bound X is looked up on
// the receiver (not on X's frame). Empty for unknown.
std::optional<model::ColumnType> argument_column_type(const python::Expr& expr, const model::FrameShape& receiver,
                                                      const model::SchemaTable& schemas,
                                                      const AnalysisContext& ctx);

// `columns` with every column named exactly `old_name` renamed to `new_name`; order and types stay.
std::vector<model::FrameColumn> rename_field(std::vector<model::FrameColumn> columns, std::string_view old_name,
                                             std::string_view new_name);

}  // namespace marvolt::engine
