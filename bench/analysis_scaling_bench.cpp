// One job file's analysis at growing sizes (tests/support/generated_jobs.h: each job imports its
// base schema from a second file and builds schemas of its own on it), as a whole project and as
// the open document an editor holds, the first check after opening it. Linear work keeps the time
// per job flat from size to size; the scaling check in the tests fails when it is not.
//
//   build/release/analysis_scaling_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/analyser.h"
#include "tests/support/generated_jobs.h"

namespace {

using namespace marvolt;

constexpr const char* BASE_PATH = "/nonexistent/marvolt-scaling/base.mrv";
constexpr const char* JOBS_PATH = "/nonexistent/marvolt-scaling/jobs.mrv";

void report(benchmark::State& state, const testing_support::GeneratedJobs& jobs) {
  state.counters["jobs"] = static_cast<double>(state.range(0));
  // Seconds per job and check: flat from size to size when the work is linear.
  state.counters["s/job"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                               benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(jobs.jobs.size()));
}

void BM_ProjectCheck(benchmark::State& state) {
  const auto jobs = testing_support::generated_jobs(static_cast<size_t>(state.range(0)));
  const std::vector<analyser::ProjectFile> files = {{BASE_PATH, jobs.base}, {JOBS_PATH, jobs.jobs}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(analyser::check_project(files, analyser::TypeCheckingMode::Standard));
  }
  report(state, jobs);
}
BENCHMARK(BM_ProjectCheck)->Arg(100)->Arg(400)->Arg(1600)->Arg(6400)->Unit(benchmark::kMillisecond);

void BM_OpenDocumentCheck(benchmark::State& state) {
  const auto jobs = testing_support::generated_jobs(static_cast<size_t>(state.range(0)));
  const analyser::ProjectInput input{
      std::make_shared<const std::vector<analyser::ProjectSource>>(std::vector<analyser::ProjectSource>{
          {BASE_PATH, std::make_shared<const std::string>(jobs.base), 1},
          {JOBS_PATH, std::make_shared<const std::string>(jobs.jobs), 1}}),
      {analyser::OpenSource{JOBS_PATH, jobs.jobs}}};
  const auto no_reader = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  for (auto _ : state) {
    analyser::CheckCache cache;
    benchmark::DoNotOptimize(
        analyser::check_open_documents(input, analyser::TypeCheckingMode::Standard, cache, no_reader));
  }
  report(state, jobs);
}
BENCHMARK(BM_OpenDocumentCheck)->Arg(100)->Arg(400)->Arg(1600)->Arg(6400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
