/*
 * Reports D0091 when an attribute read on a frame names an attribute that only the other DataFrame
 * library has. The receiver expression is classified first; frames with no known dialect, or with
 * the legacy mark, are skipped. Only then is the name looked up in the opposite library's table.
 * in_dialect_table is the exact-match lookup shared with the method check.
 */
#include "analyser/engine/dialect.h"

#include <algorithm>
#include <string>

#include "analyser/engine/frame_source.h"
#include "analyser/model/messages.h"
#include "analyser/model/rules.h"

namespace marvolt::engine {

void check_attribute_dialect(const python::Expr& attribute, const AnalysisContext& ctx, Findings& findings) {
  const auto* read = attribute.as<python::Attribute>();
  if (read == nullptr) return;
  const FrameSource source = classify_frame_source(*read->value, ctx);
  if (!source.dialect || source.legacy) return;
  const std::string_view name = read->attr.text;
  std::string message;
  switch (*source.dialect) {
    case model::FrameDialect::Pandas:
      if (!in_dialect_table(SPARK_ONLY_ATTRIBUTES, name)) return;
      message = model::dialect_only_attribute(name, "Spark", "PandasFrame");
      break;
    case model::FrameDialect::Spark:
      if (!in_dialect_table(PANDAS_ONLY_ATTRIBUTES, name)) return;
      message = model::dialect_only_attribute(name, "pandas", "SparkFrame");
      break;
  }
  // The finding covers only the attribute's identifier and carries no suggestion.
  findings.add(model::D0091, std::move(message), read->attr.range);
}

bool in_dialect_table(std::span<const std::string_view> table, std::string_view name) {
  // A linear scan with exact, case-sensitive comparison; an empty table matches nothing.
  return std::find(table.begin(), table.end(), name) != table.end();
}

}  // namespace marvolt::engine
