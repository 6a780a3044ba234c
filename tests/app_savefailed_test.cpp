// A save that fails before the list is replaced, seen from the terminal:
// the box says "Not saved:" with the system's reason and names the file,
// any key closes it and the list is back cell for cell as before Esc;
// the files are as they were; Esc asks again, and once the cause is gone
// the save succeeds, while "n" leaves the files untouched. A host
// directory in which the user cannot create files is refused at the load,
// and --list still lists it.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

bool changesyes(const vtscreen& s) { return s.text(76, 24, 3) == "Yes"; }

// Every cell of the screen, glyph and colours.
std::vector<cell> cells(const vtscreen& s) {
  std::vector<cell> all;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) all.push_back(s.at(col, row));
  return all;
}

// The cells where two screens differ, as "column,row" text.
std::string differences(const std::vector<cell>& a, const std::vector<cell>& b) {
  std::string d;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i].ch != b[i].ch || a[i].fg != b[i].fg || a[i].bg != b[i].bg)
      d += " " + std::to_string(i % 80 + 1) + "," + std::to_string(i / 80 + 1);
  return d;
}

void setlimit(pid_t pid, __rlimit_resource resource, rlim_t soft) {
  struct rlimit lim {};
  ASSERT_EQ(prlimit(pid, resource, nullptr, &lim), 0);
  lim.rlim_cur = soft;
  ASSERT_EQ(prlimit(pid, resource, &lim, nullptr), 0);
}

// The address space of pid now, from /proc.
rlim_t vmsize(pid_t pid) {
  std::string status = readfile("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find("VmSize:");
  return at == std::string::npos ? 0 : std::stoul(status.substr(at + 7)) * 1024;
}

struct failcase {
  const char* what;
  int areas;
  std::function<std::string(const tempdir&)> before;  // before the start; a reason to skip, or ""
  std::function<void(const tempdir&, pid_t)> cause;   // once the list was moved
  std::function<void(const tempdir&, pid_t)> cure;    // the cause gone
  std::string reason;                                 // as the box shows it
  std::string fileend;                                // how the box's file line ends: the list or
                                                      // backup file, never a temporary name
};

class savefailed : public ::testing::TestWithParam<failcase> {};

TEST_P(savefailed, TheBoxThenTheListAsItWasThenASaveOnceTheCauseIsGone) {
  const failcase& c = GetParam();
  if (std::string(c.what) == "memory") SKIP_UNDER_SANITIZER(outofmemory);
  tempdir dir;
  if (c.before) {
    std::string why = c.before(dir);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  ASSERT_EQ(std::system((std::string(MKHOST_BIN) + " " + dir.path + " " + std::to_string(c.areas) + " 20").c_str()), 0);
  const std::string loaded = readfile(dir / "FAREAS.DAT");
  if (!fileexists(dir / "FAREAS.BAK")) writefile(dir / "FAREAS.BAK", "an older backup");
  const bool bakisfile = !fileexists(dir / "FAREAS.BAK/.");
  const std::string older = bakisfile ? readfile(dir / "FAREAS.BAK") : "";
  const std::set<std::string> before = dirnames(dir.path);

  ptyprog p({PLINTAGO_BIN}, progenv(dir.path.c_str()));
  ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  p.send(keys::enter);
  ASSERT_TRUE(p.waitfortext("Group Name", 3000)) << p.screen().dump();
  // Area 2 tagged and moved to the top, then the bar a page down and
  // areas 25 to 27 marked: a moved list with a block, the bar off the
  // first page.
  p.send(keys::down + keys::enter + keys::f8);
  ASSERT_TRUE(p.waitfor(changesyes, 3000)) << p.screen().dump();
  p.send(keys::pgdn + keys::down + keys::down + keys::space + keys::down + keys::down + keys::space);
  p.settle(150);
  const std::vector<cell> beforeesc = cells(p.screen());
  c.cause(dir, p.childpid());

  p.sendesc();
  ASSERT_TRUE(p.waitfortext("Save changes [Y/n]", 3000)) << p.screen().dump();
  p.send(keys::enter);
  ASSERT_TRUE(p.waitfortext("Not saved:", 5000)) << p.screen().dump();
  p.settle(100);
  {
    const vtscreen& s = p.screen();
    const std::string one = "Not saved: " + c.reason;
    if (one.size() <= 31) {
      expecttext(s, 26, 11, one, 15, 1);
    } else {
      expecttext(s, 26, 10, "Not saved:", 15, 1);
      expecttext(s, 26, 11, c.reason.substr(0, 31), 15, 1);
    }
    const std::string file = s.text(26, 12, 31);
    std::string shown = file.substr(0, file.find_last_not_of(' ') + 1);
    EXPECT_GE(shown.size(), c.fileend.size()) << s.dump();
    EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), c.fileend.size())), c.fileend) << s.dump();
    expecttext(s, 43, 13, "Press Enter ", 10, 1);
    EXPECT_EQ(s.at(24, 9).ch, U'\u250C');
    EXPECT_EQ(s.at(57, 13).ch, U'\u2518');
    EXPECT_EQ(s.cursorcol(), 1);
    EXPECT_EQ(s.cursorrow(), 2);
  }
  // Both names as they were, no name of the save left.
  EXPECT_TRUE(readfile(dir / "FAREAS.DAT") == loaded);
  if (bakisfile) {
    EXPECT_EQ(readfile(dir / "FAREAS.BAK"), older);
  }
  EXPECT_EQ(dirnames(dir.path), before);

  // Any key closes the box: the list as it was before Esc, cell for cell.
  p.send("x");
  ASSERT_TRUE(p.waitfor([](const vtscreen& s) { return s.text(26, 11, 10) != "Not saved:" && s.text(26, 10, 10) != "Not saved:"; }, 3000));
  p.settle(150);
  EXPECT_EQ(differences(cells(p.screen()), beforeesc), "") << p.screen().dump();

  // Esc asks again; "n" leaves the files as they are.
  p.sendesc();
  ASSERT_TRUE(p.waitfortext("Save changes [Y/n]", 3000)) << p.screen().dump();
  p.send("n");
  ASSERT_TRUE(p.waitfor(menushown, 3000)) << p.screen().dump();
  EXPECT_TRUE(readfile(dir / "FAREAS.DAT") == loaded);
  EXPECT_EQ(dirnames(dir.path), before);

  // Once the cause is gone, the same moves save.
  c.cure(dir, p.childpid());
  p.send(keys::enter);
  ASSERT_TRUE(p.waitfortext("Group Name", 3000)) << p.screen().dump();
  p.send(keys::down + keys::enter + keys::f8);
  ASSERT_TRUE(p.waitfor(changesyes, 3000)) << p.screen().dump();
  p.sendesc();
  ASSERT_TRUE(p.waitfortext("Save changes [Y/n]", 3000)) << p.screen().dump();
  p.send(keys::enter);
  ASSERT_TRUE(p.waitfor(menushown, 5000)) << p.screen().dump();
  std::string expect = loaded.substr(size, size) + loaded.substr(0, size) + loaded.substr(2 * size);
  expect.resize(loaded.size() / size * size);
  EXPECT_TRUE(readfile(dir / "FAREAS.DAT") == expect);
  EXPECT_TRUE(readfile(dir / "FAREAS.BAK") == loaded);
  // The failed saves left no generation; the one that saved keeps one.
  EXPECT_EQ(dirnames(dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", "MAREAS.DAT", "plintago-history"}));
  const std::set<std::string> kept = dirnames(dir / "plintago-history");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(readfile(dir / "plintago-history/" + *kept.begin()) == loaded);

  p.sendesc();
  int status = p.waitexit(8000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A tmpfs of its own in a mount namespace of this test's process, which
// the program started from it shares.
std::string smalltmpfs(const tempdir& d, const char* sizeopt) {
  if (unshare(CLONE_NEWNS) != 0) return std::string("cannot make a mount namespace: ") + std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", d.path.c_str(), "tmpfs", 0, sizeopt) != 0)
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  return "";
}

INSTANTIATE_TEST_SUITE_P(
    app, savefailed,
    ::testing::Values(
        failcase{"filesizelimit", 300, nullptr,
                 [](const tempdir&, pid_t pid) { setlimit(pid, RLIMIT_FSIZE, 100000); },
                 [](const tempdir&, pid_t pid) { setlimit(pid, RLIMIT_FSIZE, RLIM_INFINITY); }, "File too large",
                 "\\FAREAS.DAT"},
        failcase{"readonlydirectoryforthebackup", 300,
                 [](const tempdir& d) {
                   mkdir((d / "FAREAS.BAK").c_str(), 0555);
                   return std::string();
                 },
                 [](const tempdir&, pid_t) {}, [](const tempdir& d, pid_t) { rmdir((d / "FAREAS.BAK").c_str()); },
                 "Is a directory", "\\FAREAS.BAK"},
        failcase{"memory", 15000, nullptr,
                 [](const tempdir&, pid_t pid) { setlimit(pid, RLIMIT_AS, vmsize(pid) + (64u << 10)); },
                 [](const tempdir&, pid_t pid) { setlimit(pid, RLIMIT_AS, RLIM_INFINITY); }, "out of memory",
                 "\\FAREAS.DAT"},
        failcase{"fulltmpfs", 300, [](const tempdir& d) { return smalltmpfs(d, "size=160k"); },
                 [](const tempdir&, pid_t) {},
                 [](const tempdir& d, pid_t) { mount(nullptr, d.path.c_str(), nullptr, MS_REMOUNT, "size=2m"); },
                 "No space left on device", "\\FAREAS.DAT"}),
    [](const ::testing::TestParamInfo<failcase>& i) { return std::string(i.param.what); });

// The program as the unprivileged user, through setpriv.
std::vector<std::string> asnobody(std::vector<std::string> argv) {
  std::vector<std::string> v = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  v.insert(v.end(), argv.begin(), argv.end());
  return v;
}

TEST(LoadRefused, AHostDirectoryWithoutRoomForNewFiles) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  tempdir dir;
  ASSERT_EQ(std::system((std::string(MKHOST_BIN) + " " + dir.path + " 30 20").c_str()), 0);
  // The list files are the user's to write; the directory is not.
  for (auto& n : dirnames(dir.path)) {
    ASSERT_EQ(chown((dir / n).c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  const std::string loaded = readfile(dir / "FAREAS.DAT");
  const std::set<std::string> before = dirnames(dir.path);

  ptyprog p(asnobody({PLINTAGO_BIN}), progenv(dir.path.c_str()));
  ASSERT_TRUE(p.waitfor(menushown)) << p.screen().dump();
  p.send(keys::enter);
  int status = p.waitexit(5000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string path = dir.path + "\\FAREAS.DAT";
  const vtscreen& s = p.screen();
  EXPECT_EQ(s.rowtext(1), "Error loading " + path + " !");
  EXPECT_EQ(s.runon(2), "plintago: cannot create files in " + dir.path +
                       ": Permission denied, so a save could not be made; plintago --list shows the list")
      << s.dump();
  EXPECT_EQ(readfile(dir / "FAREAS.DAT"), loaded);
  EXPECT_EQ(dirnames(dir.path), before);

  // The listing needs no room for new files.
  int code = -1;
  std::string listing = runshell("CONCORD=" + dir.path +
                                     " /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                     PLINTAGO_BIN + " --list fareas",
                                 &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 30);
}

}  // namespace
