/*
 * Checks how the child language server's command is chosen. A configured command is used as given.
 * Without one, two candidate names are tried on the search path through an injected lookup. The
 * editor's initialisation options can also name a command and its arguments. The lookup is built
 * by `installed`, which can record each name it is asked about, so the tests can check which names
 * are queried, in what order and how often.
 */
#include "server/multiplex/command.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

namespace marvolt::multiplex {

// Lets gtest show a ChildCommand in failure output as the command followed by its quoted
// arguments, so a mismatch in the arguments can be seen.
void PrintTo(const ChildCommand& command, std::ostream* os) {
  *os << command.command << " [";
  for (const auto& arg : command.args) *os << " '" << arg << "'";
  *os << " ]";
}

namespace command_test {
namespace {

using nlohmann::json;

// Fake lookup that answers from a fixed set of names. When `asked` is given, each queried name is
// appended to it. The transparent comparator lets `contains` take the string_view directly.
ExecutableLookup installed(std::set<std::string, std::less<>> names, std::vector<std::string>* asked = nullptr) {
  return [names = std::move(names), asked](std::string_view name) {
    if (asked) asked->emplace_back(name);
    return names.contains(name);
  };
}

TEST(ChildCommandResolution, CandidatesInOrder) {
  ASSERT_EQ(CHILD_SERVER_CANDIDATES.size(), 2u);
  EXPECT_EQ(CHILD_SERVER_CANDIDATES[0], "basedpyright-langserver");
  EXPECT_EQ(CHILD_SERVER_CANDIDATES[1], "pyright-langserver");
}

// A configured command is returned without any lookup: `asked` stays empty even though the path
// does not exist and another candidate is installed.
TEST(ChildCommandResolution, ConfiguredCommandIsTakenUnchanged) {
  std::vector<std::string> asked;
  const ChildCommand configured{"/nowhere/does-not-exist", {}};
  EXPECT_EQ(resolve_child_command(configured, installed({"pyright-langserver"}, &asked)), configured);
  EXPECT_TRUE(asked.empty());
  const ChildCommand with_args{"x", {"-v", "--stdio"}};
  EXPECT_EQ(resolve_child_command(with_args, installed({})), with_args);
}

TEST(ChildCommandResolution, SearchPathCandidates) {
  struct Case {
    const char* name;
    std::set<std::string, std::less<>> installed;
    std::optional<ChildCommand> want;
  };
  // The first candidate wins when both are installed. A found candidate always gets "--stdio". A
  // bare "pyright" is not one of the candidate names, so it resolves to nothing.
  const Case cases[] = {
      {"both installed", {"basedpyright-langserver", "pyright-langserver"},
       ChildCommand{"basedpyright-langserver", {"--stdio"}}},
      {"only pyright", {"pyright-langserver"}, ChildCommand{"pyright-langserver", {"--stdio"}}},
      {"only basedpyright", {"basedpyright-langserver"}, ChildCommand{"basedpyright-langserver", {"--stdio"}}},
      {"neither", {"pyright"}, std::nullopt},
      {"nothing on the path", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_child_command(std::nullopt, installed(c.installed)), c.want);
  }
}

// Results are not cached between calls. Here only the second candidate is installed, so each call
// asks about both names, and two calls give four queries.
TEST(ChildCommandResolution, LookupRunsOnEveryCall) {
  std::vector<std::string> asked;
  const auto lookup = installed({"pyright-langserver"}, &asked);
  (void)resolve_child_command(std::nullopt, lookup);
  (void)resolve_child_command(std::nullopt, lookup);
  EXPECT_EQ(asked, (std::vector<std::string>{"basedpyright-langserver", "pyright-langserver",
                                             "basedpyright-langserver", "pyright-langserver"}));
}

TEST(ChildCommandResolution, FromInitialisationOptions) {
  struct Case {
    const char* name;
    json params;
    std::optional<ChildCommand> want;
  };
  const auto options = [](json value) { return json{{"initializationOptions", std::move(value)}}; };
  // Both command and path are trimmed. Arguments default to "--stdio" when missing or not an
  // array, and non-string elements are dropped. A present but unusable pythonServer returns
  // nothing instead of falling back to pythonServerPath.
  const Case cases[] = {
      {"no options", json::object(), std::nullopt},
      {"params not an object", json::array(), std::nullopt},
      {"options not an object", options("x"), std::nullopt},
      {"command trimmed, default argument", options({{"pythonServer", {{"command", "  srv \t"}}}}),
       ChildCommand{"srv", {"--stdio"}}},
      {"empty args", options({{"pythonServer", {{"command", "srv"}, {"args", json::array()}}}}),
       ChildCommand{"srv", {}}},
      {"string args kept in order, untrimmed",
       options({{"pythonServer", {{"command", "srv"}, {"args", json::array({"--stdio", 5, " -v"})}}}}),
       ChildCommand{"srv", {"--stdio", " -v"}}},
      {"args not an array", options({{"pythonServer", {{"command", "srv"}, {"args", "-v"}}}}),
       ChildCommand{"srv", {"--stdio"}}},
      {"args without strings", options({{"pythonServer", {{"command", "srv"}, {"args", json::array({1, nullptr})}}}}),
       ChildCommand{"srv", {}}},
      {"blank command shadows the path",
       options({{"pythonServer", {{"command", "   "}}}, {"pythonServerPath", "/bin/srv"}}), std::nullopt},
      {"server given as a string", options({{"pythonServer", "srv"}, {"pythonServerPath", "/bin/srv"}}),
       std::nullopt},
      {"command not a string", options({{"pythonServer", {{"command", 3}}}}), std::nullopt},
      {"server without command", options({{"pythonServer", json::object()}}), std::nullopt},
      {"server null", options({{"pythonServer", nullptr}, {"pythonServerPath", "/bin/srv"}}), std::nullopt},
      {"path alone", options({{"pythonServerPath", " /opt/bin/srv "}}), ChildCommand{"/opt/bin/srv", {"--stdio"}}},
      {"blank path", options({{"pythonServerPath", " "}}), std::nullopt},
      {"path not a string", options({{"pythonServerPath", 1}}), std::nullopt},
      {"unicode blanks trimmed", options({{"pythonServerPath", "\xC2\xA0srv\xE3\x80\x80"}}),
       ChildCommand{"srv", {"--stdio"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(child_command_from_options(c.params), c.want);
  }
}

}  // namespace
}  // namespace command_test
}  // namespace marvolt::multiplex
