// Two copies of the program on one host, each on a pseudo-terminal of its
// own: the second that opens a list the first has open in its editor is
// told so, with the first's pid; no box for the other list, none once the
// first has left the list or has been killed, and the headless modes go
// on meanwhile.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

bool listshown(const vtscreen& s) { return s.text(2, 4, 16) == "    # Group Name" && s.cursorrow() == 2; }

struct host {
  tempdir dir;
  host() { EXPECT_EQ(std::system((std::string(MKHOST_BIN) + " " + dir.path + " 40 30").c_str()), 0); }
  std::vector<std::string> env() const {
    std::vector<std::string> e = progenv(dir.path.c_str());
    e.push_back("PLINTAGO_KEEP=0");
    return e;
  }
};

// Opens a list from the menu (mail: the mail areas) and waits until the
// list or a box over it shows.
void open(ptyprog& p, bool mail) {
  ASSERT_TRUE(p.waitfor(menuready)) << p.screen().dump();
  p.send(mail ? keys::down + keys::enter : keys::enter);
  ASSERT_TRUE(p.waitfortext("Group Name")) << p.screen().dump();
  p.settle(200);
}

bool boxshown(const vtscreen& s) { return s.rowtext(10).find("is open in another plintago") != std::string::npos; }

}  // namespace

TEST(SecondCopy, TheSecondToOpenAListIsToldTheFirstsPid) {
  for (bool mail : {false, true}) {
    SCOPED_TRACE(mail ? "mail areas" : "file areas");
    host h;
    ptyprog first({PLINTAGO_BIN}, h.env());
    open(first, mail);
    EXPECT_FALSE(boxshown(first.screen())) << first.screen().dump();

    ptyprog second({PLINTAGO_BIN}, h.env());
    open(second, mail);
    const vtscreen& s = second.screen();
    const std::string list = mail ? "MAREAS.DAT" : "FAREAS.DAT";
    EXPECT_EQ(s.text(16, 10, 38), list + " is open in another plintago") << s.dump();
    const std::string pid = "(pid " + std::to_string(first.childpid()) + "); the first to save wins";
    EXPECT_EQ(s.text(16, 11, static_cast<int>(pid.size())), pid) << s.dump();
    EXPECT_EQ(s.at(16, 10).fg, ansi(15));
    EXPECT_EQ(s.at(16, 10).bg, ansi(1));
    // Only Enter goes on; then the list as it opens.
    second.send("x");
    second.settle(200);
    EXPECT_TRUE(boxshown(s));
    second.send(keys::enter);
    EXPECT_TRUE(second.waitfor([](const vtscreen& v) { return !boxshown(v) && listshown(v); })) << s.dump();
    EXPECT_EQ(s.text(2, 5, 5), "    1");

    // The other list: no box.
    second.sendesc();
    open(second, !mail);
    EXPECT_FALSE(boxshown(s)) << s.dump();
    second.sendesc();
    ASSERT_TRUE(second.waitfor(menuready));
    first.sendesc();
    ASSERT_TRUE(first.waitfor(menuready));
    first.sendesc();
    EXPECT_EQ(first.waitexit(15000), 0);
    second.sendesc();
    EXPECT_EQ(second.waitexit(15000), 0);
  }
}

TEST(SecondCopy, NoBoxOnceTheFirstHasLeftTheListOrWasKilled) {
  host h;
  ptyprog first({PLINTAGO_BIN}, h.env());
  ptyprog second({PLINTAGO_BIN}, h.env());
  // Left the list for the menu: the list is no longer open in it.
  open(first, false);
  first.sendesc();
  ASSERT_TRUE(first.waitfor(menuready));
  open(second, false);
  EXPECT_FALSE(boxshown(second.screen())) << second.screen().dump();
  second.sendesc();
  ASSERT_TRUE(second.waitfor(menuready));

  // Killed in the editor: nothing of its mark stays. While it runs the
  // mark is there.
  open(first, false);
  open(second, false);
  ASSERT_TRUE(boxshown(second.screen())) << second.screen().dump();
  second.send(keys::enter);
  second.settle(100);
  second.sendesc();
  ASSERT_TRUE(second.waitfor(menuready));
  kill(first.childpid(), SIGKILL);
  EXPECT_NE(first.waitexit(5000), -1);
  open(second, false);
  EXPECT_FALSE(boxshown(second.screen())) << second.screen().dump();
  second.sendesc();
  ASSERT_TRUE(second.waitfor(menuready));

  // While a copy has the list open, a headless save goes on without
  // waiting.
  open(second, false);
  const std::string ordered =
      runshell("CONCORD='" + h.dir.path + "' PLINTAGO_KEEP=0 LANG=C.UTF-8 " + PLINTAGO_BIN +
               " --list fareas | tac | CONCORD='" + h.dir.path + "' PLINTAGO_KEEP=0 " + PLINTAGO_BIN +
               " --order fareas - 2>&1; echo $?");
  EXPECT_EQ(ordered.substr(ordered.size() - 2), "0\n") << ordered;
  second.sendesc();
  ASSERT_TRUE(second.waitfor(menuready));
  second.sendesc();
  EXPECT_EQ(second.waitexit(15000), 0);
}
