// Owned data: the list and its index, owners through signals, checks of
// references, and the loop check after every transition.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/owned.h"
#include "kernel/procedure.h"
#include "kernel/report.h"
#include "kit/kit.h"
#include "predefined/predefined.h"
#include "predefined/values.h"

namespace {

using kit::Model;
using kit::param;
using kit::var;

const std::string kLoopReport = std::string(xErrorHead) + "\n" +
                                "During the previous transition a loop of own data has been created.\n"
                                "This memory will be lost.\n" +
                                xReportEndLine;

std::size_t count(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A node of two Own references to nodes, as the kit lays it out.
struct Node {
  void *a;
  void *b;
};

struct OwnKit {
  Model m;
  xRefDescriptor *pNode = m.own("PNode");
  const xStructDescriptor *node = m.structure("Node", {{"a", pNode}, {"b", pNode}});
  OwnKit() { pNode->referenced = node; }
  ~OwnKit() { releaseEverything(); }

  void *make() {
    Node zero{nullptr, nullptr};
    return xMakeOwn(pNode, &zero);
  }
  static Node &at(void *area) { return *static_cast<Node *>(area); }
  // Releases every owned area one by one (lost loops included): what the
  // areas refer to is released through its own entry.
  static void releaseEverything() {
    while (xOwnList) {
      void *area = xOwnList->data;
      RemoveOwnList(area);
      xFree(&area);
    }
  }
};

std::vector<const void *> listed() {
  std::vector<const void *> areas;
  for (const xOwnEntry *e = xOwnList; e; e = e->next) areas.push_back(e->data);
  return areas;
}

TEST(OwnList, NewestFirstWithAnIndexBesideIt) {
  Model m;
  m.start();
  int areas[5];
  for (int &a : areas) xAddOwned(&a, &xTypeInteger);
  EXPECT_EQ(listed(), (std::vector<const void *>{&areas[4], &areas[3], &areas[2], &areas[1], &areas[0]}));
  EXPECT_EQ(xIsOwned(&areas[2]), 1);
  EXPECT_EQ(xOwnList->owner, nullptr);  // made outside a transition
  RemoveOwnList(&areas[2]);
  RemoveOwnList(&areas[4]);
  RemoveOwnList(&areas[0]);
  EXPECT_EQ(listed(), (std::vector<const void *>{&areas[3], &areas[1]}));
  EXPECT_EQ(xIsOwned(&areas[2]), 0);
  EXPECT_EQ(m.printed, "");
  RemoveOwnList(&areas[2]);
  EXPECT_EQ(m.printed, "Internal error: Object not found in RemoveOwnList\n");
  RemoveOwnList(&areas[3]);
  RemoveOwnList(&areas[1]);
  m.clearLog();
  RemoveOwnList(&areas[1]);
  EXPECT_EQ(m.printed, "Internal error: OwnList 0 in RemoveOwnList\n");
}

// Many additions and removals in random order: the index and the list
// agree with a plain set at every step.
TEST(OwnList, IndexStaysExactUnderChurn) {
  Model m;
  m.start();
  std::vector<char> storage(4096);
  std::set<const void *> expected;
  std::vector<const void *> order;  // newest last
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const void *p = &storage[rng() % storage.size()];
    if (expected.count(p)) {
      RemoveOwnList(p);
      expected.erase(p);
      order.erase(std::find(order.begin(), order.end(), p));
    } else {
      xAddOwned(const_cast<void *>(p), &xTypeInteger);
      expected.insert(p);
      order.push_back(p);
    }
    const void *probe = &storage[rng() % storage.size()];
    ASSERT_EQ(xIsOwned(probe), expected.count(probe) ? 1 : 0);
  }
  EXPECT_EQ(xOwnListLength(), static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(listed(), std::vector<const void *>(order.rbegin(), order.rend()));
  EXPECT_EQ(m.printed, "");
  for (const void *p : order) RemoveOwnList(p);
}

// An Own value sent in a signal belongs to the signal until the receiver
// takes it, and comes back the same way.
TEST(Owners, AnOwnValueTravelsInSignalsAndBack) {
  OwnKit k;
  xSignalNode *go = k.m.signal("Go");
  xSignalNode *carry = k.m.signalWith("Carry", {k.pNode});
  kit::Process &p = k.m.process("P");
  kit::Process &q = k.m.process("Q");
  p.state("idle");
  q.state("idle");
  k.m.route("pq", p, q.node(), {carry});
  k.m.route("qp", q, p.node(), {carry});
  void *sent = nullptr;
  std::vector<xProcessInstance *> owners;  // of the inner area, at each step
  auto send = [&](xProcessInstance *self, xPId to) {
    xSignalInstance *s = xAllocSignal(carry, to, self->Self);
    param<void *>(s) = xTakeOwn(&var<void *>(self));
    xSetOwner(&param<void *>(s), k.pNode, 1);
    xOutput(s, nullptr);
  };
  auto take = [&](xProcessInstance *self) {
    var<void *>(self) = xTakeOwn(&param<void *>(self->SignalEntry));
    xSetOwner(&var<void *>(self), k.pNode, 0);
  };
  p.input("idle", go)
      .then([&](xProcessInstance *self) {
        var<void *>(self) = k.make();
        OwnKit::at(var<void *>(self)).a = k.make();  // the area holds another
        sent = var<void *>(self);
        send(self, q.first()->Self);
        owners.push_back(xOwnEntryOf(OwnKit::at(sent).a)->owner);
        xCheckReference(sent);  // still referred to by the sender
      })
      .nextstate("idle");
  q.input("idle", carry)
      .then([&](xProcessInstance *self) {
        take(self);
        owners.push_back(xOwnEntryOf(OwnKit::at(sent).a)->owner);
        send(self, p.first()->Self);
      })
      .nextstate("idle");
  p.input("idle", carry)
      .then([&](xProcessInstance *self) {
        take(self);
        owners.push_back(xOwnEntryOf(OwnKit::at(sent).a)->owner);
      })
      .nextstate("idle");
  k.m.start();
  k.m.run();
  kit::sendFromEnv(go, p.first()->Self);
  k.m.run();
  EXPECT_EQ(owners, (std::vector<xProcessInstance *>{nullptr, q.first(), p.first()}));
  EXPECT_EQ(xOwnEntryOf(sent)->owner, p.first());
  EXPECT_EQ(k.m.printed, std::string(xErrorHead) + "\nRef Error : reference to data owned by a signal\n" +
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

// xSetOwner goes through structs, arrays and the owned areas, and ends at
// a loop of owned areas.
TEST(Owners, SetOwnerWalksStructsArraysAndAreas) {
  OwnKit k;
  const xArrayDescriptor *pair = k.m.array("Pair", k.pNode, 2);
  const xStructDescriptor *holder = k.m.structure("Holder", {{"n", &xTypeInteger}, {"pair", pair}});
  k.m.start();
  struct Holder {
    SDL_Integer n;
    void *pair[2];
  } h{0, {k.make(), k.make()}};
  void *inner = k.make();
  OwnKit::at(h.pair[1]).b = inner;
  OwnKit::at(inner).a = h.pair[1];  // a loop: the walk must end
  void *unowned = k.make();          // not reached
  xProcessInstance fake{};
  for (xOwnEntry *e = xOwnList; e; e = e->next) e->owner = &fake;
  xSetOwner(&h, holder, 1);
  EXPECT_EQ(xOwnEntryOf(h.pair[0])->owner, nullptr);
  EXPECT_EQ(xOwnEntryOf(h.pair[1])->owner, nullptr);
  EXPECT_EQ(xOwnEntryOf(inner)->owner, nullptr);
  EXPECT_EQ(xOwnEntryOf(unowned)->owner, &fake);
  xSetOwner(&h, holder, 0);  // to the running instance: none here
  EXPECT_EQ(xOwnEntryOf(inner)->owner, xRunningInstance());
}

TEST(References, OwnVariablesAreAcceptedWithoutAnEntry) {
  OwnKit k;
  xSignalNode *go = k.m.signal("Go");
  xProcessNode *type = k.m.processType("PT");
  k.m.typeVariable(type, "inherited", &xTypeInteger, 12);  // extent 16
  kit::Process &p = k.m.process("P", {.variableBytes = 32});
  p.node()->typeLink = type;
  kit::Process &q = k.m.process("Q");
  p.variable("v", nullptr, &xTypeInteger, 0);
  p.state("idle");
  q.state("idle");
  q.start().then([&](xProcessInstance *self) { var<void *>(self) = k.make(); }).nextstate("idle");
  // Proc specialises Base, which declares the variable at 12: the extent
  // of Proc's variables is 16.
  const auto activation = static_cast<std::int32_t>(sizeof(xProcedureInstance));
  xProcedureNode base{{xEntityKind::Procedure, nullptr, nullptr, p.node(), "Base"}, nullptr, nullptr, nullptr,
                      nullptr, activation + 16, nullptr, nullptr, 0, 0, nullptr, nullptr};
  xVariableNode inherited{{xEntityKind::Variable, nullptr, nullptr, &base, "inherited"}, nullptr, &xTypeInteger,
                          activation + 12, 0, 0};
  xProcedureNode proc{{xEntityKind::Procedure, nullptr, nullptr, p.node(), "Proc"}, nullptr, nullptr, nullptr,
                      nullptr, activation + 32, nullptr, nullptr, 0, 0, nullptr, &base};
  xVariableNode local{{xEntityKind::Variable, nullptr, nullptr, &proc, "local"}, nullptr, &xTypeInteger,
                      activation + 4, 0, 0};
  auto inActivation = [](xProcessInstance *self, int offset) -> const void * {
    return reinterpret_cast<char *>(self->activeProcedure) + sizeof(xProcedureInstance) + offset;
  };
  struct Case {
    std::string what;
    std::function<const void *(xProcessInstance *)> address;
    std::string report;  // the line after the error head, "" for none
  };
  std::vector<Case> cases{
      {"own variable", [](xProcessInstance *self) { return &var<SDL_Integer>(self, 0); }, ""},
      {"variable of the process type", [](xProcessInstance *self) { return &var<SDL_Integer>(self, 12); }, ""},
      {"past the variables", [](xProcessInstance *self) { return &var<char>(self, 16); },
       "\nRef Error : reference to deallocated data\n"},
      {"another instance's variable", [&](xProcessInstance *) { return &var<char>(q.first(), 0); },
       "\nRef Error : reference to deallocated data\n"},
      {"an activation's variable", [&](xProcessInstance *self) { return inActivation(self, 4); }, ""},
      {"a variable of the procedure it specialises", [&](xProcessInstance *self) { return inActivation(self, 12); },
       ""},
      {"past the activation's variables", [&](xProcessInstance *self) { return inActivation(self, 16); },
       "\nRef Error : reference to deallocated data\n"},
      {"an area the instance owns", [&](xProcessInstance *) { return k.make(); }, ""},
      {"an area another instance owns", [&](xProcessInstance *) { return var<void *>(q.first()); },
       "\nRef Error : reference to data owned by Q:1\n"},
  };
  std::vector<std::string> seen;
  p.input("idle", go)
      .then([&](xProcessInstance *self) {
        xCallProcedure(xAllocProcedure(&proc), self, -1, 0);
        for (const Case &c : cases) {
          k.m.printed.clear();
          xCheckReference(c.address(self));
          seen.push_back(k.m.printed);
        }
        xReturnProcedure(self);
      })
      .nextstate("idle");
  k.m.start();
  for (xEntityNode *n : std::initializer_list<xEntityNode *>{&base, &inherited, &proc, &local}) xRegisterNode(n);
  k.m.run();
  kit::sendFromEnv(go, p.first()->Self);
  k.m.run();
  // The activation went back to the free list of this test's own node.
  while (xProcedureInstance *a = proc.freeList) {
    proc.freeList = a->caller;
    xFreeOf(a);
  }
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (cases[i].report.empty()) {
      EXPECT_EQ(seen[i], "");
    } else {
      EXPECT_EQ(seen[i].rfind(std::string(xErrorHead) + cases[i].report + "TRANSITION\n  Process        : P:1\n", 0), 0u)
          << seen[i];
      EXPECT_NE(seen[i].find("  Procedure      : Proc\n"), std::string::npos);
    }
  }
}

// Two areas made in one transition that refer to each other are reported
// once, after that transition, and never again; what hangs from the loop
// is lost with it.
TEST(Loops, ALoopIsReportedOnceAfterItsTransition) {
  OwnKit k;
  xSignalNode *go = k.m.signal("Go");
  xSignalNode *again = k.m.signal("Again");
  kit::Process &p = k.m.process("P");
  kit::Process &q = k.m.process("Q");
  p.state("idle");
  q.state("idle");
  void *x = nullptr, *y = nullptr, *below = nullptr;
  p.input("idle", go)
      .then([&](xProcessInstance *) {
        x = k.make();
        y = k.make();
        below = k.make();
        OwnKit::at(x).a = y;
        OwnKit::at(y).a = x;
        OwnKit::at(y).b = below;
      })
      .then([&](xProcessInstance *self) { var<void *>(self) = k.make(); })  // held: no loop
      .nextstate("idle");
  p.input("idle", again).then([&](xProcessInstance *self) { xCheckReference(var<void *>(self)); }).nextstate("idle");
  q.input("idle", again).then([&](xProcessInstance *self) { var<void *>(self) = k.make(); }).nextstate("idle");
  k.m.start();
  k.m.run();
  kit::sendFromEnv(go, p.first()->Self);
  k.m.step();
  EXPECT_EQ(k.m.printed, kLoopReport);
  EXPECT_EQ(xMonKernel.stopAfterError, 1);
  for (void *area : {x, y, below}) EXPECT_EQ(xOwnEntryOf(area)->mark, 3);
  EXPECT_NE(xOwnEntryOf(var<void *>(p.first()))->mark, 3);

  xMonKernel.stopAfterError = 0;
  k.m.clearLog();
  kit::sendFromEnv(again, p.first()->Self);
  kit::sendFromEnv(again, q.first()->Self);
  k.m.run();
  xCheckAllOwnLoops();
  EXPECT_EQ(k.m.printed, "");
  EXPECT_EQ(xMonKernel.stopAfterError, 0);
}

// A loop that the monitor makes between transitions (outside any instance)
// is found by the check after the next transition, whichever instance runs.
TEST(Loops, ChangesOutsideTransitionsAreCheckedAfterTheNextOne) {
  OwnKit k;
  xSignalNode *go = k.m.signal("Go");
  kit::Process &p = k.m.process("P");
  kit::Process &q = k.m.process("Q");
  p.state("idle");
  q.state("idle");
  p.start().then([&](xProcessInstance *self) { var<void *>(self) = k.make(); }).nextstate("idle");
  q.input("idle", go).nextstate("idle");
  k.m.start();
  k.m.run();
  EXPECT_EQ(k.m.printed, "");
  // As an assignment of the monitor would: P's area gets a new area that
  // refers back to it, and P's variable lets go of it.
  void *held = var<void *>(p.first());
  void *added = k.make();
  OwnKit::at(held).a = added;
  OwnKit::at(added).a = held;
  var<void *>(p.first()) = nullptr;
  kit::sendFromEnv(go, q.first()->Self);
  k.m.run();
  EXPECT_EQ(k.m.printed, kLoopReport);
}

// ---------------------------------------------------------------------------
// The check after each transition against the check over the whole list,
// on random moves of owned areas.
// ---------------------------------------------------------------------------

// The loop check as one pass over the whole list, with marks of its own
// (by entry age): reports counted, lost areas marked.
struct WholeListCheck {
  std::map<std::uint64_t, int> marks;
  int reports = 0;

  std::vector<const xOwnEntry *> ones;  // marked 1 by the current root

  int &mark(const xOwnEntry *e) { return marks[e->age]; }
  static std::vector<xOwnEntry *> targets(const xOwnEntry *e) {
    std::vector<xOwnEntry *> list;
    for (void *area : {OwnKit::at(e->data).a, OwnKit::at(e->data).b})
      if (xOwnEntry *t = xOwnEntryOf(area)) list.push_back(t);
    return list;
  }
  void lose(const xOwnEntry *from) {
    for (xOwnEntry *t : targets(from))
      if (mark(t) != 3) {
        mark(t) = 3;
        lose(t);
      }
  }
  void visit(const xOwnEntry *e) {
    for (xOwnEntry *t : targets(e)) {
      int &m = mark(t);
      if (m == 0) {
        m = 1;
        ones.push_back(t);
        visit(t);
      } else if (m == 1) {
        ++reports;
        m = 3;
        lose(t);
      }
    }
  }
  int run() {
    reports = 0;
    std::map<std::uint64_t, int> live;  // entries released since are forgotten
    for (const xOwnEntry *e = xOwnList; e; e = e->next) live[e->age] = mark(e) <= 2 ? 0 : 3;
    marks.swap(live);
    for (const xOwnEntry *e = xOwnList; e; e = e->next) {
      if (mark(e) != 0) continue;
      visit(e);
      for (const xOwnEntry *t : ones)
        if (mark(t) == 1) mark(t) = 2;
      ones.clear();
    }
    return reports;
  }
  std::set<const void *> lost() {
    std::set<const void *> areas;
    for (const xOwnEntry *e = xOwnList; e; e = e->next)
      if (mark(e) == 3) areas.insert(e->data);
    return areas;
  }
};

std::set<const void *> lostByKernel() {
  std::set<const void *> areas;
  for (const xOwnEntry *e = xOwnList; e; e = e->next)
    if (e->mark == 3) areas.insert(e->data);
  return areas;
}

// Three processes, each with four Own(Node) variables.  Every transition
// moves areas around among what its instance can reach: its variables and
// the areas they hold, the areas a received signal carries, and the areas
// of another instance that it reaches through a checked reference.  A move
// into the area's own subtree loses a loop.
struct Shuffle {
  static constexpr int kSlots = 4;
  OwnKit k;
  std::mt19937 rng{12345};
  xSignalNode *go = k.m.signal("Go");
  xSignalNode *carry = k.m.signalWith("Carry", {k.pNode});
  const xArrayDescriptor *slots = k.m.array("Slots", k.pNode, kSlots);
  std::vector<kit::Process *> procs;
  int sends = 0, throughReferences = 0;

  Shuffle() {
    for (const char *name : {"X0", "X1", "X2"}) {
      kit::Process &p = k.m.process(name, {.variableBytes = 8 * kSlots});
      p.variable("slots", nullptr, slots, 0);
      p.state("idle");
      p.input("idle", go).then([this](xProcessInstance *self) { shuffle(self, nullptr); }).nextstate("idle");
      p.input("idle", carry)
          .then([this](xProcessInstance *self) { shuffle(self, &param<void *>(self->SignalEntry)); })
          .nextstate("idle");
      procs.push_back(&p);
    }
    for (kit::Process *from : procs)
      for (kit::Process *to : procs)
        if (from != to) k.m.route(std::string(from->node()->name) + to->node()->name, *from, to->node(), {carry});
  }

  // The Own slots reachable from the given ones.
  static std::vector<void **> reachable(std::vector<void **> roots) {
    std::vector<void **> all;
    while (!roots.empty()) {
      void **slot = roots.back();
      roots.pop_back();
      all.push_back(slot);
      if (*slot) {
        roots.push_back(&OwnKit::at(*slot).a);
        roots.push_back(&OwnKit::at(*slot).b);
      }
    }
    return all;
  }
  static std::vector<void **> variables(xProcessInstance *p) {
    std::vector<void **> list;
    for (int i = 0; i < kSlots; ++i) list.push_back(&var<void *>(p, 8 * i));
    return list;
  }
  void **pick(const std::vector<void **> &from, bool filled) {
    std::vector<void **> candidates;
    for (void **s : from)
      if ((*s != nullptr) == filled) candidates.push_back(s);
    return candidates.empty() ? nullptr : candidates[rng() % candidates.size()];
  }
  // One random change among the slots that a transition reaches.
  void change(const std::vector<void **> &roots, xProcessInstance *self) {
    const std::vector<void **> all = reachable(roots);
    switch (rng() % 8) {
      case 0:
      case 1:
        if (void **s = all.size() < 40 ? pick(all, false) : nullptr) *s = k.make();
        break;
      case 2:
      case 3:
      case 4: {
        void **from = pick(all, true), **to = pick(all, false);
        if (from && to) {
          *to = *from;
          *from = nullptr;
        }
        break;
      }
      case 5:
        if (void **s = pick(all, true)) xValueFree(s, k.pNode);
        break;
      case 6:
        if (void **s = pick(all, true)) {
          xProcessInstance *to = procs[rng() % procs.size()]->first();
          if (to == self) break;
          xSignalInstance *signal = xAllocSignal(carry, to->Self, self->Self);
          param<void *>(signal) = xTakeOwn(s);
          xSetOwner(&param<void *>(signal), k.pNode, 1);
          xOutput(signal, nullptr);
          ++sends;
        }
        break;
      default:
        break;
    }
  }
  // What an assignment of the monitor can do: an Own value is replaced by
  // a new area (the value reader never refers to areas that exist) or by
  // null.
  void assign(const std::vector<void **> &roots) {
    const std::vector<void **> all = reachable(roots);
    void **slot = all[rng() % all.size()];
    if (*slot) xValueFree(slot, k.pNode);
    if (rng() % 2) *slot = k.make();
  }
  void shuffle(xProcessInstance *self, void **carried) {
    std::vector<void **> roots = variables(self);
    if (carried) roots.push_back(carried);
    if (rng() % 4 == 0) {  // reach into another instance's areas
      xProcessInstance *other = procs[rng() % procs.size()]->first();
      const std::vector<void **> theirs = reachable(variables(other));
      if (void **s = other != self ? pick(theirs, true) : nullptr) {
        xCheckReference(*s);
        roots.push_back(&OwnKit::at(*s).a);
        roots.push_back(&OwnKit::at(*s).b);
        ++throughReferences;
      }
    }
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) change(roots, self);
    if (carried && *carried) {
      if (void **s = pick(variables(self), false)) *s = xTakeOwn(carried);
      else xValueFree(carried, k.pNode);
    }
  }
};

TEST(Loops, TheCheckAfterATransitionReportsWhatAWholeListCheckReports) {
  Shuffle s;
  s.k.m.start();
  s.k.m.run();
  WholeListCheck whole;
  int total = 0, outside = 0, transitions = 0;
  for (int round = 0; round < 1500; ++round) {
    if (s.rng() % 10 == 0) {  // an assignment of the monitor between transitions
      s.assign(Shuffle::variables(s.procs[s.rng() % s.procs.size()]->first()));
      ++outside;
    }
    kit::sendFromEnv(s.go, s.procs[s.rng() % s.procs.size()]->first()->Self);
    while (xRunningInstance()) {
      s.k.m.clearLog();
      s.k.m.step();
      ++transitions;
      const int expected = whole.run();
      ASSERT_EQ(static_cast<int>(count(s.k.m.printed, kLoopReport)), expected) << "transition " << transitions;
      ASSERT_EQ(lostByKernel(), whole.lost()) << "transition " << transitions;
      total += expected;
    }
  }
  // The run did what it is meant to exercise.
  EXPECT_GT(total, 20);
  EXPECT_GT(s.sends, 50);
  EXPECT_GT(s.throughReferences, 50);
  EXPECT_GT(outside, 50);
  xMonKernel.stopAfterError = 0;
}

}  // namespace
