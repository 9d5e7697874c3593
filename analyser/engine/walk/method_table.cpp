#include "analyser/engine/walk/method_table.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "analyser/engine/frames/column_method_args.h"
#include "analyser/engine/frames/column_setters.h"
#include "analyser/engine/columns/columns.h"
#include "analyser/engine/frames/aggregation.h"
#include "analyser/engine/dialect_methods.h"
#include "analyser/engine/columns/enums.h"
#include "analyser/engine/walk/eval.h"
#include "analyser/engine/frame_source.h"
#include "analyser/engine/walk/joins.h"
#include "analyser/engine/walk/pandas_reshape.h"
#include "analyser/engine/frames/projection.h"
#include "analyser/engine/columns/sql_strings.h"
#include "analyser/engine/frames/support.h"
#include "analyser/model/rules.h"

namespace marvolt::engine {
namespace {

// Everything a handler reads: the call, the receiver's frame and library, and where findings go.
struct Step {
  const MethodCallView& view;
  const model::FrameShape& frame;              // the receiver's frame
  std::optional<model::FrameDialect> dialect;  // the receiver's library, when known
  AnalysisContext& ctx;
  Findings& findings;

  bool pandas() const { return dialect == model::FrameDialect::Pandas; }
  python::ExprList args() const { return view.call.args; }
  std::span<const python::Keyword> keywords() const { return view.call.keywords; }
  const model::SchemaTable& schemas() const { return *ctx.schemas; }
};

using Handler = MethodCallOutcome (*)(const Step&);

Handled no_frame() { return Handled{std::nullopt}; }
Handled frame_of(model::FrameShape frame) { return Handled{std::move(frame)}; }
Handled maybe_frame(std::optional<model::FrameShape> frame) { return Handled{std::move(frame)}; }
Handled unchanged(const Step& s) { return Handled{s.frame}; }

void check_subset(const Step& s) { check_subset_kwarg(s.keywords(), s.frame, s.ctx, s.findings); }

// The string-literal positional arguments are SQL texts checked against the receiver.
void check_sql_string_args(const Step& s) {
  for (const auto* arg : s.args()) {
    if (const auto* literal = arg->as<python::StringLiteral>()) {
      check_sql_expression_string(literal->value, arg->range, s.frame, s.schemas(), s.findings);
    }
  }
}

// The column-argument methods: their arguments checked, then their projection.
MethodCallOutcome column_arg_method(const Step& s) {
  const std::string_view method = s.view.method;
  const ColumnArgKind kind = method_column_arg_kind(method);
  if (!std::holds_alternative<Unlisted>(kind)) {
    check_method_column_args(s.args(), s.frame, kind, method, s.ctx, s.findings);
  }
  if (method == "filter" || method == "where") check_sql_string_args(s);
  if (method == "withColumn") check_enum_value_arg(s.args(), s.frame, s.ctx, s.findings);
  return maybe_frame(eval_projection(method, s.frame, s.args(), s.ctx, s.schemas(), s.pandas()));
}

MethodCallOutcome count_method(const Step& s) {
  if (const auto* grouped = model::as<model::Grouped>(s.frame)) {
    if (grouped->pivoted) return no_frame();
    return frame_of(group_count_columns(grouped->keys, *grouped->source, s.schemas()));
  }
  return no_frame();
}

MethodCallOutcome no_frame_method(const Step&) { return no_frame(); }

// head, take, tail, first: rows on Spark, a frame of the same columns on pandas.
MethodCallOutcome row_method(const Step& s) { return s.pandas() ? unchanged(s) : no_frame(); }

MethodCallOutcome fillna_method(const Step& s) {
  check_subset(s);
  check_column_value_dict(python::positional_arg(s.args(), 0), s.frame, s.ctx, s.findings);
  return frame_of(drop_column_nullability(s.frame, s.schemas()));
}

// dropna, dropDuplicates, drop_duplicates: subset= first, then their column arguments.
MethodCallOutcome subset_column_arg_method(const Step& s) {
  check_subset(s);
  return column_arg_method(s);
}

MethodCallOutcome replace_method(const Step& s) {
  check_subset(s);
  return unchanged(s);
}

MethodCallOutcome to_pandas_method(const Step& s) {
  if (s.dialect == model::FrameDialect::Spark) return unchanged(s);
  return NotHandled{};
}

MethodCallOutcome agg_method(const Step& s) {
  return maybe_frame(eval_select_like(s.args(), s.frame, s.ctx, s.findings));
}

MethodCallOutcome select_expr_method(const Step& s) {
  check_sql_string_args(s);
  return maybe_frame(eval_select_expr(s.args(), s.frame, s.schemas()));
}

// toDF(*names): the i-th name takes the type of the receiver's i-th column. Names that are not
// all string literals (a starred list, a variable) are unknown, so there is no frame to claim.
MethodCallOutcome to_df_method(const Step& s) {
  if (s.args().empty()) return unchanged(s);
  const auto receiver_columns = model::frame_columns(s.frame, s.schemas());
  std::vector<model::FrameColumn> columns;
  for (const auto* arg : s.args()) {
    const auto name = python::string_literal_value(arg);
    if (!name) return no_frame();
    const size_t position = columns.size();
    auto type = position < receiver_columns.size() ? receiver_columns[position].column_type : std::nullopt;
    columns.push_back({std::move(type), std::string(*name)});
  }
  return frame_of(model::inferred_frame(std::move(columns)));
}

// sum, min, max, avg, mean: shortcuts on grouped data only.
MethodCallOutcome grouped_shortcut_method(const Step& s) {
  if (!model::is<model::Grouped>(s.frame)) return NotHandled{};
  return maybe_frame(synthetic_column_name(s.view.method, s.args(), s.frame, s.ctx, s.findings));
}

MethodCallOutcome pivot_method(const Step& s) {
  const auto* grouped = model::as<model::Grouped>(s.frame);
  if (grouped == nullptr) return no_frame();
  const auto* arg = python::positional_arg(s.args(), 0);
  if (const auto path = python::string_literal_value(arg)) {
    report_column_verdict(model::frame_column_type(*grouped->source, *path, s.schemas()), arg->range, s.findings);
  }
  return frame_of(model::FrameShape{model::Grouped{grouped->keys, grouped->source, true, grouped->pandas}});
}

MethodCallOutcome with_columns_method(const Step& s) {
  return maybe_frame(eval_with_columns(python::positional_arg(s.args(), 0), s.frame, s.ctx, s.findings));
}

MethodCallOutcome with_columns_renamed_method(const Step& s) {
  return maybe_frame(rename_if_dict(python::positional_arg(s.args(), 0), s.frame, s.ctx));
}

// A dict display of string literal to string literal only.
bool is_literal_rename(const python::Call& call) {
  const auto* mapping = columns_dict_kwarg(call.keywords);
  if (mapping == nullptr) return false;
  return std::all_of(mapping->entries.begin(), mapping->entries.end(), [](const python::DictEntry& entry) {
    return entry.key != nullptr && entry.key->as<python::StringLiteral>() != nullptr &&
           entry.value->as<python::StringLiteral>() != nullptr;
  });
}

// A rename whose names are not all literals renames columns that cannot be named here: the
// literal ones are still recorded, but no frame is claimed.
MethodCallOutcome rename_method(const Step& s) {
  if (!s.pandas()) return NotHandled{};
  const auto* mapping = columns_dict_kwarg(s.keywords());
  if (mapping == nullptr) return NotHandled{};
  auto renamed = eval_rename_columns(mapping->entries, s.frame, s.ctx);
  if (!is_literal_rename(s.view.call)) return no_frame();
  return frame_of(std::move(renamed));
}

MethodCallOutcome assign_method(const Step& s) {
  if (!s.pandas()) return NotHandled{};
  return frame_of(eval_assign(s.keywords(), s.frame, s.ctx, s.findings));
}

// The axis along which a pandas method reads labels. pandas numbers the rows 0 (also "index" or
// "rows") and the columns 1 (also "columns").
enum class LabelAxis { Rows, Columns, Unknown };

// `axis` as pandas reads it; `absent` when there is none.
LabelAxis read_axis(const python::Expr* axis, LabelAxis absent) {
  if (axis == nullptr) return absent;
  if (const auto* number = axis->as<python::IntLiteral>()) {
    if (number->value == 0u) return LabelAxis::Rows;
    if (number->value == 1u) return LabelAxis::Columns;
    return LabelAxis::Unknown;
  }
  const auto name = python::string_literal_value(*axis);
  if (name == "index" || name == "rows") return LabelAxis::Rows;
  if (name == "columns") return LabelAxis::Columns;
  return LabelAxis::Unknown;
}

// The column labels a pandas drop removes: columns=, or its labels (by keyword or first) along the
// columns axis. Null when it removes rows only (or names nothing); empty when the axis cannot be read.
std::optional<const python::Expr*> dropped_column_labels(const python::Call& call) {
  const auto* columns = python::keyword_value(call.keywords, "columns");
  if (columns != nullptr) return columns;
  const auto* labels = python::keyword_value(call.keywords, "labels");
  if (labels == nullptr) labels = python::positional_arg(call.args, 0);
  if (labels == nullptr) return nullptr;
  // pandas drops rows when no axis is given.
  switch (read_axis(python::keyword_value(call.keywords, "axis"), LabelAxis::Rows)) {
    case LabelAxis::Rows:
      return nullptr;
    case LabelAxis::Columns:
      return labels;
    case LabelAxis::Unknown:
      return std::nullopt;
  }
  return std::nullopt;
}

// A string literal, or a list display of string literals only (empty included): labels whose
// columns can be named.
bool is_literal_labels(const python::Expr& labels) {
  if (labels.as<python::StringLiteral>() != nullptr) return true;
  return labels.as<python::List>() != nullptr && string_list_arg(labels).has_value();
}

// pandas drop(columns=[...]) or drop(columns='a') removes those columns, and so does
// drop(labels, axis=1) (also axis="columns", labels given by keyword or first); drop(labels)
// along the rows keeps them. Column labels that are not all literals (a variable, a list with one
// in it) and an axis that cannot be read leave the columns unknown: no frame, rather than a frame
// that still has the columns the call removes. The literal labels are checked all the same.
// Spark's drop is a column-argument method.
MethodCallOutcome drop_method(const Step& s) {
  if (!s.pandas()) return column_arg_method(s);
  const auto columns = dropped_column_labels(s.view.call);
  if (!columns) return no_frame();
  const python::Expr* labels = *columns;
  if (labels == nullptr) return unchanged(s);
  if (labels->as<python::List>() == nullptr && labels->as<python::StringLiteral>() == nullptr) return no_frame();
  auto remaining = drop_listed_columns(*labels, s.frame, s.ctx, s.findings);
  if (!is_literal_labels(*labels)) return no_frame();
  return frame_of(std::move(remaining));
}

// The listed labels that the frame has, in the listed order (a label listed twice is taken
// twice, as pandas takes it), each logged as a reference to its column.
model::FrameShape select_present_labels(const std::vector<StringListItem>& labels, const Step& s) {
  const auto available = model::frame_columns(s.frame, s.schemas());
  std::vector<model::FrameColumn> selected;
  for (const auto& label : labels) {
    const std::string_view name = label.first;
    const auto match = std::find_if(available.begin(), available.end(), [&](const auto& c) { return c.name == name; });
    if (match == available.end()) continue;
    selected.push_back(*match);
    log_column_reference(s.ctx, s.frame, name, label.second);
  }
  return model::inferred_frame(std::move(selected));
}

bool is_given(const python::Expr* expr) { return expr != nullptr && !is_none_literal(*expr); }

// pandas filter(items, like, regex, axis) picks labels, never rows by a condition, so nothing
// reads its arguments as columns or SQL. Along the columns (the default) a list or tuple display
// of string literals as items gives the listed labels the frame has (select_present_labels): pandas
// passes over the others, and so does the check. like= and regex= pick by a pattern that is not
// followed here, so they give no frame, as do items that cannot be read, an axis that cannot be
// read, and calls pandas refuses (none, or more than one, of items, like and regex). Along the
// rows the columns stay. Spark's filter takes a condition: a column-argument method.
MethodCallOutcome filter_method(const Step& s) {
  if (!s.pandas()) return column_arg_method(s);
  const auto& call = s.view.call;
  const auto* items = python::named_or_positional_arg(call, "items", 0);
  const auto* like = python::named_or_positional_arg(call, "like", 1);
  const auto* regex = python::named_or_positional_arg(call, "regex", 2);
  const int patterns = int{is_given(items)} + int{is_given(like)} + int{is_given(regex)};
  if (patterns != 1) return no_frame();
  const auto* axis = python::named_or_positional_arg(call, "axis", 3);
  switch (read_axis(is_given(axis) ? axis : nullptr, LabelAxis::Columns)) {
    case LabelAxis::Rows:
      return unchanged(s);
    case LabelAxis::Unknown:
      return no_frame();
    case LabelAxis::Columns:
      break;
  }
  if (!is_given(items)) return no_frame();
  const auto labels = string_list_arg(*items);
  if (!labels) return no_frame();
  return frame_of(select_present_labels(*labels, s));
}

MethodCallOutcome unpivot_method(const Step& s) {
  return maybe_frame(eval_unpivot(s.view.call, s.frame, s.ctx, s.findings));
}

MethodCallOutcome pandas_reshape_method(const Step& s) {
  if (!s.pandas()) return NotHandled{};
  return maybe_frame(eval_pandas_reshape(s.view, s.frame, s.ctx, s.findings));
}

MethodCallOutcome melt_method(const Step& s) { return s.pandas() ? pandas_reshape_method(s) : unpivot_method(s); }

// Only pandas frames have merge, so a receiver of unknown library merges as pandas does.
MethodCallOutcome combine_method(const Step& s) {
  const auto kind = combine_method_kind(s.view.method);
  const bool merge = s.view.method == "merge";
  if (merge && s.dialect == model::FrameDialect::Spark) return no_frame();
  return maybe_frame(eval_join_or_union(kind, s.view.method, s.view.call, *s.view.callee.value, s.frame,
                                        merge || s.pandas(), s.ctx, s.findings));
}

MethodCallOutcome sample_by_method(const Step& s) {
  check_sample_by_column(s.args(), s.frame, s.ctx, s.findings);
  return unchanged(s);
}

MethodCallOutcome describe_method(const Step& s) {
  check_describe_args(s.args(), s.frame, s.ctx, s.findings);
  return no_frame();
}

MethodCallOutcome observe_method(const Step& s) {
  check_observe_args(s.args(), s.frame, s.ctx, s.findings);
  return unchanged(s);
}

MethodCallOutcome schema_preserving_method(const Step& s) { return unchanged(s); }

// alias('name') also names the frame for the column checks of later joins.
MethodCallOutcome alias_method(const Step& s) {
  if (const auto name = python::string_literal_value(python::positional_arg(s.args(), 0))) {
    register_join_alias(s.ctx, *name, s.frame);
  }
  return unchanged(s);
}

struct Entry {
  std::string_view method;
  Handler handler;
};

// Every method the general path knows. A name's handler applies that method's steps in their
// order; the receiver's library and shape select among them.
constexpr auto METHOD_TABLE = std::to_array<Entry>({
    {"count", count_method},
    {"show", no_frame_method},
    {"collect", no_frame_method},
    {"explain", no_frame_method},
    {"printSchema", no_frame_method},
    {"head", row_method},
    {"take", row_method},
    {"tail", row_method},
    {"first", row_method},
    {"fillna", fillna_method},
    {"dropna", subset_column_arg_method},
    {"dropDuplicates", subset_column_arg_method},
    {"drop_duplicates", subset_column_arg_method},
    {"replace", replace_method},
    {"toPandas", to_pandas_method},
    {"agg", agg_method},
    {"selectExpr", select_expr_method},
    {"toDF", to_df_method},
    {"max", grouped_shortcut_method},
    {"min", grouped_shortcut_method},
    {"sum", grouped_shortcut_method},
    {"avg", grouped_shortcut_method},
    {"mean", grouped_shortcut_method},
    {"pivot", pivot_method},
    {"withColumns", with_columns_method},
    {"withColumnsRenamed", with_columns_renamed_method},
    {"rename", rename_method},
    {"assign", assign_method},
    {"drop", drop_method},
    {"melt", melt_method},
    {"pivot_table", pandas_reshape_method},
    {"stack", pandas_reshape_method},
    {"unstack", pandas_reshape_method},
    {"reset_index", pandas_reshape_method},
    {"set_index", pandas_reshape_method},
    {"unpivot", unpivot_method},
    {"select", column_arg_method},
    {"groupBy", column_arg_method},
    {"groupby", column_arg_method},
    {"cube", column_arg_method},
    {"rollup", column_arg_method},
    {"where", column_arg_method},
    {"filter", filter_method},
    {"withColumn", column_arg_method},
    {"withColumnRenamed", column_arg_method},
    {"union", combine_method},
    {"unionAll", combine_method},
    {"unionByName", combine_method},
    {"subtract", combine_method},
    {"intersect", combine_method},
    {"intersectAll", combine_method},
    {"exceptAll", combine_method},
    {"join", combine_method},
    {"merge", combine_method},
    {"crossJoin", combine_method},
    {"sampleBy", sample_by_method},
    {"describe", describe_method},
    {"observe", observe_method},
    {"hint", schema_preserving_method},
    {"sort", schema_preserving_method},
    {"cache", schema_preserving_method},
    {"limit", schema_preserving_method},
    {"alias", alias_method},
    {"offset", schema_preserving_method},
    {"sample", schema_preserving_method},
    {"persist", schema_preserving_method},
    {"orderBy", schema_preserving_method},
    {"coalesce", schema_preserving_method},
    {"distinct", schema_preserving_method},
    {"unpersist", schema_preserving_method},
    {"checkpoint", schema_preserving_method},
    {"repartition", schema_preserving_method},
    {"localCheckpoint", schema_preserving_method},
    {"repartitionByRange", schema_preserving_method},
    {"sortWithinPartitions", schema_preserving_method},
    {"summary", no_frame_method},
});

Handler find_handler(std::string_view method) {
  for (const auto& entry : METHOD_TABLE) {
    if (entry.method == method) return entry.handler;
  }
  return nullptr;
}

bool passes_receiver_through(Handler handler) {
  return handler == schema_preserving_method || handler == alias_method || handler == replace_method;
}

}  // namespace

std::vector<std::string_view> schema_preserving_methods() {
  std::vector<std::string_view> names;
  for (const auto& entry : METHOD_TABLE) {
    if (passes_receiver_through(entry.handler)) names.push_back(entry.method);
  }
  return names;
}

bool is_schema_preserving_method(std::string_view method) {
  const Handler handler = find_handler(method);
  return handler != nullptr && passes_receiver_through(handler);
}

std::optional<model::FrameShape> in_place_frame(const MethodCallView& view, std::optional<model::FrameShape> value,
                                                const model::FrameShape& receiver, const AnalysisContext& ctx) {
  if (view.method == "reset_index" || view.method == "set_index") {
    return pandas_reshape_in_place(view, receiver, *ctx.schemas);
  }
  return value;
}

MethodCallOutcome eval_frame_method(const MethodCallView& view, AnalysisContext& ctx, Findings& findings) {
  const auto frame = eval_expr(*view.callee.value, ctx, findings);
  if (!frame) return NotHandled{};
  // The receiver's library is read once and serves both the dialect check and the handler.
  const FrameSource source = classify_frame_source(*view.callee.value, ctx);
  check_method_dialect(view.callee_expr, source, findings);
  const Handler handler = find_handler(view.method);
  if (handler == nullptr) return NotHandled{};
  const LabelReadingScope labels(ctx, label_reading(source.dialect));
  const Step step{view, *frame, source.dialect, ctx, findings};
  return handler(step);
}

}  // namespace marvolt::engine
