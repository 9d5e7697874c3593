// The method form of the dialect check: a method that belongs to one DataFrame library called on
// a frame of the other, reported as the warning D0091 with the other library's counterpart as
// hint and quick-fix suggestion. The attribute form lives with the evaluator's dialect check;
// this topic owns the two method tables, the counterparts and the classification.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/engine/context.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/engine/frame_source.h"
#include "analyser/model/frame.h"
#include "platform/python/ast.h"

namespace marvolt::engine {

// Methods (and attributes) that only Spark frames have. Order carries no meaning.
inline constexpr std::array<std::string_view, 43> SPARK_ONLY_METHODS = {
    "withColumn",
    "withColumns",
    "withColumnsRenamed",
    "withColumnRenamed",
    "createOrReplaceTempView",
    "createOrReplaceGlobalTempView",
    "createTempView",
    "createGlobalTempView",
    "repartition",
    "coalesce",
    "persist",
    "unpersist",
    "cache",
    "checkpoint",
    "printSchema",
    "toPandas",
    "show",
    "collect",
    "crossJoin",
    "unionByName",
    "subtract",
    "exceptAll",
    "intersectAll",
    "toDF",
    "sampleBy",
    "foreachPartition",
    "selectExpr",
    "freqItems",
    "approxQuantile",
    "crosstab",
    "colRegex",
    "summary",
    "mapInPandas",
    "mapInArrow",
    "writeTo",
    "writeStream",
    "unpivot",
    "rdd",
    "isStreaming",
    "sparkSession",
    "na",
    "write",
    "storageLevel",
};

// Methods (and attributes) that only pandas frames have. Order carries no meaning.
inline constexpr std::array<std::string_view, 30> PANDAS_ONLY_METHODS = {
    "assign", "pivot_table", "pivot",     "melt",        "merge",        "applymap", "to_dict",   "idxmax",
    "idxmin", "loc",         "iloc",      "iat",         "at",           "groupby",  "rename",    "query",
    "eval",   "astype",      "set_index", "reset_index", "value_counts", "nlargest", "nsmallest", "copy",
    "stack",  "unstack",     "index",     "values",      "shape",        "T",
};

// What the other library offers instead of a method.
enum class CounterpartState : uint8_t {
  SameShape = 0,      // a counterpart taking the same arguments
  ShapeDiffers = 1,   // a counterpart whose arguments are shaped differently
  NoCounterpart = 2,  // the name belongs to the other library and has no counterpart
  Exempt = 3,         // nothing to report
};

struct DialectMismatch {
  std::string_view library_label;  // "Spark" or "pandas": the library the name belongs to
  std::string_view counterpart;    // meaningful for SameShape and ShapeDiffers only
  CounterpartState state = CounterpartState::Exempt;
  bool operator==(const DialectMismatch&) const = default;
};

// Classifies `method` (exact, case-sensitive) called on a receiver of the given library: on a
// pandas receiver a Spark-only name, on a Spark receiver a pandas-only name is a mismatch, with
// its counterpart where the other library has one; every other name is Exempt, and so are
// "pivot" and "melt" on a Spark receiver (Spark has both).
DialectMismatch classify_dialect_method(model::FrameDialect receiver, std::string_view method);

// " Use '.{}(...)' instead." for SameShape, " Use '.{}(...)' instead — note arg shape differs."
// (an em dash) for ShapeDiffers, with `counterpart` in the placeholder; empty for the other
// states.
std::string dialect_hint_text(std::string_view counterpart, CounterpartState state);

// The method form of the check, run once per method call whose receiver evaluated to a frame.
// Requires: `callee` is the call's Attribute callee and `receiver` the classify_frame_source of its
// receiver, worked out once per call by the caller. When it gives a known library and no legacy
// mark, and the method is a mismatch, appends the D0091
// warning "'{}' is a {}-only DataFrame method but the receiver is a {}.{}" (method, owning
// library, "PandasFrame" or "SparkFrame", hint) over the callee, from the receiver's start to the
// end of the method name; its suggestion is the counterpart when there is one.
void check_method_dialect(const python::Expr& callee, const FrameSource& receiver, Findings& findings);

}  // namespace marvolt::engine
