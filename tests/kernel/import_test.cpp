// IMPORT and VIEW of variables of other instances, and the server of a
// remote procedure call.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/import.h"
#include "kernel/report.h"
#include "kit/kit.h"
#include "predefined/sorts.h"

namespace {

using kit::Model;
using kit::var;

// What the error frame of an access begins with.
std::string accessHead(const char *kind, const std::string &error, const char *nameLine, const char *name) {
  // The label passed as nameLine ends in its own colon and blank: "Import", "No process exports
  // this variable", "Remote variable: " and "big" give xErrorHead, a line "Error in SDL Import: No
  // process exports this variable" and a line "Remote variable: big". Callers append what follows:
  // an optional line on the accessed process and the transition part.
  return std::string(xErrorHead) + "\nError in SDL " + kind + ": " + error + "\n" + nameLine + name + "\n";
}

// Processes A, B and C export `count` (A first); D imports.  Each keeps
// its copy at offset 0 of its variables.
struct Exporters {
  // Members are initialised in the order of their declaration, so the model has to come first: the
  // variable and the processes are made through it.
  Model m;
  xRemoteVariableNode *count = m.remoteVariable("count", sizeof(SDL_Integer));
  // A starts without an instance, so an access without a PId has to pass over the first exporter.
  kit::Process &a = m.process("A", {.initialInstances = 0});
  kit::Process &b = m.process("B");
  kit::Process &c = m.process("C");
  kit::Process &d = m.process("D");
  Exporters() {
    for (kit::Process *p : {&a, &b, &c, &d}) p->state("idle");
    a.exports(count, 0);
    b.exports(count, 0);
    c.exports(count, 0);
  }
  // The values are stored only after the start transitions have run. A gets none because it has no
  // instance yet, and D exports nothing.
  void start() {
    m.start();
    m.run();
    var<SDL_Integer>(b.first()) = 20;
    var<SDL_Integer>(c.first()) = 30;
  }
  // given tells whether the access names a PId at all: xNullPId with 0 starts a search, xNullPId
  // with 1 is an error. The result can be read even after an error, because xImport then returns a
  // zeroed area.
  SDL_Integer import(xPId pid, std::int32_t given) {
    return *static_cast<SDL_Integer *>(xImport(count, pid, given, d.first()));
  }
};

TEST(Import, WithoutPIdTakesTheFirstExporterWithALiveInstance) {
  Exporters t;
  t.start();
  EXPECT_EQ(t.import(xNullPId, 0), 20);  // A has no instance, B comes before C
  EXPECT_EQ(t.m.printed, "");
  // The address is the exporter's own copy.
  EXPECT_EQ(xImport(t.count, xNullPId, 0, t.d.first()), &var<SDL_Integer>(t.b.first()));
  // Once A has an instance, A is first.
  xCreateInstance(xAllocSignal(xStartupSignalOf(t.a.node()), xNullPId, xNullPId), t.a.node(), 1);
  // Let the start transition of the new instance run before its variable is set, as start() does.
  t.m.run();
  var<SDL_Integer>(t.a.first()) = 10;
  // B still holds 20 and C 30, so 10 can only come from A: the order of the exporters decides, not
  // the age of the instances.
  EXPECT_EQ(t.import(xNullPId, 0), 10);
  // The newest instance of a process is its candidate.
  xCreateInstance(xAllocSignal(xStartupSignalOf(t.b.node()), xNullPId, xNullPId), t.b.node(), 1);
  t.m.run();
  // The older instance of B keeps 20, so 21 tells the two instances apart.
  var<SDL_Integer>(t.b.first()) = 21;
  // Without A the search falls through to B again, now with two instances to choose from.
  xStopInstance(t.a.first());
  EXPECT_EQ(t.import(xNullPId, 0), 21);
  EXPECT_EQ(xMonKernel.stopAfterError, 0);
}

TEST(Import, WithAPIdReadsThatInstance) {
  Exporters t;
  t.start();
  // B with 20 comes before C in the search order, so 30 shows that a given PId bypasses the
  // search.
  EXPECT_EQ(t.import(t.c.first()->Self, 1), 30);
  EXPECT_EQ(t.m.printed, "");
}

TEST(Import, ErrorsReportTheirTextAndYieldZero) {
  Exporters t;
  t.start();
  xProcessInstance *c1 = t.c.first();
  // Copied before the stop, because c1->Self belongs to the next instance once the record is
  // reused.
  const xPId stopped = c1->Self;
  xStopInstance(c1);
  // The record is reused by the next instance of C.
  xCreateInstance(xAllocSignal(xStartupSignalOf(t.c.node()), xNullPId, xNullPId), t.c.node(), 1);
  t.m.run();
  // The stopped case below depends on this: the old PId must lead to a record that is live again
  // under another instance number. If the record were not reused, the case would test something
  // easier, so the test ends here.
  ASSERT_EQ(t.c.first(), c1);
  // Reading through the old PId without comparing instance numbers would yield 31 instead of the
  // expected 0.
  var<SDL_Integer>(c1) = 31;
  // The node number is one above this node's own. The second member is null, yet the report must
  // speak of the environment and not of NULL.
  const xPId otherNode{xGlobalNodeNumber() + 1, nullptr};
  struct Case {
    xPId pid;
    std::int32_t given;
    std::string error;
    std::string fromLine;  // "" when the report has none
  } cases[] = {
      {xNullPId, 1, "Attempt to import from NULL", ""},
      {otherNode, 1, "Attempt to import from the environment",
       "Importing from process: " + t.m.pidText(otherNode) + "\n"},
      {stopped, 1, "Attempt to import from stopped process instance", "Importing from process: C:1+\n"},
      {t.d.first()->Self, 1, "The specified process does not export this variable",
       "Importing from process: D:1\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.error);
    t.m.clearLog();
    // Cleared for each case, so that the check at the end of the loop sees the flag set by this
    // import and not by the one before.
    xMonKernel.stopAfterError = 0;
    EXPECT_EQ(t.import(k.pid, k.given), 0);
    // These imports are made from the test and not from a transition, hence the null process in
    // the report, although D is passed as the importer.
    EXPECT_EQ(t.m.printed, accessHead("Import", k.error, "Remote variable: ", "count") + k.fromLine +
                               "TRANSITION\n  Process        : null\n");
    EXPECT_EQ(xMonKernel.stopAfterError, 1);
  }
  // No live exporter at all.
  xStopInstance(t.b.first());
  // C's second instance goes too. A never got one, and D is alive but exports nothing, so the
  // search finds no candidate.
  xStopInstance(t.c.first());
  t.m.clearLog();
  EXPECT_EQ(t.import(xNullPId, 0), 0);
  EXPECT_EQ(t.m.printed, accessHead("Import", "No process exports this variable", "Remote variable: ", "count") +
                             "TRANSITION\n  Process        : null\n");
}

TEST(Import, AnErrorLeavesTheTransitionRunningWithTheZeroValue) {
  Model m;
  xSignalNode *go = m.signal("Go");
  // Nothing exports this variable, so the import in the transition must fail. At 64 bytes it is
  // above the size for which the shared fallback area is used.
  xRemoteVariableNode *big = m.remoteVariable("big", 64);
  kit::Process &p = m.process("P", {.variableBytes = 16});
  p.state("idle");
  p.input("idle", go)
      .then([&](xProcessInstance *self) {
        auto *value = static_cast<unsigned char *>(xImport(big, xNullPId, 0, self));
        // Assume success first; a single nonzero byte among the 64 turns the 1 into -1. The
        // verdict is kept in the instance and checked after the run.
        var<SDL_Integer>(self) = 1;
        for (int i = 0; i < 64; ++i)
          if (value[i] != 0) var<SDL_Integer>(self) = -1;
      })
      .then([](xProcessInstance *self) { var<SDL_Integer>(self, 4) = 2; })
      .nextstate("idle");
  m.start();
  m.run();
  // Drops the events of the start transition, so the one nextstate counted below belongs to the
  // transition on Go.
  m.clearLog();
  kit::sendFromEnv(go, p.first()->Self);
  m.run();
  EXPECT_EQ(var<SDL_Integer>(p.first()), 1);     // the imported value was all zero
  EXPECT_EQ(var<SDL_Integer>(p.first(), 4), 2);  // and the next symbol ran
  EXPECT_EQ(m.eventsStarting("nextstate").size(), 1u);
  // Inside a transition the report also gives state, input, symbol and trace back, and it closes
  // with the end line.
  EXPECT_EQ(m.printed, accessHead("Import", "No process exports this variable", "Remote variable: ", "big") +
                           "TRANSITION\n"
                           "  Process        : P:1\n"
                           "  State          : idle\n"
                           "  Input          : Go\n"
                           "  Symbol         : #QDRREF(SDL,kit.spr(1),3(0,0),1,1)\n"
                           "TRACE BACK\n"
                           "  Process        : P\n"
                           "  System         : sys\n" +
                           xReportEndLine);
  EXPECT_EQ(xMonKernel.stopAfterError, 1);
}

TEST(Import, FallbackAreasAreZeroSharedWhenSmallAndFreshWhenLarge) {
  Model m;
  // The sizes 8 and 9 lie on either side of the limit between the shared area and a fresh one.
  // Neither variable has an exporter, so each import below ends in a fallback area.
  xRemoteVariableNode *small = m.remoteVariable("small", 8);
  xRemoteVariableNode *large = m.remoteVariable("large", 9);
  m.start();
  auto *s1 = static_cast<unsigned char *>(xImport(small, xNullPId, 0, nullptr));
  std::memset(s1, 0xff, 8);  // a careless reader writes to it
  // The same address comes back although it was just filled with 0xff, so the area has to be
  // cleared on each use and not only once.
  auto *s2 = static_cast<unsigned char *>(xImport(small, xNullPId, 0, nullptr));
  EXPECT_EQ(s1, s2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s2[i], 0);
  auto *l1 = static_cast<unsigned char *>(xImport(large, xNullPId, 0, nullptr));
  std::memset(l1, 0xff, 9);
  // The first large area is still held, so the second access gets another one and the bytes
  // written to l1 cannot show up in l2.
  auto *l2 = static_cast<unsigned char *>(xImport(large, xNullPId, 0, nullptr));
  EXPECT_NE(l1, l2);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(l2[i], 0);
  // Comes after the last read of the large areas, which must not be used once they are released.
  xReleaseErrorExpressionAreas();
}

TEST(Import, ServicesHoldTheirOwnCopies) {
  Model m;
  xRemoteVariableNode *level = m.remoteVariable("level", sizeof(SDL_Integer));
  kit::Process &p = m.process("P");
  kit::Process &q = m.process("Q");
  p.state("idle");
  q.state("idle");
  xServiceNode *keeper = p.service("keeper");
  // The copy lies at offset 4 of the variables of the service, not of the process, so P:1 alone
  // cannot supply it.
  p.exports(level, 4, keeper);
  m.start();
  m.run();
  xProcessInstance *inst = p.first();
  // P:1 is alive but has no instance of keeper yet. The report therefore names a stopped service,
  // and the value is zero.
  EXPECT_EQ(*static_cast<SDL_Integer *>(xImport(level, inst->Self, 1, q.first())), 0);
  EXPECT_EQ(m.printed, accessHead("Import", "Attempt to import from stopped service", "Remote variable: ", "level") +
                           "Importing from process: P:1\nTRANSITION\n  Process        : null\n");
  m.clearLog();
  // The service instance is made directly, without a transition. From here on even the search
  // without a PId gets through the process to its service and reads 44.
  xServiceInstance *srv = xAllocService(keeper, inst);
  var<SDL_Integer>(srv, 4) = 44;
  EXPECT_EQ(*static_cast<SDL_Integer *>(xImport(level, xNullPId, 0, q.first())), 44);
  EXPECT_EQ(m.printed, "");
  xReleaseService(inst);
  // The record went back to the free list of the model's own node.
  while (xServiceInstance *s = keeper->freeList) {
    // The next record is read and unlinked while s is still valid; after xFreeOf its link must not
    // be touched.
    keeper->freeList = s->next;
    xFreeOf(s);
  }
}

// Two blocks B1 and B2 of one block type; the remote variable is declared
// in a substructure of the type, so each block's importer reaches only the
// exporter of its own block.
TEST(Import, InsideABlockTypeOnlyTheSameBlockInstanceCounts) {
  Model m;
  xBlockNode *type = m.blockType("BT");
  xBlockNode *sub = m.block("BTsub", type);
  // The kit made a plain block, which is turned into a substructure here. The scope of v is thus
  // one level below the block type, while the remote procedure below is declared in the type
  // itself.
  sub->kind = xEntityKind::Substructure;
  xBlockNode *b1 = m.block("B1", nullptr, type);
  xBlockNode *b2 = m.block("B2", nullptr, type);
  xRemoteVariableNode *v = m.remoteVariable("v", sizeof(SDL_Integer), sub);
  kit::Process &e1 = m.process("E1", {}, b1);
  kit::Process &e2 = m.process("E2", {}, b2);
  kit::Process &i2 = m.process("I2", {}, b2);
  kit::Process &outside = m.process("O");
  for (kit::Process *p : {&e1, &e2, &i2, &outside}) p->state("idle");
  e1.exports(v, 0);
  e2.exports(v, 0);
  xRemoteProcedureNode *rp = m.remoteProcedure("get", {&e1, &e2}, type);
  m.start();
  m.run();
  var<SDL_Integer>(e1.first()) = 1;
  var<SDL_Integer>(e2.first()) = 2;
  // E1 is the first exporter and holds 1, so a search that ignored the block would yield 1 here.
  EXPECT_EQ(*static_cast<SDL_Integer *>(xImport(v, xNullPId, 0, i2.first())), 2);
  EXPECT_TRUE(xEqPId(xFindRemoteServer(rp, i2.first()), e2.first()->Self));
  // An importer outside every instance of the type reaches none.
  EXPECT_EQ(*static_cast<SDL_Integer *>(xImport(v, xNullPId, 0, outside.first())), 0);
  EXPECT_NE(m.printed.find("No process exports this variable"), std::string::npos);
  EXPECT_TRUE(xIsNullPId(xFindRemoteServer(rp, outside.first())));
}

// Inside a process type an access reaches the accessor's own process.
TEST(Import, InsideAProcessTypeOnlyTheOwnProcessCounts) {
  Model m;
  xProcessNode *type = m.processType("PT");
  xRemoteVariableNode *v = m.remoteVariable("v", sizeof(SDL_Integer), type);
  kit::Process &p1 = m.process("P1");
  kit::Process &p2 = m.process("P2", {.initialInstances = 2});
  p1.state("idle");
  p2.state("idle");
  p1.exports(v, 0);
  p2.exports(v, 0);
  xRemoteProcedureNode *rp = m.remoteProcedure("get", {&p1, &p2}, type);
  m.start();
  m.run();
  var<SDL_Integer>(p1.first()) = 1;
  var<SDL_Integer>(p2.first()) = 2;  // the newest instance of P2
  // The active list runs from the newest instance to the oldest, so the next one after first() is
  // the older of the two.
  xProcessInstance *older = p2.first()->nextInProcess;
  // Two things are told apart: P1 exports first but its 1 is not taken, and within P2 the newest
  // instance answers even when the older one asks.
  EXPECT_EQ(*static_cast<SDL_Integer *>(xImport(v, xNullPId, 0, older)), 2);
  EXPECT_TRUE(xEqPId(xFindRemoteServer(rp, older), p2.first()->Self));
  EXPECT_TRUE(xEqPId(xFindRemoteServer(rp, p1.first()), p1.first()->Self));
  EXPECT_EQ(m.printed, "");
}

TEST(Import, RemoteServerIsTheFirstExporterWithALiveInstance) {
  Exporters t;
  xRemoteProcedureNode *rp = t.m.remoteProcedure("get", {&t.a, &t.b, &t.c});
  // Its only server is A, which has no instance, so the search below ends with a null PId.
  xRemoteProcedureNode *unserved = t.m.remoteProcedure("none", {&t.a});
  t.start();
  EXPECT_TRUE(xEqPId(xFindRemoteServer(rp, t.d.first()), t.b.first()->Self));
  EXPECT_TRUE(xIsNullPId(xFindRemoteServer(unserved, t.d.first())));
  EXPECT_EQ(t.m.printed, "");  // no report: the caller decides what to do
}

// Blocks of a block set: an access without a PId stays in the accessor's
// block instance when both processes share a block group.
TEST(Import, BlockGroupsChooseTheSameBlockInstance) {
  Model m;
  xRemoteVariableNode *v = m.remoteVariable("v", sizeof(SDL_Integer));
  // Both processes start empty because the test itself chooses the block instance of each instance
  // it creates.
  kit::Process &e = m.process("E", {.initialInstances = 0, .blockGroup = 1});
  kit::Process &i = m.process("I", {.initialInstances = 0, .blockGroup = 1});
  e.state("idle");
  i.state("idle");
  e.exports(v, 0);
  m.start();
  for (std::int32_t block : {1, 2}) {
    xCreateInstance(xAllocSignal(xStartupSignalOf(e.node()), xNullPId, xNullPId), e.node(), block);
    xCreateInstance(xAllocSignal(xStartupSignalOf(i.node()), xNullPId, xNullPId), i.node(), block);
  }
  m.run();
  // E's instances hold 101 and 102. The one in block 2 is the newest, so without the block group
  // both importers would read 102; with it the importer in block 1 must get 101.
  for (xProcessInstance *x = e.node()->activeList; x; x = x->nextInProcess)
    var<SDL_Integer>(x) = 100 + x->BlockInstNumber;
  for (xProcessInstance *x = i.node()->activeList; x; x = x->nextInProcess)
    EXPECT_EQ(*static_cast<SDL_Integer *>(xImport(v, xNullPId, 0, x)), 100 + x->BlockInstNumber);
}

TEST(View, SearchesTheRevealListWithItsOwnTexts) {
  Exporters t;
  // B is left out of the list, so its live instance serves below as a process that does not reveal
  // the variable.
  const xRevealRecord *seen = t.m.reveals({{&t.a, 0}, {&t.c, 0}});
  t.start();
  auto view = [&](xPId pid, std::int32_t given) {
    return *static_cast<SDL_Integer *>(xView(seen, pid, given, t.d.first(), "shown", sizeof(SDL_Integer)));
  };
  // A is first in the list but has no instance, so the value comes from C.
  EXPECT_EQ(view(xNullPId, 0), 30);
  EXPECT_EQ(view(t.c.first()->Self, 1), 30);
  EXPECT_EQ(t.m.printed, "");

  xProcessInstance *c1 = t.c.first();
  const xPId stopped = c1->Self;
  // Unlike in the import test, C gets no new instance. The old PId must be recognised as stopped
  // while its record is unused, and the last case finds no revealing instance.
  xStopInstance(c1);
  const xPId otherNode{xGlobalNodeNumber() + 1, nullptr};
  struct Case {
    xPId pid;
    std::int32_t given;
    std::string error;
    std::string fromLine;
  } cases[] = {
      {xNullPId, 1, "Attempt to view from NULL", ""},
      {otherNode, 1, "Attempt to view from the environment",
       "Viewing from process: " + t.m.pidText(otherNode) + "\n"},
      {stopped, 1, "Attempt to view from stopped process instance", "Viewing from process: C:1+\n"},
      {t.b.first()->Self, 1, "The specified process does not reveal this variable", "Viewing from process: B:1\n"},
      {xNullPId, 0, "No process reveals this variable", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.error);
    t.m.clearLog();
    xMonKernel.stopAfterError = 0;
    EXPECT_EQ(view(k.pid, k.given), 0);
    EXPECT_EQ(t.m.printed, accessHead("View", k.error, "Viewed variable: ", "shown") + k.fromLine +
                               "TRANSITION\n  Process        : null\n");
    EXPECT_EQ(xMonKernel.stopAfterError, 1);
  }
}

TEST(View, StoppedServiceAndLongNamesAreCut) {
  Model m;
  kit::Process &p = m.process("P");
  p.state("idle");
  xServiceNode *s = p.service("S");
  const xRevealRecord *seen = m.reveals({{&p, 0, s}});
  m.start();
  m.run();
  const std::string longName(1000, 'n');
  // The service S was not started in P:1, so the view fails and its long name goes into the
  // report.
  xView(seen, p.first()->Self, 1, nullptr, longName.c_str(), 4);
  const std::string head = std::string(xErrorHead) + "\nError in SDL View: Attempt to view from stopped service\n"
                                                     "Viewed variable: ";
  ASSERT_EQ(m.printed.compare(0, head.size(), head), 0);
  // The two lines are formatted into one bounded buffer: the name is cut.
  const std::size_t cut = m.printed.find("Viewing from process: P:1\n");
  ASSERT_NE(cut, std::string::npos);
  // The 511 characters include the leading newline and the fixed text. That text takes 57
  // characters for the error line with its newlines and 17 for "Viewed variable: ", which leaves
  // room for at most 437 of the 1000 letters. The line on the process still follows whole.
  EXPECT_EQ(cut, std::string(xErrorHead).size() + 511);
}

}  // namespace
