// Column existence checks: whether a column that the analysed code names exists on the frame it
// is taken from, reported as D0030 with the closest name as suggestion, and the navigation log of
// every such name, found or not. Every check of the engine that meets column names in method
// arguments funnels them through here.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/ranges.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// One column name to check. The views borrow from the parsed module (or from text that outlives
// the check).
struct ColumnMention {
  std::string_view name;                          // as written; may be a dotted path
  std::optional<std::string_view> frame_variable; // the plain name the expression is rooted at
  text::ByteRange range;                         // a whole string literal, or an identifier
  bool operator==(const ColumnMention&) const = default;
};

// Spark's wildcard: `*` alone, or a path ending in `.*` (every field of a struct, every column of
// an aliased frame). It stands for columns and never names one, so no check looks it up, reports
// it or records it for navigation.
bool is_wildcard_column(std::string_view name);

// For each mention in order, when ctx.labels reads paths: a wildcard (is_wildcard_column) is
// skipped; else the frame is the one bound to its frame variable, else `default_frame`; a
// two-segment path that resolves on that frame is recorded and accepted; else an alias path
// (check_aliased_column) is handled there; else the name is recorded and judged: a missing column
// gives "Column '{}' does not exist on {}." with the frame's description (and " Did you mean
// '{}'?" with the suggestion when a name is close), a missing struct field the same message with
// "the nested struct". When ctx.labels reads whole names (pandas), every mention is recorded and
// judged as one column name, dots, backticks and stars included, with the same message when the
// frame has no column of that name. Exactly one ColumnReference per mention that is not skipped;
// at most one D0030 per mention, at the mention's range.
void check_column_exists(std::span<const ColumnMention> mentions, const model::FrameShape& default_frame,
                         AnalysisContext& ctx, Findings& findings);

// `alias.column` where `alias` was registered by `frame.alias(...)`: records the reference on the
// alias frame and reports a missing column as "Column '{}' does not exist on alias '{}' ({})."
// (with a suggestion when one is close). True when the name was handled; false, with nothing
// recorded, when it is not a two-segment path of a registered alias.
bool check_aliased_column(std::string_view name, text::ByteRange range, AnalysisContext& ctx,
                          Findings& findings);

// D0030 for a failed lookup of a column path (frame_column_type): a missing column is reported
// with unknown_column on the frame it was looked up on (suggesting its closest column), a missing
// struct field on "the nested struct" without suggestion. Any other verdict reports nothing.
void report_column_verdict(const model::ColumnPathCheck& verdict, text::ByteRange range, Findings& findings);

// "alias.column": exactly two segments (split_column_path), neither empty.
bool is_two_segment_path(std::string_view name);

// Walks one method argument and checks attribute and string-subscript paths of two or more
// segments rooted at a frame-bound name (df.address.city, df['address']['city']) against the
// `receiver` frame, descending through nested schemas; at most one D0030 per path, at the missing
// segment. Records no ColumnReference. `df.columns`, `df.dtypes` and `df.schema` are frame
// metadata, not column paths; a path whose last segment is a wildcard (`df['a']['*']`) is not
// checked. Nothing is checked while ctx.labels reads whole names.
void walk_column_method_args(const python::Expr& arg, const model::FrameShape& receiver, AnalysisContext& ctx,
                             Findings& findings);

// Records one ColumnReference per (name, range) pair that is not a wildcard, in order, each with
// its own copy of `frame`, without checking anything.
void record_column_references(std::span<const std::pair<std::string_view, text::ByteRange>> names,
                              const model::FrameShape& frame, AnalysisContext& ctx);

// "columns", "dtypes" and "schema": attributes of a frame that describe it rather than name a
// column, so `X.columns` and friends are never column mentions.
bool is_frame_metadata_attribute(std::string_view name);

}  // namespace marvolt::engine
