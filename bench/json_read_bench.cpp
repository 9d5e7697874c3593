// Reading the message that opens a large document: a didOpen of about 23 MB whose text is a
// 21 MB generated module (schemas and jobs, a few accented comments), as the editor sends it.
// The JSON reader against nlohmann's own parse, and the frame reader taking the framed message
// from a pipe-sized source (64 KiB per read). "bytes_per_second" is over the message's bytes.
//
//   build/release-tests/json_read_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>

#include "platform/lsp/framing.h"
#include "platform/lsp/json.h"

namespace {

using namespace marvolt;

// A lower bound only: the loop below appends whole blocks until the text reaches it, so the module
// ends a little above 21,000,000 bytes.
constexpr size_t MODULE_BYTES = 21 * 1000 * 1000;

std::string module_text() {
  std::string text = "from pyspark.sql import functions as F\n\nimport pandas as pd\n\n";
  // Each pass adds one schema and one job, both suffixed with `i`, so no class or function name
  // repeats; the size check runs before each block, never inside one.
  for (size_t i = 0; text.size() < MODULE_BYTES; ++i) {
    const std::string n = std::to_string(i);
    text += "class Orders" + n + "(Schema):\n    order_id: long\n    amount: double\n"
            "    status: enum['open', 'closed', 'held']\n    attr_0: Optional[string]\n\n"
            "def job_" + n + "(orders: SparkFrame[Orders" + n + "]) -> SparkFrame[Orders" + n + "]:\n"
            "    \"\"\"Revenue per region; step " + n + ".\"\"\"\n"
            "\trecent = orders.filter(F.col(\"status\") == \"open\").filter(F.col(\"amount\") > 0)\n"
            "    # caf\xC3\xA9 cr\xC3\xA8me \xE2\x80\x94 r\xC3\xA9sum\xC3\xA9\n"
            "    return recent.select(\"order_id\", \"amount\", \"status\", \"attr_0\")\n\n";
  }
  return text;
}

const std::string& did_open_message() {
  // Built once on the first call, so generating the module and dumping it happen before any timed
  // loop, and all three benchmarks read the same bytes.
  static const std::string message = [] {
    const lsp::Json value = {
        {"jsonrpc", "2.0"},
        {"method", "textDocument/didOpen"},
        {"params",
         {{"textDocument",
           {{"uri", "file:///tmp/job/job.mrv"}, {"languageId", "python"}, {"version", 1}, {"text", module_text()}}}}}};
    // The dump escapes the module's quotes, newlines and tab, which makes the message larger than
    // the module it carries.
    return value.dump();
  }();
  return message;
}

void BM_ReadDidOpenNlohmann(benchmark::State& state) {
  const std::string& message = did_open_message();
  for (auto _ : state) {
    // With no callback and exceptions off, malformed input gives a discarded value instead of
    // throwing; the result is not checked here.
    auto value = lsp::Json::parse(message, nullptr, /*allow_exceptions=*/false);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ReadDidOpenNlohmann)->Unit(benchmark::kMillisecond);

void BM_ReadDidOpen(benchmark::State& state) {
  const std::string& message = did_open_message();
  for (auto _ : state) {
    auto value = lsp::parse_json(message);
    if (!std::holds_alternative<lsp::Json>(value)) state.SkipWithError("the message did not read");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ReadDidOpen)->Unit(benchmark::kMillisecond);

void BM_FrameDidOpenBody(benchmark::State& state) {
  const std::string& message = did_open_message();
  // The header's count is the body's length alone; the blank line ends the header.
  const std::string framed = "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n" + message;
  for (auto _ : state) {
    // Reset each iteration, together with a fresh reader, so every pass reads the frame from its
    // first byte.
    size_t at = 0;
    lsp::FrameReader reader(
        [&](std::span<char> buffer) -> os::OsResult<size_t> {
          // At most 64 KiB per call even when the buffer is larger, and never past the frame's
          // end; the last call returns only what remains.
          const size_t count = std::min({buffer.size(), framed.size() - at, size_t{64} * 1024});
          std::memcpy(buffer.data(), framed.data() + at, count);
          at += count;
          return count;
        },
        lsp::LengthHeader::AnyCase);
    auto body = reader.read_body();
    if (!std::holds_alternative<std::string>(body)) state.SkipWithError("the frame did not read");
    benchmark::DoNotOptimize(body);
  }
  // Counted over the framed bytes, header included, unlike the two readers above, which count the
  // message alone.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * framed.size()));
}
BENCHMARK(BM_FrameDidOpenBody)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
