// The cursor features on one file of the synthetic 1,000-file project (bench/gen_project.py), as
// the server asks them after the first analysis: completion, hover and definition through the
// whole project (imports resolved), references, rename and document symbols on the document alone. The cursor stands in
// the string "amount" of the first `df.select(` of the file, a column the engine looks up.
//
//   python3 bench/gen_project.py /tmp/marvolt-bench-project
//   MARVOLT_BENCH_PROJECT=/tmp/marvolt-bench-project build/release/navigation_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "analyser/analyser.h"
#include "platform/os/files.h"

namespace {

using namespace marvolt;

constexpr const char* DEFAULT_PROJECT = "/tmp/marvolt-bench-project";
constexpr std::string_view FILE_NAME = "mod_0500.mrv";

struct Setup {
  std::vector<analyser::ProjectFile> files;
  std::string path;
  uint32_t line = 0;
  uint32_t character = 0;
  uint32_t imported_line = 0;
  uint32_t imported_character = 0;
};

const Setup& setup() {
  static const Setup loaded = [] {
    Setup out;
    const char* dir = std::getenv("MARVOLT_BENCH_PROJECT");
    const std::string root = dir != nullptr ? dir : DEFAULT_PROJECT;
    for (const auto& walked : os::walk_files(root, [](std::string_view name) { return name.ends_with(".mrv"); })) {
      auto text = os::read_text_file(walked.path);
      if (auto* file = std::get_if<os::TextFile>(&text)) out.files.push_back({walked.path, std::move(file->text)});
    }
    for (const auto& file : out.files) {
      if (!file.path.ends_with(FILE_NAME)) continue;
      out.path = file.path;
      const size_t select = file.text.find("df.select(");
      const size_t at = file.text.find("\"amount\"", select) + 3;
      if (select == std::string::npos) break;
      const size_t line_start = file.text.rfind('\n', at) + 1;
      out.line = static_cast<uint32_t>(std::count(file.text.begin(), file.text.begin() + at, '\n') + 1);
      out.character = static_cast<uint32_t>(at - line_start + 1);
      const size_t other = file.text.find("other: SparkFrame[") + 20;
      const size_t other_line_start = file.text.rfind('\n', other) + 1;
      out.imported_line = static_cast<uint32_t>(std::count(file.text.begin(), file.text.begin() + other, '\n') + 1);
      out.imported_character = static_cast<uint32_t>(other - other_line_start + 1);
    }
    if (out.path.empty()) std::fprintf(stderr, "no %s under %s; run bench/gen_project.py first\n",
                                       std::string(FILE_NAME).c_str(), root.c_str());
    return out;
  }();
  return loaded;
}

const analyser::ProjectFile& document() {
  for (const auto& file : setup().files) {
    if (file.path == setup().path) return file;
  }
  static const analyser::ProjectFile none;
  return none;
}

analyser::Cursor cursor() { return {setup().path, setup().line, setup().character}; }

// The server's first analysis of the project, so that the features are timed as they run after it.
void first_analysis() {
  static const bool done = [] {
    benchmark::DoNotOptimize(analyser::check_project(setup().files, model::TypeCheckingMode::Standard).data());
    return true;
  }();
  benchmark::DoNotOptimize(done);
}

template <class T>
size_t answer_size(const std::vector<T>& result) {
  return result.size();
}

template <class T>
size_t answer_size(const std::optional<T>& result) {
  return result.has_value() ? 1 : 0;
}

// Times `answer` (which returns a list or an optional) and reports its size; an empty answer means
// the cursor missed, which would make the timing meaningless.
template <class Answer>
void time_answer(benchmark::State& state, const char* counter, Answer&& answer) {
  first_analysis();
  size_t size = 0;
  for (auto _ : state) {
    const auto result = answer();
    size = answer_size(result);
    benchmark::DoNotOptimize(&result);
  }
  if (size == 0) state.SkipWithError("the answer is empty");
  state.counters[counter] = static_cast<double>(size);
}

const std::vector<analyser::ProjectFile>& document_alone() {
  static const std::vector<analyser::ProjectFile> alone = {document()};
  return alone;
}

void BM_CompletionInProject(benchmark::State& state) {
  time_answer(state, "items", [] { return analyser::completions_at(setup().files, cursor()); });
}

void BM_HoverInProject(benchmark::State& state) {
  time_answer(state, "answers", [] { return analyser::hover_at(setup().files, cursor()); });
}

void BM_DefinitionInProject(benchmark::State& state) {
  time_answer(state, "answers", [] { return analyser::definition_at(setup().files, cursor()); });
}

// The schema name of the first typed function's second parameter, imported from another module:
// the answer lies in that module's file.
void BM_DefinitionOfImportedSchema(benchmark::State& state) {
  const analyser::Cursor at{setup().path, setup().imported_line, setup().imported_character};
  time_answer(state, "answers", [&] { return analyser::definition_at(setup().files, at); });
}

void BM_References(benchmark::State& state) {
  time_answer(state, "ranges", [] { return analyser::column_reference_ranges(document_alone(), cursor()); });
}

void BM_Rename(benchmark::State& state) {
  time_answer(state, "ranges", [] { return analyser::symbol_occurrence_ranges(document_alone(), cursor()); });
}

void BM_DocumentSymbols(benchmark::State& state) {
  time_answer(state, "nodes", [] { return analyser::document_symbols(document().text); });
}

}  // namespace

BENCHMARK(BM_CompletionInProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverInProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefinitionInProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefinitionOfImportedSchema)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_References)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rename)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentSymbols)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
