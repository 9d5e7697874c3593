// Files whose functions apply each other with `transform`: a ring of functions that each apply
// the next one ten times, and a chain eight deep with the same fan-out. Without a budget on the
// evaluated bodies either file would evaluate on the order of 10^8 bodies per function; the whole
// file check should take milliseconds.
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

}  // namespace

BENCHMARK_MAIN();
