/*
 * Checks which messages from the Python language server the relay may drop when they come too
 * fast, and the warning it sends after dropping some. Only notifications with a text method and no
 * id qualify, and of those only log, show-message, telemetry and progress reports.
 */
#include "server/multiplex/relay.h"

#include <gtest/gtest.h>

#include <string>

namespace marvolt::multiplex {
namespace relay_test {
namespace {

// $/progress is droppable only for kind "report", which updates a progress that begin opens and
// end closes. Anything with an id is never dropped, even under a droppable method.
TEST(Relay, OnlyInformingNotificationsMayBeDropped) {
  struct Case {
    const char* name;
    const char* message;
    bool want;
  };
  const Case cases[] = {
      {"log message", R"({"method":"window/logMessage","params":{"type":4,"message":"x"}})", true},
      {"telemetry", R"({"method":"telemetry/event","params":{"a":1}})", true},
      {"progress report", R"({"method":"$/progress","params":{"token":1,"value":{"kind":"report","message":"x"}}})",
       true},
      {"progress begin", R"({"method":"$/progress","params":{"token":1,"value":{"kind":"begin","title":"x"}}})",
       false},
      {"progress end", R"({"method":"$/progress","params":{"token":1,"value":{"kind":"end"}}})", false},
      {"progress without a kind", R"({"method":"$/progress","params":{"token":1,"value":{}}})", false},
      {"show message", R"({"method":"window/showMessage","params":{"type":1,"message":"x"}})", true},
      {"show message request", R"({"id":2,"method":"window/showMessageRequest","params":{"type":1,"message":"x"}})",
       false},
      {"diagnostics", R"({"method":"textDocument/publishDiagnostics","params":{"uri":"a","diagnostics":[]}})", false},
      {"a request of the same method", R"({"id":1,"method":"window/logMessage","params":{}})", false},
      {"a response", R"({"id":"marvolt-req-1","result":null})", false},
      {"method not a text", R"({"method":7})", false},
      {"not an object", R"([1,2])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_droppable_notification(lsp::Json::parse(c.message)), c.want);
  }
}

// The report is showMessage params of type 2, the LSP Warning level, with the count written in
// full.
TEST(Relay, TheReportSaysHowMany) {
  EXPECT_EQ(lsp::dump_json(dropped_notifications_params(1234)),
            R"({"message":"marvolt: dropped 1234 log, message, progress and telemetry notifications of the Python )"
            R"(language server: they came faster than they could be passed on","type":2})");
}

}  // namespace
}  // namespace relay_test
}  // namespace marvolt::multiplex
