// Symbol table, registration, predefined sorts, time and start-up constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/entity.h"
#include "kernel/system.h"
#include "kit/kit.h"
#include "predefined/predefined.h"

namespace {

// Follows firstChild and then the nextSibling links, so the names come out in sibling order and an
// EXPECT_EQ on the result checks order as well as membership. A node without children yields an
// empty vector; node itself must not be null.
std::vector<std::string> childNames(const xEntityNode *node) {
  std::vector<std::string> names;
  for (const xEntityNode *c = node->firstChild; c; c = c->nextSibling) names.push_back(c->name);
  return names;
}

// Compares whole child lists, so an extra, lost or reordered predefined node fails here. The
// process P does not show up among the root's direct children, which stay at four.
TEST(SymbolTable, TreeAfterStartUp) {
  kit::Model m;
  m.process("P");
  m.start();
  EXPECT_EQ(childNames(&xSymbolTableRoot), (std::vector<std::string>{"env", "-", "Predefined", "sys"}));
  EXPECT_EQ(childNames(&xPredefinedPackage),
            (std::vector<std::string>{"boolean", "bit", "bit_string", "character", "charstring", "duration",
                                      "IA5String", "integer", "natural", "null", "NumericString",
                                      "object_identifier", "octet", "octet_string", "pid", "PrintableString",
                                      "real", "time", "VisibleString"}));
  EXPECT_EQ(childNames(&xSortBoolean), (std::vector<std::string>{"false", "true"}));
  EXPECT_EQ(xLiteralTrue.value, 1);
  EXPECT_EQ(xLiteralFalse.value, 0);
  // The environment: one instance, block instance 1, accepts everything.
  ASSERT_NE(xEnvProcessNode.activeList, nullptr);
  EXPECT_EQ(xEnvProcessNode.activeList->nextInProcess, nullptr);
  EXPECT_EQ(xEnvProcessNode.activeList->BlockInstNumber, 1);
  EXPECT_TRUE(xEqPId(xEnvProcessNode.activeList->Self, xEnvPId));
  EXPECT_EQ(xEnvProcessNode.signalSet, nullptr);
}

// The nodes are globals that outlive each Model, so the second pass links nodes that already carry
// links from the first. Start-up that appended without clearing the old links would no longer give
// 4 and 19 children.
TEST(SymbolTable, StartUpTwiceGivesTheSameTree) {
  for (int i = 0; i < 2; ++i) {
    kit::Model m;
    m.start();
    EXPECT_EQ(childNames(&xSymbolTableRoot).size(), 4u);
    EXPECT_EQ(childNames(&xPredefinedPackage).size(), 19u);
  }
}

TEST(SymbolTable, RegistrationKeepsOrderAndResetsInstanceNumbers) {
  xSystemNode sys{{xEntityKind::System, nullptr, nullptr, nullptr, "s"}, nullptr, -1, -1, -1};
  // The firstChild set here points back at the block's own parent. Left in place, it would turn
  // the tree into a cycle: sys to a and back to sys.
  xBlockNode a{{xEntityKind::Block, reinterpret_cast<xEntityNode *>(&sys), nullptr, &sys, "a"}, nullptr, -1, -1, -1};
  xProcessNode p{};
  p.kind = xEntityKind::Process;
  p.parent = &sys;
  p.name = "p";
  p.nextInstanceNumber = 42;
  // One slot more than the highest symbol needs: with highestSymbol 2, indexes 0 to 2 are reset
  // and the last 7 must survive, which shows that the bound is inclusive and not overrun.
  std::int32_t counters[4] = {7, 7, 7, 7};
  p.symbolCounters = counters;
  p.highestSymbol = 2;
  p.startCount = 5;
  p.maxPortLength = 9;
  xBlockNode b{{xEntityKind::Block, nullptr, nullptr, &sys, "b"}, nullptr, -1, -1, -1};

  // The parent is registered before its children because registration clears a node's firstChild;
  // registering sys last would drop the children already linked to it.
  xRegisterNode(&sys);
  xRegisterNode(&a);  // stale firstChild in the static table is cleared
  xRegisterNode(&p);
  xRegisterNode(&b);
  EXPECT_EQ(childNames(&sys), (std::vector<std::string>{"a", "p", "b"}));
  EXPECT_EQ(a.firstChild, nullptr);
  EXPECT_EQ(p.nextInstanceNumber, 1);
  EXPECT_EQ((std::vector<int>{counters[0], counters[1], counters[2], counters[3]}),
            (std::vector<int>{0, 0, 0, 7}));
  EXPECT_EQ(p.startCount, 0);
  EXPECT_EQ(p.maxPortLength, 0);
}

// Differs from the process in the previous test by its typeLink: there a startCount of 5 drops to
// 0, here 3 survives. The instance number restarts at 1 in both cases.
TEST(SymbolTable, ProcessInstantiatingATypeKeepsItsCounters) {
  xProcessNode type{};
  type.kind = xEntityKind::ProcessType;
  type.name = "T";
  xProcessNode inst{};
  inst.kind = xEntityKind::Process;
  inst.name = "I";
  inst.typeLink = &type;
  inst.startCount = 3;
  xRegisterNode(&inst);
  EXPECT_EQ(inst.startCount, 3);
  EXPECT_EQ(inst.nextInstanceNumber, 1);
}

TEST(SymbolTable, SignalIndexTerminatorRule) {
  xSignalNode a{{xEntityKind::Signal, nullptr, nullptr, nullptr, "a"}, 0, nullptr, nullptr, nullptr, ""};
  // Copies with identical contents, name included, so the expected indexes 0, 1 and 2 can only
  // come from comparing node addresses. A lookup by name would find all three at index 0.
  xSignalNode b = a, c = a;
  xSignalNode *set[] = {&a, &b, nullptr};
  EXPECT_EQ(xSignalIndex(set, &a), 0);
  EXPECT_EQ(xSignalIndex(set, &b), 1);
  EXPECT_EQ(xSignalIndex(set, &c), 2);  // absent: index of the terminator
  EXPECT_TRUE(xSignalSetContains(set, &b));
  EXPECT_FALSE(xSignalSetContains(set, &c));
  // For this helper a null set contains nothing, whereas the null signalSet of the environment
  // stands for accepting everything. The two readings of null must be kept apart.
  EXPECT_FALSE(xSignalSetContains(nullptr, &a));
}

TEST(SymbolTable, ClassWordsOfEntityKinds) {
  EXPECT_STREQ(xEntityClassWord(xEntityKind::RemoteVariable), "Remote variable");
  EXPECT_STREQ(xEntityClassWord(xEntityKind::Sort), "Type");
  EXPECT_STREQ(xEntityClassWord(xEntityKind::Syntype), "Type");
  EXPECT_STREQ(xEntityClassWord(xEntityKind::SynthesizedVariable), "Synthesized variable");
  // A kind without a class word gives an empty string, not a null pointer; EXPECT_STREQ treats
  // those two as different.
  EXPECT_STREQ(xEntityClassWord(xEntityKind::Command), "");
  // Pins the numeric value, so inserting or removing an enumerator ahead of Channel is noticed
  // even if all the words still match.
  EXPECT_EQ(static_cast<int>(xEntityKind::Channel), 25);
}

// Every symbol kind with its two names: the coverage file's profiling
// listing spells the variants out, every other listing prints the variants
// of task, decision, procedure call and RPC under the plain name.
TEST(SymbolTable, SymbolKindNamesOfTheProfilingAndTheOtherListings) {
  struct Row {
    std::int32_t kind;
    const char *profiling;
    const char *listing;
  };
  // The kind is written as a number to fix the numbering along with the names. The last three rows
  // lie outside the named range 0 to 35, on both sides, and must yield empty strings, not null.
  const Row rows[] = {
      {0, "START", "START"},
      {1, "INPUT", "INPUT"},
      {2, "PRIORITYINPUT", "PRIORITYINPUT"},
      {3, "CONTINUOUSSIGNAL", "CONTINUOUSSIGNAL"},
      {4, "TASK", "TASK"},
      {5, "AssignmentStatement", "TASK"},
      {6, "Assignment2Statement", "TASK"},
      {7, "OUTPUT", "OUTPUT"},
      {8, "CREATE", "CREATE"},
      {9, "DECISION", "DECISION"},
      {10, "DecisionAny", "DECISION"},
      {11, "DecisionInformal", "DECISION"},
      {12, "TRANSITIONOPTION", "TRANSITIONOPTION"},
      {13, "SET", "SET"},
      {14, "RESET", "RESET"},
      {15, "EXPORT", "EXPORT"},
      {16, "PROCEDURECALL", "PROCEDURECALL"},
      {17, "ValueReturningProcedureCall", "PROCEDURECALL"},
      {18, "RPC", "RPC"},
      {19, "ValueReturningRPC", "RPC"},
      {20, "IF", "IF"},
      {21, "LOOP", "LOOP"},
      {22, "LOOPTEST", "LOOPTEST"},
      {23, "LOOPUPDATE", "LOOPUPDATE"},
      {24, "BREAK", "BREAK"},
      {25, "CONTINUE", "CONTINUE"},
      {26, "NEXTSTATE", "NEXTSTATE"},
      {27, "JOIN", "JOIN"},
      {28, "STOP", "STOP"},
      {29, "RETURN", "RETURN"},
      {30, "pCALL INPUT", "pCALL INPUT"},
      {31, "pCALL CALL", "pCALL CALL"},
      {32, "pREPLY OUTPUT", "pREPLY OUTPUT"},
      {33, "pCALL NEXTSTATE", "pCALL NEXTSTATE"},
      {34, "pREPLY INPUT", "pREPLY INPUT"},
      {35, "LABEL", "LABEL"},
      {36, "", ""},
      {37, "", ""},
      {-1, "", ""},
  };
  for (const Row &r : rows) {
    EXPECT_STREQ(xSymbolKindProfilingName(r.kind), r.profiling) << r.kind;
    EXPECT_STREQ(xSymbolKindListingName(r.kind), r.listing) << r.kind;
  }
}

// Declared states are numbered from 1 in the order they are added, so "one" is 1 and "two" is 2.
// Numbers 0, -2 and -3 lead to shared global nodes instead of nodes of the process, and 3, one
// past the last state, gives null.
TEST(SymbolTable, LookupsAndPseudoNodes) {
  kit::Model m;
  auto *blk = m.block("B");
  auto &p = m.process("P", {}, blk);
  p.state("one").state("two");
  m.start();
  EXPECT_EQ(xStateNodeOf(p.node(), 0), &xStartStateNode);
  EXPECT_EQ(xStateNodeOf(p.node(), -2), &xDecisionErrorStateNode);
  EXPECT_EQ(xStateNodeOf(p.node(), -3), &xRPCWaitStateNode);
  EXPECT_STREQ(xStateNodeOf(p.node(), 2)->name, "two");
  EXPECT_EQ(xStateNodeOf(p.node(), 3), nullptr);
  EXPECT_EQ(xEnclosingUnit(xStateNodeOf(p.node(), 1)), p.node());
  // The process was created with block B, so the search upwards has to go past a node of another
  // kind before it reaches the system.
  EXPECT_EQ(xEnclosingOfKind(p.node(), xEntityKind::System), m.system());
  EXPECT_EQ(xStartStateNode.stateNumber, 0);
  EXPECT_EQ(xDecisionErrorStateNode.stateNumber, -2);
  EXPECT_EQ(xRPCWaitStateNode.stateNumber, -3);
  EXPECT_STREQ(xContSignalNode.name, "cont signal");
  EXPECT_STREQ(xNoneSignalNode.name, "NONE");
  EXPECT_STREQ(xNullProcessNode.name, "null");
  EXPECT_EQ(xSysD.decisionErrorState, &xDecisionErrorStateNode);
}

TEST(Time, ConstantsAndComparisons) {
  kit::Model m;
  m.start();
  EXPECT_EQ(xMaxInteger, 2147483647);
  EXPECT_TRUE(xTimeEQ(xMaxTime, xTimeMake(2147483647, 0)));
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(0, 0)));
  // The first part decides and the second only breaks ties: (1, 5) is before (2, 0) although 5 is
  // greater than 0. The later lines separate the strict comparison from the one that admits
  // equality.
  EXPECT_TRUE(xTimeLT(xTimeMake(1, 5), xTimeMake(2, 0)));
  EXPECT_TRUE(xTimeLT(xTimeMake(1, 5), xTimeMake(1, 6)));
  EXPECT_FALSE(xTimeLT(xTimeMake(1, 6), xTimeMake(1, 6)));
  EXPECT_TRUE(xTimeLE(xTimeMake(1, 6), xTimeMake(1, 6)));
  EXPECT_FALSE(xTimeLE(xTimeMake(1, 7), xTimeMake(1, 6)));
  EXPECT_TRUE(xIsNullPId(xNullPId));
  EXPECT_EQ(xNotDefPId.node, -1);
  // With no current symbol the text is a single blank, while the previous symbol gives an empty
  // string; the two are not interchangeable.
  EXPECT_STREQ(xCurrentSymbolRef(), " ");
  EXPECT_STREQ(xPreviousSymbolRef(), "");
  EXPECT_EQ(xBetweenTransitions, 1);
}

// Expected values for one predefined sort. The descriptor and its sort node refer to each other,
// so a row names both and the loop checks the link in each direction.
struct DescriptorRow {
  const xTypeDescriptor *type;
  const char *name;
  std::int32_t sortClass;
  std::int32_t flags;
  std::size_t size;
  const xSortNode *node;
};

TEST(PredefinedSorts, DescriptorsCarryNamesClassesFlagsAndSizes) {
  kit::Model m;
  m.start();
  // The classes run without a gap from 128 to 146, one for each of the 19 nodes in the predefined
  // package. Names here are the descriptors' own and may differ in case from the tree's, as with
  // "Boolean" and "boolean". Sizes that depend on the platform's pointers or structs use sizeof.
  const DescriptorRow rows[] = {
      {&xTypeInteger, "Integer", 128, 0, 4, &xSortInteger},
      {&xTypeReal, "Real", 129, 0, 8, &xSortReal},
      {&xTypeNatural, "Natural", 130, 0, 4, &xSortNatural},
      {&xTypeBoolean, "Boolean", 131, 0, 4, &xSortBoolean},
      {&xTypeCharacter, "Character", 132, 0, 1, &xSortCharacter},
      {&xTypeTime, "Time", 133, 0, 8, &xSortTime},
      {&xTypeDuration, "Duration", 134, 0, 8, &xSortDuration},
      {&xTypePId, "Pid", 135, 0, sizeof(xPId), &xSortPId},
      {&xTypeCharstring, "Charstring", 136, 7, sizeof(char *), &xSortCharstring},
      {&xTypeBit, "Bit", 137, 0, 1, &xSortBit},
      {&xTypeBitString, "Bit_string", 138, 7, sizeof(SDL_Bit_String), &xSortBitString},
      {&xTypeOctet, "Octet", 139, 0, 1, &xSortOctet},
      {&xTypeOctetString, "Octet_string", 140, 7, sizeof(SDL_Octet_String), &xSortOctetString},
      {&xTypeIA5String, "IA5String", 141, 7, sizeof(char *), &xSortIA5String},
      {&xTypeNumericString, "NumericString", 142, 7, sizeof(char *), &xSortNumericString},
      {&xTypePrintableString, "PrintableString", 143, 7, sizeof(char *), &xSortPrintableString},
      {&xTypeVisibleString, "VisibleString", 144, 7, sizeof(char *), &xSortVisibleString},
      {&xTypeNull, "NULL", 145, 0, 4, &xSortNull},
      {&xTypeObjectIdentifier, "Object_identifier", 146, 15, sizeof(xListValue), &xSortObjectIdentifier},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.type->name, r.name);
    EXPECT_EQ(r.type->sortClass, r.sortClass);
    EXPECT_EQ(r.type->typeFlags, r.flags);
    EXPECT_EQ(static_cast<std::size_t>(r.type->valueSize), r.size);
    EXPECT_EQ(r.type->sortNode, r.node);
    EXPECT_EQ(r.node->typeDescriptor, r.type);
    EXPECT_EQ(r.node->valueSize, r.type->valueSize);
    EXPECT_EQ(r.type->scope, &xPredefinedPackage);
    EXPECT_STREQ(xSortClassListingWord(r.sortClass), "xPredef");
  }
  EXPECT_EQ(xTypeObjectIdentifier.element, &xTypeNatural);
  EXPECT_EQ(xSortObjectIdentifier.sortTypeCode, 10);
  EXPECT_EQ(xSortNatural.sortTypeCode, 16);
  EXPECT_EQ(xSortNatural.componentSort, &xSortInteger);
  EXPECT_EQ(xSortIA5String.componentSort, &xSortCharstring);
  EXPECT_EQ(xSortBoolean.highValue, 1);
  EXPECT_EQ(xSortCharacter.highValue, 255);
  EXPECT_EQ(xSortOctet.highValue, 255);
  // A class without a listing word returns null, not an empty string, so a caller has to check
  // before printing.
  EXPECT_EQ(xSortClassListingWord(scArray), nullptr);
  EXPECT_STREQ(xSortClassListingWord(scEnum), "xEnum");
}

TEST(PredefinedSorts, SyntypeRangeTests) {
  kit::Model m;
  m.start();
  // The first character of a text is a prefix that the range tests skip: "V12 34" passes as
  // numeric although V is no digit, and "V" alone is an empty, valid string. A null reference is
  // valid too.
  struct Case {
    xRangeTestFn test;
    const char *text;  // null: the null reference
    bool valid;
  } cases[] = {
      {xNumericStringTest, "V12 34", true},      {xNumericStringTest, "V12a", false},
      {xPrintableStringTest, "Va_b", false},     {xPrintableStringTest, "VAz09 '()+,-./:=?", true},
      {xPrintableStringTest, "Va!", false},      {xVisibleStringTest, "Va!", true},
      {xVisibleStringTest, "Va\tb", false},      {xIA5StringTest, "V\x7f", true},
      {xIA5StringTest, "V\xc3\xa9", false},      {xIA5StringTest, nullptr, true},
      {xNumericStringTest, "V", true},           {xPrintableStringTest, "T", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    const char *value = c.text;
    // The test function takes the address of the value, and the value of a string sort is itself a
    // pointer, hence &value. Only zero or nonzero matters in the result.
    EXPECT_EQ(c.test(&value) != 0, c.valid);
  }
  std::int32_t n = -1;
  EXPECT_EQ(xNaturalTest(&n), 0);
  n = 0;
  EXPECT_NE(xNaturalTest(&n), 0);
  EXPECT_EQ(xSortNatural.rangeTestFn, xNaturalTest);
  EXPECT_EQ(xSortVisibleString.rangeTestFn, xVisibleStringTest);
}

TEST(PredefinedSorts, TagAccessWidths) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  // 200 does not fit a signed byte and would read back as -56 if the sign were extended. In two
  // bytes, -3 would read back as 65533 without it, and -70000 needs the full four bytes.
  xSetTag(bytes, 1, 200);
  EXPECT_EQ(xGetTag(bytes, 1), 200);  // one byte reads unsigned
  xSetTag(bytes, 2, -3);
  EXPECT_EQ(xGetTag(bytes, 2), -3);  // two bytes read signed
  xSetTag(bytes, 4, -70000);
  EXPECT_EQ(xGetTag(bytes, 4), -70000);
  // Two links of different classes, scInherits over scSyntype, so resolving outer must go through
  // inner and stop only at the Integer descriptor.
  xSyntypeDescriptor inner{{scSyntype, 0, 4, nullptr, "S1", nullptr, nullptr}, &xTypeInteger};
  xSyntypeDescriptor outer{{scInherits, 0, 4, nullptr, "S2", nullptr, nullptr}, &inner};
  EXPECT_EQ(xResolveType(&outer), &xTypeInteger);
}

}  // namespace
