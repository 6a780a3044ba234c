// The ways a load or a save ends the program, each watched from outside in
// a forked child on a real console: the message on the cleared screen of a
// list that cannot be loaded or is too long to edit, the run-time error
// report of a save that fails, and the files as the failure leaves them.
#include <sys/resource.h>
#include <sys/time.h>

#include <cerrno>

#include "areafiles_harness.h"

namespace {

using namespace aftest;
using plintago::areacount;

// The screen shows text alone on row 1, light grey on black, on a screen
// cleared in black, and the cursor on the next line.
void expectmessage(const childend& r, const std::string& text) {
  EXPECT_FALSE(r.blocked) << "the child did not end";
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, "");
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
  } cases[] = {
      {"missing directory", plintago::fareas, plintago::readwrite, [](const tempdir&) {}, false, "\\nowhere\\"},
      {"missing file", plintago::fareas, plintago::readwrite, [](const tempdir&) {}, false, "\\"},
      {"missing file", plintago::mareas, plintago::readonly, [](const tempdir&) {}, false, "\\"},
      {"dangling link", plintago::mareas, plintago::readwrite,
       [](const tempdir& d) { symlink("nothing", (d / "MAREAS.DAT").c_str()); }, false, "\\"},
      {"directory, read-write", plintago::fareas, plintago::readwrite,
       [](const tempdir& d) { mkdir((d / "FAREAS.DAT").c_str(), 0755); }, false, "\\"},
      {"directory, read-only", plintago::fareas, plintago::readonly,
       [](const tempdir& d) { mkdir((d / "FAREAS.DAT").c_str(), 0755); }, false, "\\"},
      {"FIFO, read-write", plintago::fareas, plintago::readwrite,
       [](const tempdir& d) { mkfifo((d / "FAREAS.DAT").c_str(), 0644); }, false, "\\"},
      {"FIFO, read-only", plintago::mareas, plintago::readonly,
       [](const tempdir& d) { mkfifo((d / "MAREAS.DAT").c_str(), 0644); }, false, "\\"},
      {"device, read-only", plintago::fareas, plintago::readonly,
       [](const tempdir& d) { symlink("/dev/zero", (d / "FAREAS.DAT").c_str()); }, false, "\\"},
      {"device, read-write", plintago::mareas, plintago::readwrite,
       [](const tempdir& d) { symlink("/dev/zero", (d / "MAREAS.DAT").c_str()); }, false, "\\"},
      {"read-only file, read-write", plintago::fareas, plintago::readwrite, mode("FAREAS.DAT", 0444), true, "\\"},
      {"unreadable file, read-only", plintago::fareas, plintago::readonly, mode("FAREAS.DAT", 0200), true, "\\"},
      {"unreadable file, read-write", plintago::fareas, plintago::readwrite, mode("FAREAS.DAT", 0200), true, "\\"},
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
    expectmessage(r, "Error loading " + plintago::bbsdir + listfile(c.sel) + " !");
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
      expectmessage(r, "Error loading " + plintago::bbsdir + "MAREAS.DAT !");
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
    expectmessage(r, "Error loading bbs\\" + listfile(c.sel) + " ! " + std::to_string(c.records) +
                         " areas, at most 15000 can be moved.");
    // Not even read: the count comes from the size alone.
    EXPECT_EQ(statof(list).st_atime, 1000000000);
    EXPECT_EQ(statof(list).st_mtime, 1000000000);
    EXPECT_EQ(readfile(list), data);
    EXPECT_EQ(listdir(dir / "bbs"), std::set<std::string>{listfile(c.sel)});
  }
}

TEST(ListSaveFails, RuntimeErrorAndTheLoadedListStays) {
  const std::string older = "an older backup";
  struct {
    const char* what;
    std::function<void(const tempdir&)> before;  // before the load
    std::function<void(const tempdir&)> after;   // between the load and the save
    bool asnobody;
    int code;
  } cases[] = {
      {"non-empty directory named FAREAS.BAK",
       [&](const tempdir& d) {
         mkdir((d / "FAREAS.BAK").c_str(), 0755);
         writefile(d / "FAREAS.BAK/inside", older);
       },
       nullptr, false, EEXIST},
      {"empty read-only directory named FAREAS.BAK",
       [](const tempdir& d) { mkdir((d / "FAREAS.BAK").c_str(), 0555); }, nullptr, false, EEXIST},
      {"read-only host directory with an older backup",
       [&](const tempdir& d) {
         writefile(d / "FAREAS.BAK", older);
         chmod(d.path.c_str(), 0555);
       },
       nullptr, true, EEXIST},
      {"read-only host directory", [](const tempdir& d) { chmod(d.path.c_str(), 0555); }, nullptr, true, EACCES},
      {"a write cut short by the file size limit", nullptr,
       [](const tempdir&) {
         struct rlimit lim = {100000, 100000};
         setrlimit(RLIMIT_FSIZE, &lim);
         signal(SIGXFSZ, SIG_IGN);
       },
       false, EFBIG},
      {"list file shortened since the load", nullptr,
       [](const tempdir& d) { truncate((d / "FAREAS.DAT").c_str(), 391 * 999 + 200); }, false, 100},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir dir;
    writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(1000)));
    if (c.before) c.before(dir);
    handover(dir);
    const std::set<std::string> names = listdir(dir.path);
    // A directory in the backup's place, as it was: its mode and what it holds.
    const std::string bak = dir / "FAREAS.BAK";
    const bool bakisdir = names.count("FAREAS.BAK") && S_ISDIR(statof(bak).st_mode);
    const mode_t bakmode = names.count("FAREAS.BAK") ? statof(bak).st_mode : 0;
    const std::set<std::string> bakinside = bakisdir ? listdir(bak) : std::set<std::string>{};
    usehost(dir, plintago::fareas);
    auto after = c.after;
    childend r = inchild([&] {
      plintago::loadareas();
      std::vector<int> order;
      for (int i = areacount; i >= 1; --i) order.push_back(i);
      arrange(order);
      if (after) after(dir);
      plintago::saveareas();
      return 0;
    }, c.asnobody);
    chmod(dir.path.c_str(), 0755);
    // What the list file and the rest of the directory held just before
    // the save.
    std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(1000));
    if (c.code == 100) loaded.resize(391 * 999 + 200);
    EXPECT_FALSE(r.blocked);
    EXPECT_EQ(r.code(), c.code);
    EXPECT_EQ(r.err.rfind("Runtime error " + std::to_string(c.code) + ":", 0), 0u) << r.err;
    EXPECT_EQ(readfile(dir / "FAREAS.DAT"), loaded);
    EXPECT_EQ(listdir(dir.path), names);
    if (bakisdir) {
      EXPECT_EQ(statof(bak).st_mode, bakmode);
      EXPECT_EQ(listdir(bak), bakinside);
      if (bakinside.count("inside")) {
        EXPECT_EQ(readfile(bak + "/inside"), older);
      }
    } else if (names.count("FAREAS.BAK")) {
      EXPECT_EQ(statof(bak).st_mode, bakmode);
      EXPECT_EQ(readfile(bak), older);
    }
  }
}

}  // namespace
