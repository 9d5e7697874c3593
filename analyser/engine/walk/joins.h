// Joins and unions: the frame that results from combining two frames (join and pandas merge,
// crossJoin, the union family and the set operations), the checks of join keys (D0060), of
// column expressions used as join conditions (D0030) and of the column sets of unions (D0040),
// and the nullability that the join type implies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

enum class MethodCombineKind : uint8_t {
  Union,         // "union", "unionAll"
  UnionByName,   // "unionByName"
  SetOperation,  // "subtract", "intersect", "intersectAll", "exceptAll"
  Join,          // "join", "merge"
  CrossJoin,     // "crossJoin"
  Other,
};

// The kind of a method name, compared exactly and case-sensitively.
MethodCombineKind combine_method_kind(std::string_view method);

// Which rows a join keeps, as far as the result's columns care.
enum class JoinHow : uint8_t {
  Inner,
  Left,
  Right,
  Full,
  LeftOnly,  // semi and anti joins: only the left frame's rows and columns
};

// The join type a `how` text names: ASCII letters lower-cased and underscores removed, "left" and
// "leftouter" are Left, "right" and "rightouter" Right, "full", "fullouter" and "outer" Full,
// "semi", "leftsemi", "anti" and "leftanti" LeftOnly, anything else Inner.
JoinHow join_how_from_text(std::string_view how);

// Combines the receiver's frame `left` with the frame of the first positional argument.
// Requires: `kind` is not Other. `method` is the name as written (it appears in messages).
// No positional argument, or a first argument that is not a frame: no frame and no finding.
// Unions and set operations compare the two sets of column names (D0040 at the first argument
// when they differ) and give a copy of `left`; unionByName with missing columns allowed, and
// crossJoin, give an Inferred frame of both frames' columns; join and merge check their keys
// (D0060 for named keys, D0030 for names in a condition), log each named key as a column
// reference on `left`, and give an Inferred frame whose nullability follows the join type. For
// "join" the key is the `on` keyword, else the second positional argument, and the type the `how`
// keyword, else the third; pandas "merge" takes `how` second and `on` third, as pandas does.
// A join on a condition keeps a name that both sides have twice, as Spark does, and marks each
// of those columns with the frame-bound name its side is read from (`receiver` for the left
// side, the first argument for the right; through `.alias(...)`), so that a drop through one
// side's column (`drop(right.id)`) leaves the other's.
std::optional<model::FrameShape> eval_join_or_union(MethodCombineKind kind, std::string_view method,
                                                    python::ExprList args, std::span<const python::Keyword> keywords,
                                                    const python::Expr& receiver, const model::FrameShape& left,
                                                    AnalysisContext& ctx, Findings& findings);

}  // namespace marvolt::engine
