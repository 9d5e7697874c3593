// The corpus of Python sources that bench/python_parse_bench.py prepares from python3's standard
// library, shared by the parser's benchmarks: a file named by MARVOLT_PY_CORPUS holding
// "<byte count>\n<bytes>" per source.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace marvolt::bench {

// The sources in file order; empty when MARVOLT_PY_CORPUS is not set. Read once.
inline const std::vector<std::string>& python_corpus() {
  static const std::vector<std::string> sources = [] {
    std::vector<std::string> out;
    const char* path = std::getenv("MARVOLT_PY_CORPUS");
    if (path == nullptr) return out;
    std::ifstream in(path, std::ios::binary);
    const std::string blob{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t pos = 0;
    while (pos < blob.size()) {
      const size_t newline = blob.find('\n', pos);
      if (newline == std::string::npos) break;
      const size_t length = std::stoull(blob.substr(pos, newline - pos));
      out.push_back(blob.substr(newline + 1, length));
      pos = newline + 1 + length;
    }
    return out;
  }();
  return sources;
}

}  // namespace marvolt::bench
