// Memory of parsed Python modules: the peak resident memory that parsing adds, per byte of
// input, with the parse time. Three texts: 10 million one-character statements ("x\n", the
// densest tree per byte), python3's standard library as one module (realistic code; the files
// are joined with newlines) and as separate modules all kept alive (a project's trees), plus the
// single-file check of the first text end to end. A job file (MARVOLT_JOB_FILE, e.g. one of 21 MB
// written by bench/analysis_cost_bench.py's job_file) is parsed in one piece and in parts on the
// cores, the parts of several sizes: wall time, since the parts run on other threads.
//
//   python3 bench/python_parse_bench.py    # or write its corpus file yourself, then:
//   MARVOLT_PY_CORPUS=/path/to/corpus build/release/parse_memory_bench
//   MARVOLT_JOB_FILE=/path/to/job.mrv build/release/parse_memory_bench --benchmark_filter=Job
//
// Each measured iteration resets the process's peak (writing 5 to /proc/self/clear_refs) after
// returning freed memory to the system, so that "peak_per_byte" is what one parse adds above
// what was resident before it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "analyser/project/parse.h"
#include "bench/python_corpus.h"
#include "platform/os/parallel.h"
#include "platform/python/ast.h"
#include "platform/python/parse_parts.h"

namespace {

using namespace marvolt;

constexpr size_t ONE_CHARACTER_STATEMENTS = 10'000'000;

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
double status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtod(line.c_str() + field.size() + 1, nullptr);
    }
  }
  return 0;
}

// Returns freed memory to the system and makes the current resident set the peak; gives the
// resident set in KiB.
double reset_peak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmRSS");
}

const std::string& one_character_statements() {
  static const std::string text = [] {
    std::string out;
    out.reserve(2 * ONE_CHARACTER_STATEMENTS);
    for (size_t i = 0; i < ONE_CHARACTER_STATEMENTS; ++i) out += "x\n";
    return out;
  }();
  return text;
}

const std::vector<std::string>& corpus() { return bench::python_corpus(); }

const std::string& corpus_as_one_module() {
  static const std::string text = [] {
    std::string out;
    for (const auto& source : corpus()) {
      out += source;
      out += '\n';
    }
    return out;
  }();
  return text;
}

// Runs `work` once per iteration and reports the largest peak it added per input byte.
template <class Work>
void measure(benchmark::State& state, size_t input_bytes, Work work) {
  double worst_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = reset_peak();
    state.ResumeTiming();
    work();
    state.PauseTiming();
    worst_kib = std::max(worst_kib, status_kib("VmHWM") - before);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input_bytes));
  state.counters["input_MB"] = static_cast<double>(input_bytes) / 1e6;
  state.counters["peak_MiB"] = worst_kib / 1024;
  state.counters["peak_per_byte"] = worst_kib * 1024 / static_cast<double>(input_bytes);
}

const std::string& job_file() {
  static const std::string text = [] {
    const char* path = std::getenv("MARVOLT_JOB_FILE");
    if (path == nullptr) return std::string();
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return text;
}

template <class Parse>
void parse_once(benchmark::State& state, const std::string& text, Parse parse) {
  if (text.empty()) {
    state.SkipWithError("set MARVOLT_PY_CORPUS (see bench/python_parse_bench.py) or MARVOLT_JOB_FILE");
    return;
  }
  size_t arena_bytes = 0;
  measure(state, text.size(), [&] {
    const python::ParseResult result = parse(text);
    const auto* module = std::get_if<python::Module>(&result);
    if (module == nullptr) std::fprintf(stderr, "%s\n", std::get<python::SyntaxError>(result).message.c_str());
    arena_bytes = module != nullptr ? module->arena.bytes_used() : 0;
    benchmark::DoNotOptimize(result);
  });
  state.counters["arena_per_byte"] = static_cast<double>(arena_bytes) / static_cast<double>(text.size());
}

python::ParseResult parse_serially(std::string_view text) { return python::parse_module(text); }

void BM_ParseOneCharacterStatements(benchmark::State& state) {
  parse_once(state, one_character_statements(), parse_serially);
}
BENCHMARK(BM_ParseOneCharacterStatements)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseStdlibAsOneModule(benchmark::State& state) { parse_once(state, corpus_as_one_module(), parse_serially); }
BENCHMARK(BM_ParseStdlibAsOneModule)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseJobSerially(benchmark::State& state) { parse_once(state, job_file(), parse_serially); }
BENCHMARK(BM_ParseJobSerially)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// As the analyser parses: in parts of the default size on the cores.
void BM_ParseJobInParts(benchmark::State& state) { parse_once(state, job_file(), project::parse_python); }
BENCHMARK(BM_ParseJobInParts)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// In parts of at least the argument's KiB, to choose the default size.
void BM_ParseJobInPartsOf(benchmark::State& state) {
  const auto part_size = static_cast<size_t>(state.range(0)) << 10;
  const python::RunParts run = [](size_t count, const std::function<void(size_t)>& work) {
    os::for_each_parallel(count, 2, work);
  };
  parse_once(state, job_file(), [&](std::string_view text) {
    return python::detail::parse_module_in_parts(text, run, part_size);
  });
}
BENCHMARK(BM_ParseJobInPartsOf)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime()
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4096);

void BM_ParseStdlibModulesKept(benchmark::State& state) {
  if (corpus().empty()) {
    state.SkipWithError("set MARVOLT_PY_CORPUS (see bench/python_parse_bench.py)");
    return;
  }
  size_t bytes = 0;
  for (const auto& source : corpus()) bytes += source.size();
  measure(state, bytes, [] {
    std::vector<python::ParseResult> kept;
    kept.reserve(corpus().size());
    for (const auto& source : corpus()) kept.push_back(python::parse_module(source));
    benchmark::DoNotOptimize(kept.data());
  });
}
BENCHMARK(BM_ParseStdlibModulesKept)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CheckOneCharacterStatements(benchmark::State& state) {
  const std::string& text = one_character_statements();
  measure(state, text.size(), [&] {
    auto report = analyser::check_file("big.py", text, analyser::TypeCheckingMode::Standard);
    benchmark::DoNotOptimize(report);
  });
}
BENCHMARK(BM_CheckOneCharacterStatements)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
