// Examine and list commands on a synthetic system: component selection of
// structs, arrays, Strings, choices and references; the instance lists, the
// input port, the scope commands and the display settings.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "kit/kit.h"
#include "monitor/examine.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"
#include "predefined/predefined.h"
#include "predefined/values.h"
#include "predefined/writer.h"
#include "console.h"
#include "start_monitor.h"

namespace {


// Runs a command with the rest of its line and returns what it printed.
std::string runCommand(Console &console, const char *command, const std::string &line) {
  // The whole command line becomes pending input: the first token is read here as the command
  // word, and the command then reads its own operands from what is left. With an empty line the
  // text is just the word, a space and the newline, which is how commands without operands are
  // run.
  console.feed(std::string(command) + " " + line + "\n");
  char word[xTokenSize];
  // A hyphenated name such as Examine-Variable has to come back as one name token, since the
  // dispatcher is given this word alone.
  EXPECT_EQ(xGetToken(word), xxId);
  EXPECT_TRUE(xDispatchCommand(word));
  // Drops what the command did not read, so that left-over operands cannot be taken as input by
  // the next call.
  xClearLine();
  return console.printed();
}

// Sorts of the synthetic system.
struct S {
  SDL_Integer a;
  SDL_Boolean b;
};
// The tag is the zero-based position of the active alternative: {1, 42} means that second is
// active and holds 42.
struct Choice {
  std::int32_t tag;
  SDL_Integer value;
};

// Leaves typeDescriptor null. Descriptors point to their sort node and the node points back to its
// descriptor, so one half of that cycle has to be filled in later; SetUp does it.
xSortNode sortNode(const char *name) {
  xSortNode n{};
  n.kind = xEntityKind::Sort;
  n.name = name;
  return n;
}

// Not const, because SetUp writes the descriptor pointers into these nodes.
xSortNode gSortS = sortNode("S"), gSortA = sortNode("A"), gSortStr = sortNode("Str"), gSortR = sortNode("R"),
          gSortC = sortNode("C"), gSortCP = sortNode("CPresent");

// Components are found by name and reached by byte offset from the start of the struct. The last
// field is null for a plain component; bit fields and optional components put extra data there.
const xComponentInfo kSComponents[] = {
    {&xTypeInteger, "a", static_cast<std::int32_t>(offsetof(S, a)), nullptr},
    {&xTypeBoolean, "b", static_cast<std::int32_t>(offsetof(S, b)), nullptr},
};
// The count at the end has to match the length of the component table.
const xStructDescriptor kTypeS{{scStruct, 0, sizeof(S), nullptr, "S", nullptr, &gSortS}, kSComponents, 2};
// Array (1..3) of Integer.
const xArrayDescriptor kTypeA{{scArray, 0, 12, nullptr, "A", nullptr, &gSortA}, &xTypeInteger, 3, &xTypeInteger, 1};
// The link comes first, so a pointer to the list's first node can be cast to StrNode, as the
// assignment test does. The element offset and node size go into the descriptor for code that
// knows only xListNode.
struct StrNode {
  xListNode *next;
  SDL_Integer element;
};
// Values of this sort own heap nodes, so whoever fills one has to release it with xValueFree, as
// TearDown does.
const xListDescriptor kTypeStr{{scString, xtfHeap | xtfDeepEqual | xtfDeepAssign, sizeof(xListValue), nullptr, "Str",
                                nullptr, &gSortStr},
                               &xTypeInteger, sizeof(StrNode), static_cast<std::int32_t>(offsetof(StrNode, element))};
// A variable of this sort holds only a pointer to an S. Selecting through it has to work both for
// a set pointer (rs) and for null (rnull).
const xRefDescriptor kTypeR{{scRef, 0, sizeof(void *), nullptr, "R", nullptr, &gSortR}, &kTypeS};
// The literal numbers equal the tag values of the choice, so c!Present prints second when the tag
// is 1.
const xLiteralInfo kPresentLiterals[] = {{0, "first"}, {1, "second"}};
const xEnumDescriptor kTypeCP{{scChoicePresent, 0, 4, nullptr, "CPresent", nullptr, &gSortCP}, nullptr, 2,
                              kPresentLiterals};
// The order matters: position 0 is first and position 1 is second, matching the tag values and the
// literals above.
const xAlternativeInfo kCAlternatives[] = {{&xTypeInteger, "first"}, {&xTypeInteger, "second"}};
// Both alternatives share the storage at the offset of value, so only the tag tells which of them
// may be selected.
const xUnionDescriptor kTypeC{{scChoice, 0, sizeof(Choice), nullptr, "C", nullptr, &gSortC}, kCAlternatives, 2,
                              static_cast<std::int32_t>(offsetof(Choice, value)), 4, &kTypeCP};

// General array of Integer indexed by Integer; one indexed by Real.
struct GNode {
  // As in StrNode, the link is the first member, which the casts in the assignment test rely on.
  // Index and element are found through the offsets in the descriptor.
  xListNode *next;
  SDL_Integer index;
  SDL_Integer element;
};
// Holds the list ends and the value that stands for each index without a node. With others at -1
// and no nodes, g(5) reads as -1.
struct GValue {
  xListNode *first, *last;
  std::int32_t isAssigned;
  SDL_Integer others;
};
xSortNode gSortG = sortNode("G"), gSortGR = sortNode("GR"), gSortCB = sortNode("CB"), gSortBF = sortNode("BF");
const xGArrayDescriptor kTypeG{{scGArray, xtfHeap | xtfDeepEqual | xtfDeepAssign, sizeof(GValue), nullptr, "G",
                                nullptr, &gSortG},
                               &xTypeInteger, &xTypeInteger, sizeof(GNode),
                               static_cast<std::int32_t>(offsetof(GNode, index)),
                               static_cast<std::int32_t>(offsetof(GNode, element)),
                               static_cast<std::int32_t>(offsetof(GValue, others))};
// Shares the node layout of G although its index is a Real. No node is ever created for it in
// these tests, because the selection refuses a Real index first.
const xGArrayDescriptor kTypeGR{{scGArray, xtfHeap | xtfDeepEqual | xtfDeepAssign, sizeof(GValue), nullptr, "GR",
                                 nullptr, &gSortGR},
                                &xTypeReal, &xTypeInteger, sizeof(GNode),
                                static_cast<std::int32_t>(offsetof(GNode, index)),
                                static_cast<std::int32_t>(offsetof(GNode, element)),
                                static_cast<std::int32_t>(offsetof(GValue, others))};
// Communication buffer of three Integers indexed 1..3.
const xArrayDescriptor kTypeCB{{scComBuf, 0, sizeof(void *), nullptr, "CB", nullptr, &gSortCB}, &xTypeInteger, 3,
                               &xTypeInteger, 1};
// A struct with a bit field.
struct BF {
  // The member bits stands in for a packed field: only its low three bits count, and they are
  // reached through the two functions below instead of an offset.
  SDL_Integer n;
  std::int32_t bits;
};
// The mask keeps values in 0..7: a stored 5 reads as 5, and 9 would read as 1.
std::int32_t getBits(const void *v) { return static_cast<const BF *>(v)->bits & 7; }
void setBits(void *v, std::int32_t x) { static_cast<BF *>(v)->bits = x & 7; }
// The getter goes into the first part and the setter into the second. An optional component uses
// the first part for the offset of its present flag instead, see kOptionalX.
const xComponentExtra kBitsExtra{{.getFn = getBits}, {.setFn = setBits}};
// A bit field has no address of its own, so bits carries -1 as offset and gets its access
// functions through the extra data. This is the component whose selection has to be refused.
const xComponentInfo kBFComponents[] = {
    {&xTypeInteger, "n", static_cast<std::int32_t>(offsetof(BF, n)), nullptr},
    {&xTypeInteger, "bits", -1, &kBitsExtra},
};
const xStructDescriptor kTypeBF{{scStruct, 0, sizeof(BF), nullptr, "BF", nullptr, &gSortBF}, kBFComponents, 2};
// A struct with an optional component and its present flag.
struct Opt {
  // xPresent tells whether x holds a value. It is no component of its own in the table below; only
  // the extra data of x refers to it.
  SDL_Integer x;
  std::int32_t xPresent;
};
xSortNode gSortOpt = sortNode("Opt");
// Gives the place of the flag that a successful assignment to x has to set. The second part stays
// null as there is no setter.
const xComponentExtra kOptionalX{{.presentOffset = static_cast<std::int32_t>(offsetof(Opt, xPresent))}, {nullptr}};
const xComponentInfo kOptComponents[] = {{&xTypeInteger, "x", 0, &kOptionalX}};
const xStructDescriptor kTypeOpt{{scStruct, 0, sizeof(Opt), nullptr, "Opt", nullptr, &gSortOpt}, kOptComponents, 1};

// Variable layout of process P.
struct Vars {
  // The process gets sizeof(Vars) bytes for its variables, and SetUp registers each member with
  // its offsetof. A new member needs its own registration there, otherwise the monitor cannot find
  // it by name.
  S s;
  SDL_Integer a[3];
  xListValue str;
  S *rnull;
  S *rs;
  Choice c;
  GValue g;
  GValue gr;
  unsigned char *cbnull;
  unsigned char *cb;
  BF bf;
  Opt opt;
};

// Sets up one process P whose variables cover the sorts above, with known values. The console is
// declared after the model and so is destroyed before it, which ends the capture and resets the
// input while the model still exists.
struct ExamineFixture : ::testing::Test {
  kit::Model m;
  Console console;
  xProcessInstance *p = nullptr;
  // Target of the reference rs. It lives in the fixture, so an assignment through rs can be
  // checked here directly.
  S referenced{5, 0};
  // Room for one header word and three Integers of four bytes each.
  unsigned char combuf[16] = {};

  // Valid only after SetUp has set p.
  Vars &vars() { return kit::var<Vars>(p); }

  void SetUp() override {
    // Closes the cycle between nodes and descriptors. The nodes are shared by the tests in this
    // file, and setting them again for each test stores the same pointers.
    gSortS.typeDescriptor = &kTypeS;
    gSortA.typeDescriptor = &kTypeA;
    gSortStr.typeDescriptor = &kTypeStr;
    gSortR.typeDescriptor = &kTypeR;
    gSortC.typeDescriptor = &kTypeC;
    gSortG.typeDescriptor = &kTypeG;
    gSortGR.typeDescriptor = &kTypeGR;
    gSortCB.typeDescriptor = &kTypeCB;
    gSortBF.typeDescriptor = &kTypeBF;
    gSortOpt.typeDescriptor = &kTypeOpt;
    // Reserves the storage that vars() later views as a Vars; a smaller size would let the
    // assignments below write past the variables.
    auto &proc = m.process("P", {.variableBytes = static_cast<std::int32_t>(sizeof(Vars))});
    proc.state("idle");
    proc.start().nextstate("idle");
    // The names given here are what the command lines use, and the offsets have to be those of the
    // matching Vars members. A wrong pair would make the monitor read another variable's bytes
    // with this descriptor.
    proc.variable("s", &gSortS, &kTypeS, offsetof(Vars, s))
        .variable("a", &gSortA, &kTypeA, offsetof(Vars, a))
        .variable("str", &gSortStr, &kTypeStr, offsetof(Vars, str))
        .variable("rnull", &gSortR, &kTypeR, offsetof(Vars, rnull))
        .variable("rs", &gSortR, &kTypeR, offsetof(Vars, rs))
        .variable("c", &gSortC, &kTypeC, offsetof(Vars, c))
        .variable("g", &gSortG, &kTypeG, offsetof(Vars, g))
        .variable("gr", &gSortGR, &kTypeGR, offsetof(Vars, gr))
        .variable("cbnull", &gSortCB, &kTypeCB, offsetof(Vars, cbnull))
        .variable("cb", &gSortCB, &kTypeCB, offsetof(Vars, cb))
        .variable("bf", &gSortBF, &kTypeBF, offsetof(Vars, bf))
        .variable("opt", &gSortOpt, &kTypeOpt, offsetof(Vars, opt));
    // Starting and running first brings P into state idle, so there is an instance to fetch and
    // its start transition is over before the variables are filled.
    m.start();
    m.run();
    startMonitor();  // the command table and the command actions
    p = proc.first();
    Vars &v = vars();
    v.s = {7, 1};
    v.a[0] = 10;
    v.a[1] = 20;
    v.a[2] = 30;
    SDL_Integer e1 = 100, e2 = 200;
    // The null pointer ends the list of element addresses. The result is a String of two elements,
    // so str(1) is 100, str(2) is 200 and str(3) is already too large.
    xMakeValue(&v.str, &kTypeStr, &e1, &e2, nullptr);
    v.rs = &referenced;
    // Tag 1 makes second the active alternative, with the value 42.
    v.c = {1, 42};
    // G keeps no elements, so every index shows this value until a test assigns one.
    v.g.others = -1;
    // Writes i at byte 4 * i, giving the words 0, 1, 2, 3. Index 1 starts behind the header word,
    // so cb(2) reads byte 8 and gives 2.
    for (std::int32_t i = 0; i < 4; ++i) std::memcpy(combuf + 4 * i, &i, 4);  // header word, then 1, 2, 3
    v.cb = combuf;
    v.bf = {3, 5};
    // Commands that name no instance work on this scope. The third member is the procedure
    // activation, here none.
    xCurrentScope = {p, nullptr, nullptr};
    // Throws away what was printed during the set-up, so that the first command in a test returns
    // only its own output.
    console.printed();
  }
  void TearDown() override {
    // The list nodes of str and g belong to the process variables and are released while the
    // model, and with it the variable storage, still exists. The value of gr has no nodes to
    // release.
    xValueFree(&vars().str, &kTypeStr);
    xValueFree(&vars().g, &kTypeG);
  }

  // Runs a command with the rest of its line and returns what it printed.
  std::string run(const char *command, const std::string &line) { return runCommand(console, command, line); }
};

// Each row gives the text after the command and the exact output. Rows do not depend on each
// other, as examining changes nothing. The echoed path is written in one form whatever was typed:
// "a 1" comes back as a(1) and "s ! b" as s!b. Indexes start at the lower bound 1, so a(3) is the
// third element, 30, while a(0) and a(4) are both out of range.
TEST_F(ExamineFixture, ComponentSelection) {
  struct Case {
    const char *line, *printed;
  } cases[] = {
      // structs
      {"s!a", "s!a (integer) = 7\n"},
      {"s ! b", "s!b (boolean) = true\n"},
      {"s!c", "Name was not found: c\n"},
      // arrays and ranges
      {"a(3)", "a(3) (integer) = 30\n"},
      {"a 1", "a(1) (integer) = 10\n"},
      {"a(4)", "Array index out of range\n"},
      {"a(0)", "Array index out of range\n"},
      {"a(1:2)", "a(1:2) = (: 10, 20 :)\n"},
      {"a(2:3)", "a(2:3) = (: 20, 30 :)\n"},
      {"a(2:1)", "Higher index less than lower index\n"},
      {"a(1:4)", "Array index out of range\n"},
      {"a(x)", "Illegal Integer value\n"},
      // Strings
      {"str(2)", "str(2) (integer) = 200\n"},
      {"str(1)", "str(1) (integer) = 100\n"},
      {"str(0)", "String index must be >= 1\n"},
      {"str(3)", "String index too large\n"},
      // references
      {"rnull*>", "Access through a NULL pointer\n"},
      {"rnull->a", "Access through a NULL pointer\n"},
      {"rs*>!a", "rs*>!a (integer) = 5\n"},
      {"rs->b", "rs->b (boolean) = false\n"},
      {"rs*>", "rs*> (S) = (. 5, false .)\n"},
      // choices
      {"c!second", "c!second (integer) = 42\n"},
      {"c!first", "Selected component (first) is not active\n"},
      {"c!Present", "c!Present (CPresent) = second\n"},
      // general arrays: a missing element shows the others value
      {"g(5)", "g(5) (integer) = -1\n"},
      {"gr(1.5)", "Components to general arrays can only be handled for index types\n"
                  "Integer, Character, Charstring, PId, and syntypes of these types.\n"},
      // communication buffers
      {"cbnull(1)", "Not allowed to assign or examine component in \na not allocated communication buffer variable. \n"},
      {"cb(2)", "cb(2) (integer) = 2\n"},
      {"cb(4)", "Array index out of range\n"},
      {"cb(1:3)", "cb(1:3) = (: 1, 2, 3 :)\n"},
      // bit fields
      {"bf!n", "bf!n (integer) = 3\n"},
      {"bf!bits", "A bitfield component cannot be selected for read or write\n"},
      // whole values and keywords
      {"a", "a (A) = (: 10, 20, 30 :)\n"},
      {"s", "s (S) = (. 7, true .)\n"},
      {"self", "Self (pid) = P:1\n"},
      {"parent", "Parent (pid) = null\n"},
      {"nothing", "Name was not found: nothing\n"},
      {"'x'", "Illegal variable name\n"},
  };
  // The expectation does not stop the loop, and the line is added to the message, so a failing run
  // names each wrong row.
  for (const auto &c : cases) EXPECT_EQ(run("Examine-Variable", c.line), c.printed) << c.line;
}

TEST_F(ExamineFixture, ExamineVariableListsAllAndKeepsTheScope) {
  // The default answer: every variable of the process.
  const std::string listed = run("Examine-Variable", "-");
  // Searched as parts of the output, so neither the order of the variables nor the text around
  // them matters. For rnull and c only the name and sort are checked, not the value.
  EXPECT_NE(listed.find("s (S) = (. 7, true .)\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("a (A) = (: 10, 20, 30 :)\n"), std::string::npos);
  EXPECT_NE(listed.find("rnull (R) = "), std::string::npos);
  EXPECT_NE(listed.find("c (C) = "), std::string::npos);
  // With an instance in parentheses the scope is temporary.
  xCurrentScope = {nullptr, nullptr, nullptr};
  // P has a single instance, so the answer carries no instance name in front, unlike the process
  // with two instances further down.
  EXPECT_EQ(run("Examine-Variable", "(P) a(2)"), "a(2) (integer) = 20\n");
  // The scope named in parentheses has to be gone afterwards, and the next command proves it: the
  // same variable without parentheses finds no scope.
  EXPECT_EQ(xCurrentScope.instance, nullptr);
  EXPECT_EQ(run("Examine-Variable", "a(2)"), "No scope is set\n");
}

// Calls the selection directly instead of through the command, so the result and the address can
// be checked. The test has to do the command's part first, which is to read the tokens before the
// selection.
TEST_F(ExamineFixture, RangeAssignmentReadsEveryElement) {
  console.feed("Assign-Value a(1:3) (: 4, 5, 6 :)\n");
  char word[xTokenSize];
  // Two tokens are taken, the command word and the variable name, which leaves the input at
  // "(1:3)", where the selection starts to read.
  ASSERT_EQ(xGetToken(word), xxId);
  ASSERT_EQ(xGetToken(word), xxId);
  Vars &v = vars();
  void *address = nullptr;
  // Looks the name up in the scope set by SetUp and gives back the address of the variable's
  // storage.
  ASSERT_NE(xFindVariable("a", &address), nullptr);
  // The name is passed along because it is the beginning of the printed path. For a range the
  // selection reads and stores the elements itself and then prints the new values.
  EXPECT_TRUE(xSelectComponent(xSelectMode::Assign, "a", &kTypeA, address));
  EXPECT_EQ(console.printed(), "a(1:3) = (: 4, 5, 6 :)\n");
  EXPECT_EQ(v.a[0], 4);
  EXPECT_EQ(v.a[1], 5);
  EXPECT_EQ(v.a[2], 6);
  // The next feed has to start on an empty line, with nothing left of this one.
  xClearLine();
  // A value that cannot be read stops the range; what was read stays.
  console.feed("Assign-Value (2:3) 9, x\n");
  // Only the command word is taken this time, as the line has no variable name; the name, type and
  // address are still those found above.
  ASSERT_EQ(xGetToken(word), xxId);
  EXPECT_FALSE(xSelectComponent(xSelectMode::Assign, "a", &kTypeA, address));
  // Two messages come out: the first from reading the Integer, the second from the range that
  // gives up because of it.
  EXPECT_EQ(console.printed(), "Illegal Integer value\nIllegal component value\n");
  // Index 2 is stored at a[1] before the bad text is reached, so 9 stays. Index 3, at a[2], keeps
  // the 6 from the first half of the test.
  EXPECT_EQ(v.a[1], 9);
  EXPECT_EQ(v.a[2], 6);
  xClearLine();
}

// The rows run in order on the same variables, and the checks after the loop look at what they
// left in storage. Refused rows have to leave their targets as they were.
TEST_F(ExamineFixture, AssignValueSelectsThroughTheSameComponents) {
  struct Case {
    const char *line, *printed;
  } cases[] = {
      {"s!a 99", "Value assigned\ns!a (integer) = 99\n"},
      {"a(2) 77", "Value assigned\na(2) (integer) = 77\n"},
      {"a(5) 1", "Array index out of range\nValue not assigned\n"},
      {"str(1) 5", "Value assigned\nstr(1) (integer) = 5\n"},
      {"str(3) 5", "String index too large\nValue not assigned\n"},
      {"rs*>!b true", "Value assigned\nrs*>!b (boolean) = true\n"},
      {"rnull*>!a 1", "Access through a NULL pointer\nValue not assigned\n"},
      {"c!second 43", "Value assigned\nc!second (integer) = 43\n"},
      {"c!first 1", "Selected component (first) is not active\nValue not assigned\n"},
      {"c!Present first", "It is not allowed to change the value of only the Present component\nValue not assigned\n"},
      {"g(5) 7", "Value assigned\ng(5) (integer) = 7\n"},
      {"g(6) 8", "Value assigned\ng(6) (integer) = 8\n"},
      {"cb(3) 33", "Value assigned\ncb(3) (integer) = 33\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(run("Assign-Value", c.line), c.printed) << c.line;
  const Vars &v = vars();
  EXPECT_EQ(v.s.a, 99);
  EXPECT_EQ(v.a[1], 77);
  // The cast relies on the link being the first member of StrNode.
  EXPECT_EQ(reinterpret_cast<StrNode *>(v.str.first)->element, 5);
  // The assignment went through the pointer rs, so it shows in the fixture's own object and not in
  // the process variables.
  EXPECT_EQ(referenced.b, 1);
  // Neither the refused assignment to Present nor the one to the inactive alternative may change
  // the tag.
  EXPECT_EQ(v.c.tag, 1);
  EXPECT_EQ(v.c.value, 43);
  // Assigning to a missing general-array element appends it.
  ASSERT_NE(v.g.first, nullptr);
  // Index 5 was assigned before 6, so it is the first node and 6 the last.
  EXPECT_EQ(reinterpret_cast<GNode *>(v.g.first)->index, 5);
  EXPECT_EQ(reinterpret_cast<GNode *>(v.g.first)->element, 7);
  EXPECT_EQ(reinterpret_cast<GNode *>(v.g.last)->index, 6);
  EXPECT_EQ(run("Examine-Variable", "g(6)"), "g(6) (integer) = 8\n");
  // Index 3 lies at byte 4 + 2 * 4 = 12, behind the header word and two elements.
  SDL_Integer third = 0;
  std::memcpy(&third, combuf + 12, 4);
  EXPECT_EQ(third, 33);
  // A successful assignment makes an optional component present; a failed
  // one does not (the value prompt and Assign-Value each report the
  // failure).
  EXPECT_EQ(run("Assign-Value", "opt!x x"), "Illegal Integer value\nValue not assigned\nValue not assigned\n");
  // The flag is checked after the failure first, because the successful assignment that follows
  // sets it.
  EXPECT_EQ(v.opt.xPresent, 0);
  EXPECT_EQ(run("Assign-Value", "opt!x 4"), "Value assigned\nopt!x (integer) = 4\n");
  EXPECT_EQ(v.opt.x, 4);
  EXPECT_EQ(v.opt.xPresent, 1);
}

TEST_F(ExamineFixture, SelectionThroughInternalStrings) {
  // The selection also reads from an internal string, where the end of the
  // text ends the input instead of asking.
  void *address = nullptr;
  ASSERT_NE(xFindVariable("rs", &address), nullptr);
  // The text starts right after the variable name, since the name itself is passed as an argument.
  xBeginInternalString("*>!a");
  EXPECT_TRUE(xSelectComponent(xSelectMode::Examine, "rs", &kTypeR, address));
  // Ends the internal string before anything else reads input. Each begin has its own end, also
  // when the selection failed.
  xEndInternalString();
  EXPECT_EQ(console.printed(), "rs*>!a (integer) = 5\n");
  // The index is missing after the parenthesis. The selection has to fail and print nothing,
  // neither a question nor an error.
  xBeginInternalString("(");
  EXPECT_FALSE(xSelectComponent(xSelectMode::Examine, "a", &kTypeA, vars().a));
  xEndInternalString();
  EXPECT_EQ(console.printed(), "");
}

// Goes through the lists first empty and then with one signal placed by hand in the port of P.
TEST_F(ExamineFixture, ListsAndInputPort) {
  auto *sig = m.signal("Sig");
  // The run in SetUp has left P idle with nothing to do, so both queues are empty.
  EXPECT_EQ(run("List-Ready-Queue", ""), "The ready queue is empty\n");
  EXPECT_EQ(run("List-Timer", ""), "The timer queue is empty\n");
  const std::string heading = "PId                         State                Signals  Signal instance\n";
  EXPECT_EQ(run("List-Process", "P"), heading + "P:1                         idle                 0        -\n");
  EXPECT_EQ(run("List-Input-Port", ""), "Input port of P:1\nThe input port is empty\n");
  EXPECT_EQ(run("Examine-Signal-Instance", ""), "The input port is empty\n");
  EXPECT_EQ(run("Examine-PId", "(P)"),
            "Parent    : null\nOffspring : null\nSender    : null\n\n"
            "PId       P:1                         in state idle \n");
  // A signal in the port (not consumed: the process is not run).
  xSignalInstance *s = xAllocSignal(sig, p->Self, xEnvPId);
  xPortAppend(&p->InputPort, s);
  // With the port and SignalEntry both set, the listing puts a star before entry 1, and
  // List-Process counts one signal and names it.
  p->SignalEntry = s;
  EXPECT_EQ(run("List-Input-Port", "(P)"),
            "Input port of P:1\nEntry   Signal name          Sender\n*1      Sig                  env:1\n");
  EXPECT_EQ(run("List-Process", "P"), heading + "P:1                         idle                 1        Sig\n");
  EXPECT_EQ(run("Examine-Signal-Instance", "1"), "Signal name : Sig\n");
  // Entries count from 1, so 2 is already past the end of a port with one signal.
  EXPECT_EQ(run("Examine-Signal-Instance", "2"), "Entry number too large\n");
  // Undone in this order: the signal leaves the port, the instance forgets it, and only then is it
  // released. Otherwise the instance would keep a pointer to a released signal while the model is
  // taken down.
  xSignalUnlink(s);
  p->SignalEntry = nullptr;
  xReleaseSignal(&s);
}

// Without procedures or services the process is the only level, so it is top and bottom of the
// stack at once.
TEST_F(ExamineFixture, ScopeCommands) {
  EXPECT_EQ(run("Scope", ""), "Process scope : P:1\n");
  EXPECT_EQ(run("Up", ""), "At top of stack\n");
  EXPECT_EQ(run("Down", ""), "At bottom of stack\n");
  EXPECT_EQ(run("Stack", ""), "PId       P:1                         in state idle \n");
  xCurrentScope = {nullptr, nullptr, nullptr};
  EXPECT_EQ(run("Scope", ""), "No scope is set\n");
  EXPECT_EQ(run("Stack", ""), "No scope is set\n");
  // A process name without a number is enough here, and the scope becomes its one instance.
  EXPECT_EQ(run("Set-Scope", "P"), "Process scope : P:1\n");
  EXPECT_EQ(xCurrentScope.instance, p);
}

TEST_F(ExamineFixture, ScopeMovesThroughProcedureActivations) {
  // Two activations of a procedure Q on the stack of P.
  xProcedureNode q{};
  // The node is built by hand and lives on the stack of this test, so all activations made from it
  // have to be gone before the test returns.
  q.kind = xEntityKind::Procedure;
  q.name = "Q";
  q.instanceSize = sizeof(xProcedureInstance);
  xProcedureInstance *outer = xAllocProcedure(&q);
  // The order of the calls builds the chain: outer is called first and becomes the caller of
  // inner, which is then the active procedure.
  xCallProcedure(outer, p, -1, 0);
  xProcedureInstance *inner = xAllocProcedure(&q);
  xCallProcedure(inner, p, -1, 0);
  ASSERT_EQ(p->activeProcedure, inner);
  ASSERT_EQ(inner->caller, outer);
  // Starts at the innermost activation, which the commands treat as the bottom of the stack.
  xCurrentScope = {p, nullptr, inner};
  console.printed();  // the procedure-start traces
  // Listed from the innermost level outwards: inner is Q:2, outer is Q:1, and the process comes
  // last. The two levels that have called something carry a star here.
  EXPECT_EQ(run("Stack", ""),
            "Procedure Q:2                         in state start state \n"
            "Procedure Q:1                         in state start state*\n"
            "PId       P:1                         in state idle*\n");
  // Down leads towards the innermost activation and Up towards the process. From Q:2, Up visits
  // Q:1 and then P:1, and the two Down commands retrace the same way.
  EXPECT_EQ(run("Down", ""), "At bottom of stack\n");
  EXPECT_EQ(run("Up", ""), "Process scope : P:1\nProcedure scope : Q:1\n");
  EXPECT_EQ(run("Up", ""), "Process scope : P:1\n");
  EXPECT_EQ(run("Up", ""), "At top of stack\n");
  EXPECT_EQ(run("Down", ""), "Process scope : P:1\nProcedure scope : Q:1\n");
  EXPECT_EQ(run("Down", ""), "Process scope : P:1\nProcedure scope : Q:2\n");
  const std::string heading = "PId                         State                Signals  Signal instance\n";
  // The process list shows only the active procedure below the instance, not the whole chain.
  EXPECT_EQ(run("List-Process", "P"), heading +
                                          "P:1                         idle*                0        -\n"
                                          "   Q:2                      start state \n");
  // One return for each activation, inner before outer.
  xReturnProcedure(p);
  xReturnProcedure(p);
  EXPECT_EQ(p->activeProcedure, nullptr);
  // Returned activations are kept on the free list of the node, linked through caller. The list is
  // emptied here because q itself ends with the test; the next pointer has to be read before the
  // memory is freed.
  while (xProcedureInstance *free = q.freeList) {
    q.freeList = free->caller;
    xFreeOf(free);
  }
}

// The rows depend on their order, since each setting stays until another row changes it. The
// integer mode applies to indexes as well as values, so a(3) prints as a(0x3) with 30 as 0x1e, and
// in octal 20 becomes 024. An answer of - or an invalid word reports the setting and leaves it
// alone.
TEST_F(ExamineFixture, DisplaySettings) {
  // The settings are global, so they are copied here and put back at the end; otherwise the later
  // tests would print in another notation.
  const xWriterSettings saved = xWriter;
  struct Case {
    const char *command, *line, *printed;
  } cases[] = {
      {"Define-Integer-Output-Mode", "hex", "Integer-Output-Mode is now hex\n"},
      {"Examine-Variable", "a(3)", "a(0x3) (integer) = 0x1e\n"},
      {"Examine-Variable", "a(0x2)", "a(0x2) (integer) = 0x14\n"},
      {"Define-Integer-Output-Mode", "bin", "Invalid input\nInteger-Output-Mode not changed (hex).\n"},
      {"Define-Integer-Output-Mode", "-", "Integer-Output-Mode not changed (hex).\n"},
      {"Define-Integer-Output-Mode", "oct", "Integer-Output-Mode is now oct\n"},
      {"Examine-Variable", "a(2)", "a(02) (integer) = 024\n"},
      {"Define-Integer-Output-Mode", "dec", "Integer-Output-Mode is now dec\n"},
      {"Display-Array-With-Index", "on", "Display-Array-With-Index is now on\n"},
      {"Examine-Variable", "a", "a (A) = (: 1: 10, 2: 20, 3: 30 :)\n"},
      {"Display-Array-With-Index", "-", "Display-Array-With-Index not changed (On).\n"},
      {"Display-Array-With-Index", "off", "Display-Array-With-Index is now off\n"},
      {"ASN1-Value-Notation", "", "Now using ASN1 value notation.\n"},
      {"Examine-Variable", "a(1:2)", "a(1:2) = (: 10, 20 :)\n"},
      {"Examine-Variable", "a", "a (A) = { 10, 20, 30 }\n"},
      {"SDL-Value-Notation", "", "Now using SDL value notation.\n"},
      {"REF-Value-Notation", "", "Now printing value of data referenced by REF pointer.\n"},
      {"REF-Deref-Value-Notation", "", "Now printing value of data referenced by REF pointer without new.\n"},
      {"REF-Address-Notation", "", "Now printing HEX address for REF value.\n"},
      {"Detailed-Exa-Var", "", "Now printing struct default components.\n"},
  };
  // Expectations rather than assertions are used up to the end, so a failure still reaches the
  // line that restores the settings.
  for (const auto &c : cases) EXPECT_EQ(run(c.command, c.line), c.printed) << c.command << " " << c.line;
  EXPECT_TRUE(xWriter.printDefaultComponents);
  // Three notations were chosen one after the other; the last one holds.
  EXPECT_EQ(xWriter.refNotation, xRefNotation::Address);
  xWriter = saved;
}

TEST_F(ExamineFixture, SymbolTableOfOneSortAndPaths) {
  const std::string table = run("SymbolTable", "");
  // Only the beginning is compared, down to the first two variables, so more variables can be
  // added to Vars behind them without touching this test.
  EXPECT_NE(table.find("System sys\n  Process P\n    State idle\n    DCL s S\n    DCL a A\n"), std::string::npos)
      << table;
  EXPECT_EQ(run("SymbolTable", "integer"), "Sort integer xPredef\n");
  // A sort with literals lists them below itself, while integer above has just the one line.
  EXPECT_EQ(run("SymbolTable", "boolean"), "Sort boolean xPredef\n  Literal false\n  Literal true\n");
  const std::string paths = run("Print-Paths", "");
  // The leading newline makes sure that the entry for the system starts a line of its own.
  EXPECT_NE(paths.find("\n0 sys System\n1   P Process :   SIGNALSET :"), std::string::npos) << paths;
  EXPECT_EQ(paths.back(), '\n');
}

// Has its own model instead of the fixture, because it needs a process with two instances.
TEST(ExamineInstances, ProcessWithoutNumberShowsEveryInstance) {
  kit::Model m;
  // Eight bytes hold the two Integers n and m at offsets 0 and 4, which are used again when the
  // values are stored.
  auto &r = m.process("R", {.initialInstances = 2, .variableBytes = 8});
  r.state("idle");
  r.start().nextstate("idle");
  r.variable("n", &xSortInteger, &xTypeInteger, 0).variable("m", &xSortInteger, &xTypeInteger, 4);
  m.start();
  m.run();
  startMonitor();
  // Created after the monitor has started, so the capture begins only here. It is also destroyed
  // before the model.
  Console console;
  for (xProcessInstance *p = r.first(); p; p = p->nextInProcess) {
    // Ties the value to the instance number, so R:1 holds 10 and R:2 holds 20 and the output shows
    // which instance was read.
    kit::var<SDL_Integer>(p, 0) = p->Self.record->instanceNumber * 10;
    kit::var<SDL_Integer>(p, 4) = -1;
  }
  // With no scope set, only the instance in parentheses can lead to a variable.
  xCurrentScope = {nullptr, nullptr, nullptr};
  // The order of the instance list is not assumed: the expected text is put together from the
  // order found, with the value that belongs to each number.
  const std::string first = xPIdText(r.first()->Self), second = xPIdText(r.first()->nextInProcess->Self);
  const std::string value1 = first == "R:1" ? "10" : "20", value2 = first == "R:1" ? "20" : "10";
  EXPECT_EQ(runCommand(console, "Examine-Variable", "(R) n"),
            first + " n (integer) = " + value1 + "\n" + second + " n (integer) = " + value2 + "\n");
  // Giving a number selects one instance, and its name is then left out of the output.
  EXPECT_EQ(runCommand(console, "Examine-Variable", "(R:2) n"), "n (integer) = 20\n");
  EXPECT_EQ(runCommand(console, "Examine-Variable", "(R:3) n"), "Instance with specified number is not active\n");
  // Without a name the name is asked for once; the empty answer shows
  // every variable of every instance.
  EXPECT_EQ(runCommand(console, "Examine-Variable", "(R)\n"),
            "Variable name (type ? after name to select component) : " + first + " n (integer) = " + value1 + "\nm (integer) = -1\n" + second + " n (integer) = " + value2 +
                "\nm (integer) = -1\n");
  EXPECT_EQ(xCurrentScope.instance, nullptr);
  // The rest of the line after the selection is left for the next command.
  console.feed("Examine-Variable (R) m; Scope\n");
  // Done by hand instead of with runCommand, which would clear the line and with it the second
  // command.
  char word[xTokenSize];
  ASSERT_EQ(xGetToken(word), xxId);
  ASSERT_TRUE(xDispatchCommand(word));
  // Moves on to the command after the semicolon. If the selection had read too far, Scope would no
  // longer be the next token.
  xSkipToNextCommand();
  ASSERT_EQ(xGetToken(word), xxId);
  EXPECT_STREQ(word, "Scope");
  xClearLine();
}

TEST(ExamineServices, ScopeStackAndListsOfAnInstanceWithServices) {
  kit::Model m;
  auto &v = m.process("V");
  v.state("idle");
  v.start().nextstate("idle");
  m.start();
  m.run();
  startMonitor();
  Console console;
  xProcessInstance *inst = v.first();
  // Services A and B (B active, suspended inside a procedure Q) and C,
  // which has stopped.
  xStateNode serving{};
  // The state number has to be the position in the array below, so that a service with state 1 is
  // shown as serving.
  serving.kind = xEntityKind::State;
  serving.name = "serving";
  serving.stateNumber = 1;
  // Position 0 is the start state, and the null pointer ends the list. The service nodes only
  // point to this array, so it has to stay alive as long as they do.
  xStateNode *states[] = {&xStartStateNode, &serving, nullptr};
  // Returns the node by value, so registering has to wait until the nodes have their final place
  // in a, b and c.
  auto service = [&](const char *name) {
    xServiceNode n{};
    n.kind = xEntityKind::Service;
    n.parent = v.node();
    n.name = name;
    n.stateList = states;
    n.instanceSize = sizeof(xServiceInstance);
    return n;
  };
  xServiceNode a = service("A"), b = service("B"), c = service("C");
  for (xServiceNode *n : {&a, &b, &c}) xRegisterNode(n);
  // A rests in state serving. C never gets an instance, which is how a stopped service looks to
  // the commands.
  xServiceInstance *sa = xAllocService(&a, inst);
  sa->state = 1;
  xServiceInstance *sb = xAllocService(&b, inst);
  // Marks B as the service that is running, as it would be in the middle of a transition.
  sb->InTransition = 1;
  xProcedureNode q{};
  q.kind = xEntityKind::Procedure;
  q.name = "Q";
  q.instanceSize = sizeof(xProcedureInstance);
  // The call is made on the process instance but has to end up with the service, which the next
  // line checks.
  xCallProcedure(xAllocProcedure(&q), inst, -1, 0);
  ASSERT_EQ(sb->activeProcedure->procedure, &q);
  // Removes the output of the calls above, so that the first row compares only its own.
  console.printed();

  struct Case {
    const char *command, *line, *printed;
  } cases[] = {
      {"Stack", "",
       "Procedure Q:1                         in state start state*\n"
       "Service   B                           in state start state*\n"
       "PId       V:1                        \n"},
      {"Examine-PId", "",
       "Parent    : null\nOffspring : null\nSender    : null\n\n"
       "Service B                           in state start state*\n"
       "  Procedure Q:1                         in state start state*\n"
       "Service A                           in state serving \n"},
      {"List-Process", "V",
       "PId                         State                Signals  Signal instance\n"
       "V:1                         -                    0        -\n"
       "   B                        start state*\n"
       "     Q:1                      start state*\n"},
      {"Set-Scope", "V A", "Process scope : V:1\nService scope : A\n"},
      {"Stack", "", "Service   A                           in state serving \nPId       V:1                        \n"},
      {"Down", "", "At bottom of stack\n"},
      {"Up", "", "Process scope : V:1\n"},
      {"Up", "", "At top of stack\n"},
      {"Down", "-", "Process scope : V:1\nService scope : B\n"},
      {"Down", "", "Process scope : V:1\nService scope : B\nProcedure scope : Q:1\n"},
      {"Down", "", "At bottom of stack\n"},
      {"Set-Scope", "V C", "Service is stopped\nProcess scope : V:1\n"},
      {"Set-Scope", "V B", "Process scope : V:1\nService scope : B\nProcedure scope : Q:1\n"},
      {"Set-Scope", "V -", "Process scope : V:1\n"},
      {"Down", "C", "Service is stopped\n"},
  };
  xCurrentScope = {inst, nullptr, nullptr};
  // Each row starts from the scope the row before has left. Naming B with Set-Scope goes straight
  // down to its procedure Q:1, while - stays on the process. Down from the process goes to service
  // B by default, and a stopped service is refused.
  for (const auto &k : cases) EXPECT_EQ(runCommand(console, k.command, k.line), k.printed) << k.command << " " << k.line;

  // The procedure is returned while its service is still attached, since the call was recorded
  // there.
  xReturnProcedure(inst);
  while (xProcedureInstance *free = q.freeList) {
    q.freeList = free->caller;
    xFreeOf(free);
  }
  // Takes the services off the instance before they are freed, so that nothing done to the
  // instance later can reach them.
  inst->Services = inst->ActiveSrv = nullptr;
  xFreeOf(sa);
  xFreeOf(sb);
  // The scope is global and would otherwise still point to an instance of this model after it is
  // gone.
  xCurrentScope = {nullptr, nullptr, nullptr};
}

TEST(ExamineTimers, TimerListAndTheDefaultScopeOfAnIdleSystem) {
  kit::Model m;
  auto *t = m.timer("T");
  auto &q = m.process("Q");
  q.state("idle");
  // The timer is set for time 5, which the list shows as 5.0000.
  q.start().set(t, xTime{5, 0}).nextstate("idle");
  q.input("idle", t).nextstate("idle");
  m.start();
  // A single step is enough to set the timer and leaves it waiting, which the checks below need.
  m.step();  // the start transition sets the timer
  startMonitor();
  Console console;
  // A ready process would be a candidate for the default scope too, so the queue has to be empty
  // for the timer to decide.
  ASSERT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));
  // Nothing is ready and a timer waits: the scope is the timer's owner.
  xCurrentScope = {nullptr, nullptr, nullptr};
  xSetDefaultScope();
  EXPECT_EQ(xCurrentScope.instance, q.first());
  EXPECT_EQ(runCommand(console, "List-Timer", ""),
            "Entry   Timer name           PId                       Time\n"
            "1       T                    Q:1                       5.0000\n");
  // Without an entry number the first timer is shown.
  EXPECT_EQ(runCommand(console, "Examine-Timer-Instance", ""), "Timer name : T\n");
  EXPECT_EQ(runCommand(console, "Examine-Timer-Instance", "2"), "Entry number too large\n");
  EXPECT_EQ(runCommand(console, "List-Ready-Queue", ""), "The ready queue is empty\n");
  // With the timer gone there is neither a ready instance nor a waiting timer, so the default
  // scope has to stay empty.
  xResetTimerOf(q.first(), t);
  xCurrentScope = {nullptr, nullptr, nullptr};
  xSetDefaultScope();
  EXPECT_EQ(xCurrentScope.instance, nullptr);
}

}  // namespace
