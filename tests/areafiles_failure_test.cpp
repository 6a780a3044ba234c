// The failures of a load and of a save: a list that cannot be loaded or is
// too long to edit, with what the screen shows after "Error loading" and
// the reason for stderr; a save that fails, watched from outside in a
// forked child on a real console, with the record of the failure it
// returns and the files as the failure leaves them: both names as they
// were, no temporary file, and on a full file system the space given back
// while the program goes on.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "areafiles_harness.h"
#include "console/fatal.h"

namespace {

using namespace aftest;

// A load that could not be made: no areas, and tail and why as the
// shell shows them ("Error loading <path> !" then tail on the screen, why
// on stderr).
void expectnotloaded(const plintago::loadresult& r, const std::string& tail, const std::string& why) {
  EXPECT_EQ(r.result, plintago::loadresult::cannotload);
  EXPECT_EQ(r.tail, tail);
  EXPECT_EQ(r.why, why);
}

// The reason for a list that can be read but not opened for writing.
const std::string readwritehint =
    "Permission denied; the list is opened for reading and writing, as the host does, so the host "
    "directory and its list files must be writable by this user";

// The fields of a load result, one a line, for a child to hand back.
std::string loadlines(const plintago::loadresult& r, int areas) {
  return std::to_string(r.result) + "\n" + r.tail + "\n" + r.why + "\n" + std::to_string(r.err) + "\n" + r.what +
         "\n" + std::to_string(areas) + "\n";
}

// body's load result, run in a forked child that drops root first when
// asnobody is set, so that permissions bite; areas: the areas it loaded,
// -1 when the child failed.
plintago::loadresult inchildload(const std::function<plintago::loadresult(int&)>& body, bool asnobody,
                                 int& areas) {
  int report[2];
  if (pipe(report) != 0) throw std::runtime_error("pipe failed");
  const int code = forked([&] {
    close(report[0]);
    if (asnobody && !becomenobody()) return 120;
    int n = 0;
    const plintago::loadresult r = body(n);
    const std::string text = loadlines(r, n);
    return write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
  });
  close(report[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  std::vector<std::string> f;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) f.push_back(text.substr(at, nl - at));
  plintago::loadresult r;
  areas = -1;
  EXPECT_EQ(code, 0);
  if (f.size() != 6) return r;
  r.result = static_cast<plintago::loadresult::kind>(std::stoi(f[0]));
  r.tail = f[1];
  r.why = f[2];
  r.err = std::stoi(f[3]);
  r.what = f[4];
  areas = std::stoi(f[5]);
  return r;
}

// The load of list s of h in such a child.
plintago::loadresult loadinchild(const plintago::host& h, plintago::seltype s, bool asnobody = false) {
  int areas;
  return inchildload([&](int& n) {
    plintago::arealist list;
    plintago::loadresult r = plintago::loadareas(h, s, list);
    n = list.areacount();
    return r;
  }, asnobody, areas);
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
    plintago::host h = plintago::makehost(dir.path + c.bbsdirtail);
    h.openmode = c.openmode;
    const plintago::loadresult r = loadinchild(h, c.sel, c.asnobody);
    // The message shows bbsdir as stored, backslashes and all.
    const std::string path = h.bbsdir + listfile(c.sel);
    expectnotloaded(r, "", "cannot load " + path + ": " + c.reason);
    EXPECT_EQ(listdir(dir.path), before);
  }
}

TEST(ListLoadFails, ReadOnlyListIsRefusedAlsoAfterASave) {
  // Areas saved first in the same run, which leaves the open mode
  // read-only after a list of areas: the read-only list is refused all
  // the same, with the words of the first load, and stays as it was.
  struct { int saved; plintago::openmodetype after; } cases[] = {{3, plintago::readonly}, {0, plintago::readwrite}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.saved) + " areas saved first");
    tempdir dir;
    const std::string mail = hostwriter::mareafile(hostwriter::samplemareas(4));
    writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(c.saved)));
    writefile(dir / "MAREAS.DAT", mail);
    chmod((dir / "MAREAS.DAT").c_str(), 0444);
    handover(dir);
    plintago::host h = usehost(dir);
    int areas;
    const plintago::loadresult r = inchildload([&](int& n) {
      plintago::arealist list = loadlist(h, plintago::fareas);
      if (list.areacount() > 1) arrange(list, {2, 1, 3});
      save(h, list);
      plintago::loadresult second = plintago::loadareas(h, plintago::mareas, list);
      // The areas loaded, or -2 when the save left another open mode.
      n = h.openmode == c.after ? list.areacount() : -2;
      return second;
    }, true, areas);
    const std::string path = h.bbsdir + "MAREAS.DAT";
    expectnotloaded(r, "", "cannot load " + path + ": " + readwritehint);
    EXPECT_EQ(areas, 0);
    EXPECT_EQ(readfile(dir / "MAREAS.DAT"), mail);
    EXPECT_EQ(statof(dir / "MAREAS.DAT").st_mode & 07777, 0444u);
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
    const plintago::host h = plintago::makehost("bbs");
    ASSERT_EQ(h.bbsdir, "bbs\\");
    plintago::arealist areas;
    const plintago::loadresult r = plintago::loadareas(h, c.sel, areas);
    ASSERT_EQ(chdir("/"), 0);
    const std::string count = std::to_string(c.records) + " areas, at most 15000 can be moved";
    // The screen shows "Error loading bbs\FAREAS.DAT ! 15001 areas, ...".
    expectnotloaded(r, " " + count + ".", "cannot load bbs\\" + listfile(c.sel) + ": " + count);
    EXPECT_TRUE(areas.areas.empty());
    EXPECT_TRUE(areas.bytes.empty());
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
  plintago::host h = usehost(dir);
  return inchild([&] {
    plintago::arealist list = loadlist(h, plintago::fareas);
    std::reverse(list.areas.begin(), list.areas.end());
    if (between) between();
    const plintago::saveoutcome o = save(h, list);
    // A save that failed returns, with the record of why.
    if (o.result != plintago::saveoutcome::failed) return 0;
    if (!o.asbefore) return 99;
    plintago::errline("Not saved " + std::to_string(o.err) + ": " + o.step + ": " + std::strerror(o.err));
    plintago::errline("file: " + o.file);
    return o.err;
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
       [](const tempdir&) { faults.linkrefusal = EXDEV; }, false, EISDIR,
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
       false, EFBIG, "writing the new list for <dir>FAREAS.DAT: File too large", nullptr},
      {"a write cut short by the file size limit, SIGXFSZ at its default", true, nullptr,
       [](const tempdir&) {
         struct rlimit lim = {100000, 100000};
         setrlimit(RLIMIT_FSIZE, &lim);
         signal(SIGXFSZ, SIG_DFL);
       },
       false, EFBIG, "writing the new list for <dir>FAREAS.DAT: File too large", nullptr},
      {"every temporary name of the new list taken", true, nullptr,
       [](const tempdir& d) { plant(d, "FAREAS.DAT"); }, false, EEXIST, reportlist + ": File exists",
       "FAREAS.DAT"},
      {"every temporary name of the backup taken", true, nullptr,
       [](const tempdir& d) { plant(d, "FAREAS.BAK"); }, false, EEXIST,
       "linking <dir>FAREAS.DAT to a temporary name: File exists", "FAREAS.BAK"},
      // The copy is written under a name of its own until it is whole.
      {"every temporary name of the backup taken, no link", true, nullptr,
       [](const tempdir& d) {
         plant(d, "FAREAS.BAK");
         faults.linkrefusal = EXDEV;
       },
       false, EEXIST, "naming the copy of <dir>FAREAS.DAT for <dir>FAREAS.BAK: File exists", "FAREAS.BAK"},
      {"a link that fails with an error of its own", true, nullptr,
       [](const tempdir&) { faults.linkrefusal = EIO; }, false, EIO,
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
    const std::string bbsdir = usehost(dir).bbsdir;
    const std::string report = "Not saved " + std::to_string(c.code) + ": " + filled(c.err, bbsdir, r.pid) + "\n";
    EXPECT_EQ(r.err.substr(0, report.size()), report);
    EXPECT_NE(r.err.find("\nfile: " + bbsdir), std::string::npos) << r.err;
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
  // The step names the list file or backup that a temporary file was to
  // become, not the temporary name, which is gone.
  struct {
    const char* what;
    int records;
    int linkrefusal;
    std::string err;
    std::string file;
  } cases[] = {
      {"the new list, linked backup", 6000, 0, "writing the new list for <dir>FAREAS.DAT", "<dir>FAREAS.DAT"},
      {"the copy of the loaded list, no link", 3000, EXDEV, "writing the copy of <dir>FAREAS.DAT for <dir>FAREAS.BAK",
       "<dir>FAREAS.BAK"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    smallfs fs("3m");
    if (!fs.mounted) GTEST_SKIP() << fs.why;
    const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(c.records)) + "trailing";
    writefile(fs.dir / "FAREAS.DAT", loaded);
    writefile(fs.dir / "FAREAS.BAK", olderbackup);
    const int refusal = c.linkrefusal;
    childend r = reversedsave(fs.dir, [refusal] { faults.linkrefusal = refusal; });
    const std::string bbsdir = usehost(fs.dir).bbsdir;
    EXPECT_EQ(r.code(), ENOSPC) << r.status;
    EXPECT_EQ(r.err, "Not saved 28: " + filled(c.err, bbsdir, r.pid) + ": No space left on device\nfile: " +
                         filled(c.file, bbsdir, r.pid) + "\n");
    EXPECT_EQ(readfile(fs.dir / "FAREAS.DAT"), loaded);
    EXPECT_EQ(readfile(fs.dir / "FAREAS.BAK"), olderbackup);
    EXPECT_EQ(listdir(fs.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  }
}

}  // namespace

namespace {

TEST(ListSaveFails, OnAFullDiskTheSpaceComesBackAndTheProgramGoesOn) {
  // A save that cannot write its new list on a full file system returns
  // with the failure, in this very process; the blocks its removed
  // temporary file took are free again at once (no descriptor keeps the
  // file), and once the sysop has made room the same list saves.
  struct {
    const char* what;
    int records;
    int linkrefusal;
    std::size_t filler;  // bytes of another file that fill the disk
  } cases[] = {
      {"a linked backup", 3000, 0, 1600 * 1024},
      {"a copied backup", 2000, EXDEV, 2000 * 1024},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    smallfs fs("3m");
    if (!fs.mounted) GTEST_SKIP() << fs.why;
    const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(c.records));
    writefile(fs.dir / "FAREAS.DAT", loaded);
    writefile(fs.dir / "FAREAS.BAK", olderbackup);
    writefile(fs.dir / "filler", std::string(c.filler, 'f'));
    plintago::host h = usehost(fs.dir);
    plintago::arealist list = loadlist(h, plintago::fareas);
    std::reverse(list.areas.begin(), list.areas.end());
    faults.linkrefusal = c.linkrefusal;
    struct statvfs before, after;
    ASSERT_EQ(statvfs(fs.dir.path.c_str(), &before), 0);
    const std::size_t fds = openfds();
    const plintago::saveoutcome o = save(h, list);
    ASSERT_EQ(statvfs(fs.dir.path.c_str(), &after), 0);
    EXPECT_EQ(o.result, plintago::saveoutcome::failed);
    EXPECT_EQ(o.err, ENOSPC);
    EXPECT_TRUE(o.asbefore);
    EXPECT_EQ(o.step, "writing the new list for " + h.bbsdir + "FAREAS.DAT");
    EXPECT_EQ(o.file, h.bbsdir + "FAREAS.DAT");
    EXPECT_EQ(openfds(), fds);
    EXPECT_EQ(after.f_bfree, before.f_bfree) << "blocks still taken after the save failed";
    EXPECT_EQ(listdir(fs.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", "filler"}));
    EXPECT_EQ(readfile(fs.dir / "FAREAS.DAT"), loaded);
    EXPECT_EQ(readfile(fs.dir / "FAREAS.BAK"), olderbackup);
    // Room made: the next save of the same list succeeds.
    ASSERT_EQ(unlink((fs.dir / "filler").c_str()), 0);
    const plintago::saveoutcome again = save(h, list);
    faults.linkrefusal = 0;
    EXPECT_EQ(again.result, plintago::saveoutcome::saved) << again.step;
    EXPECT_EQ(readfile(fs.dir / "FAREAS.DAT"), reordered(loaded, 391, [&] {
                std::vector<int> v;
                for (int i = c.records; i >= 1; --i) v.push_back(i);
                return v;
              }()));
    EXPECT_EQ(readfile(fs.dir / "FAREAS.BAK"), loaded);
    EXPECT_EQ(openfds(), fds);
  }
}

}  // namespace
