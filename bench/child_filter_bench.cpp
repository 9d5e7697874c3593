// The child's diagnostics of one document weighed against what the server answers itself: many
// import complaints on one line of a long document. Each complaint used to cut its line out of the
// text from the top and read the whole line again, which cost complaints times document size.
// Now the text is read once for its line starts and the line once for its imports.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "server/multiplex/child_filter.h"

namespace {

using namespace marvolt;

constexpr std::string_view DOCUMENT = "/bench/p/job.mrv";

struct Scene {
  std::string text;
  std::vector<protocol::LspDiagnostic> complaints;
  analyser::ProjectInput project;
};

// A document of `lines` lines whose middle line imports `modules` modules, each named by a complaint
// of the child; the project holds those modules when `in_project` is set.
Scene scene(uint32_t lines, uint32_t modules, bool in_project) {
  Scene made;
  std::string import_line = "import ";
  auto files = std::make_shared<std::vector<analyser::ProjectSource>>();
  files->push_back({std::string(DOCUMENT), nullptr, 0});
  const uint32_t middle = lines / 2;
  for (uint32_t i = 0; i < modules; ++i) {
    const std::string name = (in_project ? "m" : "gone") + std::to_string(i);
    if (in_project) files->push_back({"/bench/p/" + name + ".mrv", nullptr, 0});
    protocol::LspDiagnostic complaint;
    const auto at = static_cast<uint32_t>(import_line.size());
    complaint.range = {{middle, at}, {middle, at + static_cast<uint32_t>(name.size())}};
    complaint.code = std::string("reportMissingImports");
    complaint.message = "Import \"" + name + "\" could not be resolved";
    made.complaints.push_back(std::move(complaint));
    import_line += name + (i + 1 < modules ? ", " : "");
  }
  for (uint32_t line = 0; line < lines; ++line) {
    made.text += line == middle ? import_line : "    total = total + amount * rate  # " + std::to_string(line);
    made.text += '\n';
  }
  made.project.files = std::move(files);
  return made;
}

// state.range(0) lines, state.range(1) complaints, state.range(2) 1 when the modules are the
// project's (every complaint dropped) and 0 when nobody has them (every complaint kept, and the
// schema language asked for once).
void BM_ImportComplaintsOnOneLine(benchmark::State& state) {
  const Scene made = scene(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)),
                           state.range(2) != 0);
  size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto diagnostics = made.complaints;
    state.ResumeTiming();
    // Made afresh for every notification, as the server does, so the project's index is built too.
    const auto spans = analyser::project_import_spans(made.project);
    const multiplex::ChildFilterFacts facts{[&spans](std::string_view line) { return spans(DOCUMENT, line); },
                                            [] { return std::vector<protocol::Range>{}; }};
    multiplex::drop_answered_diagnostics(diagnostics, made.text, facts);
    kept = diagnostics.size();
    benchmark::DoNotOptimize(diagnostics);
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.SetLabel(state.range(2) != 0 ? "project modules" : "unknown modules");
}
BENCHMARK(BM_ImportComplaintsOnOneLine)
    ->Args({200'000, 4'000, 1})
    ->Args({200'000, 4'000, 0})
    ->Args({200'000, 40'000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
