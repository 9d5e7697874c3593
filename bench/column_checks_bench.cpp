// Typing and checking column expressions built as very long chains: a when chain of 10,000
// branches and a cast chain of 100,000 links. The typing follows a when chain by a loop and the
// operator walk works out a chain's branch verdicts once, so both stay linear; the cast chain stops
// at the depth bound. Each chain is measured three ways: typed alone, walked by the checks alone,
// and as part of the whole check of a file (parsing included), as the server runs it.
//
//   build/bench/column_checks_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "analyser/analyser.h"
#include "analyser/engine/columns/strict_operators.h"
#include "analyser/engine/columns/typing.h"
#include "analyser/engine/context.h"
#include "analyser/model/frame.h"
#include "analyser/model/frame_annotation.h"
#include "analyser/model/schema.h"
#include "analyser/model/symbols.h"
#include "platform/python/ast.h"
#include "platform/python/line_index.h"

namespace {

using namespace marvolt;

constexpr const char* SCHEMA = R"py(class Orders(Schema):
    id: int
    s1: enum['a', 'b']
    s2: enum['b', 'a']
)py";

std::string repeat(std::string first, std::string_view step, size_t count) {
  for (size_t i = 0; i < count; ++i) first += step;
  return first;
}

std::string when_chain(size_t branches) {
  return repeat("F.when(c, col('s1'))", ".when(c, col('s2'))", branches - 1) + ".otherwise(col('s1'))";
}

std::string cast_chain(size_t links) { return repeat("col('id')", ".cast('int')", links); }

std::string module_with(const std::string& expr) {
  return std::string(SCHEMA) + "def f(df: SparkFrame[Orders]):\n    x = df.withColumn('x', " + expr + ")\n";
}

// A parsed module, its schemas and symbols, the context of `f` and the expression under test.
struct Loaded {
  python::Module module;
  std::vector<const python::Stmt*> classes;
  model::SchemaTable schemas;
  model::ModuleSymbols symbols;
  python::LineIndex index;
  std::optional<engine::AnalysisContext> ctx;
  model::FrameShape frame;
  const python::Expr* expr = nullptr;
};

std::unique_ptr<Loaded> load(const std::string& text) {
  auto loaded = std::make_unique<Loaded>();
  auto parsed = python::parse_module(text);
  if (!std::holds_alternative<python::Module>(parsed)) {
    std::fprintf(stderr, "bench fixture does not parse\n");
    std::exit(1);
  }
  loaded->module = std::get<python::Module>(std::move(parsed));
  loaded->index = python::build_line_index(loaded->module.text);
  const python::FunctionDef* def = nullptr;
  for (const auto* stmt : loaded->module.body) {
    if (stmt->as<python::ClassDef>() != nullptr) loaded->classes.push_back(stmt);
    if (const auto* function = stmt->as<python::FunctionDef>()) def = function;
  }
  loaded->schemas = model::collect_schemas(loaded->classes);
  loaded->symbols = model::collect_module_symbols(loaded->module);
  const auto params = model::frame_param_annotations(*def);
  loaded->ctx = engine::new_function_context(*def, params, loaded->schemas, loaded->symbols);
  loaded->frame = *engine::scope_get_value(*loaded->ctx, "df");
  const auto* assign = def->body.front()->as<python::Assign>();
  loaded->expr = assign->value->as<python::Call>()->args[1];
  return loaded;
}

void type_expression(benchmark::State& state, const std::string& expr) {
  const auto loaded = load(module_with(expr));
  for (auto _ : state) {
    auto type = engine::infer_column_expr_type(*loaded->expr, loaded->frame, *loaded->ctx);
    benchmark::DoNotOptimize(type);
  }
}

void check_expression(benchmark::State& state, const std::string& expr) {
  const auto loaded = load(module_with(expr));
  for (auto _ : state) {
    std::vector<engine::Diagnostic> diagnostics;
    engine::Findings findings{loaded->module.text, loaded->index, diagnostics};
    engine::check_column_operator(*loaded->expr, loaded->frame, *loaded->ctx, findings);
    benchmark::DoNotOptimize(diagnostics);
  }
}

void check_file(benchmark::State& state, const std::string& expr) {
  const std::vector<analyser::ProjectFile> files = {{"/marvolt-bench/chain.mrv", module_with(expr)}};
  for (auto _ : state) {
    auto report = analyser::check_project(files, model::TypeCheckingMode::Strict);
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.front().text.size()));
}

void BM_TypeWhenChain(benchmark::State& state) { type_expression(state, when_chain(10'000)); }
void BM_CheckWhenChain(benchmark::State& state) { check_expression(state, when_chain(10'000)); }
void BM_FileWithWhenChain(benchmark::State& state) { check_file(state, when_chain(10'000)); }
void BM_TypeCastChain(benchmark::State& state) { type_expression(state, cast_chain(100'000)); }
void BM_CheckCastChain(benchmark::State& state) { check_expression(state, cast_chain(100'000)); }
void BM_FileWithCastChain(benchmark::State& state) { check_file(state, cast_chain(100'000)); }

BENCHMARK(BM_TypeWhenChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckWhenChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileWithWhenChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCastChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckCastChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileWithCastChain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
