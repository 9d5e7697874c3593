// The check that one file's analysis stays linear in the file's size: a job file of N generated
// jobs and one of 4N, each importing its base schemas from a second file, analysed in one run as
// a whole project and as the open document an editor holds. Linear work gives a cost ratio of
// about 4, quadratic work about 16; the check fails above 8. The cost is the process's CPU time
// (every thread's), the least of a few runs, so a loaded machine that stretches wall-clock time
// cannot fool it either way.
//   analysis_scaling [jobs]   (default 100; prints one line per size and path)
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/analyser.h"
#include "tests/support/generated_jobs.h"

namespace {

using marvolt::analyser::CheckCache;
using marvolt::analyser::OpenSource;
using marvolt::analyser::ProjectFile;
using marvolt::analyser::ProjectInput;
using marvolt::analyser::ProjectSource;
using marvolt::analyser::TypeCheckingMode;

// Above this ratio between the cost at 4N jobs and at N jobs the analysis is no longer linear.
constexpr double MAX_RATIO = 8.0;
constexpr int RUNS = 3;

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The least CPU time of RUNS calls of `work`; `findings` gets what the last call found, so that
// a run that finds nothing (a broken generator) is seen.
double least_cpu(const std::function<size_t()>& work, size_t& findings) {
  double least = 1e300;
  for (int run = 0; run < RUNS; ++run) {
    const double before = cpu_seconds();
    findings = work();
    least = std::min(least, cpu_seconds() - before);
  }
  return least;
}

struct Costs {
  double project = 0;
  double open_document = 0;
};

Costs measure(size_t jobs) {
  const auto generated = marvolt::testing_support::generated_jobs(jobs);
  // Paths only: nothing is read from disk, and the project root is the files' common directory.
  const std::string base_path = "/nonexistent/marvolt-scaling/base.mrv";
  const std::string jobs_path = "/nonexistent/marvolt-scaling/jobs.mrv";
  Costs costs;
  size_t findings = 0;
  const std::vector<ProjectFile> files = {{base_path, generated.base}, {jobs_path, generated.jobs}};
  costs.project = least_cpu(
      [&] {
        const auto entries = marvolt::analyser::check_project(files, TypeCheckingMode::Standard);
        return entries.back().report.diagnostics.size();
      },
      findings);
  std::printf("%6zu jobs (%7.1f KB): project check       %8.3f s CPU, %zu findings\n", jobs,
              static_cast<double>(generated.jobs.size()) / 1024, costs.project, findings);
  if (findings < jobs / 5) std::printf("  too few findings: the generated jobs are not what the check expects\n");

  const ProjectInput input{
      std::make_shared<const std::vector<ProjectSource>>(std::vector<ProjectSource>{
          {base_path, std::make_shared<const std::string>(generated.base), 1},
          {jobs_path, std::make_shared<const std::string>(generated.jobs), 1}}),
      {OpenSource{jobs_path, generated.jobs}}};
  const auto no_reader = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  costs.open_document = least_cpu(
      [&] {
        CheckCache cache;  // fresh each run: the first check of a document, as after opening it
        const auto entries =
            marvolt::analyser::check_open_documents(input, TypeCheckingMode::Standard, cache, no_reader);
        return entries.front().report.diagnostics.size();
      },
      findings);
  std::printf("%6zu jobs (%7.1f KB): open document check %8.3f s CPU, %zu findings\n", jobs,
              static_cast<double>(generated.jobs.size()) / 1024, costs.open_document, findings);
  return costs;
}

bool within(const char* what, double small, double large) {
  // A cost too small to measure cannot show a ratio: the larger size alone then decides.
  const double ratio = large / std::max(small, 1e-3);
  std::printf("%-22s ratio %5.1f (linear about 4, quadratic about 16; at most %.0f)\n", what, ratio, MAX_RATIO);
  return ratio <= MAX_RATIO;
}

}  // namespace

int main(int argc, char** argv) {
  size_t jobs = 100;
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (std::from_chars(arg.data(), arg.data() + arg.size(), jobs).ec != std::errc() || jobs == 0) {
      std::fprintf(stderr, "usage: analysis_scaling [jobs]\n");
      return 2;
    }
  }
  const Costs small = measure(jobs);
  const Costs large = measure(4 * jobs);
  const bool project = within("project check", small.project, large.project);
  const bool open = within("open document check", small.open_document, large.open_document);
  if (project && open) return 0;
  std::printf("analysis_scaling: the analysis of one file grows faster than its size\n");
  return 1;
}
