// Parsing and walking SQL expression strings: the typical short filter string, and the flat
// chain of 100,000 terms that must neither overflow the stack nor take long.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/sql/parser.h"
#include "platform/sql/walk.h"

namespace {

using namespace marvolt::sql;

void parse_and_walk(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    const auto result = parse_sql(text);
    size_t count = 0;
    if (const auto* tree = std::get_if<SqlTree>(&result)) {
      visit_expressions(*tree, [&count](const SqlTree&, const Expr&) { ++count; });
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_FilterString(benchmark::State& state) {
  parse_and_walk(state, "SELECT status IN ('open', 'closed') AND amount > 10 AND upper(`customer name`) LIKE 'A%'");
}
BENCHMARK(BM_FilterString);

void BM_FlatChain100k(benchmark::State& state) {
  std::string text = "SELECT a0";
  for (int i = 1; i < 100000; ++i) text += " + a" + std::to_string(i);
  parse_and_walk(state, text);
}
BENCHMARK(BM_FlatChain100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
