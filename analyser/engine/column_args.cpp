/*
 * Checks the values assigned to an enum column against its vocabulary, and sets or appends a
 * column's type in a column list. check_enum_value_expr starts a recursive walk at depth zero; the
 * walk reports each string literal outside the vocabulary, looks through null-tolerant calls and
 * when/otherwise chains, and gives up without a report once the depth reaches MAX_WALK_DEPTH.
 */
#include "analyser/engine/column_args.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "analyser/engine/call_names.h"
#include "analyser/engine/context.h"
#include "analyser/engine/enums.h"

namespace marvolt::engine {
namespace {

bool is_null_tolerant_function(std::string_view function) {
  return function == "coalesce" || function == "nvl" || function == "ifnull" || function == "nullif";
}

void check_enum_value_at_depth(std::string_view column, std::span<const std::string> vocabulary,
                               const python::Expr& value, Findings& findings, uint32_t depth) {
  // At the depth cap the value is skipped silently, so a literal nested deeper than MAX_WALK_DEPTH
  // calls is never reported.
  if (depth >= MAX_WALK_DEPTH) return;
  if (const auto literal = literal_string_of(value)) {
    if (std::find(vocabulary.begin(), vocabulary.end(), literal->value) == vocabulary.end()) {
      // The report uses the literal's own range, so each bad value in a chain gets its own
      // finding.
      report_enum_value_mismatch(column, literal->value, vocabulary, literal->range, findings);
    }
    return;
  }
  const auto* call = value.as<python::Call>();
  const auto function = call != nullptr ? call_function_name(*call) : std::nullopt;
  if (!function) return;
  // For coalesce(c, 'a') every argument is walked; a non-literal argument only matters if it is
  // itself a handled call.
  if (is_null_tolerant_function(*function)) {
    for (const auto* arg : call->args) {
      check_enum_value_at_depth(column, vocabulary, *arg, findings, depth + 1);
    }
    return;
  }
  // Any other call, and any non-call non-literal such as a name, is left unchecked.
  if (*function != "when" && *function != "otherwise") return;
  // F.when(c, 'a').when(d, 'b').otherwise('z'): the values are checked from the outermost call
  // inwards, walking the chain by a loop.
  for (const python::Call* link = call; link != nullptr;) {
    const auto name = call_function_name(*link);
    if (name == "when" && link->args.size() >= 2) {
      check_enum_value_at_depth(column, vocabulary, *link->args[1], findings, depth + 1);
    } else if (name == "otherwise" && !link->args.empty()) {
      check_enum_value_at_depth(column, vocabulary, *link->args[0], findings, depth + 1);
    }
    // The next link is the receiver of this method call: in F.when(c, 'a').otherwise('z') the
    // outer call's callee is the attribute otherwise, whose value is the when call. The walk stops
    // at a receiver that is not when/otherwise, and every link is checked at depth + 1, not one
    // deeper per link.
    const auto* callee = link->func->as<python::Attribute>();
    const auto* next = callee != nullptr ? callee->value->as<python::Call>() : nullptr;
    const auto next_name = next != nullptr ? call_function_name(*next) : std::nullopt;
    link = next_name == "when" || next_name == "otherwise" ? next : nullptr;
  }
}

}  // namespace

// Only the first column with that exact name is retyped; later duplicates keep their old type, and
// the append keeps the order of the other columns.
void set_column_type(std::vector<model::FrameColumn>& columns, std::string_view name,
                     std::optional<model::ColumnType> column_type) {
  const auto existing = std::find_if(columns.begin(), columns.end(),
                                     [&](const model::FrameColumn& column) { return column.name == name; });
  if (existing != columns.end()) {
    existing->column_type = std::move(column_type);
    return;
  }
  columns.push_back(model::FrameColumn{std::move(column_type), std::string(name)});
}

void check_enum_value_expr(std::string_view column, std::span<const std::string> vocabulary,
                           const python::Expr& value, Findings& findings) {
  check_enum_value_at_depth(column, vocabulary, value, findings, 0);
}

}  // namespace marvolt::engine
