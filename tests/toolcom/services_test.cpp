// The services over the tool link, end to end: the real router, a real
// sdlsim, and scripted tools (scripted_tool.cpp) in the places of the test
// tool, the editor, the organizer, the coverage viewer and the environment
// UI.  Tools that the simulator has the router start write what they get to
// the router's output; tools the test starts itself to their own.  Every
// wait is bounded.

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/md5_hex.h"
#include "tests/toolcom/world.h"

using namespace world;

namespace {

const std::string kAuthParamValues = "'alice' 'realm' 'pw' 'REGISTER' 'example.com' 'n1'";
const std::string kWelcome = "Connected with the Vedevevare.\n\nWelcome to the ZOD IVUVAVARE.";

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A router whose tool table starts scripted tools for the given types (the
// words after the type are the tool's arguments; "~" stands for a blank in
// a reply), and a simulator connected to it.
class Services : public ::testing::Test {
 protected:
  void start(const std::map<int, std::string> &tools, const std::vector<std::string> &routerOptions = {}) {
    const std::string table = dir.path() + "/tools.tab";
    {
      std::ofstream out(table);
      for (const auto &[type, args] : tools) out << type << " " << SCRIPTED_TOOL_PATH << " " << type << " " << args << "\n";
    }
    std::vector<std::string> options = {"-t", table};
    options.insert(options.end(), routerOptions.begin(), routerOptions.end());
    router = std::make_unique<RouterProcess>(options);
    ASSERT_TRUE(router->started());
    sim = std::make_unique<SimProcess>(std::vector<std::string>{}, std::vector<std::string>{});
    ASSERT_TRUE(sim->started());
    ASSERT_TRUE(sim->awaitOutput(kWelcome)) << sim->output();
    ASSERT_TRUE(sim->awaitOutput("\nCommand : "));
  }
  std::string pid() const { return std::to_string(sim->pid()); }
  // Types a command and waits for the prompt after it; the output between.
  std::string command(const std::string &line) {
    sim->clearOutput();
    sim->type(line + "\n");
    EXPECT_TRUE(sim->awaitOutput("\nCommand : ")) << line << ":\n" << sim->output();
    const std::string &out = sim->output();
    return out.substr(0, out.rfind("\nCommand : "));
  }
  void exit() {
    sim->type("Exit\n");
    EXPECT_EQ(sim->finish(), 0);
  }

  RuntimeDir dir;
  std::unique_ptr<RouterProcess> router;
  std::unique_ptr<SimProcess> sim;
};

TEST_F(Services, EnvironmentAndTestToolHandlingExcludeEachOther) {
  start({});
  struct Step {
    std::string command, output;
  };
  const std::string both = "You cannot have both VORN communication and communicating\nsimulation at the same time\n";
  const Step steps[] = {
      {"Start-SDL-Env", "Handling of SDL environment started\n"},
      {"Start-QDR-Env", "Handling of SDL environment already on\n"},
      {"Start-VORN-Com", both},
      {"Stop-SDL-Env", "Handling of SDL environment stopped\n"},
      {"Stop-QDR-Env", "Handling of SDL environment already off\n"},
      // No test tool runs: the first poll switches VORN communication off.
      {"Start-VORN-Com", "Handling of VORN communication started\n"},
      {"Call-SDL-Env",
       "Checking for incoming signals from the Vedevevare\n\nNo contact with VORN.\n"
       "Continuing without VORN communication.\n"},
      {"Start-SDL-Env", "Handling of SDL environment started\n"},
      {"Start-VORN-Com", both},
  };
  for (const Step &s : steps) EXPECT_EQ(command(s.command), s.output) << s.command;
  exit();
}

TEST_F(Services, AnEnvironmentSignalIsRunAndItsAnswerComesBack) {
  start({});
  EXPECT_EQ(command("Start-SDL-Env"), "Handling of SDL environment started\n");
  command("Set-Trace 6");
  // A tool sends Auth_param for the environment; the router passes it on.
  Scripted tool({"98000", "send:26001=Auth_param~0~0~0~0~" + kAuthParamValues});
  ASSERT_TRUE(tool.awaitOutput("ready\n"));
  // Go as a command of a tool; the trace shows on the console, with the
  // digest the model computes in the assignment after MDString.
  ASSERT_EQ(runTool({"send", pid(), "18101", "Go", "wait", "18201"}).status, 0);
  const std::string assign = "CALL EXTERNAL PROCEDURE MDString\n*   ASSIGN  digest_array := (: ";
  ASSERT_TRUE(sim->awaitOutput(assign)) << sim->output();
  ASSERT_TRUE(sim->awaitOutput(" :)\n"));
  std::string digest;
  const std::string &out = sim->output();
  for (std::size_t k = out.find(assign) + assign.size(); k < out.size() && out[k] != ':'; ++k)
    if (std::isxdigit(static_cast<unsigned char>(out[k]))) digest += out[k];
  EXPECT_EQ(lower(digest), md5Hex("alice"));
  // The answer reaches the tool as an environment signal from the process;
  // its parameter is the process variable that the model leaves empty.
  ASSERT_TRUE(tool.awaitOutput("98000 got 26001 from " + pid() + ": Digest 0 0 " + pid() + " "));
  ASSERT_TRUE(tool.awaitOutput(" ''\n"));
  exit();
}

TEST_F(Services, SignalsThatDoNotConcernThisProgramAreIgnored) {
  start({});
  struct Case {
    std::string text, output;
  };
  const std::string own = pid();
  const Case cases[] = {
      // Unknown signal, a signal the environment does not send, a receiver
      // on another node, this program's own signal coming back.
      {"Nosuch 0 0 0 0", ""},
      {"Digest 0 0 0 0 '00'", ""},
      {"Auth_param 12345 1 0 0 " + kAuthParamValues, ""},
      {"Auth_param 0 0 " + own + " 7 " + kAuthParamValues, ""},
      // A receiver of this node that is not one of its instances is a
      // stopped instance.
      {"Auth_param " + own + " 99 0 0 " + kAuthParamValues,
       "Signal sent to stopped process instance. Signal discarded"},
      // A parameter that cannot be read discards the signal.
      {"Auth_param 0 0 0 0 'alice' 5 'pw'",
       "\nError in signal parameter while receiving signal from the Vedevevare\nSignal Auth_param discarded\n"
       "Message was  Auth_param 0 0 0 0 'alice' 5 'pw'\n"},
  };
  for (const Case &c : cases) {
    sim->clearOutput();
    Scripted tool({"98000", "send:26001=" + c.text});
    ASSERT_TRUE(tool.awaitOutput("ready\n"));
    // A command from another tool reaches the simulator after the signal:
    // when its answer is there, the signal has been handled.
    const ToolRun run = runTool({"run", pid(), "List-Ready-Queue"});
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("digest_request:1            start state          0 "), std::string::npos)
        << c.text << ":\n" << run.output;
    if (!c.output.empty()) {
      EXPECT_TRUE(sim->awaitOutput(c.output)) << c.text << ":\n" << sim->output();
    }
  }
  exit();
}

TEST_F(Services, TheTestToolDrivesTimeAndTakesSignalsOnItsChannels) {
  start({});
  // The test tool offers time 5 and one signal, then keeps the time.
  Scripted testTool({"42000", "42101=0~5.0000~1|0~5.0000~0",
                     "42102=0~Auth_param~Auth_param~0~0~0~0~" + kAuthParamValues});
  ASSERT_TRUE(testTool.awaitOutput("ready\n"));
  EXPECT_EQ(command("Start-VORN-Com"), "Handling of VORN communication started\n");
  command("Call-SDL-Env");
  EXPECT_EQ(command("Now"), "Now = 5.0000\n");
  ASSERT_TRUE(testTool.awaitOutput("42000 got 42101 from " + pid() + ": 0.0000\n"));
  // The digest goes to the test tool with its channel name first.
  command("Go");
  ASSERT_TRUE(testTool.awaitOutput("42000 got 42103 from " + pid() + ": Digest Digest 0 0 " + pid() + " "))
      << testTool.output() << sim->output();
  exit();
}

TEST_F(Services, VornChannelSendsListedChannelsToTheTestToolAndTheRestToTheRouter) {
  start({});
  Scripted testTool({"42000", "42101=0~0.0000~0"});
  Scripted listener({"98000"});
  ASSERT_TRUE(testTool.awaitOutput("ready\n"));
  ASSERT_TRUE(listener.awaitOutput("ready\n"));
  EXPECT_EQ(command("VORN-Channel Auth_param"),
            "Handling of VORN communication started\nHandling of SDL environment started\n");
  EXPECT_EQ(command("VORN-Channel Auth_param"), "Channel already in list: Auth_param\n");
  command("Output-To Auth_param (" + kAuthParamValues + ") digest_request");
  command("Go");
  ASSERT_TRUE(listener.awaitOutput("98000 got 26001 from " + pid() + ": Digest 0 0 "));
  EXPECT_EQ(testTool.output().find("42103"), std::string::npos);
  EXPECT_EQ(command("VORN-Channel Digest"), "Handling of VORN communication started\nHandling of SDL environment started\n");
  EXPECT_EQ(command("VORN-Channel Auth_param"), "Channel already in list: Digest Auth_param\n");
  command("Output-To Auth_param (" + kAuthParamValues + ") digest_request");
  command("Go");
  ASSERT_TRUE(testTool.awaitOutput("42000 got 42103 from " + pid() + ": Digest Digest 0 0 "));
  exit();
}

TEST_F(Services, TheEditorGetsItsMenuAndTheBreakpointsAndSendsCommandsBack) {
  start({{6000, "6112=0~1"}});
  command("GR-Conversion 'sdl/' '/proj/sdl/'");
  EXPECT_EQ(command("Connect-To-Editor"), "Editor connected\n");
  EXPECT_EQ(command("Connect-To-Editor"), "Editor already connected\n");
  const std::string menu = "\"&Breakpoints\"";
  const std::string got = "6000 got ";
  const std::string from = " from " + pid() + ": ";
  const std::string items[] = {
      got + "3152" + from + menu + "\n",
      got + "3151" + from + menu + "\n",
      got + "3154" + from + menu +
          " \"&Set Breakpoint...\" 0 \"Set a breakpoint with a command\" 0 0 1 \"\" 0 26002 \"Breakpoint-At %g\"\n",
      got + "3154" + from + menu + " \"Set &Breakpoint\" 0 \"Set a breakpoint\" 0 0 1 \"\" 0 26002 \"Breakpoint-At %g -\"\n",
      got + "3154" + from + menu +
          " \"&Remove Breakpoint\" 0 \"Remove breakpoints at symbol\" 0 0 1 \"\" 0 26002 \"Remove-At %g\"\n",
      got + "3154" + from + menu +
          " \"S&ave Breakpoints\" 0 \"Save all breakpoints on a file\" 0 0 0 \"\" 0 26002 "
          "\"Save-Breakpoints breakpoints.com\"\n",
      got + "3154" + from + menu +
          " \"R&estore Breakpoints\" 0 \"Restore all breakpoints from a file\" 0 0 0 \"\" 0 26002 "
          "\"Include-File breakpoints.com\"\n",
      got + "6112" + from + "0 0\n",
  };
  std::string expected;
  for (const std::string &i : items) expected += i;
  ASSERT_TRUE(router->awaitOutput(items[7])) << router->output();
  EXPECT_NE(router->output().find(expected), std::string::npos) << router->output();

  // A breakpoint set from the editor's menu names the diagram in the
  // editor's directory; the list sent back converts it the same way.
  const std::string editorRef = "#QDRREF(SDL,/proj/sdl/digest_request.spr(1),155(70,185),1,1)";
  ASSERT_EQ(runTool({"send", pid(), "26002", "Breakpoint-At " + editorRef + " -"}).status, 0);
  ASSERT_TRUE(sim->awaitOutput("\nNew breakpoint at : #QDRREF(SDL,sdl/digest_request.spr(1),155(70,185),1,1)\n"));
  ASSERT_TRUE(router->awaitOutput(got + "6112" + from + "1 \"" + editorRef + "\" 0\n")) << router->output();

  EXPECT_EQ(command("Disconnect-Editor"), "Editor disconnected\n");
  ASSERT_TRUE(router->awaitOutput(got + "6112" + from + "0 1\n" + got + "3152" + from + menu + "\n"));
  EXPECT_EQ(command("Disconnect-Editor"), "Editor not connected\n");
  // Without an editor a menu command is ignored.
  ASSERT_EQ(runTool({"send", pid(), "26002", "Now"}).status, 0);
  EXPECT_EQ(command("List-Breakpoints").find("Now ="), std::string::npos);
  exit();
}

TEST_F(Services, AnEditorStillConnectedAtTheEndIsLetGoQuietly) {
  start({{6000, "6112=0~0"}});
  EXPECT_EQ(command("Connect-To-Editor"), "Editor connected\n");
  ASSERT_TRUE(router->awaitOutput("6000 got 6112 from " + pid() + ": 0 0\n"));
  sim->type("Exit\n");
  ASSERT_TRUE(router->awaitOutput("6000 got 6112 from " + pid() + ": 0 1\n"));
  EXPECT_EQ(sim->finish(), 0);
  // The editor said it had no menu left: no menu delete after the list.
  EXPECT_EQ(router->output().find("0 1\n6000 got 3152"), std::string::npos) << router->output();
  EXPECT_EQ(sim->output().find("Editor disconnected"), std::string::npos);
}

TEST_F(Services, AFailedShowIsReportedOnce) {
  start({});
  Scripted organizer({"5000", "5104=1~no"});
  ASSERT_TRUE(organizer.awaitOutput("ready\n"));
  command("GR-Conversion 'sdl/' '/proj/sdl/'");
  command("Breakpoint-At #QDRREF(SDL,sdl/digest_request.spr(1),155(70,185),1,1) -");
  const std::string shown = "#QDRREF(SDL,/proj/sdl/digest_request.spr(1),155(70,185),1,1)";
  EXPECT_NE(command("Show-Breakpoint 1").find("Could not show " + shown + ".\nThis message is only given once.\n"),
            std::string::npos);
  EXPECT_EQ(command("Show-Breakpoint 1").find("Could not show"), std::string::npos);
  ASSERT_TRUE(organizer.awaitOutput("5000 got 5104 from " + pid() + ": \"" + shown + "\" 0\n"));
  exit();
}

TEST_F(Services, TheCoverageViewerTheUiAndTheHelpDirectory) {
  // A help file where the router's installation directory says.
  const std::string help = dir.path() + "/install/qdr/qdrdir/wini386";
  std::filesystem::create_directories(help);
  std::ofstream(help + "/help_sct.hlp") << "Overview\n#998\nNews from the router's installation.\n#999\n";
  start({{11000, ""}, {27000, ""}}, {"-h", dir.path() + "/install"});
  EXPECT_EQ(command("Start-UI"), "Starting UI...\nUI is started\n");
  EXPECT_EQ(command("News"), "News from the router's installation.\n");
  const std::string out = command("Show-Coverage-Viewer");
  EXPECT_EQ(out.find("Unable to start coverage viewer"), std::string::npos) << out;
  const std::string from = " from " + pid() + ": ";
  ASSERT_TRUE(router->awaitOutput("11000 got 3160" + from + "\n")) << router->output();
  EXPECT_NE(router->output().find("11000 got 11101" + from + "/"), std::string::npos) << router->output();
  // Other tools write to the same output: each line is looked for alone.
  for (const std::string &line : {"qdrsim" + pid() + ".cov\n", "11000 got 11102" + from + "SYMBOL\n",
                                   "11000 got 11103" + from + "0 1\n"})
    EXPECT_NE(router->output().find(line), std::string::npos) << line << router->output();
  // At the end the viewer is stopped.
  sim->type("Exit\n");
  ASSERT_TRUE(router->awaitOutput("11000 got 3101" + from + "1\n"));
  EXPECT_EQ(sim->finish(), 0);
}

}  // namespace
