/*
 * Implements the frame methods that set, rename, drop or unpivot columns named by literal
 * arguments, building each result as an Inferred frame from a copy of the receiver's column list.
 * withColumns and assign go through ColumnSetter, which types each value against the unchanged
 * receiver and collects column mentions so that one check_column_exists runs at the end. Rename,
 * drop and unpivot read only string literals. Where a non-literal argument leaves the result's
 * columns unknown they give no frame, or for drop the receiver's columns unchanged.
 * set_column_type and common_type_nullable are the shared helpers for placing a typed column and
 * merging value types.
 */
#include "analyser/engine/frames/column_setters.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "analyser/engine/columns/column_argument.h"
#include "analyser/engine/columns/columns.h"
#include "analyser/engine/columns/common_type.h"
#include "analyser/engine/columns/enums.h"
#include "analyser/engine/columns/typing.h"
#include "analyser/engine/frames/column_method_args.h"
#include "platform/python/ast_readers.h"

namespace marvolt::engine {
namespace {

// Callers pass only string literals; the mention carries the whole literal's range, so a report
// points at the quoted text.
ColumnMention literal_mention(const python::Expr& literal) {
  return ColumnMention{literal.as<python::StringLiteral>()->value, std::nullopt, literal.range};
}

// Collects the new columns of withColumns and assign: each is typed against the receiver (never
// against the columns set before it in the same call), and its value's columns and checks run on
// the receiver too.
class ColumnSetter {
 public:
  // columns_ starts as the receiver's full column list; set() edits this copy while receiver_
  // stays as it was, which is why a later value never sees a column set earlier.
  ColumnSetter(const model::FrameShape& receiver, AnalysisContext& ctx, Findings& findings)
      : receiver_(receiver),
        ctx_(ctx),
        findings_(findings),
        columns_(model::frame_columns(receiver, *ctx.schemas)) {}

  // In assign(b=1, c=df.b + 1), c is typed from the receiver's b, not the b just set.
  // check_column_argument only appends to mentions_ here; missing columns are reported together in
  // finish.
  void set(std::string_view name, const python::Expr& value) {
    set_column_type(columns_, name, infer_column_expr_type(value, receiver_, ctx_));
    check_column_argument(value, receiver_, ctx_, &mentions_, findings_);
  }

  // Moves columns_ out, so it ends the setter's use and must come after every set call.
  model::FrameShape finish() {
    check_column_exists(mentions_, receiver_, ctx_, findings_);
    return model::inferred_frame(std::move(columns_));
  }

 private:
  // Held by reference: a setter must not outlive the receiver frame it reads.
  const model::FrameShape& receiver_;
  AnalysisContext& ctx_;
  Findings& findings_;
  std::vector<model::FrameColumn> columns_;
  std::vector<ColumnMention> mentions_;
};

// The name given for an unpivot output column: the default when absent, empty when given as
// anything but a string literal.
std::optional<std::string_view> output_name_arg(const python::Expr* arg, std::string_view fallback) {
  // An absent argument gives the fallback, for example "variable". A present one that is not a
  // string literal gives nothing, which makes eval_unpivot return no frame.
  if (arg == nullptr) return fallback;
  return python::string_literal_value(*arg);
}

}  // namespace

std::optional<model::FrameShape> eval_with_columns_dict(const python::Expr* first_arg,
                                                        const model::FrameShape& receiver, AnalysisContext& ctx,
                                                        Findings& findings) {
  // No positional argument: the receiver is returned unchanged and nothing is checked.
  if (first_arg == nullptr) return receiver;
  const auto* dict = first_arg->as<python::Dict>();
  // withColumns(mapping) sets columns that are not written here.
  if (dict == nullptr) return std::nullopt;
  ColumnSetter setter(receiver, ctx, findings);
  for (const auto& entry : dict->entries) {
    // An entry whose key is null or not a string literal sets nothing, and its value is neither
    // typed nor checked.
    const auto name = entry.key != nullptr ? python::string_literal_value(*entry.key) : std::nullopt;
    if (name) setter.set(*name, *entry.value);
  }
  return setter.finish();
}

model::FrameShape eval_column_kwargs(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                                     AnalysisContext& ctx, Findings& findings) {
  ColumnSetter setter(receiver, ctx, findings);
  for (const auto& keyword : keywords) {
    // Keywords without a name (the `**` entries) are skipped along with their values.
    if (keyword.name) setter.set(keyword.name->text, *keyword.value);
  }
  return setter.finish();
}

model::FrameShape eval_rename_columns(std::span<const python::DictEntry> items, const model::FrameShape& receiver,
                                      AnalysisContext& ctx) {
  // Kept in dict order; the find_if below takes the first pair, so {'a': 'x', 'a': 'y'} renames a
  // to x.
  std::vector<std::pair<std::string_view, std::string_view>> renames;
  std::vector<std::pair<std::string_view, text::ByteRange>> references;
  for (const auto& item : items) {
    const auto old_name = item.key != nullptr ? python::string_literal_value(*item.key) : std::nullopt;
    const auto new_name = python::string_literal_value(*item.value);
    // An item whose key or value is not a string literal neither renames nor is recorded.
    if (!old_name || !new_name) continue;
    renames.emplace_back(*old_name, *new_name);
    // item.key is non-null here, since old_name is only set when the key exists.
    references.emplace_back(*old_name, item.key->range);
  }
  // A rename of a column that is not there changes nothing, as in pandas and Spark.
  record_column_references(references, receiver, ctx);
  // Each column is matched by its original name only. {'a': 'b', 'b': 'a'} on [a, b] gives [b, a],
  // a swap rather than two columns named a.
  auto columns = model::frame_columns(receiver, *ctx.schemas);
  for (auto& column : columns) {
    const auto rename = std::find_if(renames.begin(), renames.end(),
                                     [&](const auto& pair) { return pair.first == column.name; });
    if (rename != renames.end()) column.name = std::string(rename->second);
  }
  return model::inferred_frame(std::move(columns));
}

std::optional<model::FrameShape> rename_if_dict(const python::Expr* first_arg, const model::FrameShape& receiver,
                                                AnalysisContext& ctx) {
  // No argument: the receiver unchanged, with no references recorded.
  if (first_arg == nullptr) return receiver;
  const auto* dict = first_arg->as<python::Dict>();
  // withColumnsRenamed(mapping) renames columns that are not written here.
  if (dict == nullptr) return std::nullopt;
  return eval_rename_columns(dict->entries, receiver, ctx);
}

model::FrameShape drop_listed_columns(const python::Expr& columns, const model::FrameShape& receiver,
                                      AnalysisContext& ctx, Findings& findings) {
  std::vector<ColumnMention> mentions;
  // Only a list display is read here, not a tuple; non-literal elements are skipped without a
  // report.
  if (const auto* list = columns.as<python::List>()) {
    for (const auto* element : list->elements) {
      if (element->as<python::StringLiteral>()) mentions.push_back(literal_mention(*element));
    }
  } else if (columns.as<python::StringLiteral>()) {
    // pandas reads columns='a' as the one label 'a'.
    mentions.push_back(literal_mention(columns));
  } else {
    return receiver;
  }
  // Every column whose name is listed goes, duplicates of that name included.
  std::set<std::string_view> dropped;
  for (const auto& mention : mentions) dropped.insert(mention.name);
  // Checked against the receiver before removal, so a missing name is reported even though
  // dropping it changes nothing.
  check_column_exists(mentions, receiver, ctx, findings);
  auto remaining = model::frame_columns(receiver, *ctx.schemas);
  std::erase_if(remaining, [&](const model::FrameColumn& column) { return dropped.contains(column.name); });
  return model::inferred_frame(std::move(remaining));
}

std::optional<model::FrameShape> eval_unpivot(const python::Call& call, const model::FrameShape& receiver,
                                              AnalysisContext& ctx, Findings& findings) {
  // Each is found by keyword or by its position: ids at 0, values at 1, and so on.
  const auto* ids_arg = python::named_or_positional_arg(call, "ids", 0);
  const auto* values_arg = python::named_or_positional_arg(call, "values", 1);
  const auto* variable_arg = python::named_or_positional_arg(call, "variableColumnName", 2);
  const auto* value_arg = python::named_or_positional_arg(call, "valueColumnName", 3);

  // Without literal ids (or values) the result's columns cannot be known; the receiver's own
  // columns would be a wrong answer.
  const auto ids = ids_arg != nullptr ? string_list_arg(*ids_arg) : std::nullopt;
  if (!ids) return std::nullopt;
  std::optional<std::vector<StringListItem>> values;
  // values=None is read like an absent values argument: every non-id column becomes a value column
  // below.
  if (values_arg != nullptr && !values_arg->as<python::NoneLiteral>()) {
    values = string_list_arg(*values_arg);
    if (!values) return std::nullopt;
  }

  std::vector<ColumnMention> mentions;
  // Ids and values are checked in one call, ids first.
  for (const auto& [name, range] : *ids) mentions.push_back(ColumnMention{name, std::nullopt, range});
  if (values) {
    for (const auto& [name, range] : *values) mentions.push_back(ColumnMention{name, std::nullopt, range});
  }
  check_column_exists(mentions, receiver, ctx, findings);

  const auto variable_name = output_name_arg(variable_arg, "variable");
  const auto value_name = output_name_arg(value_arg, "value");
  // Tested after the name check, so a non-literal output name still leaves the missing-column
  // diagnostics.
  if (!variable_name || !value_name) return std::nullopt;

  const auto columns = model::frame_columns(receiver, *ctx.schemas);
  std::vector<model::FrameColumn> result;
  for (const auto& [name, range] : *ids) {
    // An id missing from the receiver is left out of the result; it was already reported above.
    // With duplicate names the first column is used.
    if (const auto* column = model::first_column_named(columns, name)) result.push_back(*column);
  }
  std::vector<std::optional<model::ColumnType>> value_types;
  if (values) {
    for (const auto& [name, range] : *values) {
      const auto* column = model::first_column_named(columns, name);
      // A value column the receiver lacks adds an empty type to the list passed to
      // common_type_nullable.
      value_types.push_back(column != nullptr ? column->column_type : std::nullopt);
    }
  } else {
    // With receiver [id, x, y], ids ['id'] and no values, value_types holds the types of x and y
    // in column order.
    for (const auto& column : columns) {
      const bool is_id = std::any_of(ids->begin(), ids->end(), [&](const auto& id) { return id.first == column.name; });
      if (!is_id) value_types.push_back(column.column_type);
    }
  }
  // The variable column is always a plain String, never Nullable.
  result.push_back(model::FrameColumn{model::ColumnType{model::String{}}, std::string(*variable_name)});
  result.push_back(model::FrameColumn{common_type_nullable(value_types), std::string(*value_name)});
  return model::inferred_frame(std::move(result));
}

std::optional<model::ColumnType> common_type_nullable(std::span<const std::optional<model::ColumnType>> types) {
  const auto common = common_branch_type(types);
  if (!common) return std::nullopt;
  const bool any_nullable = std::any_of(types.begin(), types.end(), [](const auto& type) {
    return type && model::is<model::Nullable>(*type);
  });
  // Stripping and then wrapping gives exactly one Nullable layer: inputs [Int, Nullable(Int)]
  // whose common type is T give Nullable(strip(T)), never a doubled wrapper.
  model::ColumnType bare = model::strip_nullable(*common);
  if (!any_nullable) return bare;
  return model::ColumnType{model::Nullable{std::move(bare)}};
}

void set_column_type(std::vector<model::FrameColumn>& columns, std::string_view name,
                     std::optional<model::ColumnType> column_type) {
  // Only the first column with that exact name is updated; later duplicates keep their types.
  const auto existing = std::find_if(columns.begin(), columns.end(),
                                     [&](const model::FrameColumn& column) { return column.name == name; });
  if (existing != columns.end()) {
    existing->column_type = std::move(column_type);
    return;
  }
  // A new column is appended after all existing ones.
  columns.push_back(model::FrameColumn{std::move(column_type), std::string(name)});
}

std::optional<model::FrameShape> eval_with_columns(const python::Expr* first_arg, const model::FrameShape& receiver,
                                                   AnalysisContext& ctx, Findings& findings) {
  // The enum check runs first, even when first_arg is not a dict, so its diagnostics come before
  // those of the values and the missing columns.
  check_enum_values_in_dict(first_arg, receiver, ctx, findings);
  return eval_with_columns_dict(first_arg, receiver, ctx, findings);
}

model::FrameShape eval_assign(std::span<const python::Keyword> keywords, const model::FrameShape& receiver,
                              AnalysisContext& ctx, Findings& findings) {
  // As in eval_with_columns: the keywords' enum diagnostics precede the column checks.
  check_enum_values_in_kwargs(keywords, receiver, ctx, findings);
  return eval_column_kwargs(keywords, receiver, ctx, findings);
}

}  // namespace marvolt::engine
