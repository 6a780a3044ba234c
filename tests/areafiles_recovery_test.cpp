// What the next run puts right of a save that died: the mark of a save in
// place (the list given the backup's records again, where the copy had
// become the backup), an older backup set aside while the list still held
// the list as loaded (back under the backup name), and every other name
// such a save makes (removed, counted, the space freed summed), whatever
// process has its pid now, since the host's lock is held; names no save
// makes stay. A mark that cannot be read or trusted is left with its
// list. With look alone, nothing changes.
#include "areafiles/recovery.h"

#include "areafiles_harness.h"
#include "support/leftovers.h"
#include "support/text.h"

namespace {

using namespace aftest;

// A process id that no process has: a child that has ended.
pid_t deadpid() {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status;
  waitpid(pid, &status, 0);
  return pid;
}

// The names below and the mark (support/leftovers.h) are written out in
// the form today's saves give them, not through the functions that make
// them: a later change of that form must still know the leftovers of a run
// made before it.
std::string temp(const std::string& stem, pid_t pid, const char* ending = ".tmp") {
  return "." + stem + ".plintago-" + std::to_string(pid) + ending;
}

// A host directory with a list, its backup and whatever a test adds.
struct deadhost {
  tempdir dir;
  std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(30)) + "tail";
  std::string older = hostwriter::fareafile(hostwriter::samplefareas(3));
  std::string saved = reordered(loaded, 391, {30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                              12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
  pid_t pid = deadpid();
  std::string list() const { return dir / "FAREAS.DAT"; }
  std::string bak() const { return dir / "FAREAS.BAK"; }
  // The recovery of a load, which holds the host's lock (locked), or of
  // one on a file system that keeps no lock.
  plintago::recovery recover(bool look = false, bool locked = true) const {
    return plintago::recoverhost(usehost(dir), locked, look);
  }
  // The mark of an in-place save by pid that names the list's file and the
  // file at path; the list file must exist.
  void mark(const std::string& path) const {
    struct stat st = statof(path), l = statof(list());
    writefile(dir / temp("FAREAS.DAT", pid, ".mark"), testing_support::inplacemark(l, st));
  }
};

TEST(Recovery, TheNamesOfASaveAreKnownAndNoOthers) {
  struct { std::string name; bool known; plintago::seltype sel; plintago::savenamekind kind; pid_t pid; } cases[] = {
      {".FAREAS.DAT.plintago-4711.tmp", true, plintago::fareas, plintago::newlisttemp, 4711},
      {".MAREAS.BAK.plintago-12-3.tmp", true, plintago::mareas, plintago::backuptemp, 12},
      {".FAREAS.BAK.old.plintago-99.tmp", true, plintago::fareas, plintago::oldertemp, 99},
      {".MAREAS.DAT.plintago-5.mark", true, plintago::mareas, plintago::inplacemark, 5},
      {".FAREAS.BAK.plintago-8-1.part", true, plintago::fareas, plintago::partcopy, 8},
      {".MAREAS.BAK.old.plintago-8.part", true, plintago::mareas, plintago::partcopy, 8},
      {".FAREAS.DAT.plintago-8.part", false, plintago::fareas, plintago::newlisttemp, 0},
      {".FAREAS.BAK.plintago-5.mark", false, plintago::fareas, plintago::newlisttemp, 0},
      {".FAREAS.DAT.plintago-12x.tmp", false, plintago::fareas, plintago::newlisttemp, 0},
      {".FAREAS.DAT.plintago-.tmp", false, plintago::fareas, plintago::newlisttemp, 0},
      {".FAREAS.DAT.plintago-0.tmp", false, plintago::fareas, plintago::newlisttemp, 0},
      {".FAREAS.DAT.plintago-7.tmp.x", false, plintago::fareas, plintago::newlisttemp, 0},
      {"FAREAS.DAT.plintago-7.tmp", false, plintago::fareas, plintago::newlisttemp, 0},
      {".fareas.dat.plintago-7.tmp", false, plintago::fareas, plintago::newlisttemp, 0},
      {".FAREAS.DAT.plintago-7-.tmp", false, plintago::fareas, plintago::newlisttemp, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    plintago::seltype sel;
    plintago::savenamekind kind;
    pid_t pid = 0;
    ASSERT_EQ(plintago::parsesavename(c.name, sel, kind, pid), c.known);
    if (!c.known) continue;
    EXPECT_EQ(sel, c.sel);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(pid, c.pid);
  }
  // What the save makes is today's form, which the recovery knows.
  EXPECT_EQ(plintago::savename("MAREAS.BAK.old", 321, 4), ".MAREAS.BAK.old.plintago-321-4.tmp");
  EXPECT_EQ(plintago::savename("FAREAS.DAT", 321, 0, ".mark"), ".FAREAS.DAT.plintago-321.mark");
  EXPECT_EQ(plintago::marktext({1, 2, 3, 4, 5}),
            "plintago in-place save: the list is file 1:2; the list as loaded is file 3:4 of 5 bytes\n");
  plintago::seltype sel;
  plintago::savenamekind kind;
  pid_t pid;
  EXPECT_TRUE(plintago::parsesavename(".MAREAS.BAK.old.plintago-321-4.tmp", sel, kind, pid));
  EXPECT_EQ(kind, plintago::oldertemp);
  EXPECT_EQ(pid, 321);
}

TEST(Recovery, AMarkPutsTheBackupsRecordsBackWhereTheCopyHadBecomeTheBackup) {
  struct { const char* what; bool copyplaced; } cases[] = {
      {"the copy is the backup: the list had begun to change", true},
      {"the copy never took the backup name: the list is untouched", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    deadhost h;
    if (c.copyplaced) {
      writefile(h.bak(), h.loaded);
      writefile(h.list(), h.loaded);
      h.mark(h.bak());
      // Rewritten in part: the first half of the new order over the old.
      writefile(h.list(), h.saved.substr(0, 15 * 391) + h.loaded.substr(15 * 391));
    } else {
      writefile(h.bak(), h.older);
      writefile(h.dir / temp("FAREAS.BAK", h.pid), h.loaded);
      writefile(h.list(), h.loaded);
      h.mark(h.dir / temp("FAREAS.BAK", h.pid));
    }
    const plintago::recovery r = h.recover();
    EXPECT_EQ(r.err, 0) << r.failed;
    EXPECT_EQ(r.putback[plintago::fareas], c.copyplaced);
    EXPECT_FALSE(r.putback[plintago::mareas]);
    EXPECT_EQ(r.removed, c.copyplaced ? 1 : 2);
    EXPECT_TRUE(same(readfile(h.list()), h.loaded));
    EXPECT_TRUE(same(readfile(h.bak()), c.copyplaced ? h.loaded : h.older));
    EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  }
}

TEST(Recovery, AMarkThatNamesNothingOrSaysNothingGoesAlone) {
  for (const std::string& text : {std::string(""), std::string("plintago in-place save: the list"),
                                 std::string("plintago in-place save: the list is file 1:2; the list as loaded is file 3:4 of 5 bytes\n")}) {
    SCOPED_TRACE("the mark holds \"" + text + "\"");
    deadhost h;
    writefile(h.bak(), h.older);
    writefile(h.list(), h.loaded);
    writefile(h.dir / temp("FAREAS.DAT", h.pid, ".mark"), text);
    const plintago::recovery r = h.recover();
    EXPECT_FALSE(r.putback[plintago::fareas]);
    EXPECT_EQ(r.removed, 1);
    EXPECT_TRUE(same(readfile(h.list()), h.loaded));
    EXPECT_TRUE(same(readfile(h.bak()), h.older));
    EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  }
}

TEST(Recovery, AnOlderBackupSetAsideGoesBackWhileTheListIsAsLoaded) {
  // The states a save killed between its steps leaves, each temporary
  // name by its stem and what it holds. The older backup (three records)
  // is the first part of the list, as an older backup may be.
  struct {
    const char* what;
    std::string list, bak;              // "loaded", "saved", "older"
    bool baklinked;                     // the backup is another name of the list file
    std::vector<std::pair<std::string, std::string>> temps;  // stem and content
    std::string bakafter;
    int removed;
  } cases[] = {
      {"before the backup was exchanged", "loaded", "older", false,
       {{"FAREAS.DAT", "saved"}, {"FAREAS.BAK", "loaded"}}, "older", 2},
      {"after the backup was exchanged, linked", "loaded", "loaded", true,
       {{"FAREAS.DAT", "saved"}, {"FAREAS.BAK", "older"}}, "older", 1},
      {"after the backup was exchanged, copied", "loaded", "loaded", false,
       {{"FAREAS.DAT", "saved"}, {"FAREAS.BAK", "older"}}, "older", 1},
      {"renamed over, the older backup kept by its own name", "loaded", "loaded", false,
       {{"FAREAS.DAT", "saved"}, {"FAREAS.BAK.old", "older"}}, "older", 1},
      {"after the list was exchanged", "saved", "loaded", false,
       {{"FAREAS.DAT", "loaded"}, {"FAREAS.BAK", "older"}}, "loaded", 2},
      // A copy is ".part" until it is whole: never taken for the older
      // backup, also where the older backup is just like the list.
      {"a copy of the list cut short, the older backup like the list", "loaded", "loaded", false,
       {{"FAREAS.BAK.part", "part"}}, "loaded", 1},
      {"a copy of the older backup cut short, the older backup like the list", "loaded", "loaded", false,
       {{"FAREAS.BAK.old.part", "part"}}, "loaded", 1},
      {"the new list written, a copy of the list cut short", "loaded", "older", false,
       {{"FAREAS.DAT", "saved"}, {"FAREAS.BAK.part", "part"}}, "older", 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    deadhost h;
    auto bytes = [&](const std::string& k) {
      return k == "loaded" ? h.loaded : k == "saved" ? h.saved : k == "older" ? h.older : h.loaded.substr(0, 1000);
    };
    writefile(h.list(), bytes(c.list));
    if (c.baklinked) {
      ASSERT_EQ(link(h.list().c_str(), h.bak().c_str()), 0);
    } else {
      writefile(h.bak(), bytes(c.bak));
    }
    for (auto& [stem, what] : c.temps) {
      const bool part = stem.size() > 5 && stem.substr(stem.size() - 5) == ".part";
      writefile(h.dir / temp(part ? stem.substr(0, stem.size() - 5) : stem, h.pid, part ? ".part" : ".tmp"), bytes(what));
    }
    const plintago::recovery r = h.recover();
    EXPECT_EQ(r.olderback[plintago::fareas], c.bakafter == "older" && c.bak != "older");
    EXPECT_EQ(r.removed, c.removed);
    EXPECT_TRUE(same(readfile(h.list()), bytes(c.list)));
    EXPECT_TRUE(same(readfile(h.bak()), bytes(c.bakafter)));
    EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  }
}

TEST(Recovery, WithTheLockHeldEveryNameOfASaveIsADeadSavesWhateverItsPid) {
  // With the host's lock held, no save is at work: the names of a process
  // that lives (pid reuse, pid 1 in a container) and of this very one are
  // a dead save's and go. Only where the file system keeps no lock does
  // the pid decide, and names of living processes stay. Names no save
  // makes stay either way.
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "locked" : "no lock on this file system");
    deadhost h;
    writefile(h.list(), h.loaded);
    writefile(h.bak(), h.older);
    std::fflush(stdout);
    pid_t alive = fork();
    if (alive == 0) {
      pause();
      _exit(0);
    }
    const std::set<std::string> others = {"FAREAS.BAK", "FAREAS.DAT", ".FAREAS.DAT.plintago-x.tmp", "FAREAS.DAT.tmp",
                                          "notes.txt"};
    const std::set<std::string> living = {temp("FAREAS.DAT", alive), temp("MAREAS.DAT", getpid())};
    for (auto& n : others)
      if (n != "FAREAS.DAT" && n != "FAREAS.BAK") writefile(h.dir / n, "kept");
    for (auto& n : living) writefile(h.dir / n, "a save's");
    writefile(h.dir / temp("MAREAS.BAK", h.pid), "gone");
    const plintago::recovery r = h.recover(false, locked);
    kill(alive, SIGKILL);
    waitpid(alive, nullptr, 0);
    std::set<std::string> want = others;
    if (!locked) want.insert(living.begin(), living.end());
    EXPECT_EQ(r.removed, locked ? 3 : 1);
    EXPECT_EQ(listdir(h.dir.path), want);
    EXPECT_TRUE(same(readfile(h.list()), h.loaded));
    EXPECT_TRUE(same(readfile(h.bak()), h.older));
  }
}

TEST(Recovery, TheSpaceFreedCountsFilesNotSecondNames) {
  deadhost h;
  writefile(h.list(), h.loaded);
  writefile(h.bak(), h.older);
  // A second name of the list, and a file of its own.
  ASSERT_EQ(link(h.list().c_str(), (h.dir / temp("FAREAS.BAK", h.pid)).c_str()), 0);
  writefile(h.dir / temp("FAREAS.DAT", h.pid), h.saved);
  const unsigned long long own = static_cast<unsigned long long>(statof(h.dir / temp("FAREAS.DAT", h.pid)).st_blocks) * 512;
  ASSERT_GT(own, 0u);
  const plintago::recovery looked = h.recover(true);
  EXPECT_EQ(looked.removed, 2);
  EXPECT_EQ(looked.freed, own);
  EXPECT_EQ(listdir(h.dir.path).size(), 4u) << "a look changed the directory";
  const plintago::recovery r = h.recover();
  EXPECT_EQ(r.removed, 2);
  EXPECT_EQ(r.freed, own);
  EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  EXPECT_TRUE(same(readfile(h.list()), h.loaded));
}

TEST(Recovery, ALookChangesNothing) {
  deadhost h;
  writefile(h.bak(), h.loaded);
  const std::string part = h.saved.substr(0, 10 * 391) + h.loaded.substr(10 * 391);
  writefile(h.list(), part);
  h.mark(h.bak());
  writefile(h.dir / temp("FAREAS.DAT", h.pid), h.saved);
  const std::set<std::string> before = listdir(h.dir.path);
  const plintago::recovery r = h.recover(true);
  EXPECT_TRUE(r.putback[plintago::fareas]);
  EXPECT_EQ(r.removed, 2);
  EXPECT_EQ(listdir(h.dir.path), before);
  EXPECT_TRUE(same(readfile(h.list()), part));
}

TEST(Recovery, TheNewListsNameBesideALinkedListIsFoundThere) {
  // A list name that is a symbolic link into another directory: the save
  // made its new list there, and only that name of it is looked for.
  deadhost h;
  tempdir elsewhere;
  writefile(elsewhere / "shared.dat", h.loaded);
  ASSERT_EQ(symlink((elsewhere / "shared.dat").c_str(), h.list().c_str()), 0);
  writefile(h.bak(), h.older);
  writefile(elsewhere / temp("FAREAS.DAT", h.pid), h.saved);
  writefile(elsewhere / temp("FAREAS.BAK", h.pid), "another host's, of its own list");
  const plintago::recovery r = h.recover();
  EXPECT_EQ(r.removed, 1);
  EXPECT_EQ(listdir(elsewhere.path), (std::set<std::string>{"shared.dat", temp("FAREAS.BAK", h.pid)}));
  EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
}

}  // namespace
