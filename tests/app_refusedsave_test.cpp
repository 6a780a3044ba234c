// A save refused because another process changed the list since the load:
// the built program on a pseudo-terminal, both lists. The box says what
// changed and asks whether to apply the order to the list as it is now;
// Enter shows that list with the visit's order (the areas added since
// behind), which a save then writes; n goes back to the menu and writes
// nothing.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostwriter.h"
#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

struct listcase {
  const char* name;
  std::string open;  // from the menu
  const char* file;
  const char* backup;
  std::size_t recsize;
  std::string (*record)(const hostwriter::area&, int);
};
const listcase lists[] = {
    {"file areas", keys::enter, "FAREAS.DAT", "FAREAS.BAK", 391, hostwriter::farearecord},
    {"mail areas", keys::down + keys::enter, "MAREAS.DAT", "MAREAS.BAK", 405, hostwriter::marearecord},
};

// The program on a host of 30 areas in each list, without generations.
struct session {
  tempdir host;
  std::string files = hostwriter::fareafile(hostwriter::samplefareas(30));
  std::string mails = hostwriter::mareafile(hostwriter::samplemareas(30));
  ptyprog* p = nullptr;
  session() {
    writefile(host / "FAREAS.DAT", files);
    writefile(host / "MAREAS.DAT", mails);
    std::vector<std::string> env = progenv(host.path.c_str());
    env.push_back("PLINTAGO_KEEP=0");
    p = new ptyprog({PLINTAGO_BIN}, env);
  }
  ~session() { delete p; }
  const std::string& loaded(const listcase& l) const { return l.recsize == 391 ? files : mails; }

  // Opens the list, moves areas 1 and 2 to the end (F9), changes the file
  // as change says, and asks to save: the box of the refusal comes.
  void refusedsave(const listcase& l, const std::string& now) {
    ASSERT_TRUE(p->waitfor(menuready)) << p->screen().dump();
    p->send(l.open);
    ASSERT_TRUE(p->waitfortext("Group Name")) << p->screen().dump();
    p->send(keys::space + keys::down + keys::space + keys::f9);
    ASSERT_TRUE(p->waitfor([](const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; })) << p->screen().dump();
    writefile(host / l.file, now);
    p->sendesc();
    ASSERT_TRUE(p->waitfortext("Save changes [Y/n]")) << p->screen().dump();
    p->send(keys::enter);
    ASSERT_TRUE(p->waitfortext("Apply your order to the list as it is now [Y/n]")) << p->screen().dump();
  }
};

// Areas 1 and 2 of n moved behind the others.
std::vector<int> firsttwotoend(int n) {
  std::vector<int> v;
  for (int k = 3; k <= n; ++k) v.push_back(k);
  v.push_back(1);
  v.push_back(2);
  return v;
}

}  // namespace

TEST(RefusedSave, EnterAppliesTheOrderToTheListAsItIsNowWhichASaveWrites) {
  for (const listcase& l : lists) {
    struct {
      const char* what;
      bool append;  // else area 10 removed
      const char* said;
    } cases[] = {{"an area appended", true, "1 area added"}, {"area 10 removed", false, "1 area removed"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(l.name) + ", " + c.what);
      session s;
      const std::string& loaded = s.loaded(l);
      const std::string added = l.record({"Added while the editor was open", "NEW"}, 77);
      std::vector<int> kept;  // the loaded records the list holds now, in its order
      for (int k = 1; k <= 30; ++k)
        if (c.append || k != 10) kept.push_back(k);
      const std::string now = c.append ? loaded + added : inorder(loaded, l.recsize, kept);
      s.refusedsave(l, now);
      const vtscreen& scr = s.p->screen();
      EXPECT_EQ(scr.text(16, 10, 49), std::string(l.file) + " changed since it was loaded: not saved");
      EXPECT_EQ(scr.text(16, 11, static_cast<int>(std::string(c.said).size())), c.said);
      EXPECT_EQ(scr.at(16, 12).fg, ansi(15));
      EXPECT_EQ(scr.at(16, 12).bg, ansi(1));
      EXPECT_EQ(scr.text(14, 9, 1), "\u250c");
      EXPECT_EQ(readfile(s.host / l.file), now) << "the question wrote";
      s.p->send(keys::enter);
      // The list as it is now in the visit's order: areas 1 and 2 behind
      // the others, then the added area; the bar on area 1, no block.
      ASSERT_TRUE(s.p->waitfor([](const vtscreen& v) {
        return v.at(3, 5).bg == ansi(1) && v.text(52, 24, 4) == "   0" && v.text(76, 24, 3) == "Yes" && v.cursorrow() == 2;
      })) << scr.dump();
      EXPECT_EQ(scr.text(2, 5, 5), "    1");
      EXPECT_EQ(readfile(s.host / l.file), now);
      s.p->sendesc();
      ASSERT_TRUE(s.p->waitfortext("Save changes [Y/n]")) << scr.dump();
      s.p->send(keys::enter);
      ASSERT_TRUE(s.p->waitfor(menuready)) << scr.dump();
      s.p->sendesc();
      EXPECT_EQ(s.p->waitexit(15000), 0);
      // Every record as the list holds it now, in the visit's order.
      std::string want;
      for (int k : firsttwotoend(30)) {
        if (!c.append && k == 10) continue;
        want += loaded.substr(static_cast<std::size_t>(k - 1) * l.recsize, l.recsize);
      }
      if (c.append) want += added;
      EXPECT_TRUE(readfile(s.host / l.file) == want) << "the saved list is not the order put onto the list as it is now";
      EXPECT_TRUE(readfile(s.host / l.backup) == now);
    }
  }
}

TEST(RefusedSave, NGoesBackToTheMenuAndWritesNothing) {
  for (const listcase& l : lists) {
    SCOPED_TRACE(l.name);
    session s;
    const std::string now = s.loaded(l) + l.record({"Added while the editor was open", "NEW"}, 77);
    s.refusedsave(l, now);
    s.p->send("n");
    EXPECT_TRUE(s.p->waitfor(menuready)) << s.p->screen().dump();
    s.p->sendesc();
    EXPECT_EQ(s.p->waitexit(15000), 0);
    EXPECT_TRUE(readfile(s.host / l.file) == now);
    EXPECT_FALSE(fileexists(s.host / l.backup));
  }
}
