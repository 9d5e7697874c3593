/*
 * Finds the columns a Python column expression mentions and the names and types of the columns it
 * produces. collect_expr_columns drives a ColumnExprWalk whose hook, collect_node_columns, records
 * mentions from attributes and subscripts of frame-bound names, pandas .loc, col('x') and string
 * arguments of listed functions; wherever the hook declines, the walk descends into the node's
 * children as visit_children allows. The walk's depth is bounded by the nesting counter the
 * context supplies. output_column_name and simple_column_name read the single name an expression
 * yields, while argument_column_type, posexplode_columns and explode_map_alias_columns type
 * produced columns against a receiver frame.
 */
#include "analyser/engine/columns/column_names.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "analyser/engine/call_names.h"
#include "analyser/engine/columns/typing.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {

// Every string-literal positional argument of a call to one of these functions is taken as a
// column name, so F.concat('a', 'b') yields two mentions; lookup is a linear std::find.
constexpr std::array<std::string_view, 160> KNOWN_COLUMN_FUNCTIONS = {
    "sum", "avg", "mean", "max", "min", "count", "countDistinct", "approx_count_distinct", "median",
    "percentile", "percentile_approx", "var_pop", "var_samp", "variance", "stddev", "stddev_pop",
    "stddev_samp", "first", "first_value", "last", "last_value", "max_by", "min_by", "collect_list",
    "collect_set", "skewness", "kurtosis", "corr", "covar_pop", "covar_samp", "grouping", "any_value",
    "array_agg", "count_if", "try_divide", "date_diff", "unix_date", "get", "row_number", "rank",
    "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead", "nth_value", "partitionBy", "orderBy",
    "year", "month", "day", "dayofmonth", "dayofweek", "dayofyear", "hour", "minute", "second", "weekofyear",
    "quarter", "last_day", "date_add", "date_sub", "add_months", "months_between", "datediff", "length",
    "char_length", "character_length", "lower", "upper", "initcap", "trim", "ltrim", "rtrim", "reverse",
    "ascii", "soundex", "base64", "unbase64", "concat", "abs", "ceil", "ceiling", "floor", "round", "bround",
    "sqrt", "exp", "ln", "log", "log2", "log10", "log1p", "expm1", "pow", "power", "signum", "sin", "cos",
    "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "degrees",
    "radians", "factorial", "hypot", "negative", "positive", "isnan", "isnull", "coalesce", "nanvl",
    "nullif", "ifnull", "nvl", "nvl2", "least", "greatest", "hash", "md5", "sha1", "sha2", "crc32",
    "monotonically_increasing_id", "spark_partition_id", "input_file_name", "asc", "asc_nulls_first",
    "asc_nulls_last", "desc", "desc_nulls_first", "desc_nulls_last", "col", "column", "size", "sort_array",
    "array", "array_distinct", "array_except", "array_intersect", "array_union", "array_max", "array_min",
    "array_sort", "explode", "explode_outer", "posexplode", "posexplode_outer", "map_keys", "map_values",
    "map_entries"
};

// Functions with exactly one column position; their other string literals, such as formats or
// units, are not mentions.
constexpr std::array<std::string_view, 15> SINGLE_COLUMN_ARGUMENT_FUNCTIONS = {
    "trunc",         "filter",         "exists",           "forall",           "to_date",
    "next_day",      "transform",      "aggregate",        "date_format",      "to_timestamp",
    "from_unixtime", "unix_timestamp", "to_utc_timestamp", "from_utc_timestamp", "date_trunc"};

// Example: to_date('d', 'yyyy-MM-dd') gives position 0, so only 'd' is a mention;
// date_trunc('month', 'ts') gives 1, so only 'ts'.
std::optional<size_t> single_column_argument_position(std::string_view function) {
  if (std::find(SINGLE_COLUMN_ARGUMENT_FUNCTIONS.begin(), SINGLE_COLUMN_ARGUMENT_FUNCTIONS.end(), function) ==
      SINGLE_COLUMN_ARGUMENT_FUNCTIONS.end()) {
    return std::nullopt;
  }
  // date_trunc(unit, column) is the one whose column comes second.
  return function == "date_trunc" ? 1 : 0;
}

namespace {

bool is_known_column_function(std::string_view function) {
  return std::find(KNOWN_COLUMN_FUNCTIONS.begin(), KNOWN_COLUMN_FUNCTIONS.end(), function) !=
         KNOWN_COLUMN_FUNCTIONS.end();
}

// The plain name `expr` is, when a frame is bound to it.
std::optional<std::string_view> frame_name(const python::Expr& expr, const AnalysisContext& ctx) {
  const auto name = python::plain_name(expr);
  // A plain name counts only when scope_get_value finds a binding for it; an unbound X in X.a
  // yields no mention.
  if (!name || !scope_get_value(ctx, *name)) return std::nullopt;
  return name;
}

ColumnMention mention(std::string_view name, std::optional<std::string_view> frame_variable,
                      text::ByteRange range) {
  return ColumnMention{name, frame_variable, range};
}

// X.loc[:, 'c'] on a pandas-bound X: the frame name and the column literal.
struct LocColumn {
  std::string_view frame;
  const python::Expr* literal = nullptr;
};

// Matches only X.loc[:, 'c']: a two-element tuple index, a bare slice first and a string literal
// second, on a Pandas-dialect binding. X.loc['r', 'c'] or X.loc[:, ['a', 'b']] give nothing here,
// and the walk then descends into the subscript instead.
std::optional<LocColumn> pandas_loc_column(const python::Subscript& subscript, const AnalysisContext& ctx) {
  const auto* loc = subscript.value->as<python::Attribute>();
  if (loc == nullptr || loc->attr.text != "loc") return std::nullopt;
  const auto frame = frame_name(*loc->value, ctx);
  if (!frame || binding_dialect(ctx, *frame) != model::FrameDialect::Pandas) return std::nullopt;
  const auto* index = subscript.slice->as<python::Tuple>();
  if (index == nullptr || index->elements.size() != 2) return std::nullopt;
  if (!python::is_bare_slice(*index->elements[0]) || !index->elements[1]->as<python::StringLiteral>()) return std::nullopt;
  return LocColumn{*frame, index->elements[1]};
}

bool is_col_call_of_literal(const python::Call& call) {
  const auto* col = call.func->as<python::Name>();
  // Only a bare col(...) call matches; F.col('a') reaches the known-function table below, where
  // "col" is listed.
  return col != nullptr && col->id == "col" && !call.args.empty() && call.args.front()->as<python::StringLiteral>();
}

// The column mentions of one attribute, subscript or call; true when the node is handled.
bool collect_node_columns(const python::Expr& node, ColumnExprWalk& walk, const AnalysisContext& ctx,
                          std::vector<ColumnMention>& mentions) {
  // Any other node kind returns false so the walk descends into it; a bare string literal on its
  // own is never a mention.
  if (!is_reference_node(node)) return false;
  if (const auto* attribute = node.as<python::Attribute>()) {
    const auto frame = frame_name(*attribute->value, ctx);
    if (!frame) return false;
    const auto name = attribute->attr.text;
    // X.columns and friends describe the frame; X.loc and X.iloc are indexers.
    if (is_frame_metadata_attribute(name)) return true;
    // Returning false here records no column named loc or iloc and lets the walk continue into X.
    if (name == "loc" || name == "iloc") return false;
    // X.a records 'a' tied to the frame variable X, ranged at the attribute name only.
    mentions.push_back(mention(name, frame, attribute->attr.range));
    return true;
  }
  if (const auto* subscript = node.as<python::Subscript>()) {
    if (const auto loc = pandas_loc_column(*subscript, ctx)) {
      const auto* literal = loc->literal;
      mentions.push_back(mention(literal->as<python::StringLiteral>()->value, loc->frame, literal->range));
      return true;
    }
    const auto frame = frame_name(*subscript->value, ctx);
    const auto* literal = subscript->slice->as<python::StringLiteral>();
    // X[expr] with a non-literal index, or a subscript of an unbound name, returns false and is
    // walked as children.
    if (!frame || literal == nullptr) return false;
    mentions.push_back(mention(literal->value, frame, subscript->slice->range));
    return true;
  }
  // Only a Call remains after the attribute and subscript branches, since is_reference_node
  // admitted just those three kinds.
  const auto& call = *node.as<python::Call>();
  if (is_col_call_of_literal(call)) {
    // col mentions carry no frame variable, so they are judged against whatever frame the caller
    // checks.
    mentions.push_back(mention(call.args.front()->as<python::StringLiteral>()->value, std::nullopt,
                               call.args.front()->range));
    return true;
  }
  const auto function = call_function_name(call);
  if (const auto position = function ? single_column_argument_position(*function) : std::nullopt) {
    // Non-literal arguments are walked at any position; a literal away from the column position,
    // such as a format string, is dropped.
    for (size_t i = 0; i < call.args.size(); ++i) {
      const auto& arg = *call.args[i];
      const auto* literal = arg.as<python::StringLiteral>();
      if (literal == nullptr) {
        walk.visit(arg);
      } else if (i == *position) {
        mentions.push_back(mention(literal->value, std::nullopt, arg.range));
      }
    }
    for (const auto& keyword : call.keywords) {
      // String keyword values are skipped; the callee is walked too, so mentions in a method
      // call's receiver are still collected.
      if (!keyword.value->as<python::StringLiteral>()) walk.visit(*keyword.value);
    }
    walk.visit(*call.func);
    return true;
  }
  // For an unlisted function the walk descends into the call's children, where string arguments
  // are not mentions.
  if (!function || !is_known_column_function(*function)) return false;
  for (const auto* arg : call.args) {
    if (const auto* literal = arg->as<python::StringLiteral>()) {
      mentions.push_back(mention(literal->value, std::nullopt, arg->range));
    } else {
      walk.visit(*arg);
    }
  }
  // Unlike positional arguments, a string keyword value here is walked and so never becomes a
  // mention.
  for (const auto& keyword : call.keywords) walk.visit(*keyword.value);
  walk.visit(*call.func);
  return true;
}

// The attribute's name when `expr` is X.a of a plain name X (a frame-bound one when a context is
// given), never frame metadata.
std::optional<std::string_view> frame_attribute_name(const python::Expr& expr, const AnalysisContext* ctx) {
  const auto* attribute = expr.as<python::Attribute>();
  if (attribute == nullptr || !python::plain_name(*attribute->value)) return std::nullopt;
  if (ctx != nullptr && !frame_name(*attribute->value, *ctx)) return std::nullopt;
  if (is_frame_metadata_attribute(attribute->attr.text)) return std::nullopt;
  return attribute->attr.text;
}

// The literal's value when `expr` is X['a'] of a plain name X (a frame-bound one when a context
// is given).
std::optional<std::string_view> frame_subscript_name(const python::Expr& expr, const AnalysisContext* ctx) {
  const auto* subscript = expr.as<python::Subscript>();
  if (subscript == nullptr || !python::plain_name(*subscript->value)) return std::nullopt;
  if (ctx != nullptr && !frame_name(*subscript->value, *ctx)) return std::nullopt;
  return python::string_literal_value(*subscript->slice);
}

bool is_explode(std::string_view function) { return function == "explode" || function == "explode_outer"; }

}  // namespace

ColumnExprWalk::ColumnExprWalk(const AnalysisContext& ctx, BranchEntry branches, IndexEntry indexes, Hook hook)
    : nesting_(ctx.walk_nesting), branches_(branches), indexes_(indexes), hook_(std::move(hook)) {}

void ColumnExprWalk::visit(const python::Expr& expr) {
  // When entered() is false the node and its whole subtree are skipped, bounding recursion on deep
  // expressions.
  const WalkNesting nesting(nesting_);
  if (!nesting.entered()) return;
  // A hook returning true has handled the node, visiting any children it wants itself; otherwise
  // the default descent below runs.
  if (hook_(expr, *this)) return;
  visit_children(expr);
}

bool is_reference_node(const python::Expr& expr) {
  return expr.kind == python::ExprKind::Attribute || expr.kind == python::ExprKind::Subscript ||
         expr.kind == python::ExprKind::Call;
}

// A subscript's value is always entered and its index only under IndexEntry::Enter; Starred and
// IfExp only under BranchEntry::Enter. The kinds listed last are never entered, so columns inside
// lambdas, dicts, comprehensions or f-strings are not found.
void ColumnExprWalk::visit_children(const python::Expr& expr) {
  const auto visit_child = [&](const python::Expr& child) { visit(child); };
  switch (expr.kind) {
    case python::ExprKind::Subscript:
      visit(*expr.as<python::Subscript>()->value);
      if (indexes_ == IndexEntry::Enter) visit(*expr.as<python::Subscript>()->slice);
      return;
    case python::ExprKind::Starred:
    case python::ExprKind::IfExp:
      if (branches_ == BranchEntry::Enter) python::for_each_child_expression(expr, visit_child);
      return;
    case python::ExprKind::Attribute:
    case python::ExprKind::Call:
    case python::ExprKind::BoolOp:
    case python::ExprKind::BinOp:
    case python::ExprKind::UnaryOp:
    case python::ExprKind::Compare:
    case python::ExprKind::List:
    case python::ExprKind::Tuple:
      return python::for_each_child_expression(expr, visit_child);
    case python::ExprKind::Name:
    case python::ExprKind::NamedExpr:
    case python::ExprKind::Lambda:
    case python::ExprKind::Dict:
    case python::ExprKind::Set:
    case python::ExprKind::ListComp:
    case python::ExprKind::SetComp:
    case python::ExprKind::DictComp:
    case python::ExprKind::GeneratorExp:
    case python::ExprKind::Await:
    case python::ExprKind::Yield:
    case python::ExprKind::YieldFrom:
    case python::ExprKind::StringLiteral:
    case python::ExprKind::BytesLiteral:
    case python::ExprKind::FString:
    case python::ExprKind::TString:
    case python::ExprKind::IntLiteral:
    case python::ExprKind::FloatLiteral:
    case python::ExprKind::ImaginaryLiteral:
    case python::ExprKind::TrueLiteral:
    case python::ExprKind::FalseLiteral:
    case python::ExprKind::NoneLiteral:
    case python::ExprKind::EllipsisLiteral:
    case python::ExprKind::Slice:
      return;
  }
}

void collect_expr_columns(const python::Expr& expr, const AnalysisContext& ctx, std::vector<ColumnMention>& mentions) {
  // `first` marks where this call's mentions begin, so wildcard removal touches only new ones and
  // earlier entries survive unchanged.
  const auto first = static_cast<std::ptrdiff_t>(mentions.size());
  ColumnExprWalk walk(ctx, BranchEntry::Enter, IndexEntry::Enter, [&](const python::Expr& node, ColumnExprWalk& inner) {
    return collect_node_columns(node, inner, ctx, mentions);
  });
  walk.visit(expr);
  // remove_if followed by erase drops wildcard names while keeping the other mentions in walk
  // order.
  const auto wildcards = std::remove_if(mentions.begin() + first, mentions.end(), [](const ColumnMention& mention) {
    return is_wildcard_column(mention.name);
  });
  mentions.erase(wildcards, mentions.end());
}

// Examples: 'x' gives x; F.col('a').cast('int') loops past the cast to col('a') and gives a;
// F.col('a').alias('b') gives b because alias is tried before cast; explode(...) gives col; any
// other call gives none.
std::optional<std::string_view> output_column_name(const python::Expr& expr, const AnalysisContext* ctx) {
  // `.cast(...)` keeps the name of what it casts; a chain of casts is followed by a loop, not by
  // recursion, so that no chain length can exhaust the stack.
  const python::Expr* current = &expr;
  for (;;) {
    if (const auto value = python::string_literal_value(*current)) return value;
    if (const auto* col = plain_call_of(*current, "col")) {
      if (const auto value = first_string_argument(*col)) return value;
    }
    if (const auto* alias = method_call_of(*current, "alias")) {
      if (const auto value = first_string_argument(*alias)) return value;
    }
    // With a null context any plain-name receiver is accepted; with one, X must be bound.
    if (current->as<python::Attribute>()) return frame_attribute_name(*current, ctx);
    if (current->as<python::Subscript>()) return frame_subscript_name(*current, ctx);
    const auto* call = current->as<python::Call>();
    if (call == nullptr) return std::nullopt;
    if (const auto* cast = call->func->as<python::Attribute>(); cast != nullptr && cast->attr.text == "cast") {
      current = cast->value;
      continue;
    }
    const auto function = call_function_name(*call);
    if (function && is_explode(*function)) return std::string_view("col");
    return std::nullopt;
  }
}

// Stricter than output_column_name: no alias or cast is followed, any call other than col gives
// none, and X.a or X['a'] needs a bound X.
std::optional<std::string_view> simple_column_name(const python::Expr& expr, const AnalysisContext& ctx) {
  if (const auto value = python::string_literal_value(expr)) return value;
  if (expr.as<python::Call>()) {
    const auto* col = plain_call_of(expr, "col");
    return col != nullptr ? first_string_argument(*col) : std::nullopt;
  }
  if (const auto reference = frame_column_reference(expr, ctx)) return reference->column;
  return std::nullopt;
}

std::optional<FrameColumnReference> frame_column_reference(const python::Expr& expr, const AnalysisContext& ctx) {
  std::optional<std::string_view> column;
  const python::Expr* frame = nullptr;
  if (const auto* attribute = expr.as<python::Attribute>()) {
    column = frame_attribute_name(expr, &ctx);
    frame = attribute->value;
  } else if (const auto* subscript = expr.as<python::Subscript>()) {
    column = frame_subscript_name(expr, &ctx);
    frame = subscript->value;
  }
  if (!column) return std::nullopt;
  // The dereference holds because a column was found only when the receiver is a plain name.
  return FrameColumnReference{*python::plain_name(*frame), *column};
}

// Tried in order: a string literal as a column path on the receiver, then the inferred expression
// type, then X.a or X['a'] looked up on the receiver by name.
std::optional<model::ColumnType> argument_column_type(const python::Expr& expr, const model::FrameShape& receiver,
                                                      const model::SchemaTable& schemas,
                                                      const AnalysisContext& ctx) {
  if (const auto value = python::string_literal_value(expr)) {
    return model::lookup_column_path(receiver, *value, schemas);
  }
  if (auto inferred = infer_column_expr_type(expr, receiver, ctx)) return inferred;
  // The column a frame attribute or subscript names is read on the receiver, even when the name
  // is bound to another frame: the argument is evaluated against the receiver.
  if (const auto* attribute = expr.as<python::Attribute>(); attribute != nullptr && frame_name(*attribute->value, ctx)) {
    return model::lookup_column_path(receiver, attribute->attr.text, schemas);
  }
  if (const auto name = frame_subscript_name(expr, &ctx)) return model::lookup_column_path(receiver, *name, schemas);
  return std::nullopt;
}

std::optional<std::array<model::FrameColumn, 2>> posexplode_columns(const python::Expr& expr,
                                                                    const model::FrameShape& receiver,
                                                                    const model::SchemaTable& schemas,
                                                                    const AnalysisContext& ctx) {
  const auto* call = expr.as<python::Call>();
  const auto function = call != nullptr ? call_function_name(*call) : std::nullopt;
  if (!function || (*function != "posexplode" && *function != "posexplode_outer")) return std::nullopt;
  std::optional<model::ColumnType> argument;
  if (!call->args.empty()) {
    const auto& first = *call->args.front();
    const auto name = python::string_literal_value(first);
    argument = name ? model::lookup_column_path(receiver, *name, schemas) : infer_column_expr_type(first, receiver, ctx);
  }
  // Only a bare array has a known element: the element of a nullable array is left unknown.
  std::optional<model::ColumnType> element;
  // A Nullable(Array) argument fails the as<Array> test, leaving the element type unknown.
  if (const auto* array = argument ? model::as<model::Array>(*argument) : nullptr) {
    element = model::optional_type(array->element);
  }
  // The output columns are always named pos and col, with pos typed Int.
  return std::array<model::FrameColumn, 2>{model::FrameColumn{model::ColumnType{model::Int{}}, "pos"},
                                           model::FrameColumn{std::move(element), "col"}};
}

std::optional<std::array<model::FrameColumn, 2>> explode_map_alias_columns(const python::Expr& expr,
                                                                           const model::FrameShape& receiver,
                                                                           const model::SchemaTable& schemas,
                                                                           const AnalysisContext& ctx) {
  const auto* alias = method_call_of(expr, "alias");
  // Only explode(m).alias('k', 'v') with exactly two string-literal names matches.
  if (alias == nullptr || alias->args.size() != 2) return std::nullopt;
  const auto key_name = python::string_literal_value(*alias->args[0]);
  const auto value_name = python::string_literal_value(*alias->args[1]);
  if (!key_name || !value_name) return std::nullopt;
  // The alias callee is read as an attribute whose value must be the explode or explode_outer
  // call.
  const auto* explode = alias->func->as<python::Attribute>()->value->as<python::Call>();
  const auto function = explode != nullptr ? call_function_name(*explode) : std::nullopt;
  if (!function || !is_explode(*function) || explode->args.empty()) return std::nullopt;
  const auto argument = argument_column_type(*explode->args.front(), receiver, schemas, ctx);
  if (!argument) return std::nullopt;
  const model::Map* map = model::as<model::Map>(*argument);
  // A single Nullable layer is unwrapped, so Nullable(Map) works while a doubly nullable map or a
  // non-map gives none.
  if (const auto* nullable = model::as<model::Nullable>(*argument)) map = model::as<model::Map>(nullable->inner.get());
  if (map == nullptr) return std::nullopt;
  // Key and value columns take the alias names, in that order, with the map's key and value types.
  return std::array<model::FrameColumn, 2>{model::FrameColumn{model::optional_type(map->key()), std::string(*key_name)},
                                           model::FrameColumn{model::optional_type(map->value()), std::string(*value_name)}};
}

}  // namespace marvolt::engine
