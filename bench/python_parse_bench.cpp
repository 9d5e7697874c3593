// Parsing Python modules: a corpus (python3's standard library, prepared by
// bench/python_parse_bench.py into a file named by MARVOLT_PY_CORPUS, sources framed as
// "<byte count>\n<bytes>"), and the flat chains of 100,000 terms that must not recurse.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/python_corpus.h"
#include "platform/python/ast.h"
#include "platform/python/tokenizer.h"

namespace {

using namespace marvolt::python;

// Each benchmark shares one corpus, read from MARVOLT_PY_CORPUS on the first call and kept for the
// rest of the process.
const std::vector<std::string>& corpus() { return marvolt::bench::python_corpus(); }

// Recomputed on every call. For example, sources of 10 and 20 bytes give 30, so 5 iterations
// report 150 bytes.
int64_t corpus_bytes() {
  int64_t total = 0;
  for (const auto& s : corpus()) total += static_cast<int64_t>(s.size());
  return total;
}

void BM_ParseCorpus(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("set MARVOLT_PY_CORPUS (see bench/python_parse_bench.py)");
    return;
  }
  // Summed over every iteration, so the counter below divides by the iteration count to report
  // syntax errors per pass over the corpus.
  int64_t errors = 0;
  for (auto _ : state) {
    for (const auto& source : corpus()) {
      const ParseResult result = parse_module(source);
      errors += std::holds_alternative<SyntaxError>(result) ? 1 : 0;
      benchmark::DoNotOptimize(result);
    }
  }
  // The bytes are counted once per full pass over the corpus.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * corpus_bytes());
  state.counters["files"] = static_cast<double>(corpus().size());
  state.counters["errors"] = static_cast<double>(errors) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TokenizeCorpus(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("set MARVOLT_PY_CORPUS (see bench/python_parse_bench.py)");
    return;
  }
  for (auto _ : state) {
    for (const auto& source : corpus()) benchmark::DoNotOptimize(tokenize(source));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * corpus_bytes());
}
BENCHMARK(BM_TokenizeCorpus)->Unit(benchmark::kMillisecond);

// The text is built before the timed loop, so only parse_module is measured.
void parse_text(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_module(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_FlatSum100k(benchmark::State& state) {
  // Builds "x = a0 + a1 + … + a99999", which is 100,000 terms joined by 99,999 additions.
  std::string text = "x = a0";
  for (int i = 1; i < 100000; ++i) text += " + a" + std::to_string(i);
  parse_text(state, text);
}
BENCHMARK(BM_FlatSum100k)->Unit(benchmark::kMillisecond);

void BM_FlatCalls100k(benchmark::State& state) {
  // Builds "x = f(a).b(a).b…", which is f followed by 100,000 call-and-attribute pairs.
  std::string text = "x = f";
  for (int i = 0; i < 100000; ++i) text += "(a).b";
  parse_text(state, text);
}
BENCHMARK(BM_FlatCalls100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
