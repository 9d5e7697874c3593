// Column-expression typing: the column type of an expression evaluated against a frame (column
// references, literals, casts, when/otherwise, coalesce, struct builders and field access, the
// higher-order array functions, udfs and the built-in function table), and the small operations
// on types that field access and element access need. Typing never reports anything: every
// shape it does not know is of unknown type, and unknown propagates.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "analyser/engine/context.h"
#include "analyser/model/frame.h"
#include "analyser/model/types.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// The column type of `expr` against `frame` (the frame whose columns a column name refers to);
// empty for unknown. Column names are looked up with lookup_column_path on `frame`; the context
// gives the frame-bound names, their dialects, the schemas and the udf return types. Keyword
// arguments are never read. The typing recurses into receivers, arguments and lambda bodies at
// most MAX_WALK_DEPTH levels deep, counted from ctx.walk_nesting (a when chain is followed by a
// loop and costs no depth); an expression that needs more has no type.
std::optional<model::ColumnType> infer_column_expr_type(const python::Expr& expr, const model::FrameShape& frame,
                                                        const AnalysisContext& ctx);

// The type of a function's first argument: a string literal names a column of `frame`; anything
// else is typed with infer_column_expr_type.
std::optional<model::ColumnType> infer_column_arg_type(const python::Expr& expr, const model::FrameShape& frame,
                                                       const AnalysisContext& ctx);

// The type of the value given to `otherwise`; absent (the optional empty) when a when chain has
// no otherwise.
struct OtherwiseType {
  std::optional<model::ColumnType> type;  // empty: the otherwise value is of unknown type
};

// The type of the when chain ending at `call`: the common branch type (common_branch_type) of the
// otherwise type, when given, and of the second argument of every `when` link, walking from
// `call` through receivers that are when calls. Nullable when there is no otherwise or a branch
// is Nullable at the top. Empty when `call` is not a when call or the branches have no common
// type.
std::optional<model::ColumnType> infer_when_chain_type(const python::Call& call, std::optional<OtherwiseType> otherwise,
                                                       const model::FrameShape& frame, const AnalysisContext& ctx);

// A call whose callee is the plain name `when` or an attribute named `when` (any receiver).
bool is_when_chain(const python::Expr& expr);

// lit(None) or X.lit(None): a `lit` call whose first positional argument is the literal None.
bool is_lit_none(const python::Expr& expr);

// struct(a1, a2, ...): one field per argument, named by output_column_name or else "col{i}"
// (counted from 1); a string literal's field type is its column's type. Empty only when a field's
// expression is nested past the depth bound.
std::optional<model::ColumnType> infer_struct_type(const python::Call& call, const model::FrameShape& frame,
                                    const AnalysisContext& ctx);

// named_struct('n1', v1, 'n2', v2, ...): empty unless every name is a string literal followed by
// a value; a string-literal value is typed as its column.
std::optional<model::ColumnType> infer_named_struct_type(const python::Call& call, const model::FrameShape& frame,
                                                         const AnalysisContext& ctx);

// coalesce, nvl and ifnull: the first known argument type without Nullable, never widened; String
// when it is an Enum and a later one is String; empty when it is an Enum and the later known
// types are Enums not all set-equal to it, or when no argument type is known.
std::optional<model::ColumnType> infer_coalesce_type(python::ExprList args, const model::FrameShape& frame,
                                                     const AnalysisContext& ctx);

// transform, aggregate, exists, forall and filter over arrays; lambda bodies are typed against
// `frame` with their parameters unbound. Empty for any other name.
// All the typing operations above share the depth bound of infer_column_expr_type.
std::optional<model::ColumnType> infer_higher_order_fn_type(std::string_view name, python::ExprList args,
                                                            const model::FrameShape& frame,
                                                            const AnalysisContext& ctx);

// The type of the first field named `name` of a struct (through Nullable layers, which the
// result does not keep); empty for a missing field, an untyped field or a type that is no struct.
std::optional<model::ColumnType> struct_field_type(const model::ColumnType& type, std::string_view name);

// A struct with the first field named `name` set to `value` in place, or appended when absent;
// Nullable layers are kept around the result; any other type is returned unchanged.
model::ColumnType with_struct_field(const model::ColumnType& type, std::string_view name,
                                    std::optional<model::ColumnType> value);

// A struct without the fields named in `names` (order kept, Nullable layers kept); any other type
// unchanged.
model::ColumnType drop_struct_fields(const model::ColumnType& type, std::span<const std::string_view> names);

// An Array's element or a Map's value, through Nullable layers; empty otherwise or when absent.
std::optional<model::ColumnType> element_type_of(const model::ColumnType& type);

}  // namespace marvolt::engine
