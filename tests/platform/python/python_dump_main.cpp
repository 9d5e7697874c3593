// Dumps parsed Python sources for the oracle tests. `python_dump FILE` prints one file's dump;
// `python_dump --batch IN OUT` reads sources framed as "<byte count>\n<bytes>" and writes their
// dumps framed the same way, so one process serves a whole corpus.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/python/ast.h"
#include "tests/platform/python/ast_dump.h"

namespace {

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace marvolt::python;
  if (argc == 2) {
    std::string text;
    if (!read_file(argv[1], text)) {
      std::cerr << "cannot read " << argv[1] << "\n";
      return 2;
    }
    std::cout << dump_parse_result(parse_module(text));
    return 0;
  }
  if (argc != 4 || std::string(argv[1]) != "--batch") {
    std::cerr << "usage: python_dump FILE | python_dump --batch IN OUT\n";
    return 2;
  }
  std::string input;
  if (!read_file(argv[2], input)) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  std::ofstream out(argv[3], std::ios::binary);
  size_t pos = 0;
  while (pos < input.size()) {
    const size_t newline = input.find('\n', pos);
    if (newline == std::string::npos) return 3;
    const size_t length = std::stoull(input.substr(pos, newline - pos));
    const std::string_view source(input.data() + newline + 1, length);
    pos = newline + 1 + length;
    const std::string dump = dump_parse_result(parse_module(source));
    out << dump.size() << '\n' << dump;
  }
  return out.good() ? 0 : 2;
}
