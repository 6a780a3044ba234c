// The generations of the lists, made by saveareas on real files in
// temporary directories: every save keeps the list as loaded, byte for
// byte, under a name of the list and the time in plintago-history/, on
// every route of the save (a second name of the loaded file, or a flushed
// copy with its permissions, ACL included); the newest first; the oldest
// beyond the number kept removed; none at all with generations off; none
// left by a save that fails at any of its calls or is refused, and the
// older ones as they were; a history that cannot be used costs the
// generation, not the save; what a killed save left is removed by the next
// one, and 200 SIGKILLs at moments spread over a save leave the
// generations whole.
#include <random>
#include <regex>

#include "areafiles/history.h"
#include "areafiles_harness.h"

namespace {

using namespace aftest;
using plintago::saveoutcome;

constexpr int areas = 12;

// Area k of the loaded list goes to place (k + by) of the new order.
std::vector<int> rotated(int n, int by) {
  std::vector<int> order;
  for (int i = 0; i < n; ++i) order.push_back((i - by % n + n) % n + 1);
  return order;
}

std::string historyof(const tempdir& dir) { return dir / "plintago-history"; }

// A host whose list s holds areas numbered areas, with generations on.
struct historyhost {
  plintago::seltype sel;
  tempdir dir;
  plintago::host h;
  explicit historyhost(plintago::seltype s, int keep = 20) : sel(s), h(usehost(dir)) {
    writefile(dir / listfile(s), listdata(s, hostwriter::numberedareas(areas)));
    h.keep = keep;
  }
  std::string list() const { return readfile(dir / listfile(sel)); }
  // The list loaded, rotated by by, saved through the tests' table.
  saveoutcome saverotated(int by) {
    plintago::arealist l = loadlist(h, sel);
    arrange(l, rotated(areas, by));
    return save(h, l);
  }
  // The generations as the program finds them, newest first.
  std::vector<plintago::generation> generations() const {
    int err = 0;
    std::vector<plintago::generation> g = plintago::generationsof(h, sel, err);
    EXPECT_EQ(err, 0);
    return g;
  }
};

// Every name in the history directory with its bytes: a name that came, a
// name that went or bytes that changed show.
std::map<std::string, std::string> historyfiles(const tempdir& dir) {
  std::map<std::string, std::string> files;
  if (!fileexists(historyof(dir))) return files;
  for (const std::string& n : listdir(historyof(dir))) files[n] = readfile(historyof(dir) + "/" + n);
  return files;
}

bool sameinode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

const std::regex generationform(R"((FAREAS|MAREAS)\.\d{8}T\d{6}Z(-\d+)?\.DAT)");

TEST(Generations, EverySaveKeepsTheListAsLoadedOnEveryRoute) {
  for (const saveroute& route : saveroutes)
    for (plintago::seltype sel : {plintago::fareas, plintago::mareas}) {
      SCOPED_TRACE(std::string(route.what) + ", " + listfile(sel));
      takeroute(route);
      historyhost t(sel);
      ASSERT_EQ(chmod((t.dir / listfile(sel)).c_str(), 0640), 0);
      std::vector<std::string> states = {t.list()};  // the list before each save, the first first
      for (std::size_t k = 1; k <= 3; ++k) {
        const saveoutcome out = t.saverotated(static_cast<int>(k));
        ASSERT_EQ(out.result, saveoutcome::saved) << out.step << out.why;
        EXPECT_EQ(out.historywhy, "");
        const std::vector<plintago::generation> gens = t.generations();
        ASSERT_EQ(gens.size(), k);
        EXPECT_EQ(out.generation, "plintago-history/" + gens[0].name);
        // Newest first: generation i is the list before save k - i + 1.
        for (std::size_t i = 0; i < gens.size(); ++i) EXPECT_EQ(readfile(gens[i].path), states[k - 1 - i]) << i;
        // The newest is the list as loaded, which the backup holds too:
        // the same file where the route links, a copy with its mode else.
        const struct stat gen = statof(gens[0].path), bak = statof(t.dir / backupfile(sel));
        EXPECT_EQ(sameinode(gen, bak), route.linkrefusal == 0);
        EXPECT_EQ(gen.st_mode & 07777, 0640u);
        states.push_back(t.list());
      }
      for (const std::string& n : listdir(historyof(t.dir))) EXPECT_TRUE(std::regex_match(n, generationform)) << n;
      takeroute(saveroutes[0]);
    }
}

TEST(Generations, NamesTellTheListAndTheSecondAndCountWithinASecond) {
  // 2026-12-25 10:15:00 UTC.
  const time_t when = 1798193700;
  EXPECT_EQ(plintago::generationname(plintago::fareas, when, 1), "FAREAS.20261225T101500Z.DAT");
  EXPECT_EQ(plintago::generationname(plintago::mareas, when, 2), "MAREAS.20261225T101500Z-2.DAT");
  EXPECT_EQ(plintago::generationname(plintago::fareas, when + 1, 12), "FAREAS.20261225T101501Z-12.DAT");

  historyhost t(plintago::fareas);
  ASSERT_EQ(mkdir(historyof(t.dir).c_str(), 0755), 0);
  // Names of generations and names that only look like them.
  for (const char* n : {"FAREAS.20261225T101500Z.DAT", "FAREAS.20261225T101500Z-2.DAT", "FAREAS.20261225T101500Z-10.DAT",
                        "FAREAS.20261225T101459Z.DAT", "MAREAS.20261225T101600Z.DAT", "FAREAS.20261225T101500Z-1.DAT",
                        "FAREAS.20261225T101500Z-02.DAT", "FAREAS.20261325T101500Z.DAT", "FAREAS.20261225T101500.DAT",
                        "fareas.20261225T101500Z.DAT", "FAREAS.20261225T101500Z.BAK", ".FAREAS.DAT.plintago-7.tmp",
                        "FAREAS.DAT"})
    writefile(historyof(t.dir) + "/" + n, n);
  std::vector<std::string> names;
  for (const plintago::generation& g : t.generations()) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"FAREAS.20261225T101500Z-10.DAT", "FAREAS.20261225T101500Z-2.DAT",
                                             "FAREAS.20261225T101500Z.DAT", "FAREAS.20261225T101459Z.DAT"}));

  // Saves in one second count on; a newest generation of a later second
  // (a clock set back since) is counted on from, so that the order of the
  // names stays the order of the saves.
  for (const std::string& n : listdir(historyof(t.dir))) unlink((historyof(t.dir) + "/" + n).c_str());
  writefile(historyof(t.dir) + "/FAREAS.20991231T235959Z.DAT", "the future");
  EXPECT_EQ(t.saverotated(1).generation, "plintago-history/FAREAS.20991231T235959Z-2.DAT");
  EXPECT_EQ(t.saverotated(2).generation, "plintago-history/FAREAS.20991231T235959Z-3.DAT");
  ASSERT_EQ(t.generations().size(), 3u);
  EXPECT_EQ(readfile(t.generations()[0].path), reordered(listdata(plintago::fareas, hostwriter::numberedareas(areas)),
                                                           391, rotated(areas, 1)));
}

TEST(Generations, TheNewestAreKeptAndZeroKeepsNone) {
  historyhost t(plintago::mareas, 3);
  std::vector<std::string> made;
  std::vector<std::string> before;
  for (std::size_t k = 1; k <= 5; ++k) {
    before.push_back(t.list());
    const saveoutcome out = t.saverotated(static_cast<int>(k));
    ASSERT_EQ(out.result, saveoutcome::saved);
    made.push_back(out.generation.substr(std::string("plintago-history/").size()));
    EXPECT_EQ(t.generations().size(), std::min<std::size_t>(k, 3));
  }
  // Exactly the three newest, each the list before its save.
  EXPECT_EQ(listdir(historyof(t.dir)), (std::set<std::string>{made[2], made[3], made[4]}));
  for (std::size_t k = 2; k < 5; ++k) EXPECT_EQ(readfile(historyof(t.dir) + "/" + made[k]), before[k]);

  // Generations off: the save makes none and removes none.
  t.h.keep = 0;
  const auto kept = historyfiles(t.dir);
  const saveoutcome off = t.saverotated(1);
  ASSERT_EQ(off.result, saveoutcome::saved);
  EXPECT_EQ(off.generation, "");
  EXPECT_EQ(off.historywhy, "");
  EXPECT_EQ(historyfiles(t.dir), kept);

  // ... and on a host that has none, no directory either.
  historyhost fresh(plintago::fareas, 0);
  ASSERT_EQ(fresh.saverotated(1).result, saveoutcome::saved);
  EXPECT_EQ(listdir(fresh.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
}

// A host with two generations and an older backup, and the save that
// follows, its call numbered at failing as plan says.
struct failingsave {
  historyhost t{plintago::fareas};
  std::map<std::string, std::string> before;  // the history before the save
  std::string list, backup;                   // the two names before it
  explicit failingsave(bool withhistory) {
    if (withhistory) {
      t.saverotated(1);
      t.saverotated(2);
    } else {
      writefile(t.dir / "FAREAS.BAK", "an older backup");
    }
    before = historyfiles(t.dir);
    list = t.list();
    backup = readfile(t.dir / "FAREAS.BAK");
  }
};

TEST(Generations, ASaveThatFailsAnywhereLeavesNoNewGenerationAndTheOlderAsTheyWere) {
  // The generation is made the same way whether the names are exchanged
  // or renamed: one route of each pair does.
  for (const saveroute& route : {saveroutes[0], saveroutes[3]})
    for (bool withhistory : {true, false}) {
      takeroute(route);
      // The calls of the save, counted once.
      failingsave counted(withhistory);
      ASSERT_EQ(counted.t.saverotated(5).result, saveoutcome::saved);
      const int calls = faults.callcount;
      const std::vector<std::string> names = faults.calls();
      int failedsaves = 0;
      for (bool outofmemory : {false, true})
        for (int at = 1; at <= calls; ++at) {
          SCOPED_TRACE(std::string(route.what) + (withhistory ? ", two generations" : ", no history yet") +
                       ": call " + std::to_string(at) + " (" + names[static_cast<std::size_t>(at - 1)] + ") " +
                       (outofmemory ? "runs out of memory" : "finds the disk full"));
          failingsave f(withhistory);
          faults.at = at;
          faults.err = ENOSPC;
          faults.outofmemory = outofmemory;
          const saveoutcome out = f.t.saverotated(5);
          faults.at = 0;
          faults.outofmemory = false;
          const auto after = historyfiles(f.t.dir);
          if (out.result != saveoutcome::saved && out.asbefore) {
            ++failedsaves;
            // Both names as they were, the older generations byte for
            // byte, no name come or gone, no directory made.
            EXPECT_EQ(f.t.list(), f.list);
            EXPECT_EQ(readfile(f.t.dir / "FAREAS.BAK"), f.backup);
            EXPECT_EQ(after, f.before);
            if (!withhistory) {
              EXPECT_FALSE(fileexists(historyof(f.t.dir)));
            }
            continue;
          }
          // The new list stays (a failure of the save's last steps may
          // still be reported): at most one generation more, the list as
          // loaded; a failure that cost the generation of a save says why.
          if (out.result == saveoutcome::saved && out.generation.empty()) {
            EXPECT_NE(out.historywhy, "");
          }
          auto more = after;
          for (auto& [name, bytes] : after)
            if (f.before.count(name) == 0) {
              EXPECT_TRUE(std::regex_match(name, generationform)) << name;
              EXPECT_EQ(bytes, f.list) << name;
              more.erase(name);
            }
          EXPECT_LE(after.size(), f.before.size() + 1);
          EXPECT_EQ(more, f.before);
        }
      EXPECT_GT(failedsaves, calls);
    }
  takeroute(saveroutes[0]);
}

TEST(Generations, ARefusedSaveKeepsNone) {
  // The host appends an area before the save reads the list again, or
  // while the save waits to put the new list in place.
  for (bool during : {false, true}) {
    SCOPED_TRACE(during ? "an area appended during the save" : "an area appended before the save");
    historyhost t(plintago::fareas);
    t.saverotated(1);
    const auto before = historyfiles(t.dir);
    plintago::arealist l = loadlist(t.h, plintago::fareas);
    arrange(l, rotated(areas, 3));
    const std::string appended = t.list() + t.list().substr(0, 391);
    pid_t writer = -1;
    if (!during) {
      writefile(t.dir / "FAREAS.DAT", appended);
    } else {
      faults.pausebefore = "exchange the list";
      faults.pausems = 300;
      std::fflush(stdout);
      writer = fork();
      if (writer == 0) {
        struct timespec ts = {0, 100000000};
        nanosleep(&ts, nullptr);
        const int fd = open((t.dir / "FAREAS.DAT").c_str(), O_WRONLY | O_APPEND);
        _exit(fd >= 0 && write(fd, appended.data() + appended.size() - 391, 391) == 391 ? 0 : 1);
      }
    }
    const saveoutcome out = save(t.h, l);
    if (writer > 0) {
      int status = -1;
      waitpid(writer, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(out.result, saveoutcome::refused) << out.why;
    EXPECT_EQ(out.generation, "");
    EXPECT_EQ(t.list(), appended);
    EXPECT_EQ(historyfiles(t.dir), before);
  }
}

// The fields of a save's outcome a child hands back, one a line.
std::vector<std::string> outcomelines(const saveoutcome& o) {
  return {std::to_string(o.result), o.generation, o.historywhy};
}

TEST(Generations, AHistoryThatCannotBeUsedCostsTheGenerationNotTheSave) {
  struct {
    const char* what;
    std::function<void(const tempdir&)> make;  // the history's place made so
    bool asnobody;                              // saved by the unprivileged user
    std::function<std::string(const std::string&, const std::string&)> why;  // of the history and the list
  } cases[] = {
      {"a file", [](const tempdir& d) { writefile(historyof(d), "a file"); }, false,
       [](const std::string& h, const std::string&) { return h + " is not a directory"; }},
      {"a dangling link", [](const tempdir& d) { symlink("nowhere", historyof(d).c_str()); }, false,
       [](const std::string& h, const std::string&) { return h + " is a symbolic link, which is not followed"; }},
      {"a directory that cannot be written", [](const tempdir& d) { mkdir(historyof(d).c_str(), 0555); }, true,
       [](const std::string& h, const std::string& l) { return "linking " + l + " into " + h + ": Permission denied"; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asnobody && !runasroot()) continue;
    historyhost t(plintago::fareas);
    const std::string loaded = t.list();
    c.make(t.dir);
    handover(t.dir);
    struct stat place {};
    lstat(historyof(t.dir).c_str(), &place);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const int code = forked([&] {
      close(report[0]);
      if (c.asnobody && !becomenobody()) return 120;
      std::string text;
      for (const std::string& line : outcomelines(t.saverotated(4))) text += line + "\n";
      return write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    close(report[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(report[0]);
    ASSERT_EQ(code, 0);
    // Saved as without generations; the outcome says why none was kept.
    const std::string dir = historyof(t.dir);
    EXPECT_EQ(text, std::to_string(saveoutcome::saved) + "\n\n" + c.why(dir, t.dir / "FAREAS.DAT") + "\n");
    EXPECT_EQ(readfile(t.dir / "FAREAS.BAK"), loaded);
    EXPECT_EQ(t.list(), reordered(loaded, 391, rotated(areas, 4)));
    struct stat now {};
    lstat(historyof(t.dir).c_str(), &now);
    EXPECT_TRUE(sameinode(now, place));
    EXPECT_EQ(now.st_mode, place.st_mode);
    if (S_ISDIR(now.st_mode)) {
      EXPECT_TRUE(listdir(historyof(t.dir)).empty());
    }
    EXPECT_EQ(listdir(t.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT", "plintago-history"}));
  }
}

TEST(Generations, ALinkedHistoryOrGenerationIsNeverFollowed) {
  // A history that is a symbolic link to another user's directory, full
  // of names that look like generations, more than are kept: the save
  // saves, keeps none, says why, and removes nothing there.
  {
    historyhost t(plintago::fareas, 1);
    tempdir elsewhere;
    for (const char* n : {"FAREAS.20261225T101500Z.DAT", "FAREAS.20261225T101501Z.DAT", "FAREAS.20261225T101502Z.DAT",
                          ".FAREAS.DAT.plintago-999999.tmp"})
      writefile(elsewhere / n, std::string("someone else's ") + n);
    if (runasroot()) {
      for (const std::string& n : listdir(elsewhere.path)) ASSERT_EQ(chown((elsewhere / n).c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(symlink(elsewhere.path.c_str(), historyof(t.dir).c_str()), 0);
    std::map<std::string, std::string> theirs;
    for (const std::string& n : listdir(elsewhere.path)) theirs[n] = readfile(elsewhere / n);
    const std::string loaded = t.list();
    for (int by : {1, 2}) {
      const saveoutcome out = t.saverotated(by);
      ASSERT_EQ(out.result, saveoutcome::saved) << out.step << out.why;
      EXPECT_EQ(out.generation, "");
      EXPECT_EQ(out.historywhy, historyof(t.dir) + " is a symbolic link, which is not followed");
    }
    EXPECT_EQ(readfile(t.dir / "FAREAS.BAK"), reordered(loaded, 391, rotated(areas, 1)));
    std::map<std::string, std::string> now;
    for (const std::string& n : listdir(elsewhere.path)) now[n] = readfile(elsewhere / n);
    EXPECT_EQ(now, theirs);
    EXPECT_TRUE(S_ISLNK(statof(historyof(t.dir)).st_mode));
    // Nor does the reading side go there.
    int err = 0;
    EXPECT_TRUE(plintago::generationsof(t.h, plintago::fareas, err).empty());
    EXPECT_EQ(err, ELOOP);
    std::string shown, why;
    EXPECT_FALSE(plintago::opengeneration(t.h, plintago::fareas, 1, shown, why, err));
    EXPECT_EQ(why, "cannot read the history " + historyof(t.dir) + ": it is a symbolic link, which is not followed");
  }
  // A generation that is a symbolic link, the newest by its name, to a
  // file the host's account could not read: not one of the generations,
  // and a save neither counts it nor prunes through it.
  {
    historyhost t(plintago::fareas, 2);
    tempdir elsewhere;
    writefile(elsewhere / "secret", "root's own");
    ASSERT_EQ(t.saverotated(1).result, saveoutcome::saved);
    const std::string link = historyof(t.dir) + "/FAREAS.20991231T235959Z.DAT";
    ASSERT_EQ(symlink((elsewhere / "secret").c_str(), link.c_str()), 0);
    const std::vector<plintago::generation> gens = t.generations();
    ASSERT_EQ(gens.size(), 1u);
    EXPECT_NE(gens[0].name, "FAREAS.20991231T235959Z.DAT");
    for (int by : {2, 3}) ASSERT_EQ(t.saverotated(by).result, saveoutcome::saved);
    EXPECT_EQ(t.generations().size(), 2u);
    EXPECT_TRUE(S_ISLNK(statof(link).st_mode));
    EXPECT_EQ(readfile(elsewhere / "secret"), "root's own");
    // A generation that became a link after it was listed is not opened.
    const std::string newest = t.generations()[0].path;
    ASSERT_EQ(unlink(newest.c_str()), 0);
    ASSERT_EQ(symlink((elsewhere / "secret").c_str(), newest.c_str()), 0);
    plintago::generation g = t.generations()[0];
    g.name = newest.substr(newest.rfind('/') + 1);
    EXPECT_FALSE(plintago::openfound(t.h, g));
    EXPECT_EQ(errno, ELOOP);
  }
}

TEST(Generations, TheDirectoryIsMadeWithTheHostDirectorysOwnerGroupAndMode) {
  historyhost t(plintago::fareas);
  ASSERT_EQ(chmod(t.dir.path.c_str(), 02750), 0);
  if (runasroot()) {
    ASSERT_EQ(chown(t.dir.path.c_str(), nobody, 4), 0);
  }
  // A umask that would take bits away does not.
  const mode_t umaskbefore = umask(077);
  ASSERT_EQ(t.saverotated(1).result, saveoutcome::saved);
  umask(umaskbefore);
  const struct stat host = statof(t.dir.path), made = statof(historyof(t.dir));
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(made.st_mode & 07777, 02750u);
  EXPECT_EQ(made.st_uid, host.st_uid);
  EXPECT_EQ(made.st_gid, host.st_gid);
}

// The access ACL of a file as getfacl shows it, without the header.
std::string aclof(const std::string& path) {
  int status = -1;
  std::string acl = runshell("getfacl --omit-header --absolute-names '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << acl;
  return acl;
}

// Whether user uid can open path for reading, tried in a child.
bool readableby(uid_t uid, const std::string& path) {
  return forked([&] {
           if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return 120;
           const int fd = open(path.c_str(), O_RDONLY);
           return fd >= 0 ? 0 : 1;
         }) == 0;
}

TEST(Generations, AGenerationCarriesExactlyTheListsPermissions) {
  if (!runasroot() || access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "needs root and setfacl";
  constexpr uid_t other = 1001;
  for (const saveroute& route : {saveroutes[0], saveroutes[1]})
    for (bool listacl : {false, true}) {
      SCOPED_TRACE(std::string(route.what) + (listacl ? ", a list with an ACL" : ", a list without an ACL"));
      takeroute(route);
      historyhost t(plintago::fareas);
      const std::string list = t.dir / "FAREAS.DAT";
      // The host directory gives user 1001 a default entry; the list, mode
      // 0640 of root, is not 1001's to read (with an ACL, one for nobody).
      ASSERT_EQ(chmod(t.dir.path.c_str(), 0755), 0);
      ASSERT_EQ(chmod(list.c_str(), 0640), 0);
      int status = -1;
      runshell("setfacl -d -m u:" + std::to_string(other) + ":rwx '" + t.dir.path + "'", &status);
      ASSERT_EQ(status, 0);
      if (listacl) {
        runshell("setfacl -m u:" + std::to_string(nobody) + ":r-- '" + list + "'", &status);
        ASSERT_EQ(status, 0);
      }
      const std::string loadedacl = aclof(list);
      ASSERT_FALSE(readableby(other, list));
      ASSERT_EQ(t.saverotated(2).result, saveoutcome::saved);
      const std::vector<plintago::generation> gens = t.generations();
      ASSERT_EQ(gens.size(), 1u);
      EXPECT_EQ(aclof(gens[0].path), loadedacl);
      EXPECT_EQ(statof(gens[0].path).st_mode & 07777, 0640u);
      EXPECT_FALSE(readableby(other, gens[0].path));
      EXPECT_EQ(readableby(nobody, gens[0].path), listacl);
    }
  takeroute(saveroutes[0]);
}

TEST(Generations, LeftoversOfDeadSavesGoAtTheNextSave) {
  // A process that has ended, and one that runs.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const pid_t live = getppid();
  const std::string d = std::to_string(dead), l = std::to_string(live);
  EXPECT_TRUE(plintago::deadleftover(".FAREAS.DAT.plintago-" + d + ".tmp", getpid(), false));
  EXPECT_TRUE(plintago::deadleftover(".MAREAS.DAT.plintago-" + d + "-3.tmp", getpid(), false));
  // With the host's lock held, a process that lives left it too.
  EXPECT_TRUE(plintago::deadleftover(".FAREAS.DAT.plintago-" + l + ".tmp", getpid(), true));
  const std::string self = std::to_string(getpid());
  for (const std::string& n : std::vector<std::string>{".FAREAS.DAT.plintago-" + l + ".tmp", ".FAREAS.DAT.plintago-" + self + ".tmp",
                               ".FAREAS.BAK.plintago-" + d + ".tmp", ".FAREAS.DAT.plintago-" + d + "-.tmp",
                               ".FAREAS.DAT.plintago-" + d + "x.tmp", "FAREAS.DAT.plintago-" + d + ".tmp",
                               ".FAREAS.DAT.plintago-.tmp", ".FAREAS.DAT.plintago-" + d + ".tmp~"})
    EXPECT_FALSE(plintago::deadleftover(n, getpid(), n.find(l) == std::string::npos)) << n;

  historyhost t(plintago::fareas);
  ASSERT_EQ(mkdir(historyof(t.dir).c_str(), 0700), 0);
  // The save holds the host's lock: a leftover of a pid that lives now is
  // a dead save's as well.
  const std::set<std::string> stay = {".notes", "README"};
  for (const std::string& n : stay) writefile(historyof(t.dir) + "/" + n, "x");
  for (const std::string& n : {".FAREAS.DAT.plintago-" + d + ".tmp", ".MAREAS.DAT.plintago-" + d + "-1.tmp",
                               ".FAREAS.DAT.plintago-" + l + ".tmp"})
    writefile(historyof(t.dir) + "/" + n, "left by a killed save");
  const saveoutcome out = t.saverotated(1);
  ASSERT_EQ(out.result, saveoutcome::saved);
  std::set<std::string> want = stay;
  want.insert(out.generation.substr(std::string("plintago-history/").size()));
  EXPECT_EQ(listdir(historyof(t.dir)), want);
}

// ---- Kills ----

constexpr int killrecords = 300;

// A child that loads the list of t, reports on ready that it is ready and
// saves it reversed on route, with generations kept as t says; with
// stopat, it stops itself (SIGSTOP, which no hold delays) right before
// the call of that name.
pid_t startsave(historyhost& t, const saveroute& route, int ready, const char* stopat) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    takeroute(route);
    plintago::arealist l = loadlist(t.h, t.sel);
    arrange(l, reversed(killrecords));
    faults.raisebefore = stopat;
    faults.raisesignal = SIGSTOP;
    if (write(ready, "r", 1) != 1) _exit(121);
    _exit(save(t.h, l).result == saveoutcome::saved ? 0 : 1);
  }
  return pid;
}

// A save of t's list reversed in a child of its own, run to its end: its
// exit code.
int wholesave(historyhost& t) {
  return forked([&] {
    plintago::arealist l = loadlist(t.h, t.sel);
    arrange(l, reversed(killrecords));
    return plintago::saveareas(t.h, l).result == saveoutcome::saved ? 0 : 1;
  });
}

TEST(Generations, KilledAtAnyMomentOfASaveTheNextSaveFindsThemWholeAndNoLeftover) {
  historyhost t(plintago::fareas, 5);
  const std::string first = listdata(plintago::fareas, hostwriter::numberedareas(killrecords));
  writefile(t.dir / "FAREAS.DAT", first);
  // The two orders the list can hold: the first one and its reverse, which
  // each save turns into the other.
  const std::set<std::string> orders = {first, reordered(first, 391, reversed(killrecords))};

  // How long a save takes here, from the child's readiness to its end.
  using clk = std::chrono::steady_clock;
  clk::duration longest{};
  for (int k = 0; k < 3; ++k) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = startsave(t, saveroutes[k % 2], ready[1], nullptr);
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    const auto start = clk::now();
    int status = 0;
    waitpid(pid, &status, 0);
    longest = std::max(longest, clk::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  constexpr int kills = 200;
  int killedbefore = 0, killedafter = 0, leftovers = 0;
  for (int k = 0; k < kills; ++k) {
    // Spread over the save and a little beyond, on the linked and the
    // copied route in turn; one in ten at a moment of the generation's own
    // whatever the machine's speed: stopped before the new list is placed,
    // or before the generation takes its name, its temporary name made.
    const char* stopat = k % 10 == 4 ? "exchange the list" : k % 10 == 9 ? "rename the backup" : nullptr;
    const double at = (k + static_cast<double>(rng() % 1000) / 1000.0) / kills;
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(longest * 1.2 * at);
    SCOPED_TRACE("kill " + std::to_string(k) + (stopat ? std::string(" before ") + stopat
                                                        : " after " + std::to_string(delay.count() / 1000) + " us"));
    const std::string loaded = t.list();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = startsave(t, saveroutes[k % 2], ready[1], stopat);
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    int status = 0;
    if (stopat) {
      ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(status)) << status;
    } else {
      struct timespec ts = {0, static_cast<long>(delay.count())};
      nanosleep(&ts, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    (t.list() == loaded ? killedbefore : killedafter) += 1;
    int left = 0;
    for (const std::string& n : listdir(historyof(t.dir))) left += n[0] == '.';
    if (stopat) {
      EXPECT_EQ(left, 1);
    }
    leftovers += left;

    // The next save, run to its end.
    const std::string now = t.list();
    ASSERT_EQ(orders.count(now), 1u) << "the list is not whole";
    ASSERT_EQ(wholesave(t), 0);
    const std::vector<plintago::generation> gens = t.generations();
    ASSERT_FALSE(gens.empty());
    ASSERT_LE(gens.size(), 5u);
    EXPECT_EQ(readfile(gens[0].path), now);
    // Every name is a generation, and every generation a whole list.
    for (const std::string& n : listdir(historyof(t.dir))) {
      EXPECT_TRUE(std::regex_match(n, generationform)) << n;
      EXPECT_EQ(orders.count(readfile(historyof(t.dir) + "/" + n)), 1u) << n;
    }
    if (::testing::Test::HasFailure()) break;
  }
  // The kills reached both sides of the moment the new list took over,
  // and the generation's own step.
  EXPECT_GT(killedbefore, 0);
  EXPECT_GT(killedafter, 0);
  EXPECT_GE(leftovers, kills / 10);
}

}  // namespace
