// The command table: the list of the commands against the rows of the
// modules, and the table built from them with and without a tool link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "monitor/commands.h"
#include "monitor/monitor.h"
#include "monitor/tool_port.h"
#include "predefined/tokens.h"

namespace {

// Gathers pointers to the modules' own rows, not copies, so rows() has to refer to storage that
// outlives this call.
std::vector<const xCommandRow *> allRows() {
  std::vector<const xCommandRow *> rows;
  for (const xCommandModule &module : xCommandModules())
    for (const xCommandRow &row : module.rows()) rows.push_back(&row);
  return rows;
}

// The first entry seen with a number is kept in a map, and every later entry with that number is
// compared with it, so aliases may differ in name only.
TEST(CommandList, NamesAreUniqueAndNamesSharingANumberAreOneCommand) {
  EXPECT_EQ(xCommandList().size(), xCommandCount);
  std::set<std::string> names;
  std::map<xCmd, const xCommandEntry *> first;
  for (const xCommandEntry &entry : xCommandList()) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " is in the list more than once";
    EXPECT_GT(static_cast<std::int32_t>(entry.number), 0) << entry.name;
    // Compares addresses: the lookup must return the entry inside the list itself, not an equal
    // copy.
    EXPECT_EQ(xCommandNamed(entry.name), &entry) << entry.name;
    auto [it, fresh] = first.emplace(entry.number, &entry);
    if (fresh) continue;
    const xCommandEntry &other = *it->second;
    EXPECT_EQ(entry.flags, other.flags) << entry.name << " and " << other.name;
    // The questions are compared byte by byte, so entries that share a number need identical
    // contents in the whole array.
    EXPECT_EQ(std::memcmp(entry.asks, other.asks, sizeof entry.asks), 0) << entry.name << " and " << other.name;
  }
  EXPECT_EQ(xCommandNamed("Start-QDR-Env")->number, xCommandNamed("Start-SDL-Env")->number);
  EXPECT_EQ(xCommandNamed("No-Such-Command"), nullptr);
}

// Rows are counted per number, not per name, so two names that share a number need one row between
// them. The last loop checks the other direction, that no row has a number missing from the list.
TEST(CommandRows, EveryCommandOfTheListHasExactlyOneRowAndEveryRowIsInTheList) {
  std::map<xCmd, int> rowsPerNumber;
  for (const xCommandRow *row : allRows()) {
    ++rowsPerNumber[row->number];
    EXPECT_NE(row->action, nullptr) << "the row of " << static_cast<std::int32_t>(row->number) << " has no handler";
  }
  std::set<xCmd> listed;
  for (const xCommandEntry &entry : xCommandList()) {
    listed.insert(entry.number);
    // count() is asked first because operator[] would insert a zero for a command without a row.
    EXPECT_EQ(rowsPerNumber.count(entry.number) ? rowsPerNumber[entry.number] : 0, 1)
        << entry.name << " needs exactly one row";
    if (const xCommandRow *row = xCommandRowOf(entry.number)) {
      EXPECT_EQ(row->number, entry.number) << entry.name;
    }
  }
  for (const auto &[number, rows] : rowsPerNumber)
    EXPECT_TRUE(listed.count(number)) << "the row of " << static_cast<std::int32_t>(number) << " has no command";
}

// Builds the table afresh with the link state given, returns its names and
// checks each node against its entry and row; the table built before comes
// back.
std::vector<std::string> buildTable(bool connected) {
  xEntityNode *saved = CommandTable.firstChild;
  const auto savedPort = xMonTools.connected;
  // The table is built onto an empty list, so the walk below meets only nodes made by this call.
  CommandTable.firstChild = nullptr;
  // The unary plus turns each lambda into a plain function pointer; without it the two branches
  // would have different types.
  xMonTools.connected = connected ? +[] { return true; } : +[] { return false; };
  xBuildCommandTable();
  std::vector<std::string> names;
  for (xEntityNode *n = CommandTable.firstChild; n;) {
    auto *node = static_cast<xCommandNode *>(n);
    // Copied into a string, because the node's own name is freed at the end of this round.
    names.push_back(node->name);
    EXPECT_EQ(node->entry, xCommandNamed(node->name)) << node->name;
    const xCommandRow *row = node->entry ? xCommandRowOf(node->entry->number) : nullptr;
    EXPECT_EQ(node->action, row ? row->action : nullptr) << node->name;
    EXPECT_EQ(node->number, node->entry ? static_cast<std::int32_t>(node->entry->number) : -1) << node->name;
    // The next node must be read before this one is deleted. The name is released with free and
    // the node with delete, so the two are separate allocations.
    n = n->nextSibling;
    std::free(const_cast<char *>(node->name));
    delete node;
  }
  CommandTable.firstChild = saved;
  xMonTools.connected = savedPort;
  return names;
}

// Connected, the table has the whole list in its order; otherwise it has the same order without
// the link-only names.
TEST(CommandTable, AssembledInTheFixedOrderWithLinkOnlyCommandsWhileConnected) {
  std::vector<std::string> order, standAlone;
  for (const xCommandEntry &entry : xCommandList()) {
    order.push_back(entry.name);
    if (!(entry.flags & xcfLinkOnly)) standAlone.push_back(entry.name);
  }
  EXPECT_EQ(buildTable(true), order);
  EXPECT_EQ(buildTable(false), standAlone);
  // Makes sure that at least one command is link-only, without which the two builds would not
  // differ.
  EXPECT_LT(standAlone.size(), order.size());
  EXPECT_EQ(standAlone.front(), "Help");
}

// The command found last is remembered for the same word; commands added
// to the table, or a table built anew, make the word be looked up again.
TEST(CommandTable, TheWordFoundLastIsLookedUpAgainWhenTheTableChanges) {
  static const xCommandEntry kOne{"Alpha-One", xCmd::Now, 0, {}};
  static const xCommandEntry kTwo{"Alpha-Two", xCmd::Now, 0, {}};
  static const xCommandEntry kBeta{"Beta", xCmd::Now, 0, {}};
  const xCommandAction none = [](const char *, xCommandNode *) {};
  xEntityNode *saved = CommandTable.firstChild;
  // The nodes of the tables made here live until the end of the test.
  std::vector<xEntityNode *> made;
  auto dropTable = [&] {
    // The nodes are only detached here. If they were freed at once, a new node could get the
    // address of an old one, and a remembered pointer to the old node might go unnoticed.
    for (xEntityNode *n = CommandTable.firstChild; n; n = n->nextSibling) made.push_back(n);
    CommandTable.firstChild = nullptr;
  };
  Console console;
  // Gives the name found, or "-", then a blank and whatever the lookup printed. "Alpha-One " thus
  // means found without any message.
  auto found = [&](const char *word) {
    const xCommandNode *node = xFindCommand(word, xxId);
    return std::string(node ? node->name : "-") + " " + console.printed();
  };
  CommandTable.firstChild = nullptr;
  xAddCommand(kOne, none);
  xAddCommand(kBeta, none);
  EXPECT_EQ(found("alpha"), "Alpha-One ");
  EXPECT_EQ(found("alpha"), "Alpha-One ");
  // "alpha" was just found as Alpha-One. With Alpha-Two added it fits both, so an answer from
  // memory would now be wrong.
  xAddCommand(kTwo, none);
  EXPECT_EQ(found("alpha"), "- Command was ambiguous, it might be an abbreviation of :\nAlpha-One Alpha-Two \n");
  EXPECT_EQ(found("Alpha-Two"), "Alpha-Two ");
  EXPECT_EQ(found("Alpha-Two"), "Alpha-Two ");
  EXPECT_EQ(found("gamma"), "- Command was not found: gamma\n");
  // Tables built anew.
  dropTable();
  // Now "alpha" fits Alpha-Two alone, so neither Alpha-One nor the earlier ambiguity may carry
  // over from the old table.
  xAddCommand(kTwo, none);
  EXPECT_EQ(found("alpha"), "Alpha-Two ");
  EXPECT_EQ(found("Alpha-Two"), "Alpha-Two ");
  dropTable();
  xAddCommand(kBeta, none);
  EXPECT_EQ(found("Alpha-Two"), "- Command was not found: Alpha-Two\n");
  EXPECT_EQ(found("beta"), "Beta ");
  dropTable();
  CommandTable.firstChild = saved;
  // The table is switched here by its head pointer alone, with no command added, and the Beta of
  // the dropped table must still not be found.
  EXPECT_EQ(found("Beta"), "- Command was not found: Beta\n");
  // Freed only after the last lookup, when no node made here is needed any more.
  for (xEntityNode *n : made) {
    std::free(const_cast<char *>(n->name));
    delete static_cast<xCommandNode *>(n);
  }
}

}  // namespace
