// The ways a load or a save ends the program, each watched from outside in
// a forked child on a real console: the message on the cleared screen of a
// list that cannot be loaded or is too long to edit with its reason on
// stderr, the run-time error report of a save that fails, and the files as
// the failure leaves them: both names as they were, no temporary file.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "areafiles_harness.h"

namespace {

using namespace aftest;
using plintago::areacount;

// The screen shows text alone on row 1, light grey on black, on a screen
// cleared in black, and the cursor on the next line; stderr holds the one
// line of the reason.
void expectmessage(const childend& r, const std::string& text, const std::string& reason) {
  EXPECT_FALSE(r.blocked) << "the child did not end";
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, "plintago: " + reason + "\n");
  EXPECT_TRUE(r.linemode);
  shownscreen s(r);
  EXPECT_EQ(s.screen.rowtext(1), text) << s.screen.dump();
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(s.screen.rowtext(row), "") << "row " << row;
  for (int col = 1; col <= static_cast<int>(text.size()); ++col) {
    EXPECT_EQ(s.screen.at(col, 1).fg, ansi(plintago::lightgrey)) << "column " << col;
    EXPECT_EQ(s.screen.at(col, 1).bg, ansi(plintago::black)) << "column " << col;
  }
  // Cleared in black: nothing of the blue painted before remains.
  for (int row = 1; row <= 25; ++row)
    for (int col = row == 1 ? static_cast<int>(text.size()) + 1 : 1; col <= 80; ++col)
      if (s.screen.at(col, row).bg != ansi(plintago::black)) {
        ADD_FAILURE() << "background " << s.screen.at(col, row).bg << " at " << col << "," << row;
        return;
      }
  EXPECT_EQ(s.screen.cursorrow(), 2);
  EXPECT_EQ(s.screen.cursorcol(), 1);
}

// The reason for a list that can be read but not opened for writing.
const std::string readwritehint =
    "Permission denied; the list is opened for reading and writing, as the host does, so the host "
    "directory and its list files must be writable by this user";

// A child that paints the screen and then loads the list.
childend loadinchild(bool asnobody = false) {
  return inchild([] {
    paintscreen();
    plintago::loadareas();
    return 0;
  }, asnobody);
}

TEST(ListLoadFails, MessageOnAClearedScreenAndExitCodeOne) {
  auto mode = [](const std::string& path, mode_t m) {
    return [=](const tempdir& d) {
      writefile(d / path, hostwriter::fareafile(hostwriter::samplefareas(3)));
      chmod((d / path).c_str(), m);
    };
  };
  struct {
    const char* what;
    plintago::seltype sel;
    plintago::openmodetype openmode;
    std::function<void(const tempdir&)> make;
    bool asnobody;
    std::string bbsdirtail;
    std::string reason;  // behind "cannot load <bbsdir>FAREAS.DAT: "
  } cases[] = {
      {"missing directory", plintago::fareas, plintago::readwrite, [](const tempdir&) {}, false, "\\nowhere\\",
       "No such file or directory"},
      {"missing file", plintago::fareas, plintago::readwrite, [](const tempdir&) {}, false, "\\",
       "No such file or directory"},
      {"missing file", plintago::mareas, plintago::readonly, [](const tempdir&) {}, false, "\\",
       "No such file or directory"},
      {"dangling link", plintago::mareas, plintago::readwrite,
       [](const tempdir& d) { symlink("nothing", (d / "MAREAS.DAT").c_str()); }, false, "\\",
       "No such file or directory"},
      {"directory, read-write", plintago::fareas, plintago::readwrite,
       [](const tempdir& d) { mkdir((d / "FAREAS.DAT").c_str(), 0755); }, false, "\\", "Is a directory"},
      {"directory, read-only", plintago::fareas, plintago::readonly,
       [](const tempdir& d) { mkdir((d / "FAREAS.DAT").c_str(), 0755); }, false, "\\", "Is a directory"},
      {"FIFO, read-write", plintago::fareas, plintago::readwrite,
       [](const tempdir& d) { mkfifo((d / "FAREAS.DAT").c_str(), 0644); }, false, "\\", "not a regular file"},
      {"FIFO, read-only", plintago::mareas, plintago::readonly,
       [](const tempdir& d) { mkfifo((d / "MAREAS.DAT").c_str(), 0644); }, false, "\\", "not a regular file"},
      {"device, read-only", plintago::fareas, plintago::readonly,
       [](const tempdir& d) { symlink("/dev/zero", (d / "FAREAS.DAT").c_str()); }, false, "\\",
       "not a regular file"},
      {"device, read-write", plintago::mareas, plintago::readwrite,
       [](const tempdir& d) { symlink("/dev/zero", (d / "MAREAS.DAT").c_str()); }, false, "\\",
       "not a regular file"},
      {"read-only file, read-write", plintago::fareas, plintago::readwrite, mode("FAREAS.DAT", 0444), true, "\\",
       readwritehint},
      {"unreadable file, read-only", plintago::fareas, plintago::readonly, mode("FAREAS.DAT", 0200), true, "\\",
       "Permission denied"},
      {"unreadable file, read-write", plintago::fareas, plintago::readwrite, mode("FAREAS.DAT", 0200), true, "\\",
       "Permission denied"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + listfile(c.sel));
    tempdir dir;
    c.make(dir);
    handover(dir);
    auto before = listdir(dir.path);
    usehost(dir, c.sel);
    plintago::bbsdir = dir.path + c.bbsdirtail;
    plintago::openmode = c.openmode;
    childend r = loadinchild(c.asnobody);
    // The message shows bbsdir as stored, backslashes and all.
    const std::string path = plintago::bbsdir + listfile(c.sel);
    expectmessage(r, "Error loading " + path + " !", "cannot load " + path + ": " + c.reason);
    EXPECT_EQ(listdir(dir.path), before);
  }
}

TEST(ListLoadFails, ReadOnlyListLoadsOnceAListWasSaved) {
  // Areas saved first in the same run, and whether the read-only list
  // then loads.
  struct { int saved; bool loads; } cases[] = {{3, true}, {0, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.saved) + " areas saved first");
    tempdir dir;
    const std::string mail = hostwriter::mareafile(hostwriter::samplemareas(4));
    writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(c.saved)));
    writefile(dir / "MAREAS.DAT", mail);
    chmod((dir / "MAREAS.DAT").c_str(), 0444);
    handover(dir);
    usehost(dir, plintago::fareas);
    childend r = inchild([] {
      plintago::loadareas();
      if (areacount > 1) arrange({2, 1, 3});
      plintago::saveareas();
      freeareas();
      plintago::sel = plintago::mareas;
      paintscreen();
      plintago::loadareas();
      return areacount == 4 ? 0 : 3;
    }, true);
    if (c.loads) {
      EXPECT_EQ(r.code(), 0) << r.err;
    } else {
      const std::string path = plintago::bbsdir + "MAREAS.DAT";
      expectmessage(r, "Error loading " + path + " !", "cannot load " + path + ": " + readwritehint);
    }
    EXPECT_EQ(readfile(dir / "MAREAS.DAT"), mail);
  }
}

TEST(ListLoadFails, MoreAreasThanCanBeMovedTouchNothing) {
  struct { plintago::seltype sel; int records; std::size_t extra; } cases[] = {
      {plintago::fareas, 15001, 0}, {plintago::mareas, 15001, 100}, {plintago::fareas, 16000, 390}};
  for (auto& c : cases) {
    SCOPED_TRACE(listfile(c.sel) + " " + std::to_string(c.records));
    tempdir dir;
    ASSERT_EQ(mkdir((dir / "bbs").c_str(), 0755), 0);
    const std::string list = dir / ("bbs/" + listfile(c.sel));
    std::string data = listdata(c.sel, hostwriter::numberedareas(c.records)) + std::string(c.extra, '\x55');
    writefile(list, data);
    struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(list.c_str(), old), 0);
    // A short bbsdir, as a host directory usually is, keeps the message on
    // one line.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    plintago::bbsdir = "bbs\\";
    plintago::sel = c.sel;
    plintago::openmode = plintago::readwrite;
    childend r = loadinchild();
    ASSERT_EQ(chdir("/"), 0);
    const std::string count = std::to_string(c.records) + " areas, at most 15000 can be moved";
    expectmessage(r, "Error loading bbs\\" + listfile(c.sel) + " ! " + count + ".",
                  "cannot load bbs\\" + listfile(c.sel) + ": " + count);
    // Not even read: the count comes from the size alone.
    EXPECT_EQ(statof(list).st_atime, 1000000000);
    EXPECT_EQ(statof(list).st_mtime, 1000000000);
    EXPECT_EQ(readfile(list), data);
    EXPECT_EQ(listdir(dir / "bbs"), std::set<std::string>{listfile(c.sel)});
  }
}

// The report of a failed save, with <dir> standing for bbsdir and <pid>
// for the process id in the temporary names.
std::string filled(std::string text, const std::string& bbsdir, pid_t pid) {
  for (std::size_t at; (at = text.find("<dir>")) != std::string::npos;) text.replace(at, 5, bbsdir);
  for (std::size_t at; (at = text.find("<pid>")) != std::string::npos;) text.replace(at, 5, std::to_string(pid));
  return text;
}

// The temporary names of stem ("FAREAS.DAT" or "FAREAS.BAK") that a save by
// pid tries, in order.
std::vector<std::string> tempnames(const std::string& stem, pid_t pid, int n = 100) {
  std::vector<std::string> v;
  for (int k = 0; k < n; ++k)
    v.push_back("." + stem + ".plintago-" + std::to_string(pid) + (k ? "-" + std::to_string(k) : "") + ".tmp");
  return v;
}

// Takes every temporary name of stem for this process.
void plant(const tempdir& d, const std::string& stem) {
  for (auto& n : tempnames(stem, getpid())) writefile(d / n, "planted");
}

const std::string olderbackup = hostwriter::fareafile(hostwriter::samplefareas(2));

// The list of n areas, loaded and reversed in a child that calls between
// (in the child) and then saves.
childend reversedsave(const tempdir& dir, const std::function<void()>& between, bool asnobody = false) {
  usehost(dir, plintago::fareas);
  return inchild([&] {
    plintago::loadareas();
    std::vector<int> order;
    for (int i = areacount; i >= 1; --i) order.push_back(i);
    arrange(order);
    if (between) between();
    plintago::saveareas();
    // A save that failed returns, with the record of why.
    if (plintago::saveerror == 0) return 0;
    const int code = plintago::saveerror;
    plintago::errline("Not saved " + std::to_string(code) + ": " + plintago::saveerrorwhat + ": " + std::strerror(code));
    plintago::errline("file: " + plintago::saveerrorfile);
    return plintago::saveerror;
  }, asnobody);
}

TEST(ListSaveFails, NotSavedAndBothNamesStay) {
  const std::string reportlist = "creating a temporary file beside <dir>FAREAS.DAT";
  struct {
    const char* what;
    bool older;                                  // an older backup file stands
    std::function<void(const tempdir&)> before;  // before the load
    std::function<void(const tempdir&)> after;   // in the child, between the load and the save
    bool asnobody;
    int code;
    std::string err;     // the report
    const char* planted; // the stem whose temporary names were taken, or none
  } cases[] = {
      {"non-empty directory named FAREAS.BAK", false,
       [](const tempdir& d) {
         mkdir((d / "FAREAS.BAK").c_str(), 0755);
         writefile(d / "FAREAS.BAK/inside", olderbackup);
       },
       nullptr, false, EISDIR, "replacing the backup <dir>FAREAS.BAK: Is a directory", nullptr},
      {"empty read-only directory named FAREAS.BAK", false,
       [](const tempdir& d) { mkdir((d / "FAREAS.BAK").c_str(), 0555); }, nullptr, false, EISDIR,
       "replacing the backup <dir>FAREAS.BAK: Is a directory", nullptr},
      {"directory named FAREAS.BAK, no link", false,
       [](const tempdir& d) { mkdir((d / "FAREAS.BAK").c_str(), 0755); },
       [](const tempdir&) { plintago::linkrefusal = EXDEV; }, false, EISDIR,
       "replacing the backup <dir>FAREAS.BAK: Is a directory", nullptr},
      {"host directory made read-only after the load, with an older backup", true, nullptr,
       [](const tempdir& d) { chmod(d.path.c_str(), 0555); }, true, EACCES,
       reportlist + ": Permission denied", nullptr},
      {"host directory made read-only after the load", false, nullptr,
       [](const tempdir& d) { chmod(d.path.c_str(), 0555); }, true,
       EACCES, reportlist + ": Permission denied", nullptr},
      {"a write cut short by the file size limit, SIGXFSZ ignored", true, nullptr,
       [](const tempdir&) {
         struct rlimit lim = {100000, 100000};
         setrlimit(RLIMIT_FSIZE, &lim);
         signal(SIGXFSZ, SIG_IGN);
       },
       false, EFBIG, "writing <dir>.FAREAS.DAT.plintago-<pid>.tmp: File too large", nullptr},
      {"a write cut short by the file size limit, SIGXFSZ at its default", true, nullptr,
       [](const tempdir&) {
         struct rlimit lim = {100000, 100000};
         setrlimit(RLIMIT_FSIZE, &lim);
         signal(SIGXFSZ, SIG_DFL);
       },
       false, EFBIG, "writing <dir>.FAREAS.DAT.plintago-<pid>.tmp: File too large", nullptr},
      {"every temporary name of the new list taken", true, nullptr,
       [](const tempdir& d) { plant(d, "FAREAS.DAT"); }, false, EEXIST, reportlist + ": File exists",
       "FAREAS.DAT"},
      {"every temporary name of the backup taken", true, nullptr,
       [](const tempdir& d) { plant(d, "FAREAS.BAK"); }, false, EEXIST,
       "linking <dir>FAREAS.DAT to a temporary name: File exists", "FAREAS.BAK"},
      {"every temporary name of the backup taken, no link", true, nullptr,
       [](const tempdir& d) {
         plant(d, "FAREAS.BAK");
         plintago::linkrefusal = EXDEV;
       },
       false, EEXIST, reportlist + ": File exists", "FAREAS.BAK"},
      {"a link that fails with an error of its own", true, nullptr,
       [](const tempdir&) { plintago::linkrefusal = EIO; }, false, EIO,
       "linking <dir>FAREAS.DAT to a temporary name: Input/output error", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(1000)) + "trailing";
    writefile(dir / "FAREAS.DAT", loaded);
    if (c.older) writefile(dir / "FAREAS.BAK", olderbackup);
    if (c.older) chmod((dir / "FAREAS.BAK").c_str(), 0440);
    if (c.before) c.before(dir);
    handover(dir);
    std::set<std::string> names = listdir(dir.path);
    // A directory in the backup's place, as it was: its mode and what it holds.
    const std::string bak = dir / "FAREAS.BAK";
    const mode_t bakmode = names.count("FAREAS.BAK") ? statof(bak).st_mode : 0;
    const bool bakisdir = S_ISDIR(bakmode);
    const std::set<std::string> bakinside = bakisdir ? listdir(bak) : std::set<std::string>{};
    auto after = c.after;
    childend r = reversedsave(dir, [&] { if (after) after(dir); }, c.asnobody);
    chmod(dir.path.c_str(), 0755);
    EXPECT_FALSE(r.blocked);
    EXPECT_EQ(r.code(), c.code) << r.status;
    // The save returns with the record of the failure and the file it concerned.
    const std::string report = "Not saved " + std::to_string(c.code) + ": " + filled(c.err, plintago::bbsdir, r.pid) + "\n";
    EXPECT_EQ(r.err.substr(0, report.size()), report);
    EXPECT_NE(r.err.find("\nfile: " + plintago::bbsdir), std::string::npos) << r.err;
    EXPECT_TRUE(r.linemode);
    // Both names as they were, and no temporary file of the save.
    EXPECT_EQ(readfile(dir / "FAREAS.DAT"), loaded);
    if (c.planted)
      for (auto& n : tempnames(c.planted, r.pid)) names.insert(n);
    EXPECT_EQ(listdir(dir.path), names);
    ASSERT_EQ(names.count("FAREAS.BAK"), c.older || bakisdir ? 1u : 0u);
    if (names.count("FAREAS.BAK")) {
      EXPECT_EQ(statof(bak).st_mode, bakmode);
    }
    if (bakisdir) {
      EXPECT_EQ(listdir(bak), bakinside);
      if (bakinside.count("inside")) {
        EXPECT_EQ(readfile(bak + "/inside"), olderbackup);
      }
    } else if (c.older) {
      EXPECT_EQ(readfile(bak), olderbackup);
    }
  }
}

// A small file system of its own, in a mount namespace of this process so
// that nothing outlives the test; needs the right to mount.
struct smallfs {
  tempdir dir;
  bool mounted = false;
  std::string why;
  explicit smallfs(const char* size) {
    if (unshare(CLONE_NEWNS) != 0) {
      why = std::string("cannot make a mount namespace: ") + std::strerror(errno);
      return;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
      why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~smallfs() {
    if (mounted) umount(dir.path.c_str());
  }
};

TEST(ListSaveFails, DiskFullLeavesBothNames) {
  struct {
    const char* what;
    int records;
    int linkrefusal;
    std::string err;
  } cases[] = {
      {"the new list, linked backup", 6000, 0, "writing <dir>.FAREAS.DAT.plintago-<pid>.tmp"},
      {"the copy of the loaded list, no link", 3000, EXDEV, "writing <dir>.FAREAS.BAK.plintago-<pid>.tmp"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    smallfs fs("3m");
    if (!fs.mounted) GTEST_SKIP() << fs.why;
    const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(c.records)) + "trailing";
    writefile(fs.dir / "FAREAS.DAT", loaded);
    writefile(fs.dir / "FAREAS.BAK", olderbackup);
    const int refusal = c.linkrefusal;
    childend r = reversedsave(fs.dir, [refusal] { plintago::linkrefusal = refusal; });
    EXPECT_EQ(r.code(), ENOSPC) << r.status;
    EXPECT_EQ(r.err, "Not saved 28: " + filled(c.err, plintago::bbsdir, r.pid) + ": No space left on device\nfile: " +
                         filled(c.err.substr(c.err.find(' ') + 1), plintago::bbsdir, r.pid) + "\n");
    EXPECT_EQ(readfile(fs.dir / "FAREAS.DAT"), loaded);
    EXPECT_EQ(readfile(fs.dir / "FAREAS.BAK"), olderbackup);
    EXPECT_EQ(listdir(fs.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  }
}

}  // namespace
