// TODO(projection): stand-ins for the projection and column-method-argument topics, which are
// being built on their own branch. The declarations match theirs one for one, so that once those
// topics are merged this file and its .cpp are deleted and their headers included instead. The
// bodies do the least that is still honest: checks check nothing, and a frame whose columns they
// would work out is not claimed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analyser/engine/columns.h"
#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "analyser/model/ranges.h"
#include "analyser/model/schema.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace marvolt::engine {

// Code for one position of a PerPosition kind, fixed at 0, 1 and 2 and stored in one byte.
enum class ColumnArgCode : uint8_t { Names = 0, Expressions = 1, Skip = 2 };
// Names, Expressions and Unlisted carry no data, so their defaulted == is always true and two such
// kinds are equal exactly when they hold the same alternative.
struct Names {
  bool operator==(const Names&) const = default;
};
struct Expressions {
  bool operator==(const Expressions&) const = default;
};
// The only alternative with data, holding one code per positional argument; its defaulted ==
// compares the vectors, so two PerPosition kinds are equal only with the same length and the same
// codes in the same order.
struct PerPosition {
  std::vector<ColumnArgCode> codes;
  bool operator==(const PerPosition&) const = default;
};
struct Unlisted {
  bool operator==(const Unlisted&) const = default;
};
using ColumnArgKind = std::variant<Names, Expressions, PerPosition, Unlisted>;

// An empty result claims no frame for the call; there is no diagnostics parameter, so this
// evaluation reports nothing itself.
std::optional<model::FrameShape> eval_projection(std::string_view method, const model::FrameShape& receiver,
                                                 python::ExprList args, const AnalysisContext& ctx,
                                                 const model::SchemaTable& schemas, bool pandas);
// Consults only the receiver and the schemas: no method name, context or pandas flag.
std::optional<model::FrameShape> eval_select_expr(python::ExprList args, const model::FrameShape& receiver,
                                                  const model::SchemaTable& schemas);
// Always yields a frame. In call_shapes.cpp, eval_na_method uses it for fill and drop to give the
// receiver's columns without Nullable.
model::FrameShape drop_column_nullability(const model::FrameShape& frame, const model::SchemaTable& schemas);
// Appends to `mentions` rather than returning, so one vector can gather the columns of several
// expressions.
void collect_expr_columns(const python::Expr& expr, const AnalysisContext& ctx, std::vector<ColumnMention>& mentions);

// Chosen from the method name alone; the result fits the `kind` parameter of
// check_method_column_args.
ColumnArgKind method_column_arg_kind(std::string_view method);
// `text` and `index` are passed so that findings can be placed in the source; results come back
// only through `diagnostics`.
void check_method_column_args(python::ExprList args, const model::FrameShape& receiver, const ColumnArgKind& kind,
                              std::string_view method, AnalysisContext& ctx, std::string_view text,
                              const python::LineIndex& index, std::vector<Diagnostic>& diagnostics);
// In call_shapes.cpp this runs for every X.na method whose X has a frame.
void check_subset_kwarg(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                        AnalysisContext& ctx, std::string_view text, const python::LineIndex& index,
                        std::vector<Diagnostic>& diagnostics);
void check_column_value_dict(const python::Expr* first_arg, const model::FrameShape& receiver, AnalysisContext& ctx,
                             std::string_view text, const python::LineIndex& index,
                             std::vector<Diagnostic>& diagnostics);
// Unlike the dict check above, this yields a frame, empty when none is claimed, and it can report
// as it goes.
std::optional<model::FrameShape> eval_with_columns_dict(const python::Expr* first_arg,
                                                        const model::FrameShape& receiver, AnalysisContext& ctx,
                                                        std::string_view text, const python::LineIndex& index,
                                                        std::vector<Diagnostic>& diagnostics);
// Never empty: the result is a FrameShape whatever the keywords are.
model::FrameShape eval_column_kwargs(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                                     AnalysisContext& ctx, std::string_view text, const python::LineIndex& index,
                                     std::vector<Diagnostic>& diagnostics);
// Takes dict entries that have already been extracted and has no diagnostics parameter;
// rename_if_dict below takes the raw first argument instead.
model::FrameShape eval_rename_columns(std::span<const python::DictEntry> items, const model::FrameShape& receiver,
                                      AnalysisContext& ctx);
std::optional<model::FrameShape> rename_if_dict(const python::Expr* first_arg, const model::FrameShape& receiver,
                                                AnalysisContext& ctx);
// `columns` is a reference, so the caller must already hold the argument; the result is always a
// frame.
model::FrameShape drop_listed_columns(const python::Expr& columns, const model::FrameShape& receiver,
                                      AnalysisContext& ctx, std::string_view text, const python::LineIndex& index,
                                      std::vector<Diagnostic>& diagnostics);
// Receives the whole call, so both its positional and its keyword arguments are available.
std::optional<model::FrameShape> eval_unpivot(const python::Call& call, const model::FrameShape& receiver,
                                              AnalysisContext& ctx, std::string_view text,
                                              const python::LineIndex& index, std::vector<Diagnostic>& diagnostics);
// The three enum-value checks share a read-only context and differ in where the values come from:
// positional args, a dict first argument, or keywords.
void check_enum_value_arg(python::ExprList args, const model::FrameShape& receiver, const AnalysisContext& ctx,
                          std::string_view text, const python::LineIndex& index,
                          std::vector<Diagnostic>& diagnostics);
void check_enum_values_in_dict(const python::Expr* first_arg, const model::FrameShape& receiver,
                               const AnalysisContext& ctx, std::string_view text, const python::LineIndex& index,
                               std::vector<Diagnostic>& diagnostics);
void check_enum_values_in_kwargs(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                                 const AnalysisContext& ctx, std::string_view text, const python::LineIndex& index,
                                 std::vector<Diagnostic>& diagnostics);

}  // namespace marvolt::engine
