// Aggregation: the frames of agg(...) on grouped data or on a frame and of the grouped shortcuts
// sum/min/max/mean/avg('col', ...), the synthetic names their result columns take, and the
// reading of a pandas aggregation argument that the window aggregations and pivot_table share.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// One of the eleven aggregation names pandas takes as a string: sum, min, max, std, var, mean,
// last, count, first, median, nunique.
struct AggSingle {
  std::string_view name;  // static text
  bool operator==(const AggSingle&) const = default;
};
// A non-empty list or tuple display of such names.
struct AggList {
  bool operator==(const AggList&) const = default;
};
// Anything else: another string, a function object, a dict, a lambda, a call.
struct AggOther {
  bool operator==(const AggOther&) const = default;
};
using PandasAggArg = std::variant<AggSingle, AggList, AggOther>;

// Names compare exactly (implicitly joined string parts taken together); an empty list, or one
// holding an unknown name or anything but a string literal, is AggOther.
PandasAggArg classify_pandas_agg_arg(const python::Expr& arg);

// agg(...) with the call's positional arguments (keywords are not read). Grouped pandas data that
// is not pivoted reads its first argument the pandas way (one name, a dict of column to function,
// a function object); everything else, an ungrouped pandas frame included, reads the arguments as
// select does: the keys, then one column per argument with an output name (an unaliased aggregate
// adds none). The arguments' columns, expr(...) strings, operators and casts are checked against
// the grouped source (or the frame itself). Empty: no frame (pivoted data, a pandas argument
// whose result columns are unknown).
std::optional<model::FrameShape> eval_select_like(python::ExprList args, const model::FrameShape& receiver,
                                                  AnalysisContext& ctx, Findings& findings);

// The grouped shortcuts sum/min/max/mean/avg('col', ...) on `grouped`: the keys, then for each
// string-literal argument that is a column of the source (a missing one is reported as D0030 and
// adds nothing) a column named "{method}({column})", typed as Spark types the aggregate, once per
// name. `mean` is Spark's alias of avg and its column is named avg(...). Empty: no frame, for
// pivoted data, and for pandas grouped data, where the positional arguments are not column names
// (nothing is checked then). Requires: `grouped` is Grouped (anything else gives no frame).
std::optional<model::FrameShape> synthetic_column_name(std::string_view method, python::ExprList args,
                                                       const model::FrameShape& grouped, AnalysisContext& ctx,
                                                       Findings& findings);

// The most names the process-wide pool of synthetic names takes.
inline constexpr size_t SYNTHETIC_POOL_CAP = 10000;

// The pool's copy of `name`, added when the pool holds fewer than SYNTHETIC_POOL_CAP names; it
// lives until the process ends. Empty when the pool is full and does not hold the name: the name
// is then used as it is, and the first time this happens one notice goes to standard error. Safe
// to call from any thread.
std::optional<std::string_view> intern_synthetic_name(std::string_view name);

}  // namespace marvolt::engine
