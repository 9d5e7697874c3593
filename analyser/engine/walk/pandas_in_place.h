// pandas changes made in place: the statements that change the frame a local name holds without
// assigning the name (item and indexer assignment, `df.columns = [...]`, `del df[...]`, insert,
// pop, and methods called with inplace=True). Each rebinds the name to the frame the change
// leaves, as the same change written as an assignment would, or to an unknown value where the
// change cannot be read. Spark frames are immutable and change only by assignment.
#pragma once

#include <optional>
#include <string_view>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// `X[...]` with X a plain name whose recorded library is `dialect` and which holds a frame.
struct FrameSubscript {
  const python::Subscript* subscript = nullptr;
  std::string_view owner;
  model::FrameShape frame;
};

// The frame subscript `target` is, when it is one (above); empty otherwise.
std::optional<FrameSubscript> frame_subscript(const python::Expr& target, model::FrameDialect dialect,
                                              const AnalysisContext& ctx);

// An assignment target on a name holding a pandas frame, after `value` was evaluated; any other
// target is left alone.
// - `df[label] = value`: a string literal sets that column to the value's type (in place, or
//   appended), after checking the value against the column's enum vocabulary; a list of string
//   literals appends each listed column the frame lacks (type unknown); a slice sets rows only;
//   any other label makes the name hold an unknown value.
// - `df.loc[rows, label] = value` (also .iloc and .at): a string-literal label the frame lacks is
//   appended (type unknown); any other column label gives an unknown value; rows alone change
//   nothing.
// - `df.columns = [...]` (df not grouped data): a list or tuple display of string literals, as
//   many as the frame has columns, renames the columns in order, each keeping its type; any other
//   value (a variable, a count that differs) gives an unknown value.
void assign_pandas_target(const python::Expr& target, const python::Expr& value, AnalysisContext& ctx,
                          Findings& findings);

// `del df[label]` on a name holding a pandas frame (not grouped data): a string literal removes
// every column of that name (a frame without one stays as it is); any other label gives an unknown
// value. Other targets are left alone.
void delete_pandas_target(const python::Expr& target, AnalysisContext& ctx);

// The value of an expression statement or an assignment, after it was evaluated to
// `value_frame`, when it is a method call on a plain name holding a pandas frame (not grouped
// data); any other value changes nothing.
// - insert(loc, column, value): a string-literal column is set as `df[column] = value` sets it
//   (enum check and type included), placed at `loc` when that is an integer literal within the
//   frame (else appended); any other column gives an unknown value.
// - pop(item): a string literal removes that column as del does; any other item gives an unknown
//   value.
// - any method with inplace=True: the name holds in_place_frame of the call (an unknown value when
//   that is empty); inplace=False or no inplace changes nothing; any other inplace value (a
//   variable) may or may not change the frame, so the name holds an unknown value.
void apply_in_place_call(const python::Expr& value, const std::optional<model::FrameShape>& value_frame,
                         AnalysisContext& ctx, Findings& findings);

}  // namespace marvolt::engine
