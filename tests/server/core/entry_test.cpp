#include "server/core/entry.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::core {
namespace entry_test {
namespace {

lsp::Json parse(const std::string& text) { return std::get<lsp::Json>(lsp::parse_json(text)); }

TEST(Entry, OwnCapabilitiesExactly) {
  EXPECT_EQ(lsp::dump_json(own_capabilities()),
            R"({"codeActionProvider":true,"completionProvider":{"triggerCharacters":["\"",".","["]},)"
            R"("definitionProvider":true,"documentSymbolProvider":true,"hoverProvider":true,)"
            R"("referencesProvider":true,"renameProvider":{"prepareProvider":true},"textDocumentSync":1})");
  EXPECT_EQ(lsp::dump_json(initialize_result(lsp::Json::object())),
            R"({"capabilities":{},"serverInfo":{"name":"marvolt-lsp","version":"1.16.0"}})");
}

TEST(Entry, InitializationOptions) {
  struct Case {
    const char* name;
    const char* params;
    std::optional<multiplex::ChildCommand> command;
    uint8_t mode;
  };
  using Command = multiplex::ChildCommand;
  const Case cases[] = {
      {"no options", R"({"capabilities":{}})", std::nullopt, 2},
      {"params not an object", "null", std::nullopt, 2},
      {"options not an object", R"({"initializationOptions":"strict"})", std::nullopt, 2},
      {"trimmed command, default args", R"({"initializationOptions":{"pythonServer":{"command":"  pyls \t"}}})",
       Command{"pyls", {"--stdio"}}, 2},
      {"empty args", R"({"initializationOptions":{"pythonServer":{"command":"pyls","args":[]}}})",
       Command{"pyls", {}}, 2},
      {"string args only", R"({"initializationOptions":{"pythonServer":{"command":"pyls","args":["--stdio",5,"-v"]}}})",
       Command{"pyls", {"--stdio", "-v"}}, 2},
      {"blank command shadows the path",
       R"({"initializationOptions":{"pythonServer":{"command":"  "},"pythonServerPath":"/bin/pyls"}})",
       std::nullopt, 2},
      {"server as a string", R"({"initializationOptions":{"pythonServer":"pyls","pythonServerPath":"/bin/pyls"}})",
       std::nullopt, 2},
      {"path alone", R"({"initializationOptions":{"pythonServerPath":" /bin/pyls "}})",
       Command{"/bin/pyls", {"--stdio"}}, 2},
      {"mode off", R"({"initializationOptions":{"typeCheckingMode":"off"}})", std::nullopt, 0},
      {"mode basic", R"({"initializationOptions":{"typeCheckingMode":"basic"}})", std::nullopt, 1},
      {"mode strict", R"({"initializationOptions":{"typeCheckingMode":"strict"}})", std::nullopt, 3},
      {"mode with capital", R"({"initializationOptions":{"typeCheckingMode":"Strict"}})", std::nullopt, 2},
      {"mode with blank", R"({"initializationOptions":{"typeCheckingMode":" strict"}})", std::nullopt, 2},
      {"mode standard", R"({"initializationOptions":{"typeCheckingMode":"standard"}})", std::nullopt, 2},
      {"mode not a text", R"({"initializationOptions":{"typeCheckingMode":3}})", std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = read_initialization_options(parse(c.params));
    EXPECT_EQ(options.child_command, c.command);
    EXPECT_EQ(static_cast<uint8_t>(options.type_checking_mode), c.mode);
  }
}

TEST(Entry, WatchRegistration) {
  EXPECT_TRUE(allows_watch_registration(
      parse(R"({"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true}}}})")));
  EXPECT_FALSE(allows_watch_registration(
      parse(R"({"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":"true"}}}})")));
  EXPECT_FALSE(allows_watch_registration(parse(R"({"capabilities":{}})")));
  EXPECT_EQ(lsp::render_message(watch_registration_request()),
            R"({"id":"marvolt-register-watch-mrv","jsonrpc":"2.0","method":"client/registerCapability",)"
            R"("params":{"registrations":[{"id":"marvolt-watch-mrv","method":"workspace/didChangeWatchedFiles",)"
            R"("registerOptions":{"watchers":[{"globPattern":"**/*.mrv"}]}}]}})");
}

}  // namespace
}  // namespace entry_test
}  // namespace marvolt::core
