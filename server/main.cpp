// The marvolt-lsp executable: a language server spoken to over standard input and output.
#include <cstdio>

int main() {
  // Until the server spine exists, consume the input so an editor sees a live process.
  char buffer[4096];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}
