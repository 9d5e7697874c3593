// The project check over a synthetic project of about 10 MB (bench/gen_project.py): the whole
// check as the server runs it, and its first stage (parsing and the module index) alone, so that
// the share of the parser and of the rest can be told apart. Reports bytes per second and the
// process's peak resident memory.
//
//   python3 bench/gen_project.py /tmp/marvolt-bench-project
//   MARVOLT_BENCH_PROJECT=/tmp/marvolt-bench-project build/release/project_check_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "analyser/project/check.h"
#include "analyser/project/parse.h"
#include "platform/os/files.h"

namespace {

using namespace marvolt;

constexpr const char* DEFAULT_PROJECT = "/tmp/marvolt-bench-project";

const std::vector<analyser::ProjectFile>& project() {
  static const std::vector<analyser::ProjectFile> files = [] {
    const char* dir = std::getenv("MARVOLT_BENCH_PROJECT");
    const std::string root = dir != nullptr ? dir : DEFAULT_PROJECT;
    std::vector<analyser::ProjectFile> loaded;
    for (const auto& walked : os::walk_files(root, [](std::string_view name) { return name.ends_with(".mrv"); })) {
      auto text = os::read_text_file(walked.path);
      if (auto* file = std::get_if<os::TextFile>(&text)) loaded.push_back({walked.path, std::move(file->text)});
    }
    if (loaded.empty()) std::fprintf(stderr, "no .mrv files under %s; run bench/gen_project.py first\n", root.c_str());
    return loaded;
  }();
  return files;
}

int64_t project_bytes() {
  int64_t bytes = 0;
  for (const auto& file : project()) bytes += static_cast<int64_t>(file.text.size());
  return bytes;
}

// VmHWM of /proc/self/status in KiB: the peak resident set of the process so far.
double peak_resident_mib() {
  const auto status = os::read_text_file("/proc/self/status");
  const auto* file = std::get_if<os::TextFile>(&status);
  if (file == nullptr) return 0;
  const auto at = file->text.find("VmHWM:");
  if (at == std::string::npos) return 0;
  return std::strtod(file->text.c_str() + at + 6, nullptr) / 1024.0;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * project_bytes());
  state.counters["files"] = static_cast<double>(project().size());
  state.counters["MB"] = static_cast<double>(project_bytes()) / 1e6;
  state.counters["peak_MiB"] = peak_resident_mib();
}

void BM_CheckProject(benchmark::State& state) {
  const auto& files = project();
  for (auto _ : state) {
    auto entries = analyser::check_project(files, model::TypeCheckingMode::Standard);
    benchmark::DoNotOptimize(entries.data());
  }
  report(state);
}

void BM_ParseAndIndex(benchmark::State& state) {
  const auto& files = project();
  for (auto _ : state) {
    const auto parsed = project::parse_project_files(files);
    const auto index = project::build_symbol_index(parsed.modules);
    benchmark::DoNotOptimize(index.data());
  }
  report(state);
}

}  // namespace

// Parsing first, so that its peak memory is read before the whole check has run.
BENCHMARK(BM_ParseAndIndex)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CheckProject)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
