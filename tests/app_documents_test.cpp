// The documents for users, measured: the README is short and in its
// order, and links the documents it moved to docs/; the manual page has
// the usual sections in the usual order, its keys early and its files
// short; --help fits a terminal and points to the manual page.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ptyrun.h"
#include "support/text.h"

using namespace testing_support;

namespace {

// The columns a line takes: its UTF-8 characters.
std::size_t columns(const std::string& line) {
  std::size_t n = 0;
  for (char ch : line) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

std::string source(const std::string& name) { return std::string(PLINTAGO_SOURCE_DIR) + "/" + name; }

}  // namespace

TEST(Documents, TheReadmeIsShortInItsOrderAndLinksTheRest) {
  const std::vector<std::string> readme = lines(readfile(source("README.md")));
  EXPECT_LE(readme.size(), 250u);
  std::vector<std::string> headings, recipes;
  for (const std::string& l : readme) {
    if (l.rfind("#", 0) == 0) headings.push_back(l);
    std::smatch m;
    if (std::regex_search(l, m, std::regex(R"(^\*\*([A-Z][a-z]+)\b)"))) recipes.push_back(m[1]);
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"# plintago", "## Quick start", "## Keys", "## Recipes", "## Installing",
                                                "## Where the rest is"}));
  // The recipes a sysop needs, in this order.
  const std::vector<std::string> wanted = {"Sort", "Reverse", "Partial", "Diff", "Undo", "History", "Check"};
  std::vector<std::string> found;
  for (const std::string& r : recipes)
    if (std::find(wanted.begin(), wanted.end(), r) != wanted.end()) found.push_back(r);
  EXPECT_EQ(found, wanted);
  // What moved out is linked, one file each, and there.
  const std::string text = readfile(source("README.md"));
  for (const char* doc : {"docs/save.md", "docs/performance.md", "docs/testing.md"}) {
    SCOPED_TRACE(doc);
    EXPECT_NE(text.find(std::string("](") + doc + ")"), std::string::npos);
    EXPECT_EQ(readfile(source(doc)).rfind("# ", 0), 0u);
  }
  // One way to name the program: plintago, and build/plintago only where
  // the quick start runs it from the build tree.
  std::size_t built = 0;
  for (std::size_t at = text.find("build/plintago"); at != std::string::npos; at = text.find("build/plintago", at + 1))
    ++built;
  EXPECT_EQ(built, 1u);
}

TEST(Documents, TheManualPageHasTheUsualSectionsKeysEarlyAndShortFiles) {
  int status = -1;
  const std::string page = runshell("MANWIDTH=80 GROFF_NO_SGR=1 groff -ww -man -Tutf8 -rLL=80n -P-cbou '" +
                                        std::string(PLINTAGO_MANPAGE) + "' 2>&1",
                                    &status);
  ASSERT_EQ(status, 0) << page;
  const std::vector<std::string> lines = testing_support::lines(page);
  std::vector<std::string> sections;
  std::size_t keysat = 0, filesat = 0, filesend = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty() || l[0] == ' ' || l.rfind("PLINTAGO(1)", 0) == 0 || l.rfind("plintago ", 0) == 0) continue;
    if (filesat && !filesend) filesend = i;
    sections.push_back(l);
    if (l == "KEYS") keysat = i + 1;
    if (l == "FILES") filesat = i + 1;
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "OPTIONS", "EXIT STATUS",
                                                 "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}));
  EXPECT_GT(keysat, 0u);
  EXPECT_LE(keysat, 120u) << page;
  EXPECT_LE(lines.size(), 400u);
  // A few lines for each of its six entries, for a user; the save's
  // design is in docs/save.md.
  EXPECT_LE(filesend - filesat, 45u) << page;
  // The source too has KEYS within its first 120 lines.
  const std::vector<std::string> roff = testing_support::lines(readfile(PLINTAGO_MANPAGE));
  std::size_t keysline = 0;
  for (std::size_t i = 0; i < roff.size() && !keysline; ++i)
    if (roff[i] == ".SH KEYS") keysline = i + 1;
  EXPECT_GT(keysline, 0u);
  EXPECT_LE(keysline, 120u);
}

TEST(Documents, HelpFitsATerminalAndPointsToTheManualPage) {
  int status = -1;
  const std::string help = runshell(std::string(PLINTAGO_BIN) + " --help", &status);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> lines = testing_support::lines(help);
  EXPECT_LE(lines.size(), 40u) << help;
  for (const std::string& l : lines) EXPECT_LE(columns(l), 80u) << l;
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("man plintago"), std::string::npos) << lines.back();
  EXPECT_EQ(runshell(std::string(PLINTAGO_BIN) + " -h"), help);
}
