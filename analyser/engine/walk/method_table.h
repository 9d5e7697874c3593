// The dispatcher's general path: the table from method name to handler that works out the frame
// a method of a frame produces and runs the checks that belong to the method, once the special
// forms have declined the call. One handler per name, each applying the method's steps in their
// fixed order.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/method_args.h"
#include "analyser/engine/walk/dispatcher.h"
#include "analyser/model/frame.h"

namespace marvolt::engine {

// The methods of the table whose handler gives the receiver's frame back whatever the arguments
// (the plain pass-through methods, alias, which also names the frame, and replace, which also
// checks subset=), in table order. Derived from the table, so it cannot drift from it.
std::vector<std::string_view> schema_preserving_methods();

// True for the members of schema_preserving_methods() (exact, case-sensitive).
bool is_schema_preserving_method(std::string_view method);

// The general path: evaluates the receiver; when it is no frame the call is NotHandled and
// nothing else runs. Otherwise the method form of the dialect check runs, then the method's
// handler decides; a name without one is NotHandled. A frame given back unchanged is a copy.
MethodCallOutcome eval_frame_method(const MethodCallView& view, AnalysisContext& ctx, Findings& findings);

// What a pandas method called with inplace=True leaves its receiver holding, `receiver` being the
// frame the receiver held and `value` what the call gave as an expression: the frame the same call
// gives without inplace. That is `value` for every method whose value does not read inplace;
// reset_index and set_index give no frame in place, so theirs is worked out again
// (pandas_reshape_in_place). A drop or rename that names a column other than by a string literal
// (a variable, a list holding one, a mapping that is not a dict display of literals) gives no
// value, in place or not: empty, as for an unknown method.
std::optional<model::FrameShape> in_place_frame(const MethodCallView& view, std::optional<model::FrameShape> value,
                                                const model::FrameShape& receiver, const AnalysisContext& ctx);

}  // namespace marvolt::engine
