// The one table of the tool types and message numbers that travel through
// the message router.  Every number that the router, its clients (the
// simulator, vdv, mscview) or the simulator's services use is written here
// and nowhere else.
//
// Message numbers are decimal: the thousands name a service family, the
// hundreds digit the kind (0 notification, 1 request, 2 reply) and the last
// two digits the operation.  The reply to request R is reply(R), and its text
// begins with a decimal status, 0 for success.
//
// Each row says the kind and who sends it to whom.  "Any tool" is any
// registered client of the router.
#pragma once
#include <cstdint>

// The reply to a request: the request number + 100.
constexpr std::int32_t reply(std::int32_t request) { return request + 100; }
// Whether a message number is a request (its hundreds digit is 1).
constexpr bool isRequest(std::int32_t number) { return number > 0 && number % 1000 / 100 == 1; }

// ---- tool types: what a client registers as -----------------------------------------

enum : std::int32_t {
  xToolTypeRouter = 1000,          // the router itself (it answers 1112)
  xToolTypeOrganizer = 5000,       // the organizer: sources and the working directory
  xToolTypeEditor = 6000,          // the diagram editor
  xToolTypeMscEditor = 7000,       // the MSC editor (mscview stands in for it)
  xToolTypeCoverageViewer = 11000, // the coverage viewer
  xToolTypeUi = 18000,             // the simulator's UI tool
  xToolTypeSimulator = 26000,      // the simulator
  xToolTypeEnvironmentUi = 27000,  // the UI tool of a simulated environment
  xToolTypeTestTool = 42000,       // the test tool
  xToolTypeScript = 98000,         // the scripted client vdv
};

// ---- messages ------------------------------------------------------------------------

enum : std::int32_t {
  // The router's own: registration and the session.
  xMsgDisconnect = 1003,       // notification, any tool -> router: the tool leaves
  xMsgRegistered = 1005,       // notification, any tool -> router: registration is done
  xMsgToolStart = 1101,        // request, any tool -> router: start a tool of a type
  xMsgToolAlive = 1103,        // request, any tool -> router: whether a pid is alive
  xMsgToolFind = 1104,         // request, any tool -> router: the running tools of a type
  xMsgRegister = 1111,         // request, any tool -> router: the tool's type and program
  xMsgRegisterReply = reply(xMsgRegister),  // reply, router -> tool: status, pid, name
  xMsgHelpDirectory = 1112,    // request, simulator -> router: the help directory
  xMsgToolEnded = 3003,        // notification, router or tool -> every other tool
  xMsgToolStop = 3101,         // request, any tool -> any tool: end yourself

  // The simulator and the diagram editor.
  xMsgMenuAdd = 3151,          // request, simulator -> editor: add a menu
  xMsgMenuDelete = 3152,       // request, simulator -> editor: delete a menu
  xMsgMenuAddItem = 3154,      // request, simulator -> editor: add a menu item
  xMsgBreakpointRefs = 6112,   // request, simulator -> editor: breakpoint references
  xMsgEditorCommand = 26002,   // notification, editor -> simulator: a monitor command

  // Any tool's window.
  xMsgRaise = 3160,            // notification, simulator -> coverage viewer or MSC
                               // editor: bring the window up (to the MSC editor:
                               // the interactive MSC log runs already)

  // The simulator's interactive MSC log and the MSC editor.
  xMsgShow = 4105,             // request, simulator -> MSC editor: show a diagram
  xMsgMscInsertObject = 4106,  // request, simulator -> MSC editor: insert a statement
  xMsgShowObject = 4111,       // request, simulator -> MSC editor: show an object
  xMsgMscCreate = 7103,        // request, simulator -> MSC editor: create a diagram

  // The simulator and the organizer.
  xMsgShowSource = 5104,       // request, simulator -> organizer: show a symbol's source
  xMsgWorkingDirectory = 5118, // request, simulator -> organizer: its working directory

  // The simulator and the coverage viewer.
  xMsgCoverageFile = 11101,    // request, simulator -> coverage viewer: the file to show
  xMsgCoverageKind = 11102,    // request, simulator -> coverage viewer: the kind of view
  xMsgCoverageRange = 11103,   // request, simulator -> coverage viewer: the range shown

  // The simulator and its UI tool.
  xMsgUiCommand = 18101,       // request, UI tool or any tool -> simulator: a command
  xMsgUiCommandDone = reply(xMsgUiCommand),  // reply, simulator -> UI tool: command done
  xMsgUiReady = 18102,         // request, simulator -> UI tool: ready for a command
  xMsgUiText = 18103,          // request, simulator -> UI tool: output; UI tool or any
                               // tool -> simulator: a piece of a command
  xMsgCommandWithReply = 18107,  // request, any tool -> simulator: a command whose
                                 // output comes back in the reply
  xMsgCommandOutput = reply(xMsgCommandWithReply),  // reply, simulator -> tool:
                                                    // status, blank, the output
  xMsgCommandWithWholeReply = 118107,  // request, any tool -> simulator: the same,
                                       // its whole output in the reply
  xMsgCommandWholeOutput = reply(xMsgCommandWithWholeReply),  // reply, simulator ->
      // tool: status (0, or 1 when the output passed the longest text a message
      // carries and was cut, "..." at its end), blank, the output
  xMsgViewQuery = 118110,      // request, UI tool -> simulator: what panes of the
                               // simulation show ("panes", "complete <line>",
                               // "receivers <signal>"), answered at once
  xMsgViewAnswer = reply(xMsgViewQuery),  // reply, simulator -> UI tool: the
                                          // answer as JSON

  // Environment signals.
  xMsgEnvironmentSignal = 26001,  // notification, simulator -> router, forwarded by
                                  // the router to every other tool, and back

  // The simulator and the test tool.
  xMsgTestToolSchedule = 42101,  // request, simulator -> test tool: the next time
  xMsgTestToolSignal = 42102,    // request, simulator -> test tool: a signal for it
  xMsgTestToolSend = 42103,      // request, simulator -> test tool: send a signal
};

// A (name, number) pair; tables of them end with number 0.
struct pmNamedNumber {
  const char *name;
  std::int32_t number;
};

// The vocabulary of message numbers of the whole tool set, by name, ended by
// number 0: a tool lists the names of the further messages it may send.
inline constexpr pmNamedNumber pmMessageNames[] = {
    {"start", xMsgToolStart}, {"stop", xMsgToolStop}, {"gettool", xMsgToolAlive},
    {"getpid", xMsgToolFind}, {"addtool", 1105}, {"addtoolsubscr", 1106}, {"starttrace", 1107},
    {"stoptrace", 1108}, {"newstart", 5146}, {"showsource", xMsgShowSource},
    {"listsystem", 5107}, {"newsystem", 5127}, {"open", 5105}, {"saveall", 5103},
    {"addexisting", 5128}, {"showdiagram", 5138}, {"addlocallinkfile", 5132},
    {"mergelocallinkfile", 5133}, {"converttosdlgr", 5134}, {"obtainsource", 3170},
    {"load", 4103}, {"unload", 4104}, {"show", xMsgShow}, {"save", 4101}, {"sdlcreate", 6106},
    {"sdlcifcreate", 6109}, {"sdlcifcreatepage", 6110}, {"sdlcifinsertobject", 6111},
    {"grpr", 19103}, {"mscgrpr", 7105}, {"hmscgrpr", 35108}, {"tidyup", 4117},
    {"msccreate", xMsgMscCreate}, {"omcreate", 35101}, {"omcifcreate", 35105},
    {"omcifcreatepage", 35106}, {"omcifinsertobject", 35107}, {"selectobject", 4109},
    {"getobjecttext", 4121}, {"showobject", xMsgShowObject}, {"sdlinsertobject", 6108},
    {"mscinsertobject", xMsgMscInsertObject}, {"removeobject", 4107}, {"getdiagraminfo", 4123},
    {"menuload", 3155}, {"menusave", 3156}, {"menuadd", xMsgMenuAdd},
    {"menudelete", xMsgMenuDelete}, {"menuclear", 3153}, {"menuadditem", xMsgMenuAddItem},
    {"displaykey", 3171}, {"listkey", 3172}, {"createattribute", 3173}, {"readattribute", 3174},
    {"updateattribute", 3175}, {"deleteattribute", 3176}, {"loaddefinition", 9103},
    {"teshowposition", 38103}, {"teselecttext", 38104}, {"tecreate", 38101},
    {"openeddocuments", 40151}, {"getbuffidfrompath", 40152}, {"getbuffidfrommppath", 40153},
    {"save", 40158}, {"selectall", 40160}, {"deselectall", 40161}, {"isselected", 40162},
    {"closedocument", 40157}, {"getpath", 40164}, {"getmppath", 40165},
    {"getmodifytime", 40163}, {"findtable", 40166}, {"converttomp", 40154}, {"analyze", 40173},
    {"closetable", 40167}, {"gettablestate", 40168}, {"getrownumber", 40169},
    {"selectrow", 40170}, {"clearselection", 40171}, {"rowsselected", 40172},
    {"convertseltomp", 40155}, {"converttogr", 40150}, {"mergedocuments", 40156},
    {"selector", 40159}, {"", xMsgUiCommand}, {"", 25101}, {"", 0},
};

// Tool types whose tools may send every message.
inline constexpr std::int32_t pmFreeToolTypes[] = {
    2000,  16000, 19000, 25000, xToolTypeSimulator, 32000, 33000, 40000, 41000,
    xToolTypeTestTool, 43000, 44000, 45000, 46000, 47000, 60000, xToolTypeScript};
// Messages that every tool may send.
inline constexpr std::int32_t pmFreeMessages[] = {
    xMsgToolStart, xMsgToolFind, xMsgToolEnded, xMsgToolStop, 16101, xMsgUiReady, xMsgUiText,
    xMsgEnvironmentSignal};
