// The command table: the rows of the modules against the fixed order, and
// the table assembled from them with and without a tool link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "monitor/commands.h"
#include "monitor/monitor.h"
#include "monitor/tool_port.h"

namespace {

std::vector<const xCommandRow *> allRows() {
  std::vector<const xCommandRow *> rows;
  for (const xCommandModule &module : xCommandModules())
    for (const xCommandRow &row : module.rows()) rows.push_back(&row);
  return rows;
}

TEST(CommandRows, EveryNameOfTheOrderHasExactlyOneRowAndEveryRowIsInTheOrder) {
  std::map<std::string, int> rowsPerName;
  for (const xCommandRow *row : allRows()) ++rowsPerName[row->name];
  std::map<std::string, int> placesPerName;
  for (const char *name : xCommandOrder()) ++placesPerName[name];

  EXPECT_EQ(xCommandOrder().size(), xCommandCount);
  for (const auto &[name, places] : placesPerName) {
    EXPECT_EQ(places, 1) << name << " is in the order more than once";
    EXPECT_EQ(rowsPerName.count(name) ? rowsPerName[name] : 0, 1) << name << " needs exactly one row";
  }
  for (const auto &[name, rows] : rowsPerName)
    EXPECT_TRUE(placesPerName.count(name)) << "the row " << name << " has no place in the order";
}

TEST(CommandRows, EveryRowHasAHandlerOrIsMarkedNotBuiltYet) {
  for (const xCommandRow *row : allRows()) {
    const bool notBuilt = (row->flags & xcfNotBuilt) != 0;
    EXPECT_NE(row->action == nullptr, !notBuilt) << row->name << (notBuilt ? " is marked not built but has a handler"
                                                                           : " has no handler");
    EXPECT_GT(static_cast<std::int32_t>(row->number), 0) << row->name;
  }
}

TEST(CommandRows, NamesSharingANumberAreOneCommand) {
  std::map<xCmd, const xCommandRow *> first;
  for (const xCommandRow *row : allRows()) {
    auto [it, fresh] = first.emplace(row->number, row);
    if (fresh) continue;
    EXPECT_EQ(row->action, it->second->action) << row->name << " and " << it->second->name;
    EXPECT_EQ(row->flags, it->second->flags) << row->name << " and " << it->second->name;
  }
}

// Builds the table afresh with the link state given, returns its names and
// checks each node against its row; the table built before comes back.
std::vector<std::string> buildTable(bool connected) {
  xEntityNode *saved = CommandTable.firstChild;
  const auto savedPort = xMonTools.connected;
  CommandTable.firstChild = nullptr;
  xMonTools.connected = connected ? +[] { return true; } : +[] { return false; };
  xBuildCommandTable();
  std::vector<std::string> names;
  for (xEntityNode *n = CommandTable.firstChild; n;) {
    auto *node = static_cast<xCommandNode *>(n);
    names.push_back(node->name);
    EXPECT_EQ(node->row, xCommandRowNamed(node->name)) << node->name;
    EXPECT_EQ(node->number, node->row ? static_cast<std::int32_t>(node->row->number) : -1) << node->name;
    n = n->nextSibling;
    std::free(const_cast<char *>(node->name));
    delete node;
  }
  CommandTable.firstChild = saved;
  xMonTools.connected = savedPort;
  return names;
}

TEST(CommandTable, AssembledInTheFixedOrderWithLinkOnlyCommandsWhileConnected) {
  const std::vector<std::string> connected = buildTable(true);
  const std::vector<std::string> order(xCommandOrder().begin(), xCommandOrder().end());
  EXPECT_EQ(connected, order);

  std::vector<std::string> standAlone;
  for (const char *name : xCommandOrder())
    if (const xCommandRow *row = xCommandRowNamed(name); row && !(row->flags & xcfLinkOnly)) standAlone.push_back(name);
  EXPECT_EQ(buildTable(false), standAlone);
  EXPECT_LT(standAlone.size(), order.size());
  EXPECT_EQ(standAlone.front(), "Help");
}

}  // namespace
