// Files whose functions apply each other with `transform`: a ring of functions that each apply
// the next one ten times, and a chain eight deep with the same fan-out. Without a budget on the
// evaluated bodies either file would evaluate on the order of 10^8 bodies per function; the whole
// file check should take milliseconds. And helpers that apply each other twice down to a leaf of
// thousands of statements, which a budget counting bodies let evaluate that leaf 2^depth times.
//
//   build/release/transform_budget_bench
#include <benchmark/benchmark.h>

#include <string>

#include "analyser/analyser.h"

namespace {

using namespace marvolt;

// `functions` functions f0, f1, ... of one Orders parameter, each applying its successor
// `fan_out` times; the last one's successor is f0 in a ring, else a function that selects.
std::string transforming_file(int functions, int fan_out, bool ring) {
  std::string text = "class Orders(Schema):\n    id: int\n    amount: double\n\n";
  text += "def last(df: SparkFrame[Orders]):\n    return df.select(\"id\")\n\n";
  for (int f = 0; f < functions; ++f) {
    std::string successor = "f" + std::to_string(f + 1);
    if (f + 1 == functions) successor = ring ? "f0" : "last";
    text += "def f" + std::to_string(f) + "(df: SparkFrame[Orders]):\n";
    for (int k = 0; k < fan_out; ++k) {
      const std::string call = "df.transform(" + successor + ")";
      text += k + 1 < fan_out ? "    step" + std::to_string(k) + " = " + call + "\n" : "    return " + call + "\n";
    }
    text += "\n";
  }
  return text;
}

void BM_CheckTransformingFile(benchmark::State& state) {
  const bool ring = state.range(2) != 0;
  const std::string text =
      transforming_file(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), ring);
  size_t findings = 0;
  for (auto _ : state) {
    const auto report = analyser::check_file("/bench/transforms.py", text, analyser::TypeCheckingMode::Strict);
    findings = report.diagnostics.size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["findings"] = static_cast<double>(findings);
  state.SetLabel(ring ? "ring" : "chain");
}
// {functions, fan-out, ring}
BENCHMARK(BM_CheckTransformingFile)->Args({10, 10, 1})->Args({8, 10, 0})->Args({30, 10, 1})->Unit(benchmark::kMillisecond);

// Ten typed functions applying h0, where each of `levels` helpers applies the next one twice
// (once without fan-out) and the last applies a leaf of 2,000 withColumn statements over twenty
// columns: a few hundred bodies, but 2^levels evaluations of a large one.
std::string large_leaf_file(int levels, bool fan_out) {
  std::string text = "class Orders(Schema):\n    id: int\n    amount: double\n\n";
  for (int level = 0; level < levels; ++level) {
    const std::string next = level + 1 < levels ? "h" + std::to_string(level + 1) : "leaf";
    text += "def h" + std::to_string(level) + "(df):\n";
    if (fan_out) text += "    step = df.transform(" + next + ")\n";
    text += "    return df.transform(" + next + ")\n\n";
  }
  text += "def leaf(df):\n";
  for (int k = 0; k < 2000; ++k) {
    text += "    df = df.withColumn(\"c" + std::to_string(k % 20) + "\", F.col(\"amount\") + " + std::to_string(k) + ")\n";
  }
  text += "    return df\n\n";
  for (int k = 0; k < 10; ++k) text += "def job" + std::to_string(k) + "(df: SparkFrame[Orders]):\n    return df.transform(h0)\n\n";
  return text;
}

void BM_CheckLargeLeafFile(benchmark::State& state) {
  const bool fan_out = state.range(1) != 0;
  const std::string text = large_leaf_file(static_cast<int>(state.range(0)), fan_out);
  for (auto _ : state) {
    const auto report = analyser::check_file("/bench/leaf.py", text, analyser::TypeCheckingMode::Strict);
    benchmark::DoNotOptimize(report.diagnostics.data());
  }
  state.SetLabel(fan_out ? "fan-out 2" : "no fan-out");
}
// {levels, fan-out}
BENCHMARK(BM_CheckLargeLeafFile)->Args({4, 0})->Args({4, 1})->Args({7, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
