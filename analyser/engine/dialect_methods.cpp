/*
 * Classifies a method call on a frame of known dialect and reports D0091 when the method belongs
 * to the other library. classify_dialect_method first checks the name against the other library's
 * method table, then looks it up in that receiver's counterpart table to get a replacement name
 * and whether its arguments line up. check_method_dialect builds the message from the owning
 * library, the receiver label and the hint, and offers the counterpart as the suggestion only when
 * one exists.
 */
#include "analyser/engine/dialect_methods.h"

#include <utility>

#include "analyser/engine/dialect.h"
#include "analyser/engine/frame_source.h"
#include "analyser/model/messages.h"
#include "analyser/model/rules.h"

namespace marvolt::engine {
namespace {

// One row of a counterpart table: the mismatched name, its replacement in the receiver's library,
// and how well the replacement matches.
struct Counterpart {
  std::string_view name;
  std::string_view counterpart;
  CounterpartState state;
};

// Spark methods called on a pandas frame that pandas can replace.
constexpr std::array<Counterpart, 6> PANDAS_RECEIVER_COUNTERPARTS = {{
    {"toPandas", "copy", CounterpartState::SameShape},
    {"withColumn", "assign", CounterpartState::ShapeDiffers},
    {"withColumns", "assign", CounterpartState::ShapeDiffers},
    {"selectExpr", "eval", CounterpartState::ShapeDiffers},
    {"withColumnRenamed", "rename", CounterpartState::ShapeDiffers},
    {"withColumnsRenamed", "rename", CounterpartState::ShapeDiffers},
}};

// pandas methods called on a Spark frame that Spark can replace; "pivot" and "melt" exist in
// Spark too (on grouped data, and since Spark 3.4), so they are not reported at all.
constexpr std::array<Counterpart, 6> SPARK_RECEIVER_COUNTERPARTS = {{
    {"groupby", "groupBy", CounterpartState::SameShape},
    {"merge", "join", CounterpartState::ShapeDiffers},
    {"assign", "withColumn", CounterpartState::ShapeDiffers},
    {"rename", "withColumnRenamed", CounterpartState::ShapeDiffers},
    {"pivot", "", CounterpartState::Exempt},
    {"melt", "", CounterpartState::Exempt},
}};

// The first row whose name matches wins. A name found in the method table but with no row becomes
// NoCounterpart with an empty counterpart; for example, "cache" on a pandas frame is reported with
// no hint and no suggestion.
template <size_t N>
DialectMismatch from_table(const std::array<Counterpart, N>& table, std::string_view library, std::string_view method) {
  for (const auto& row : table) {
    if (row.name == method) return DialectMismatch{library, row.counterpart, row.state};
  }
  return DialectMismatch{library, "", CounterpartState::NoCounterpart};
}

std::string_view receiver_label(model::FrameDialect dialect) {
  switch (dialect) {
    case model::FrameDialect::Spark:
      return "SparkFrame";
    case model::FrameDialect::Pandas:
      return "PandasFrame";
  }
  // Reached only for a value outside the two enumerators; it gives an empty label.
  return "";
}

bool has_counterpart(CounterpartState state) {
  return state == CounterpartState::SameShape || state == CounterpartState::ShapeDiffers;
}

}  // namespace

DialectMismatch classify_dialect_method(model::FrameDialect receiver, std::string_view method) {
  switch (receiver) {
    case model::FrameDialect::Pandas:
      // A default DialectMismatch is Exempt, so a name outside the other library's table, such as
      // a shared method, produces no finding.
      if (!in_dialect_table(SPARK_ONLY_METHODS, method)) return DialectMismatch{};
      return from_table(PANDAS_RECEIVER_COUNTERPARTS, "Spark", method);
    case model::FrameDialect::Spark:
      if (!in_dialect_table(PANDAS_ONLY_METHODS, method)) return DialectMismatch{};
      // "pivot" and "melt" pass the table check, but their rows mark them Exempt, so they produce
      // no finding.
      return from_table(SPARK_RECEIVER_COUNTERPARTS, "pandas", method);
  }
  return DialectMismatch{};
}

std::string dialect_hint_text(std::string_view counterpart, CounterpartState state) {
  switch (state) {
    case CounterpartState::SameShape:
      return " Use '." + std::string(counterpart) + "(...)' instead.";
    case CounterpartState::ShapeDiffers:
      return " Use '." + std::string(counterpart) + "(...)' instead \xE2\x80\x94 note arg shape differs.";
    case CounterpartState::NoCounterpart:
    case CounterpartState::Exempt:
      return "";
  }
  return "";
}

void check_method_dialect(const python::Expr& callee, const FrameSource& receiver, Findings& findings) {
  const auto* attribute = callee.as<python::Attribute>();
  if (attribute == nullptr || !receiver.dialect || receiver.legacy) return;
  const std::string_view method = attribute->attr.text;
  const DialectMismatch mismatch = classify_dialect_method(*receiver.dialect, method);
  // Exempt covers both names that belong to neither table and the rows marked exempt.
  if (mismatch.state == CounterpartState::Exempt) return;
  std::string message = model::dialect_only_method(method, mismatch.library_label, receiver_label(*receiver.dialect),
                                            dialect_hint_text(mismatch.counterpart, mismatch.state));
  std::optional<std::string> suggestion;
  // NoCounterpart and Exempt leave the suggestion empty.
  if (has_counterpart(mismatch.state)) suggestion = std::string(mismatch.counterpart);
  // The range is the whole callee, from the receiver's start to the end of the method name, not
  // just the identifier.
  findings.add(model::D0091, std::move(message), callee.range, std::move(suggestion));
}

}  // namespace marvolt::engine
