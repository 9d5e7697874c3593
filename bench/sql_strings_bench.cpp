// Checking SQL expression strings: a file of about 1 MB whose typed functions hand SQL strings to
// filter, where, selectExpr and expr (some with unknown columns and enum values), checked whole
// as the server checks a file and parsed alone, so that the share of the SQL checks can be told
// apart; one filter string of about 1 MB with 100,000 distinct names and comparisons; and long
// filter strings of enum comparisons whose literals are not in the vocabulary.
//
//   build/release/sql_strings_bench
#include <benchmark/benchmark.h>

#include <string>
#include <variant>
#include <vector>

#include "analyser/analyser.h"
#include "analyser/engine/columns/sql_strings.h"
#include "analyser/engine/diagnostics.h"
#include "analyser/model/frame.h"
#include "platform/python/line_index.h"
#include "platform/python/parser.h"

namespace {

using namespace marvolt;

constexpr size_t TARGET_BYTES = 1'000'000;

const std::string& sql_file() {
  static const std::string text = [] {
    std::string out =
        "from pyspark.sql import functions as F\n\n"
        "class Orders(Schema):\n"
        "    id: int\n"
        "    amount: double\n"
        "    status: enum['open', 'closed', 'archived']\n"
        "    stage: Optional[enum['new', 'done']]\n"
        "    note: str\n\n";
    for (int i = 0; out.size() < TARGET_BYTES; ++i) {
      out += "def f" + std::to_string(i) + "(df: SparkFrame[Orders]):\n";
      out += "    df.filter(\"amount > 10 AND status = 'open' AND note LIKE 'a%' AND stage <> 'new'\")\n";
      out += "    df.where(\"status IN ('open', 'closd', 'archived') AND amonut < 5\")\n";
      out += "    df.selectExpr(\"amount AS total\", \"upper(note) AS n\", \"id\", \"`*`\")\n";
      out += "    df.select(F.expr(\"CASE WHEN status = 'archivd' THEN 1 ELSE 0 END\"), F.col('id'))\n";
      out += "    df.withColumn(\"x\", F.expr(\"amount * 2 + id + coalesce(amount, 0)\"))\n\n";
    }
    return out;
  }();
  return text;
}

void BM_CheckSqlStringFile(benchmark::State& state) {
  const auto& text = sql_file();
  size_t diagnostics = 0;
  for (auto _ : state) {
    const auto report = analyser::check_file("/bench/sql_strings.py", text, model::TypeCheckingMode::Standard);
    diagnostics = report.diagnostics.size();
    benchmark::DoNotOptimize(report.diagnostics.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
}
BENCHMARK(BM_CheckSqlStringFile)->Unit(benchmark::kMillisecond);

void BM_ParseSqlStringFile(benchmark::State& state) {
  const auto& text = sql_file();
  for (auto _ : state) {
    auto parsed = python::parse_module(text);
    benchmark::DoNotOptimize(std::get_if<python::Module>(&parsed));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseSqlStringFile)->Unit(benchmark::kMillisecond);

void BM_OneLongString(benchmark::State& state) {
  std::string sql = "a0 = 'x'";
  for (int i = 1; i < 100000; ++i) sql += " OR a" + std::to_string(i) + " = 'x'";
  const std::string source = "df.filter(\"" + sql + "\")\n";
  const auto index = python::build_line_index(source);
  const auto frame = model::inferred_from_names({"a0"});
  const model::SchemaTable schemas;
  size_t diagnostics = 0;
  for (auto _ : state) {
    std::vector<engine::Diagnostic> found;
    engine::Findings findings{source, index, found};
    engine::check_sql_expression_string(sql, {10, static_cast<uint32_t>(source.size() - 2)}, frame, schemas,
                                        findings);
    diagnostics = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sql.size()));
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
}
BENCHMARK(BM_OneLongString)->Unit(benchmark::kMillisecond);

// A filter string of state.range(0) KB comparing an enum column with a value that is not in its
// vocabulary, again and again: `'it''s'` (range(1) = 1), whose value never stands in the text as
// written, or `'opn'`. Each comparison is a finding, placed on its literal when it is found.
void BM_EnumComparisonsOnOneString(benchmark::State& state) {
  const std::string comparison = state.range(1) != 0 ? "status = 'it''s'" : "status = 'opn'";
  std::string sql = comparison;
  while (sql.size() < static_cast<size_t>(state.range(0)) * 1024) sql += " OR " + comparison;
  const std::string text = "class Orders(Schema):\n    status: enum['open', 'closed']\n\n"
                           "def f(df: SparkFrame[Orders]):\n    return df.filter(\"" + sql + "\")\n";
  size_t diagnostics = 0;
  for (auto _ : state) {
    const auto report = analyser::check_file("/bench/enum_string.py", text, model::TypeCheckingMode::Standard);
    diagnostics = report.diagnostics.size();
    benchmark::DoNotOptimize(report.diagnostics.data());
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.SetLabel(state.range(1) != 0 ? "doubled quote" : "plain");
}
BENCHMARK(BM_EnumComparisonsOnOneString)
    ->Args({256, 1})
    ->Args({512, 1})
    ->Args({512, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
