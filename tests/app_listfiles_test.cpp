// The list files seen from the terminal. The save of a list that someone
// else changed while it was open: the program shows that it did not save,
// in the box of the editor's refusals, any key closes the box and the main
// menu comes back; the list file and the backup stay as they were. A
// change to bytes the editor never shows is saved over, carried along with
// its record. A list that cannot be loaded: the message, and below it the
// reason once the terminal is given back. Memory that runs out during a
// save: the box of a failed save, both names as they were, no temporary
// file left.
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>

#include "support/editorsteps.h"
#include "support/ptyrun.h"
#include "support/sanitizer.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

constexpr std::size_t size = 391;

std::string recordof(const std::string& data, int k) {
  return data.substr(static_cast<std::size_t>(k - 1) * size, size);
}

struct changecase {
  const char* what;
  std::function<std::string(const std::string&)> change;  // the list file as changed while it is open
  bool saved;
};

class changedlist : public ::testing::TestWithParam<changecase> {};

TEST_P(changedlist, SavedOnlyWhenItIsTheListThatWasLoaded) {
  const changecase& c = GetParam();
  tempdir dir;
  ASSERT_EQ(std::system((std::string(MKHOST_BIN) + " " + dir.path + " 30 20").c_str()), 0);
  const std::string loaded = readfile(dir / "FAREAS.DAT");
  const std::string mail = readfile(dir / "MAREAS.DAT");
  writefile(dir / "FAREAS.BAK", "an older backup");

  ptyprog p({PLINTAGO_BIN}, progenv(dir.path.c_str()));
  ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  p.send(keys::enter);
  ASSERT_TRUE(p.waitfortext("Group Name", 3000)) << p.screen().dump();
  // Area 2 tagged and moved to the top.
  p.send(keys::down + keys::enter + keys::f8);
  ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; }, 3000)) << p.screen().dump();

  const std::string now = c.change(loaded);
  writefile(dir / "FAREAS.DAT", now);
  p.sendesc();
  ASSERT_TRUE(p.waitfortext("Save changes [Y/n]", 3000)) << p.screen().dump();
  p.send(keys::enter);

  std::vector<int> order = {2, 1};
  for (int k = 3; k <= 30; ++k) order.push_back(k);
  if (c.saved) {
    ASSERT_TRUE(p.waitfor(menushown, 5000)) << p.screen().dump();
    std::string expect;
    for (int k : order) expect += recordof(now, k);
    EXPECT_EQ(readfile(dir / "FAREAS.DAT"), expect);
    EXPECT_EQ(readfile(dir / "FAREAS.BAK"), now);
  } else {
    ASSERT_TRUE(p.waitfortext("it was loaded: not saved", 5000)) << p.screen().dump();
    p.settle(100);
    const vtscreen& s = p.screen();
    // The box of a refused save, wider than the message box in its place:
    // the frame in light cyan on blue, the note, what changed and the
    // question in white on blue, the cursor behind the question.
    expecttext(s, 16, 10, "FAREAS.DAT changed since it was loaded: not saved", 15, 1);
    expecttext(s, 16, 12, "Apply your order to the list as it is now [Y/n]", 15, 1);
    EXPECT_EQ(s.at(14, 9).ch, U'\u250C');
    EXPECT_EQ(s.at(67, 13).ch, U'\u2518');
    EXPECT_EQ(s.at(14, 11).fg, ansi(11));
    EXPECT_EQ(s.at(14, 11).bg, ansi(1));
    EXPECT_EQ(s.at(68, 11).bg, ansi(0));  // the shadow
    EXPECT_EQ(s.cursorcol(), 63);
    EXPECT_EQ(s.cursorrow(), 12);
    // Nothing was written, and the box waits for a key.
    EXPECT_EQ(readfile(dir / "FAREAS.DAT"), now);
    EXPECT_EQ(readfile(dir / "FAREAS.BAK"), "an older backup");
    p.settle(200);
    EXPECT_FALSE(menushown(p.screen()));
    // Only an answer closes it: "x" does nothing, "n" is the menu.
    p.send("x");
    p.settle(200);
    EXPECT_FALSE(menushown(p.screen()));
    p.send("n");
    ASSERT_TRUE(p.waitfor(menushown, 3000)) << p.screen().dump();
    EXPECT_EQ(readfile(dir / "FAREAS.DAT"), now);
    EXPECT_EQ(readfile(dir / "FAREAS.BAK"), "an older backup");
  }
  EXPECT_EQ(readfile(dir / "MAREAS.DAT"), mail);
  // A save keeps the list it replaced as a generation as well; a refused
  // save keeps none.
  std::set<std::string> names = {"FAREAS.BAK", "FAREAS.DAT", "MAREAS.DAT"};
  if (c.saved) names.insert("plintago-history");
  EXPECT_EQ(dirnames(dir.path), names);
  if (c.saved) {
    const std::set<std::string> kept = dirnames(dir / "plintago-history");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readfile(dir / "plintago-history/" + *kept.begin()), now);
  }

  // The program goes on as after any visit: Esc in the menu ends it with 0.
  p.sendesc();
  int status = p.waitexit(8000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(
    app, changedlist,
    ::testing::Values(
        changecase{"appended",
                   [](const std::string& d) { return d + recordof(d, 7) + recordof(d, 8) + recordof(d, 9); }, false},
        changecase{"shortened", [](const std::string& d) { return d.substr(0, 29 * size); }, false},
        changecase{"exchanged",
                   [](const std::string& d) {
                     return d.substr(0, 9 * size) + recordof(d, 11) + recordof(d, 10) + d.substr(11 * size);
                   },
                   false},
        changecase{"byteoutsidetheshownfields",
                   [](const std::string& d) {
                     std::string r = d;
                     r.replace(4 * size + 150, 1, 1, '\x5a');
                     return r;
                   },
                   true}),
    [](const ::testing::TestParamInfo<changecase>& i) { return std::string(i.param.what); });

TEST(ListNotLoaded, TheReasonStandsBelowTheMessage) {
  tempdir dir;
  ASSERT_EQ(std::system((std::string(MKHOST_BIN) + " " + dir.path + " 30 20").c_str()), 0);
  // A directory without the list file in any case may be the wrong one:
  // a line behind the reason says what was looked for and how CONCORD is set.
  const std::string lookedfor = "plintago: no FAREAS.DAT in " + dir.path +
                                " (in any case of its letters); CONCORD names the host directory, the one that "
                                "holds FAREAS.DAT and MAREAS.DAT: CONCORD=/path/to/host plintago";
  struct { const char* what; std::string name; std::string reason; std::string next; } cases[] = {
      {"missing", "", "No such file or directory", lookedfor},
      {"two names in different cases", "fareas.dat",
       "no file of exactly that name, and 2 names match it ignoring case (Fareas.dat, fareas.dat)", ""},
  };
  const std::string data = readfile(dir / "FAREAS.DAT");
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((dir / "FAREAS.DAT").c_str());
    if (!c.name.empty()) {
      writefile(dir / c.name, data);
      writefile(dir / "Fareas.dat", data);
    }
    ptyprog p({PLINTAGO_BIN}, progenv(dir.path.c_str()));
    ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
    p.send(keys::enter);
    int status = p.waitexit(5000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string path = dir.path + "\\FAREAS.DAT";
    const vtscreen& s = p.screen();
    EXPECT_EQ(s.rowtext(1), "Error loading " + path + " !");
    // The lines may run on over the next rows of the terminal.
    // Below it, on stderr, the system's path of the file.
    EXPECT_EQ(s.runon(2), "plintago: cannot load " + dir.path + "/FAREAS.DAT: " + c.reason + c.next) << s.dump();
    // In the terminal's own colours, after the modes were given back.
    EXPECT_EQ(s.at(1, 2).fg, defaultcolour);
    EXPECT_EQ(s.at(1, 2).bg, defaultcolour);
  }
}

// The largest number in kB behind key in /proc/<pid>/status, in bytes.
std::size_t statusbytes(pid_t pid, const std::string& key) {
  std::string status = readfile("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find(key + ":");
  return at == std::string::npos ? 0 : std::stoul(status.substr(at + key.size() + 1)) * 1024;
}

// How a run that saves a moved list ended.
struct saverun {
  bool saved = false;      // the menu came back after the save
  bool notsaved = false;   // the box of a failed save came instead
  int status = -1;         // the wait status when the program ended instead
  std::string screen;      // the screen at the end
  std::size_t peak = 0;    // the peak address space of a run that saved
};

// Runs the program under an address-space limit (0: none), opens the file
// areas, moves area 1 to the end and saves.
saverun saveunder(const tempdir& dir, std::size_t limit) {
  std::string cmd = "exec " + std::string(PLINTAGO_BIN);
  if (limit) cmd = "ulimit -v " + std::to_string(limit / 1024) + "; " + cmd;
  ptyprog p({"/bin/sh", "-c", cmd}, progenv(dir.path.c_str()));
  saverun r;
  auto ended = [&] {
    r.status = p.waitexit(10000);
    r.screen = p.screen().dump();
    return r;
  };
  if (!p.waitfor(menushown, 5000)) return ended();
  p.send(keys::enter);
  if (!p.waitfortext("Group Name", 5000)) return ended();
  p.send(keys::enter + keys::f9);
  if (!p.waitfor([](const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; }, 5000)) return ended();
  p.sendesc();
  if (!p.waitfortext("Save changes [Y/n]", 5000)) return ended();
  p.send(keys::enter);
  auto boxed = [](const vtscreen& s) { return s.text(26, 11, 10) == "Not saved:" || s.text(26, 10, 10) == "Not saved:"; };
  if (!p.waitfor([&](const vtscreen& s) { return menushown(s) || boxed(s); }, 5000)) return ended();
  if (boxed(p.screen())) {
    // The files are looked at while the program waits in the box.
    p.settle(50);
    r.notsaved = true;
    r.screen = p.screen().dump();
    return r;
  }
  r.saved = true;
  r.peak = statusbytes(p.childpid(), "VmPeak");
  r.screen = p.screen().dump();
  return r;
}

TEST(MemoryRunsOut, TheSaveLeavesBothNamesWholeAndNoTemporaryFile) {
  SKIP_UNDER_SANITIZER(outofmemory);
  // The largest list, saved under ever more room below what a save needs:
  // memory runs out at each of the save's allocations in turn.
  tempdir dir;
  ASSERT_EQ(std::system((std::string(MKHOST_BIN) + " " + dir.path + " 15000 3").c_str()), 0);
  const std::string loaded = readfile(dir / "FAREAS.DAT");
  const std::string older = "an older backup";
  std::string saved = loaded.substr(size);
  saved += recordof(loaded, 1);
  // The history directory stays from the first save on, emptied: a save
  // that fails must leave it so, one that succeeds a generation in it.
  const std::string history = dir / "plintago-history";
  auto reset = [&] {
    if (fileexists(history))
      for (auto& n : dirnames(history)) unlink((history + "/" + n).c_str());
    for (auto& n : dirnames(dir.path))
      if (n != "MAREAS.DAT") unlink((dir / n).c_str());
    writefile(dir / "FAREAS.DAT", loaded);
    writefile(dir / "FAREAS.BAK", older);
  };
  reset();
  saverun free = saveunder(dir, 0);
  ASSERT_TRUE(free.saved) << free.screen;
  ASSERT_GT(free.peak, 0u);
  ASSERT_EQ(readfile(dir / "FAREAS.DAT"), saved);

  const std::string report = "Not saved: out of memory";
  int failedinsave = 0, cleanedup = 0;
  for (std::size_t less = 2u << 20; less >= 16u << 10; less -= 16u << 10) {
    SCOPED_TRACE(std::to_string(less >> 10) + " KiB less than the save's peak");
    reset();
    // An old time on the directory shows whether a name came and went.
    struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(dir.path.c_str(), old), 0);
    saverun r = saveunder(dir, free.peak - less);
    const std::string list = readfile(dir / "FAREAS.DAT"), bak = readfile(dir / "FAREAS.BAK");
    EXPECT_EQ(dirnames(dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", "MAREAS.DAT", "plintago-history"}));
    const std::set<std::string> kept = dirnames(history);
    if (r.saved) {
      EXPECT_EQ(list, saved);
      EXPECT_EQ(bak, loaded);
      // The generation of the save, or none where memory ran out for it.
      EXPECT_LE(kept.size(), 1u);
      for (auto& n : kept) EXPECT_EQ(readfile(history + "/" + n), loaded) << n;
      continue;
    }
    EXPECT_TRUE(kept.empty()) << *kept.begin();
    // Whatever ran out, the list and the backup are whole.
    EXPECT_TRUE((list == loaded && bak == older) || (list == saved && bak == loaded));
    if (!r.notsaved) continue;  // ran out before the save
    ++failedinsave;
    // Memory for the save ran out: the box says so, both names are as
    // they were, and the program waits with the list kept.
    EXPECT_NE(r.screen.find(report), std::string::npos) << r.screen;
    EXPECT_TRUE(list == loaded && bak == older);
    struct stat st {};
    stat(dir.path.c_str(), &st);
    if (st.st_mtime != 1000000000) ++cleanedup;
  }
  EXPECT_GT(failedinsave, 2);
  // The save takes all the memory it needs before it makes a name: memory
  // that runs out never gets as far as the directory, whose time stays.
  // (Memory running out once names exist is undone too: the area-file
  // tests fail every call of a save with it.)
  EXPECT_EQ(cleanedup, 0);
}

}  // namespace
