// Inputs that used to cost time quadratic in their size: many findings published on one long
// line, a very long misspelt column name, many misspelt names against many columns, and a file
// of tens of thousands of schemas looked up by name. Each runs at the sizes a hostile or generated file reaches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "analyser/model/edit_distance.h"
#include "analyser/model/frame.h"
#include "analyser/model/schema.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"
#include "server/core/diagnostic_conversion.h"
#include "server/core/positions.h"

namespace {

using namespace marvolt;

// One line of `bytes` bytes, ASCII or with an accented letter every eighth character, and
// `count` findings of eight characters spread evenly over it, in reverse order as a worst case.
struct LongLine {
  std::string text;
  std::vector<engine::Diagnostic> findings;
};

LongLine long_line(size_t bytes, size_t count, bool ascii) {
  LongLine line;
  while (line.text.size() < bytes) line.text += ascii ? "abcdefgh" : "abcdef\xC3\xA9";
  const uint64_t columns = ascii ? line.text.size() : line.text.size() / 9 * 8;
  for (size_t i = count; i-- > 0;) {
    engine::Diagnostic finding;
    finding.message = "Column 'x' does not exist on schema 'S'.";
    finding.code = "D0030";
    const uint64_t column = 1 + i * (columns - 8) / count;
    finding.range = {1, column, 1, column + 8};
    line.findings.push_back(std::move(finding));
  }
  return line;
}

void BM_PublishFindingsOnOneLine(benchmark::State& state) {
  const LongLine line = long_line(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)),
                                  state.range(2) != 0);
  const auto index = python::build_line_index(line.text);
  for (auto _ : state) {
    auto converted = core::to_lsp_diagnostics(line.findings, index);
    benchmark::DoNotOptimize(converted);
  }
  state.SetLabel(state.range(2) != 0 ? "ascii" : "accented");
}
BENCHMARK(BM_PublishFindingsOnOneLine)
    ->Args({112'000, 16'000, 1})
    ->Args({112'000, 16'000, 0})
    ->Args({4'400'000, 655'000, 1})
    ->Args({4'400'000, 655'000, 0})
    ->Unit(benchmark::kMillisecond);

// The conversion one range at a time, as publishing did before: each walks the line from its
// start, so the accented case grows with findings times line length.
void BM_PublishFindingsOneByOne(benchmark::State& state) {
  const LongLine line = long_line(112'000, 16'000, false);
  const auto index = python::build_line_index(line.text);
  for (auto _ : state) {
    std::vector<protocol::LspDiagnostic> converted;
    for (const auto& finding : line.findings) converted.push_back(core::to_lsp_diagnostic(finding, index));
    benchmark::DoNotOptimize(converted);
  }
}
BENCHMARK(BM_PublishFindingsOneByOne)->Unit(benchmark::kMillisecond);

model::FrameShape frame_of_columns(size_t count, const std::string& last) {
  model::Inferred inferred;
  for (size_t i = 0; i < count; ++i) inferred.columns.push_back({std::nullopt, "column_" + std::to_string(i)});
  inferred.columns.push_back({std::nullopt, last});
  return model::FrameShape{std::move(inferred)};
}

// A misspelt name of state.range(0) bytes against 50 ordinary columns and, when range(1) is 1,
// one of its own length one edit away (the band then spans a third of the name).
void BM_SuggestForLongName(benchmark::State& state) {
  const std::string name(static_cast<size_t>(state.range(0)), 'q');
  const model::FrameShape shape = frame_of_columns(50, state.range(1) != 0 ? name.substr(1) + "z" : "column_x");
  for (auto _ : state) {
    auto suggestion = model::suggest_column(name, shape);
    benchmark::DoNotOptimize(suggestion);
  }
}
BENCHMARK(BM_SuggestForLongName)
    ->Args({1'000, 0})
    ->Args({100'000, 0})
    ->Args({1'000, 1})
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Unit(benchmark::kMillisecond);

// state.range(0) misspelt names against a frame of state.range(1) columns: half of them one edit
// from a column, half far from every column (every candidate of a close length is compared).
void BM_SuggestManyNames(benchmark::State& state) {
  const auto names = static_cast<size_t>(state.range(0));
  const auto columns = static_cast<size_t>(state.range(1));
  const model::FrameShape shape = frame_of_columns(columns - 1, "column_last");
  std::vector<std::string> misspelt;
  for (size_t k = 0; k < names; ++k) {
    misspelt.push_back(k % 2 == 0 ? "colum_" + std::to_string(k * 7919 % columns) : "unknown_field_" + std::to_string(k));
  }
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const auto& name : misspelt) found += model::suggest_column(name, shape) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.counters["suggestions"] = static_cast<double>(found);
}
BENCHMARK(BM_SuggestManyNames)->Args({2'000, 20'000})->Args({10'000, 20'000})->Unit(benchmark::kMillisecond);

void BM_EditDistanceLongName(benchmark::State& state) {
  const std::string name(static_cast<size_t>(state.range(0)), 'q');
  const std::string other = name.substr(1) + "z";
  for (auto _ : state) benchmark::DoNotOptimize(model::edit_distance(name, other));
}
BENCHMARK(BM_EditDistanceLongName)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Looking up every schema of a file of state.range(0) schema classes by name.
void BM_FindEverySchemaByName(benchmark::State& state) {
  std::string code;
  const auto count = static_cast<size_t>(state.range(0));
  for (size_t i = 0; i < count; ++i) code += "class S" + std::to_string(i) + "(Schema):\n    c: int\n";
  python::ParseResult parsed = python::parse_module(code);
  if (!std::holds_alternative<python::Module>(parsed)) std::abort();
  const auto& module = std::get<python::Module>(parsed);
  std::vector<const python::Stmt*> classes(module.body.begin(), module.body.end());
  const model::SchemaTable table = model::collect_schemas(classes);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back("S" + std::to_string(i));
  for (auto _ : state) {
    for (const auto& name : names) benchmark::DoNotOptimize(model::find_schema_by_name(table, name));
  }
}
BENCHMARK(BM_FindEverySchemaByName)->Arg(1'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
