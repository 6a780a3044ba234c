// The areas moved, as people count them (the fewest areas that, taken out
// and put back, give the new order), on a table of orders of a host of
// 3000 file areas: in the line of --order, its --dry-run, --restore and
// --history's last column, and in the editor's line at the end.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

constexpr int areas = 3000;

std::vector<int> upto(int from, int to) {
  std::vector<int> v;
  for (int k = from; k <= to; ++k) v.push_back(k);
  return v;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Areas 11..15 to the top, then the block 101..150 to the end.
const std::vector<int> fiveandfifty = upto(11, 15) + upto(1, 10) + upto(16, 100) + upto(151, areas) + upto(101, 150);

struct ordercase {
  const char* what;
  std::vector<int> order;
  int moved;
};
const ordercase orders[] = {
    {"5 to the top and 50 to the end", fiveandfifty, 55},
    {"reversed", reversed(areas), areas - 1},
    {"rotated by one", upto(2, areas) + std::vector<int>{1}, 1},
};

struct host {
  tempdir dir;
  std::string loaded;
  host() {
    EXPECT_EQ(std::system((std::string(MKHOST_BIN) + " " + dir.path + " " + std::to_string(areas) + " 5").c_str()), 0);
    loaded = readfile(dir / "FAREAS.DAT");
  }
  // The program with args, its standard error and the exit code behind.
  std::string run(const std::string& args) const {
    return runshell("CONCORD='" + dir.path + "' LANG=C.UTF-8 " + PLINTAGO_BIN + " " + args + " 2>&1 >/dev/null; echo $?");
  }
  std::string history() const {
    return runshell("CONCORD='" + dir.path + "' LANG=C.UTF-8 " + PLINTAGO_BIN + " --history fareas 2>&1");
  }
};

std::string areasmoved(int n) { return std::to_string(n) + (n == 1 ? " area moved" : " areas moved"); }

// The last field of line n (from 1) of text.
std::string lastfield(const std::string& text, int n) {
  std::size_t at = 0;
  for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
  const std::string line = text.substr(at, text.find('\n', at) - at);
  return line.substr(line.rfind('\t') + 1);
}

}  // namespace

TEST(MoveCount, EveryModeCountsTheAreasPeopleMoved) {
  host h;
  for (const ordercase& c : orders) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (int k : c.order) text += std::to_string(k) + "\n";
    writefile(h.dir / "order.txt", text);
    EXPECT_EQ(h.run("--order fareas " + h.dir / "order.txt" + " --dry-run"),
              "plintago: FAREAS.DAT would be saved: " + areasmoved(c.moved) +
                  "\nplintago: the list as it is would be kept in FAREAS.BAK and as a generation in plintago-history/\n0\n");
    const std::string saved = h.run("--order fareas " + h.dir / "order.txt");
    EXPECT_EQ(saved.rfind("plintago: FAREAS.DAT saved: " + areasmoved(c.moved) + "; undo: plintago --restore fareas\n", 0), 0u)
        << saved;
    EXPECT_TRUE(readfile(h.dir / "FAREAS.DAT") == inorder(h.loaded, 391, c.order));
    // The generation is the list before: as many areas moved from it.
    EXPECT_EQ(lastfield(h.history(), 1), std::to_string(c.moved)) << h.history();
    const std::string restored = h.run("--restore fareas");
    EXPECT_EQ(restored.rfind("plintago: FAREAS.DAT restored from FAREAS.BAK: " + areasmoved(c.moved) +
                                 "; undo: plintago --restore fareas\n", 0),
              0u)
        << restored;
    EXPECT_TRUE(readfile(h.dir / "FAREAS.DAT") == h.loaded);
    // Now generation 1 is the order, generation 2 the list as it is again.
    const std::string listed = h.history();
    EXPECT_EQ(lastfield(listed, 1), std::to_string(c.moved)) << listed;
    EXPECT_EQ(lastfield(listed, 2), "0") << listed;
  }
  // The order unchanged: nothing moved, nothing written.
  writefile(h.dir / "order.txt", [] {
    std::string text;
    for (int k = 1; k <= areas; ++k) text += std::to_string(k) + "\n";
    return text;
  }());
  EXPECT_EQ(h.run("--order fareas " + h.dir / "order.txt" + " --dry-run"), "plintago: FAREAS.DAT already holds this order; nothing written\n0\n");
  EXPECT_EQ(h.run("--order fareas " + h.dir / "order.txt"), "plintago: FAREAS.DAT already holds this order; nothing written\n0\n");
}

TEST(MoveCount, TheEditorsLineCountsFiveToTheTopAndFiftyToTheEndAsFiftyFive) {
  host h;
  tempdir errs;
  std::vector<std::string> env = progenv(h.dir.path.c_str());
  env.push_back("PLINTAGO_KEEP=0");
  ptyprog p({"/bin/sh", "-c", std::string("exec ") + PLINTAGO_BIN + " 2>" + errs / "stderr"}, env);
  ASSERT_TRUE(p.waitfortext("Exit program")) << p.screen().dump();
  p.send(keys::enter);
  ASSERT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
  // Areas 11..15 to the top.
  std::string k;
  for (int i = 0; i < 10; ++i) k += keys::down;
  k += keys::space;
  for (int i = 0; i < 4; ++i) k += keys::down;
  p.send(k + keys::space + keys::f8);
  ASSERT_TRUE(p.waitfortext("Changes: Yes")) << p.screen().dump();
  // Areas 101..150 (found by number) to the end.
  p.send("/101\r");
  ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return s.rowtext(5).rfind("   101", 0) == 0 || s.text(2, 5, 5) == "  101"; }))
      << p.screen().dump();
  k = keys::space;
  for (int i = 0; i < 49; ++i) k += keys::down;
  p.send(k + keys::space);
  ASSERT_TRUE(p.waitfortext("Tagged:   50")) << p.screen().dump();
  p.send(keys::f9);
  ASSERT_TRUE(p.waitfortext("Start: 2951")) << p.screen().dump();
  p.sendesc();
  ASSERT_TRUE(p.waitfortext("Save changes [Y/n]")) << p.screen().dump();
  p.send(keys::enter);
  ASSERT_TRUE(p.waitfortext("Exit program")) << p.screen().dump();
  p.sendesc();
  EXPECT_EQ(p.waitexit(15000), 0);
  EXPECT_TRUE(readfile(h.dir / "FAREAS.DAT") == inorder(h.loaded, 391, fiveandfifty));
  EXPECT_EQ(readfile(errs / "stderr"),
            "plintago: FAREAS.DAT saved: 55 areas moved; undo: plintago --restore fareas\n"
            "plintago: the list as it was is in FAREAS.BAK\n");
}
