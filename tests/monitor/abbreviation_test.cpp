// The names added after the 117 of the original command table change no
// abbreviation: every form of every original name that found a command
// before finds the same command with the new names in the table, whether
// a tool link is connected or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "monitor/commands.h"
#include "monitor/console.h"
#include "monitor/monitor.h"
#include "monitor/tool_port.h"
#include "predefined/tokens.h"

namespace {

std::vector<std::string> partsOf(const std::string &name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '-' || name[i] == '_') {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Every typed form of a name: its first k parts, each cut to a non-empty
// prefix, and each of those followed by a hyphen alone (a name typed up to
// a hyphen).  The literal prefixes of the name are among them.
void formsOf(const std::string &name, std::vector<std::string> &out) {
  const std::vector<std::string> parts = partsOf(name);
  std::vector<std::size_t> cut(parts.size(), 1);
  for (std::size_t k = 1; k <= parts.size(); ++k) {
    // All cuts of the first k parts, as an odometer.
    std::fill(cut.begin(), cut.end(), 1);
    for (;;) {
      std::string form;
      for (std::size_t i = 0; i < k; ++i) {
        if (i) form += '-';
        form += parts[i].substr(0, cut[i]);
      }
      out.push_back(form);
      if (k < parts.size()) out.push_back(form + "-");
      std::size_t i = 0;
      while (i < k && ++cut[i] > parts[i].size()) cut[i++] = 1;
      if (i == k) break;
    }
  }
}

// The command that each typed form finds, through the monitor's own
// lookup, in a table of the given names ("" when none, or several, fit).
std::vector<std::string> lookUp(const std::vector<std::string> &typed, std::span<const xCommandEntry> names,
                                bool connected) {
  xEntityNode *saved = CommandTable.firstChild;
  CommandTable.firstChild = nullptr;
  for (const xCommandEntry &entry : names)
    if (connected || !(entry.flags & xcfLinkOnly)) xAddCommand(entry, nullptr);
  std::vector<std::string> found;
  ++xOutputMuted;  // the lookup names the candidates of an ambiguous form
  for (const std::string &text : typed) {
    const xCommandNode *node = xFindCommand(text.c_str(), text == "@" ? xxAt : xxId);
    found.push_back(node ? node->name : "");
  }
  --xOutputMuted;
  for (xEntityNode *n = CommandTable.firstChild; n;) {
    auto *node = static_cast<xCommandNode *>(n);
    n = n->nextSibling;
    std::free(const_cast<char *>(node->name));
    delete node;
  }
  CommandTable.firstChild = saved;
  return found;
}

// The forms of the original names whose command changes when `added`
// stand after them ("form: before -> after").
std::vector<std::string> changedForms(std::span<const xCommandEntry> original, std::span<const xCommandEntry> all,
                                      std::size_t *resolved) {
  std::vector<std::string> forms;
  for (const xCommandEntry &entry : original) formsOf(entry.name, forms);
  std::vector<std::string> changed;
  *resolved = 0;
  for (const bool connected : {false, true}) {
    const std::vector<std::string> before = lookUp(forms, original, connected);
    const std::vector<std::string> after = lookUp(forms, all, connected);
    for (std::size_t i = 0; i < forms.size(); ++i) {
      if (before[i].empty()) continue;
      ++*resolved;
      if (after[i] != before[i]) changed.push_back(forms[i] + ": " + before[i] + " -> " + after[i]);
    }
  }
  return changed;
}

TEST(CommandAbbreviations, EveryFormThatFoundAnOriginalCommandFindsItWithTheNewNames) {
  const std::span<const xCommandEntry> all = xCommandList();
  ASSERT_GT(all.size(), xClassicCommandCount);
  const std::span<const xCommandEntry> original = all.first(xClassicCommandCount);
  EXPECT_STREQ(original.back().name, "xSet");
  std::size_t resolved = 0;
  const std::vector<std::string> changed = changedForms(original, all, &resolved);
  for (const std::string &c : changed) ADD_FAILURE() << c;
  // The forms are many, and the known ones are among them.
  EXPECT_GT(resolved, 10000u);
  const std::vector<std::string> known = lookUp({"F", "B-T", "Go", "H", "L-H", "Back"}, all, false);
  EXPECT_EQ(known, (std::vector<std::string>{"Finish", "Breakpoint-Transition", "Go", "Help", "List-History", "Back"}));
}

// The check finds the names that would change an abbreviation: "Forward"
// takes "F" from Finish, "Back-To" takes "B-T" from Breakpoint-Transition.
TEST(CommandAbbreviations, TheCheckFindsANameThatTakesAnAbbreviation) {
  const std::span<const xCommandEntry> original = xCommandList().first(xClassicCommandCount);
  for (const char *name : {"Forward", "Back-To"}) {
    std::vector<xCommandEntry> with(original.begin(), original.end());
    with.push_back(xCommandEntry{name, xCmd::Back, xcfAlways, {}});
    std::size_t resolved = 0;
    const std::vector<std::string> changed = changedForms(original, with, &resolved);
    EXPECT_FALSE(changed.empty()) << name;
  }
  std::vector<std::string> forms;
  formsOf("Breakpoint-At", forms);
  EXPECT_NE(std::find(forms.begin(), forms.end(), "B-A"), forms.end());
  EXPECT_NE(std::find(forms.begin(), forms.end(), "Br-"), forms.end());
  EXPECT_NE(std::find(forms.begin(), forms.end(), "Breakpoint-At"), forms.end());
}

}  // namespace
