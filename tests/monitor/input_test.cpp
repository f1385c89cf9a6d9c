// Command input: lexer, abbreviation rule, prompts and the entry points
// through which tools deliver commands and queries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "kernel/hooks.h"
#include "kernel/system.h"
#include "kit/kit.h"
#include "model/digest_request.h"
#include "predefined/predefined.h"
#include "predefined/values.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "monitor/signals.h"
#include "monitor/textforms.h"
#include "console.h"
#include "start_monitor.h"

namespace {


// A result of 2 means the whole name was typed, 1 an abbreviation and 0 no match. Case does not
// count, and an underscore stands for a hyphen. Each typed part must begin the part of the name at
// the same place: n-t fits Next-Transition as n and t, but nt fails because Next does not begin
// with nt. An empty part fits, as in -t, yet stop- fails against Stop, which has no second part. A
// blank ends the typed word, so "Now x" still gives 2. The difference between 2 and 1 tells Stop
// from Stop-MSC-Log when stop is typed.
TEST(NameMatch, AbbreviationRule) {
  struct Case {
    const char *typed, *name;
    int result;
  } cases[] = {
      {"n-t", "Next-Transition", 1},      {"next_transition", "Next-Transition", 2},
      {"NEXT-TRANSITION", "Next-Transition", 2}, {"nt", "Next-Transition", 0},
      {"Next-T", "Next-Transition", 1},   {"-t", "Next-Transition", 1},
      {"stop", "Stop", 2},                {"stop", "Stop-MSC-Log", 1},
      {"s-m-l", "Stop-MSC-Log", 1},       {"stop-", "Stop", 0},
      {"Now x", "Now", 2},                {"Nowx", "Now", 0},
      {"", "Now", 2 - 1},
  };
  for (const auto &c : cases) EXPECT_EQ(xNameMatch(c.typed, c.name), c.result) << c.typed << " / " << c.name;
}

// The line packs in the places where two readings compete. A hyphen and a dot belong to a name in
// a.b-c, but x-> must end the name before the arrow, and y.) must leave the dot to the closing
// bracket. Quoted texts keep their quotes and doubled quotes, and 'ab'NUL'cd' comes back as one
// token. Both kinds of comment give no token at all, and digits are read as names.
TEST(Lexer, TokenKindsAndTexts) {
  Console console;
  console.feed("Go-Forever 'it''s' \"a\"\"b\" 'ab'NUL'cd' (. .) (: :) << >> <= >= /= ?? -> *> "
               "a.b-c x-> y.) 12:3 process ENV null @ -- comment -- ; /* c */ !\n");
  struct Expect {
    std::int32_t kind;
    const char *text;
  } expected[] = {
      {xxId, "Go-Forever"}, {xxString, "'it''s'"}, {xxASN1String, "\"a\"\"b\""}, {xxString, "'ab'NUL'cd'"},
      {xxLParDot, ""}, {xxRParDot, ""}, {xxLParColon, ""}, {xxRParColon, ""}, {xx2LessThan, ""},
      {xx2GreaterThan, ""}, {xxLessEqual, ""}, {xxGreaterEqual, ""}, {xxNotEqual, ""},
      {xx2QuestionMark, ""}, {xxArrow, ""}, {xxStarArrow, ""}, {xxId, "a.b-c"}, {xxId, "x"},
      {xxArrow, ""}, {xxId, "y"}, {xxRParDot, ""}, {xxId, "12"}, {xxColon, ""}, {xxId, "3"},
      {xxProcess, "process"}, {xxEnv, "ENV"}, {xxNull, "null"}, {xxAt, "@"}, {xxSemicolon, ""},
      {xxExclMark, ""}, {xxEoln, ""},
  };
  char buffer[xTokenSize];
  for (const auto &e : expected) {
    const std::int32_t kind = xGetToken(buffer);
    EXPECT_EQ(kind, e.kind) << "expected " << e.text;
    // An empty text in the table means that only the kind is compared; what the lexer leaves in
    // the buffer for such tokens is not fixed here.
    if (e.text[0]) {
      EXPECT_STREQ(buffer, e.text);
    }
  }
}

// Keywords are found in any case; words that only begin like one, or share
// its first letters and length, are names.
TEST(Lexer, KeywordsInAnyCaseAndNearMissesAsNames) {
  Console console;
  console.feed("system PACKAGE Block process Service procedure operator substructure channel signalroute "
               "type NULL Env self parent offspring SENDER "
               "systems syste sistem Output-To offsprinG offspring_ pro-cess p s sendr 12 null2\n");
  // The seventeen keywords come first, in the order of the first two pieces of the line. Among the
  // near misses after them, offsprinG is still a keyword, while offspring_, pro-cess and null2 are
  // names because the whole word has to agree.
  const std::int32_t expected[] = {
      xxSystem, xxPackage, xxBlock, xxProcess, xxService, xxProcedure, xxOperator, xxSubstructure, xxChannel,
      xxSignalroute, xxType, xxNull, xxEnv, xxSelf, xxParent, xxOffspring, xxSender,
      xxId, xxId, xxId, xxId, xxOffspring, xxId, xxId, xxId, xxId, xxId, xxId, xxId, xxEoln,
  };
  char buffer[xTokenSize];
  for (const std::int32_t kind : expected) {
    const std::int32_t read = xGetToken(buffer);
    EXPECT_EQ(read, kind) << buffer;
  }
}

TEST(Lexer, UngetAndUnterminatedText) {
  Console console;
  console.feed("alpha 'open\n");
  char buffer[xTokenSize];
  EXPECT_EQ(xGetToken(buffer), xxId);
  // The token goes back with both its kind and its text, so the next read must return alpha again
  // before the lexer moves on to the open quote.
  xUngetToken(xxId, buffer);
  EXPECT_EQ(xGetToken(buffer), xxId);
  EXPECT_STREQ(buffer, "alpha");
  EXPECT_EQ(xGetToken(buffer), xxErrorToken);
  EXPECT_EQ(console.printed(), "Missing end of string\n");
  EXPECT_EQ(xGetToken(buffer), xxEoln);  // the newline was left unread
}

// Prompts give a token back and read it again, often several times; an
// unterminated text is reported the first time only, in the line and in an
// internal string alike, and again when a new line holds it.
TEST(Lexer, UnterminatedTextReportedOncePerToken) {
  Console console;
  char buffer[xTokenSize];
  console.feed("'open\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(xGetToken(buffer), xxErrorToken);
    xUngetToken(xxErrorToken, buffer);
  }
  EXPECT_EQ(console.printed(), "Missing end of string\n");
  // The loop ended by giving the token back, so it is read once more here before the newline can
  // follow.
  EXPECT_EQ(xGetToken(buffer), xxErrorToken);
  EXPECT_EQ(xGetToken(buffer), xxEoln);
  EXPECT_EQ(console.printed(), "");
  console.feed("'open\n");  // the same text at the same place of a new line
  EXPECT_EQ(xGetToken(buffer), xxErrorToken);
  xUngetToken(xxErrorToken, buffer);
  EXPECT_EQ(xGetToken(buffer), xxErrorToken);
  EXPECT_EQ(console.printed(), "Missing end of string\n");
  EXPECT_EQ(xGetToken(buffer), xxEoln);

  xBeginInternalString("x \"open");
  EXPECT_EQ(xGetToken(buffer), xxId);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(xGetToken(buffer), xxErrorToken);
    xUngetToken(xxErrorToken, buffer);
  }
  // The internal string has to be ended before the next one begins. The second string holds the
  // same unterminated text, and its error must be reported again because it is a new input.
  xEndInternalString();
  EXPECT_EQ(console.printed(), "Missing end of string\n");
  xBeginInternalString("\"open");
  EXPECT_EQ(xGetToken(buffer), xxErrorToken);
  xEndInternalString();
  EXPECT_EQ(console.printed(), "Missing end of string\n");
}

// A command line ends in xxEoln, but an internal string has no newline and ends in xxEoF. That
// token can be given back like the others, so a reader that looks one token ahead may stop at the
// end of the string.
TEST(Lexer, InternalStringEndsInEndOfInput) {
  Console console;
  xBeginInternalString("a b");
  char buffer[xTokenSize];
  EXPECT_EQ(xGetToken(buffer), xxId);
  EXPECT_EQ(xGetToken(buffer), xxId);
  EXPECT_EQ(xGetToken(buffer), xxEoF);
  xUngetToken(xxEoF, buffer);
  EXPECT_EQ(xGetToken(buffer), xxEoF);
  xEndInternalString();
}

// A kit system: blocks b1 and b2, each with a process "x"; process P with
// two instances; process Pq10 (a name with digits) with one.
struct PromptFixture : ::testing::Test {
  // Members are destroyed in reverse order, so the console goes before the model.
  kit::Model m;
  Console console;
  void SetUp() override {
    auto *b1 = m.block("b1");
    auto *b2 = m.block("b2");
    m.process("x", {}, b1).state("s");
    m.process("x", {}, b2).state("s");
    m.process("P", {.initialInstances = 2}).state("s");
    m.process("Pq10").state("s");
    // The blocks and processes are all declared before the start, which creates the instances that
    // the tests look up, two of them for P.
    m.start();
    xHooks.print = xPrint;
    // Reading the printed text also empties it. This drops whatever the start printed, so that the
    // first expectation of a test sees only its own output.
    console.printed();
  }
};

// P is a full name and also the beginning of Pq10, and the full match wins, so P:2 is not
// ambiguous; pq fits only Pq10. The name x is a full match in two blocks and needs a qualifier. A
// bare P has two active instances and leads to a question, where ? lists the numbers 1 and 2 and
// asks again, whereas (Pq10) has one instance and needs no number.
TEST_F(PromptFixture, ProcessInstances) {
  struct Case {
    const char *line;
    int number;  // 0: none; -1: x in b2; -2: Pq10:1
    const char *printed;
  } cases[] = {
      {"P:2\n", 2, ""},
      {"P 1\n", 1, ""},
      // As the monitor prints a PId, and in parentheses.
      {"(P:2)\n", 2, ""},
      {"( P 1 )\n", 1, ""},
      {"Pq10:1\n", -2, ""},
      {"pq:1\n", -2, ""},
      {"(Pq10)\n", -2, ""},
      {"<<Block b2:1>> x:1\n", -1, ""},
      {"(P:x)\n", 0, "Illegal instance number\n"},
      {"(\n", 0, "No name found\n"},
      {"P:3\n", 0, "Instance with specified number is not active\n"},
      {"P\n?\n2\n", 2, "More than one active instance\nInstance number : 1 2 : "},
      {"P:\n1\n", 1, "Instance number : "},
      {"P:x\n", 0, "Illegal instance number\n"},
      {"Q\n", 0, "Name was not found: Q\n"},
      {"x\n", 0, "Name was ambiguous: x\n"},
      {"<<block b2>> x\n", -1, ""},
      {"-\n", 0, "Default name not allowed\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    console.feed(c.line);
    xProcessInstance *inst = xAskProcessInstance("Process : ", nullptr);
    if (c.number > 0) {
      ASSERT_NE(inst, nullptr);
      EXPECT_EQ(inst->Self.record->instanceNumber, c.number);
      EXPECT_STREQ(inst->process->name, "P");
    } else if (c.number == -1) {
      ASSERT_NE(inst, nullptr);
      EXPECT_STREQ(inst->process->parent->name, "b2");
    } else if (c.number == -2) {
      ASSERT_NE(inst, nullptr);
      EXPECT_STREQ(inst->process->name, "Pq10");
    } else {
      EXPECT_EQ(inst, nullptr);
    }
    if (inst) {  // the whole answer was read
      char rest[xTokenSize];
      EXPECT_EQ(xGetToken(rest), xxEoln) << rest;
    }
    EXPECT_EQ(console.printed(), c.printed);
    // A refused answer can leave part of its line unread, as (P:x) may. Without the reset the next
    // case would start in the middle of the old input.
    xResetInput();
  }
}

TEST_F(PromptFixture, TextFormsQualifyNamesThatAreNotUnique) {
  xProcessInstance *inst = nullptr;
  // The cast in the loop holds because the fixture puts a single process, x, into b2, so the first
  // child of that block is a process node.
  for (xEntityNode *b = m.system()->firstChild; b; b = b->nextSibling)
    if (std::string(b->name) == "b2") inst = static_cast<xProcessNode *>(b->firstChild)->activeList;
  ASSERT_NE(inst, nullptr);
  // An entity's text qualifies it by the block alone, while the text of a PId numbers the block
  // and the process too, as in b2:1 and x:1.
  EXPECT_EQ(xEntityText(inst->process), "<<Block b2>> x");
  EXPECT_EQ(xPIdText(inst->Self), "<<Block b2:1>> x:1");
  EXPECT_EQ(xPIdText(xNullPId), "null");
}

// The text of a PId given twice in a row is remembered; a change of the
// record's instance, its number or the instance's incarnation must give the
// new text, not the one remembered.
TEST_F(PromptFixture, PIdTextsFollowTheirRecords) {
  xProcessInstance *p = nullptr, *pq = nullptr;
  for (xEntityNode *n = m.system()->firstChild; n; n = n->nextSibling) {
    // Blocks stand among the siblings, so the kind is checked before the cast to a process node.
    // The name is checked because a std::string must not be built from a null pointer.
    if (n->kind != xEntityKind::Process || !n->name) continue;
    if (std::string(n->name) == "P") p = static_cast<xProcessNode *>(n)->activeList;
    if (std::string(n->name) == "Pq10") pq = static_cast<xProcessNode *>(n)->activeList;
  }
  ASSERT_NE(p, nullptr);
  ASSERT_NE(pq, nullptr);
  // This is a copy of the PId but points to the same record as the instance. Changing
  // p->Self.record later therefore leaves this copy on the old record, which is how the last case
  // makes an outdated PId.
  const xPId pid = p->Self;
  const xPIdRecord saved = *pid.record;
  // Its contents equal those of the saved record and only its address differs, so the plus sign in
  // the last case can come only from comparing record pointers.
  xPIdRecord otherIncarnation = saved;
  // The bracket put in first shows that the function appends to the string and does not replace
  // what is there.
  auto text = [](xPId of) {
    std::string out = "[";
    xAppendPIdText(out, of);
    return out;
  };
  const std::string plain = "[P:" + std::to_string(saved.instanceNumber);
  struct Case {
    const char *what;
    std::function<void()> change;  // applied after the text is remembered
    std::string expected;
  } cases[] = {
      {"nothing changed", [] {}, plain},
      {"record numbered anew", [&] { pid.record->instanceNumber = 7; }, "[P:7"},
      {"record of another process's instance", [&] { pid.record->instance = pq; },
       "[Pq10:" + std::to_string(saved.instanceNumber) + "+"},  // not Pq10's own record
      {"instance in a new incarnation", [&] { p->Self.record = &otherIncarnation; }, plain + "+"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(text(pid), plain);
    ASSERT_EQ(text(pid), plain);  // now remembered
    c.change();
    // The first call must notice the change, and the second must give the new text again now that
    // it may be the remembered one.
    EXPECT_EQ(text(pid), c.expected);
    EXPECT_EQ(text(pid), c.expected);
    *pid.record = saved;
    // Both the record and the pointer to it are put back, so that each case starts from the plain
    // text. The pointer must not stay on otherIncarnation, a local variable that is gone when the
    // fixture is torn down.
    p->Self.record = pid.record;
  }
}

// The result is 1 for the first word, 2 for the second and 0 for neither. The single letter o fits
// both On and Off and is taken as the first.
TEST_F(PromptFixture, OnOffAndChoices) {
  struct Case {
    const char *line;
    int result;
  } cases[] = {{"o\n", 1}, {"On\n", 1}, {"of\n", 2}, {"-\n", 0}, {"maybe\n", 0}};
  for (const auto &c : cases) {
    console.feed(c.line);
    EXPECT_EQ(xAskOnOff("Value : ", "On", "Off"), c.result) << c.line;
    xResetInput();
  }
  const char *const words[] = {"Short", "Long"};
  console.feed("l\n");
  // Unlike the On/Off question, this one returns an index counted from 0, so Long is 1. A bracket
  // gives a negative value, which a caller must rule out before using the result as an index.
  EXPECT_EQ(xAskChoice("Mode : ", words, 2), 1);
  xResetInput();
  console.feed("[\n");
  EXPECT_EQ(xAskChoice("Mode : ", words, 2), -3);
  xResetInput();
}

// Signal parameters: a plain text in quotes is taken straight from the
// line, every other form the long way through the lexer and the value
// reader.  Both must read the same values, print the same and leave the
// cursor at the same place.
TEST(SignalParameters, TextsInQuotesReadAsEveryOtherForm) {
  kit::Model m;
  xSignalNode *texts = m.signalWith("Texts", {&xTypeCharstring, &xTypeInteger, &xTypeCharstring});
  // As a model's signal does, a released signal releases its parameters.
  texts->freeParamsFn = [](xSignalInstance *s) {
    // Each parameter lies at its offset from the start of the signal instance, and its type
    // descriptor tells how to free it. The two texts are released this way when the signal is.
    for (const xEntityNode *c = s->signal->firstChild; c; c = c->nextSibling)
      if (c->kind == xEntityKind::SignalParameter) {
        const auto *param = static_cast<const xVariableNode *>(c);
        xValueFree(reinterpret_cast<char *>(s) + param->offset, param->typeDescriptor);
      }
  };
  m.process("P").state("s");
  m.start();
  startMonitor();
  Console console;
  std::vector<const xVariableNode *> params;
  for (const xEntityNode *c = texts->firstChild; c; c = c->nextSibling)
    if (c->kind == xEntityKind::SignalParameter) params.push_back(static_cast<const xVariableNode *>(c));
  // The cases read params[0] to params[2] by position, so a different count must stop the test
  // here.
  ASSERT_EQ(params.size(), 3u);
  struct Case {
    const char *line;
    const char *values;   // the three parameters, or "-" when no signal was made
    const char *printed;
    const char *rest;     // the line from the cursor on, after the call
  } cases[] = {
      {"('a', 5, 'b') P\n", "a|5|b", "", " P\n"},
      {"( 'a' ,5,'b' ) P\n", "a|5|b", "", " P\n"},
      {"(\t'a'\r\t, 5\t,\t'b'\t)\n", "a|5|b", "", "\n"},
      {"'a', 5, 'b' P\n", "a|5|b", "", "P\n"},
      {"'a' 5 'b' P\n", "a|5|b", "", "P\n"},
      {"('', 5, '')\n", "|5|", "", "\n"},
      {"('a')\n", "a|0|", "", "\n"},
      {"('a' , 5 , 'b , c') P\n", "a|5|b , c", "", " P\n"},
      {"('it''s', 5, '''')\n", "it's|5|'", "", "\n"},
      {"('a' // 'b', 5, 'c'//'d')\n", "ab|5|cd", "", "\n"},
      {"('a'CR'b', 5, 'c')\n", "a\rb|5|c", "", "\n"},
      {"('a' /* note */, 5, 'b' /* note */)\n", "a|5|b", "", "\n"},
      {"(\"a\", 5, \"b\")\n", "a|5|b", "", "\n"},
      // The comma is taken, and then a text is wanted.
      {"(, 5, 'b')\n", "-", "Charstring value should start with ' or \"\nError in parameter 1\n", ", 'b')\n"},
      {"(,,'b')\n", "-", "Illegal Integer value\nError in parameter 2\n", ")\n"},
      {"('a' 'b', 5, 'c')\n", "-", "Illegal Integer value\nError in parameter 2\n", ", 5, 'c')\n"},
      {"('a' x, 5, 'c')\n", "-", "Illegal Integer value\nError in parameter 2\n", ", 5, 'c')\n"},
      {"('a', 'b', 'c')\n", "-", "Illegal Integer value\nError in parameter 2\n", ", 'c')\n"},
      {"('open, 5\n", "-", "Missing end of string\nCharstring value should start with ' or \"\nError in parameter 1\n",
       "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    xSetCommandLine(c.line);
    xSignalInstance *signal = xAskSignalParameters(texts, xNullPId, xNullPId);
    std::string values = "-";
    if (signal) {
      auto at = [&](std::size_t i) { return reinterpret_cast<char *>(signal) + params[i]->offset; };
      // The characters of a text start after one leading byte, which is skipped. A null pointer
      // and a zero first byte both count as the empty text, so ('a') gives a|0| with its missing
      // parameters at zero and empty.
      auto text = [](const char *s) { return s && s[0] ? std::string(s + 1) : std::string(); };
      values = text(*reinterpret_cast<char **>(at(0))) + "|" +
               std::to_string(*reinterpret_cast<SDL_Integer *>(at(1))) + "|" + text(*reinterpret_cast<char **>(at(2)));
      // The values were copied into a string above, because the texts inside the signal are gone
      // after this call.
      xReleaseSignal(&signal);
    }
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(console.printed(), c.printed);
    // With parentheses the cursor stops right behind the closing one, leaving " P"; without them
    // the blank is passed as well, leaving "P". After an error it stands behind the token that was
    // refused: in (, 5, 'b') the 5 is refused as a text, and the rest begins at the second comma.
    EXPECT_STREQ(xCursorText(), c.rest);
    xResetInput();
  }
}

TEST_F(PromptFixture, FileNamesKeepTheirCharactersOrLoseTheirQuotes) {
  char name[xTokenSize];
  console.feed("'my file.log'\n");
  ASSERT_TRUE(xAskFileName("help", name));
  EXPECT_STREQ(name, "my file.log");
  xResetInput();
  // A name without quotes runs to the blank and keeps its colon, slash and backslash, though the
  // lexer would split a name at the colon.
  console.feed("dir/sub:x\\y.log rest\n");
  ASSERT_TRUE(xAskFileName("help", name));
  EXPECT_STREQ(name, "dir/sub:x\\y.log");
  xResetInput();
  console.feed("[\n");
  EXPECT_FALSE(xAskFileName("help", name));
}

TEST(ToolLink, CommandsFromToolsArePendingAndTheLostOneIsReported) {
  Console console;
  xDeliverToolCommand("Now", false);
  ASSERT_TRUE(xCommandPending());
  EXPECT_STREQ(xPendingCommandText(), "Now\n");
  // A second command that comes before the first was taken reports the first as lost and is
  // appended after a blank, so the pending text then holds both.
  xDeliverToolCommand("Show-Versions", false);
  EXPECT_EQ(console.printed(), "******* Previous command is lost:\nNow\n");
  EXPECT_STREQ(xPendingCommandText(), "Now\n Show-Versions\n");
  xResetInput();
  // The user-interface tool's text waits for its newline.
  xDeliverToolCommand("Examine", true);
  EXPECT_FALSE(xCommandPending());
  xDeliverToolCommand("-Variable\n", true);
  EXPECT_TRUE(xCommandPending());
  EXPECT_STREQ(xPendingCommandText(), "Examine -Variable\n");
  EXPECT_EQ(console.printed(), "");
  // The pending command was not reset, so the limit applies to the whole pending text. It is cut
  // to xLineSize - 1 characters with the newline among them, so the command still ends properly.
  // The message is searched for rather than compared, since other text may be printed with it.
  std::string tooLong(xLineSize + 10, 'a');
  xDeliverToolCommand(tooLong.c_str(), false);
  const std::string pending = xPendingCommandText();
  EXPECT_EQ(pending.size(), static_cast<std::size_t>(xLineSize - 1));
  EXPECT_EQ(pending.back(), '\n');
  EXPECT_NE(console.printed().find("******* Command too long\n"), std::string::npos);
}

TEST(ToolLink, QueriesAboutSignalsAndSorts) {
  xResetHooks();
  xWireSimulator();
  // The model's registration is hooked in after the wiring and before the start, since the queries
  // below name its signals and sorts.
  xHooks.registerModel = xRegisterDigestRequest;
  xStart(0, nullptr);
  struct Case {
    const char *query;
    std::string reply;
  } cases[] = {
      {"[1Auth_param", "0 1.(charstring)\n2.(charstring)\n3.(charstring)\n4.(charstring)\n5.(charstring)\n6.(charstring)\n"},
      {"[1Digest", "0 1.(charstring)\n"},
      {"[2integer", "0 0"},
      {"[2charstring", "0 ''"},
      {"[3boolean", "0 false true "},
      {"[4integer", "0 "},
      {"[1Nothing", "0 Name was not found: Nothing\n"},
      {"[9x", "0 "},
      {"[", "0 "},
  };
  for (const auto &c : cases) {
    const std::string text = c.query;
    // The length passed counts the terminating zero. The digit after the bracket picks the
    // question: 1 gives a signal's parameters, 2 a sort's default value, 3 its list of values and
    // 4 its components. These replies start with "0 ", even when the name or the digit is unknown.
    EXPECT_EQ(xToolQuery(text.c_str(), static_cast<std::int32_t>(text.size() + 1), 7), c.reply) << c.query;
  }
  const std::string array = "[4digest_array";
  const std::string reply = xToolQuery(array.c_str(), static_cast<std::int32_t>(array.size() + 1), 7);
  // The first 30 characters are 10 for the prefix and the two lines of the value, and 10 for each
  // of the first two components.
  EXPECT_EQ(reply.substr(0, 30), "0 (: \n :)\n0.(octet)\n1.(octet)\n");
  EXPECT_NE(reply.find("15.(octet)\n"), std::string::npos);
  EXPECT_EQ(xToolQuery(nullptr, 0, 7), "Empty message");
  // A command text is delivered like any tool command, its reply captured.
  const std::string command = "Now";
  // The reply is empty because the command is only pending at this point. Capture stays on for
  // requester 7, the last argument of the query, until it is stopped.
  EXPECT_EQ(xToolQuery(command.c_str(), 4, 7), "");
  EXPECT_TRUE(xReplyCaptureActive());
  EXPECT_EQ(xReplyRequester(), 7);
  EXPECT_STREQ(xPendingCommandText(), "Now\n");
  // Capture, pending input and hooks are shared by the whole program, so they are cleared here to
  // keep them out of later tests.
  xStopReplyCapture();
  xResetInput();
  xResetHooks();
}

}  // namespace
