// Joins and unions: the frame that results from combining two frames (join and pandas merge,
// crossJoin, the union family and the set operations), the checks of join keys (D0060), of
// column expressions used as join conditions (D0030) and of the column sets of unions (D0040),
// and the nullability that the join type implies.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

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

// Combines the receiver's frame `left` with the frame of the call's first positional argument.
// Requires: `kind` is not Other. `method` is the name as written (it appears in messages).
// No positional argument, or a first argument that is not a frame: no frame and no finding.
// Unions and set operations compare the two sets of column names (D0040 at the first argument
// when they differ) and give a copy of `left`; unionByName with missing columns allowed, and
// crossJoin, give an Inferred frame of both frames' columns; join and merge check their keys
// (D0060 for named keys, D0030 for names in a condition), log each named key as a column
// reference on `left`, and give an Inferred frame whose nullability follows the join type. For
// "join" the key is the `on` keyword, else the second positional argument, and the type the `how`
// keyword, else the third.
// A join on a condition keeps a name that both sides have twice, as Spark does, and marks each
// of those columns with the frame-bound name its side is read from (`receiver` for the left
// side, the first argument for the right; through `.alias(...)`), so that a drop through one
// side's column (`drop(right.id)`) leaves the other's.
// With `pandas` (the receiver is a pandas frame, or the method is "merge", which only pandas
// frames have), join and merge give the columns pandas gives instead (eval_pandas_merge,
// eval_pandas_join below).
std::optional<model::FrameShape> eval_join_or_union(MethodCombineKind kind, std::string_view method,
                                                    const python::Call& call, const python::Expr& receiver,
                                                    const model::FrameShape& left, bool pandas, AnalysisContext& ctx,
                                                    Findings& findings);

// pandas merge(right, how, on, left_on, right_on, left_index, right_index, sort, suffixes, ...),
// arguments read by keyword or position, `right` the first argument's frame. How: a string literal
// read as join_how_from_text, "cross" of its own; absent or anything else, inner.
// Keys: the names of `on` (a string literal or a list display of them; D0060 for each key either
// frame lacks, and a column reference on `left` for each); without on, left_on, right_on,
// left_index and right_index, the names both frames have; none for how="cross". left_on and
// right_on, each a string literal or a list display of them, of equal length: a name at the same
// place in both is a key; they are not checked.
// Columns: every left column, then every right column but those named as keys; a key appears once,
// from the left; a name both frames have that is not a key appears on each side with that side's
// suffix: `suffixes` as a tuple or list display of two string literals or None (None keeps the
// name), else "_x" and "_y". A left column is made nullable by right and outer joins, a right
// column by left and outer joins, a key by neither; semi and anti joins keep the left columns.
// No frame where pandas raises or the columns cannot be read: left_index or right_index not
// False, an on, left_on, right_on or suffixes of another form, on together with left_on or
// right_on, left_on without right_on or of another length, keys with how="cross", no key at all,
// both suffixes empty (or None) while a name is shared, or suffixed names that collide.
// `indicator` True or a string literal adds its column ("_merge" for True) last, of unknown type;
// any other form than those, False or None, or a name the result already has, gives no frame.
std::optional<model::FrameShape> eval_pandas_merge(const python::Call& call, const model::FrameShape& left,
                                                   const model::FrameShape& right, AnalysisContext& ctx,
                                                   Findings& findings);

// pandas join(other, on, how, lsuffix, rsuffix, ...), arguments read by keyword or position,
// `right` the first argument's frame. `on` (a string literal or a list display of them) names
// columns of `left` matched against the right frame's index: D0060 for each key `left` lacks, a
// column reference on `left` for each, and no check of `right`. How: a string literal read as
// join_how_from_text; absent, left. Columns: every left column, then every right column; a name
// both have takes `lsuffix` on the left and `rsuffix` on the right (string literals; None or
// absent is empty). Nullability as for merge, the keys of `on` never made nullable.
// No frame where pandas raises or the columns cannot be read: an `on` of another form or with
// how="cross", a shared name with both suffixes empty or either of another form, or suffixed
// names that collide.
std::optional<model::FrameShape> eval_pandas_join(const python::Call& call, const model::FrameShape& left,
                                                  const model::FrameShape& right, AnalysisContext& ctx,
                                                  Findings& findings);

}  // namespace marvolt::engine
