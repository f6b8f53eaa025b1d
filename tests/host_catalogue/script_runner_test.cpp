// Host scripts run against a component: what is printed and the exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "component.h"
#include "tavrel-host/script_runner.h"

namespace tavrel::testing {
namespace {

struct RunResult {
  int status;
  std::string out;
};

RunResult RunOn(Component& c, const std::string& script, bool keepGoing = false) {
  std::ostringstream out;
  const int status = hostscript::RunScript(c.ext, script, out, keepGoing);
  return {status, out.str()};
}

TEST(ScriptRunner, ReadsCallsAndValuesInTheHostsManner) {
  Component c;
  const RunResult run = RunOn(c,
                        "// a refused connection is a value, not a failure\n"
                        "ПОДКЛЮЧИТЬСЯДЛЯОТПРАВКИ(\"127.0.0.63\")\n"
                        "ServerResponseLine\n"
                        "кодошибки;\n"
                        "\n"
                        "Disconnect()\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "ПОДКЛЮЧИТЬСЯДЛЯОТПРАВКИ = 0\n"
            "ServerResponseLine = \"\"\n"
            "кодошибки = 0\n");
  // Said in the host's message window; the script goes on.
  EXPECT_EQ(c.TakeReports(),
            std::vector<std::string>{"Не удается подключиться к серверу: подключение отклонено (на "
                                     "этом порту сервер не работает)!"});
}

TEST(ScriptRunner, EveryKindOfFailureIsPrintedAndSetsTheStatus) {
  Component c;
  const RunResult run = RunOn(c,
                        "Header\n"
                        "TextMessage = \"Привет\"\n"
                        "Nothing()\n"
                        "Nobody\n"
                        "Disconnect(1)\n"
                        "ErrorCode\n",
                        true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "line 1: reading Header failed\n"
            "line 2: writing TextMessage failed\n"
            "line 3: no method Nothing\n"
            "line 4: no property Nobody\n"
            "line 5: Disconnect takes 0 parameter(s)\n"
            "ErrorCode = 0\n");
  EXPECT_EQ(c.TakeReports(),
            (std::vector<std::string>{"Не выбрано сообщение!", "Не выбрано сообщение!"}));
}

// A failed statement ends the script, as an unhandled failure ends the
// host's procedure: the message is never sent without its attachment.
TEST(ScriptRunner, StopsAtTheFirstFailure) {
  Component c;
  const RunResult run = RunOn(c,
                        "CreateMessage()\n"
                        "AddAttachment(\"/no/such/file.pdf\")\n"
                        "Nobody\n"
                        "ErrorCode\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "line 2: AddAttachment failed\n");
  EXPECT_EQ(c.TakeReports(), (std::vector<std::string>{"Файл не найден!"}));
}

// A line that is not a statement is found before anything runs.
TEST(ScriptRunner, AMalformedLineRunsNothing) {
  Component c;
  const RunResult run = RunOn(c,
                        "CreateMessage()\n"
                        "TextMessage = \"a\"\n"
                        "Send(\n"
                        "ErrorCode\n",
                        true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "line 3: a string or an integer expected (nothing was run)\n");
  EXPECT_TRUE(c.TakeReports().empty());
}

TEST(ScriptRunner, OutParametersArePrintedAfterTheCall) {
  Component c;
  // Without a received message there is nothing to hand out; what the call
  // left in the out-parameters is still shown, after the call's own line.
  const RunResult run = RunOn(c, "GetAttachment(Folder, Name)\n");
  const auto value = run.out.find("GetAttachment");
  const auto folder = run.out.find("Folder = ");
  const auto name = run.out.find("Name = ");
  ASSERT_NE(folder, std::string::npos) << run.out;
  ASSERT_NE(name, std::string::npos) << run.out;
  EXPECT_LT(value, folder) << run.out;
  EXPECT_LT(folder, name) << run.out;
}

}  // namespace
}  // namespace tavrel::testing
