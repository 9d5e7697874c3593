// Column names read out of column expressions: the one walk over a column expression, the
// mentions every column check starts from, the functions whose string arguments are column names,
// the name a projected column takes, and the two columns an explode of an array or a map yields.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "analyser/engine/columns/columns.h"
#include "analyser/engine/context.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Whether the walk enters a starred value and the three parts of a conditional expression. The
// column mentions enter them (a column inside `*cols` or `a if c else b` is still named there);
// the nested-path check of method arguments does not.
enum class BranchEntry : uint8_t { Skip, Enter };

// Whether the walk enters the index of a subscript (the `i` of `x[i]`). The column mentions and
// the SQL strings enter it (df[col('a') > 1] names `a`); the operator checks do not, because an
// index selects rows or a column and is no operand of the expression around it.
enum class IndexEntry : uint8_t { Skip, Enter };

// The one walk over a column expression: operators, comparisons, calls (callee, then positional
// arguments, then keyword values), list and tuple displays, attribute values, subscript values
// and (as `indexes` says) their indexes, in written order; starred values and conditionals as
// `branches` says. Names, literals, lambdas, dicts, sets, comprehensions, f-strings, slices and
// named expressions are not entered. Before it enters any node it hands the node to `hook`, which
// may handle it (true: the walk does not enter it) and may walk parts of it itself through
// `walk`. Beyond MAX_WALK_DEPTH levels (counted from ctx.walk_nesting) nothing deeper is visited
// or shown to the hook; this one guard bounds every check that rides on the walk.
class ColumnExprWalk {
 public:
  using Hook = std::function<bool(const python::Expr& node, ColumnExprWalk& walk)>;
  ColumnExprWalk(const AnalysisContext& ctx, BranchEntry branches, IndexEntry indexes, Hook hook);
  void visit(const python::Expr& expr);

 private:
  void visit_children(const python::Expr& expr);

  uint32_t nesting_;
  BranchEntry branches_;
  IndexEntry indexes_;
  Hook hook_;
};

// An attribute, a subscript or a call: the nodes that can name a column or a path.
bool is_reference_node(const python::Expr& expr);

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

// Appends to `mentions`, in visiting order, the column names that the column expression `expr`
// refers to: attributes and string subscripts of frame-bound names, col('x'), pandas
// X.loc[:, 'x'], and the string-literal arguments of known column functions; frame metadata
// (X.columns, X.dtypes, X.schema) and wildcards (`*`, `a.*`: is_wildcard_column) are no column,
// so F.count('*') gives nothing. Names, literals, lambdas, dicts, sets, comprehensions, f-strings
// and named expressions are not entered. Beyond MAX_WALK_DEPTH levels (counted from
// ctx.walk_nesting) nothing deeper is collected. The mentions borrow from the parsed module.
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

// A column named through the frame a plain name holds: X.a or X['a'] for a frame-bound X (never
// frame metadata). Both views borrow from the parsed module.
struct FrameColumnReference {
  std::string_view frame;   // X
  std::string_view column;  // a
  bool operator==(const FrameColumnReference&) const = default;
};
std::optional<FrameColumnReference> frame_column_reference(const python::Expr& expr, const AnalysisContext& ctx);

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

}  // namespace marvolt::engine
