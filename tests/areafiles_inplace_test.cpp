// The in-place route of a save: a list with a second hard link, or whose
// owner or group the saving user cannot give a new file, keeps its inode,
// and so its links, owner, group and permissions; the records are
// rewritten over its own and the backup is a whole copy. Whichever call
// of the route fails, the list holds the list as loaded afterwards (or,
// once its mark is gone, the new one); killed at any moment, the next
// load finds the list whole, the mark gone and no name of the save left.
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

#include "areafiles_harness.h"
#include "support/text.h"

namespace {

using namespace aftest;

// The next run, in a process of its own: a load of list sel of dir. 0
// when it loaded, 1 when it loaded after putting the list back from the
// backup, 2 when it did not load.
int nextrun(const tempdir& dir, plintago::seltype sel) {
  plintago::host on = usehost(dir);
  return forked([&] {
    plintago::arealist list;
    const plintago::loadresult r = plintago::loadareas(on, sel, list);
    if (r.result != plintago::loadresult::loaded) return 2;
    return r.recovered.putback[sel] ? 1 : 0;
  });
}

std::string linkname(plintago::seltype s) { return s == plintago::fareas ? "FAREAS.LNK" : "MAREAS.LNK"; }

// A host directory whose list has a second name beside it, and an older
// backup.
struct linkedhost {
  tempdir dir;
  plintago::seltype sel;
  std::string loaded, older, saved;
  int records;
  linkedhost(plintago::seltype s, int n, std::size_t trailing, const std::string& parent = "")
      : dir(parent.empty() ? tempdir() : tempdir(parent)), sel(s), records(n) {
    loaded = s == plintago::fareas ? hostwriter::fareafile(hostwriter::samplefareas(n))
                                   : hostwriter::mareafile(hostwriter::samplemareas(n));
    loaded += std::string(trailing, '\x7e');
    older = listdata(s, hostwriter::samplefareas(2)).substr(0, 2 * recsize(s));
    saved = reordered(loaded, recsize(s), reversed(n));
  }
  std::string list() const { return dir / listfile(sel); }
  std::string bak() const { return dir / backupfile(sel); }
  std::string link() const { return dir / linkname(sel); }
  void reset() {
    for (auto& n : listdir(dir.path)) unlink((dir / n).c_str());
    writefile(list(), loaded);
    if (::link(list().c_str(), link().c_str()) != 0) throw std::runtime_error("cannot link");
    writefile(bak(), older);
  }
  std::set<std::string> names() const { return {listfile(sel), backupfile(sel), linkname(sel)}; }
};

// Loads and reverses the list of h, then saves it through the tests' table.
plintago::saveoutcome reversesave(const linkedhost& h) {
  plintago::host on = usehost(h.dir);
  plintago::arealist list = loadlist(on, h.sel);
  arrange(list, reversed(list.areacount()));
  return save(on, list);
}

TEST(InPlace, AListWithASecondLinkKeepsItAndBothNamesHoldTheNewOrder) {
  struct { plintago::seltype sel; int records; std::size_t trailing; } cases[] = {
      {plintago::fareas, 40, 0}, {plintago::mareas, 40, 0}, {plintago::fareas, 30, 18}, {plintago::mareas, 3, 404}};
  for (auto& c : cases) {
    SCOPED_TRACE(listfile(c.sel) + ", " + std::to_string(c.trailing) + " trailing bytes");
    linkedhost h(c.sel, c.records, c.trailing);
    h.reset();
    ASSERT_EQ(chmod(h.list().c_str(), 0640), 0);
    const struct stat before = statof(h.list());
    const std::size_t fds = openfds();
    const plintago::saveoutcome o = reversesave(h);
    ASSERT_EQ(o.result, plintago::saveoutcome::saved) << o.step << o.why;
    EXPECT_TRUE(o.inplace);
    EXPECT_EQ(o.trailing, c.trailing);
    // The same file under both names, in the new order, whole records only.
    const struct stat after = statof(h.list());
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(statof(h.link()).st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_TRUE(same(readfile(h.list()), h.saved));
    EXPECT_TRUE(same(readfile(h.link()), h.saved));
    // The backup: a copy of the whole list as loaded, its trailing part
    // included, with the list's permissions.
    const struct stat bak = statof(h.bak());
    EXPECT_NE(bak.st_ino, before.st_ino);
    EXPECT_EQ(bak.st_nlink, 1u);
    EXPECT_EQ(bak.st_mode & 07777, 0640u);
    EXPECT_TRUE(same(readfile(h.bak()), h.loaded));
    EXPECT_EQ(listdir(h.dir.path), h.names());
    EXPECT_EQ(openfds(), fds);
  }
}

TEST(InPlace, TheGenerationOfAListRewrittenInPlaceIsACopyOfTheListAsLoaded) {
  // Another name of the list's file would take the new order with it.
  linkedhost h(plintago::fareas, 20, 7);
  h.reset();
  plintago::host on = usehost(h.dir);
  on.keep = 3;
  plintago::arealist list = loadlist(on, plintago::fareas);
  arrange(list, reversed(20));
  const plintago::saveoutcome o = save(on, list);
  ASSERT_EQ(o.result, plintago::saveoutcome::saved) << o.step << o.why;
  EXPECT_TRUE(o.inplace);
  ASSERT_FALSE(o.generation.empty()) << o.historywhy;
  EXPECT_TRUE(same(readfile(h.dir / o.generation), h.loaded));
  EXPECT_NE(statof(h.dir / o.generation).st_ino, statof(h.list()).st_ino);
  EXPECT_TRUE(same(readfile(h.list()), h.saved));
}

TEST(InPlace, AListOfAGroupOrOwnerTheUserCannotGiveKeepsThem) {
  if (!runasroot()) GTEST_SKIP() << "needs root to make the files of another user and group";
  constexpr uid_t other = 1001;  // a user and group nobody is not, given by number
  struct {
    const char* what;
    uid_t owner;
    gid_t group;
    bool inplace;
    mode_t backupmode;  // the copy's: no group permissions for a group it could not be given
  } cases[] = {
      {"nobody's list of another group", nobody, other, true, 0600},
      {"another user's list of nobody's group", other, nobody, true, 0660},
      {"nobody's own list, nobody's group", nobody, nobody, false, 0660},
  };
  for (plintago::seltype sel : {plintago::fareas, plintago::mareas})
    for (auto& c : cases) {
      SCOPED_TRACE(listfile(sel) + ": " + c.what);
      tempdir dir;
      const std::string loaded = listdata(sel, hostwriter::samplefareas(12)) + "tail";
      const std::string list = dir / listfile(sel), bak = dir / backupfile(sel);
      writefile(list, loaded);
      writefile(bak, "an older backup");
      handover(dir);
      ASSERT_EQ(chown(list.c_str(), c.owner, c.group), 0);
      ASSERT_EQ(chmod(list.c_str(), 0660), 0);
      const struct stat before = statof(list);
      plintago::host h = usehost(dir);
      childend r = inchild([&] {
        plintago::arealist areas = loadlist(h, sel);
        arrange(areas, reversed(12));
        const plintago::saveoutcome o = save(h, areas);
        if (o.result != plintago::saveoutcome::saved) return 1;
        return o.inplace ? 10 : 11;
      }, true);
      EXPECT_EQ(r.code(), c.inplace ? 10 : 11) << r.err;
      const struct stat after = statof(list);
      EXPECT_EQ(after.st_uid, c.owner);
      EXPECT_EQ(after.st_gid, c.group);
      EXPECT_EQ(after.st_mode & 07777, 0660u);
      EXPECT_EQ(after.st_ino == before.st_ino, c.inplace);
      EXPECT_TRUE(same(readfile(list), reordered(loaded, recsize(sel), reversed(12))));
      EXPECT_TRUE(same(readfile(bak), loaded));
      EXPECT_EQ(statof(bak).st_mode & 07777, c.backupmode);
      EXPECT_EQ(listdir(dir.path), (std::set<std::string>{listfile(sel), backupfile(sel)}));
    }
}

TEST(InPlace, EveryCallThatFailsLeavesTheListAsLoaded) {
  // Each call of a save in place fails in turn: the list holds the list
  // as loaded (once the mark is gone, the new list); the backup the older
  // one until the copy took its name, then the list as loaded; no name of
  // the save is left, no descriptor open. Where the way back fails too,
  // the mark stays, and the next load gives the list the backup's records.
  linkedhost h(plintago::fareas, 30, 5);
  h.reset();
  auto [code, made] = reporting([&](int report) {
    const plintago::saveoutcome o = reversesave(h);
    std::string names;
    for (auto& c : faults.calls()) names += c + "\n";
    return write(report, names.data(), names.size()) == static_cast<ssize_t>(names.size()) && o.inplace ? 0 : 1;
  });
  ASSERT_EQ(code, 0);
  std::vector<std::string> sequence;
  for (std::size_t at = 0, nl; (nl = made.find('\n', at)) != std::string::npos; at = nl + 1)
    sequence.push_back(made.substr(at, nl - at));
  ASSERT_GT(sequence.size(), 10u);
  bool sawcopyplaced = false, sawpartial = false;
  for (bool onward : {false, true})
    for (std::size_t k = 0; k < sequence.size(); ++k) {
      SCOPED_TRACE("call " + std::to_string(k + 1) + ", " + sequence[k] + (onward ? ", and every call after it" : ""));
      h.reset();
      auto [outcome, text] = reporting([&](int report) {
        faults.at = static_cast<int>(k + 1);
        faults.err = EIO;
        faults.onward = onward;
        const std::size_t open = openfds();
        const plintago::saveoutcome o = reversesave(h);
        faults.at = 0;
        faults.onward = false;
        const std::string line = std::to_string(o.result) + " " + std::to_string(o.asbefore) + " " +
                                 std::to_string(o.listnow) + " " + std::to_string(openfds() == open);
        return write(report, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
      });
      ASSERT_EQ(outcome, 0);
      int result = -1, asbefore = -1, listnow = -1, closed = -1;
      ASSERT_EQ(std::sscanf(text.c_str(), "%d %d %d %d", &result, &asbefore, &listnow, &closed), 4) << text;
      EXPECT_EQ(closed, 1) << "descriptors open after the save";
      if (onward) {
        // The way back fails as well, whatever it has to do: the next load
        // (another process: the save's own is gone) puts right what is
        // left, the list given the backup's records where the mark stayed.
        const int next = nextrun(h.dir, plintago::fareas);
        EXPECT_NE(next, 2) << "the next load failed";
        if (listnow == plintago::saveoutcome::partlist) {
          sawpartial = true;
          EXPECT_EQ(next, 1) << "the next load did not put the list back";
        }
      }
      const std::string list = readfile(h.list()), bak = readfile(h.bak());
      EXPECT_TRUE(same(readfile(h.link()), list));
      EXPECT_EQ(listdir(h.dir.path), h.names());
      // A call the save can do without (the look at the backup for the
      // route) saves all the same; a step after the mark went leaves the
      // new list in place.
      if (result == plintago::saveoutcome::saved || listnow == plintago::saveoutcome::newlist) {
        EXPECT_EQ(asbefore, result == plintago::saveoutcome::saved);
        EXPECT_TRUE(same(list, h.saved));
        EXPECT_TRUE(same(bak, h.loaded));
        continue;
      }
      EXPECT_TRUE(same(list, h.loaded));
      if (onward) {
        EXPECT_TRUE(bak == h.older || bak == h.loaded) << "the backup of " << bak.size() << " bytes is neither";
      } else if (asbefore) {
        EXPECT_TRUE(same(bak, h.older));
      } else {
        // The copy had taken the backup name: the older backup is gone.
        sawcopyplaced = true;
        EXPECT_TRUE(same(bak, h.loaded));
      }
    }
  EXPECT_TRUE(sawcopyplaced);
  EXPECT_TRUE(sawpartial);
}

// ---- Killed at any moment ----

// A save in place started in a child (as nobody, of a list of a group it
// is not in, when group is set; else of a linked list), slowed at every
// write so that a kill falls inside the rewrite as often as outside it.
// Returns the child's pid once its list is loaded and the save begins.
// The child loads and saves between fork and exit, so this process must
// have no other thread: the caller starts every child from its one thread.
pid_t startsave(const linkedhost& h, bool group) {
  plintago::host on = usehost(h.dir);
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    if (group && !becomenobody()) _exit(120);
    faults.slowevery = "write";
    faults.slowus = 1500;
    plintago::arealist list = loadlist(on, h.sel);
    arrange(list, reversed(list.areacount()));
    if (write(ready[1], "r", 1) != 1) _exit(121);
    const plintago::saveoutcome o = save(on, list);
    _exit(o.result == plintago::saveoutcome::saved && o.inplace ? 0 : 1);
  }
  close(ready[1]);
  char c;
  const bool started = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (!started) throw std::runtime_error("the saving child did not get ready");
  return pid;
}

// A save of startsave's waited for to its end.
void wholesave(const linkedhost& h, bool group) {
  int status;
  waitpid(startsave(h, group), &status, 0);
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) throw std::runtime_error("the save failed");
}

TEST(InPlace, AnAppendDuringTheRewriteIsKeptNeverCut) {
  // A list with a trailing part, and the host's appending program holding
  // it open from the start: an append that lands before the save cuts the
  // list to its whole records stops the cut; the loaded records go back,
  // the appended bytes stay behind them, and the save is refused. The
  // backup is the list as loaded (the older backup is gone).
  const std::string more = "appended by the host while the list was rewritten";
  linkedhost h(plintago::fareas, 300, 100);
  h.reset();
  int writer = open(h.list().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  plintago::host on = usehost(h.dir);
  plintago::arealist list = loadlist(on, plintago::fareas);
  arrange(list, reversed(300));
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // Every write slowed: the append comes once the copy is the backup,
    // before the records are written over the list's own.
    faults.start();
    faults.slowevery = "write";
    faults.slowus = 150000;
    const plintago::saveoutcome o = plintago::saveareas(on, list, faultsystem);
    _exit(o.result);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (readfile(h.bak()) != h.loaded && std::chrono::steady_clock::now() < until) usleep(500);
  ASSERT_EQ(write(writer, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  close(writer);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == plintago::saveoutcome::refused) << status;
  EXPECT_TRUE(same(readfile(h.list()), h.loaded + more));
  EXPECT_TRUE(same(readfile(h.bak()), h.loaded));
  EXPECT_EQ(listdir(h.dir.path), h.names());
}

TEST(InPlace, KilledAnywhereTheNextLoadFindsTheListWholeAndNothingLeft) {
  // 240 kills at random moments of saves in place, 12 at a time, each in
  // its own host directory on a memory file system where there is one,
  // then a load: the list is the list as loaded or the new one (put back
  // from the backup where the kill fell inside the rewrite), still linked,
  // the backup the older one or the list as loaded, and no name of the
  // save is left. The saves are children forked from this one thread, so
  // that each may load and save between fork and its end.
  const bool group = runasroot();
  constexpr int parallel = 12, rounds = 20;
  std::vector<std::unique_ptr<linkedhost>> hosts;
  for (int k = 0; k < parallel; ++k) hosts.push_back(std::make_unique<linkedhost>(plintago::fareas, 4000, 100, "/dev/shm"));
  auto prepare = [&](linkedhost& h, bool asgroup) {
    h.reset();
    if (asgroup) {
      handover(h.dir);
      // nobody's list of another group: it cannot give a new file that group.
      if (chown(h.list().c_str(), nobody, 1001) != 0) throw std::runtime_error("chown failed");
      if (chmod(h.list().c_str(), 0660) != 0) throw std::runtime_error("chmod failed");
    }
  };
  // How long a save takes here, killed never.
  std::chrono::microseconds longest{0};
  for (int k = 0; k < 3; ++k) {
    prepare(*hosts[0], group);
    auto start = std::chrono::steady_clock::now();
    wholesave(*hosts[0], group);
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    ASSERT_EQ(readfile(hosts[0]->list()), hosts[0]->saved);
  }
  std::mt19937 random(4711);
  int putback = 0, loadedseen = 0, savedseen = 0;
  for (int round = 0; round < rounds; ++round) {
    // The round's saves started one after another from this thread, each
    // killed at its own time after its start, then each host looked at.
    struct run {
      pid_t pid;
      std::chrono::steady_clock::time_point killat;
      std::chrono::microseconds delay;
      bool asgroup;
      ino_t inode;
    };
    std::vector<run> runs;
    for (int k = 0; k < parallel; ++k) {
      const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, longest.count() * 6 / 5)(random));
      const bool asgroup = group && (k % 2 == 0);
      linkedhost& h = *hosts[static_cast<std::size_t>(k)];
      prepare(h, asgroup);
      const ino_t inode = statof(h.list()).st_ino;
      const pid_t pid = startsave(h, asgroup);
      runs.push_back({pid, std::chrono::steady_clock::now() + delay, delay, asgroup, inode});
    }
    std::vector<std::size_t> bytime(runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) bytime[k] = k;
    std::sort(bytime.begin(), bytime.end(), [&](std::size_t a, std::size_t b) { return runs[a].killat < runs[b].killat; });
    for (std::size_t k : bytime) {
      std::this_thread::sleep_until(runs[k].killat);
      kill(runs[k].pid, SIGKILL);
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
      int status;
      waitpid(runs[k].pid, &status, 0);
      linkedhost& h = *hosts[k];
      const bool asgroup = runs[k].asgroup;
      const ino_t inode = runs[k].inode;
      {
        const int next = nextrun(h.dir, h.sel);
        SCOPED_TRACE("killed after " + std::to_string(runs[k].delay.count()) + " us" + (asgroup ? ", as nobody" : ", linked"));
        EXPECT_NE(next, 2) << "the next load failed";
        const std::string now = readfile(h.list()), bak = readfile(h.bak());
        EXPECT_TRUE(now == h.loaded || now == h.saved) << "the list of " << now.size() << " bytes is neither";
        EXPECT_TRUE(next == 0 || now == h.loaded) << "put back, but not the list as loaded";
        EXPECT_TRUE(bak == h.older || bak == h.loaded) << "the backup of " << bak.size() << " bytes is neither";
        if (now == h.saved) {
          EXPECT_TRUE(same(bak, h.loaded));
        }
        EXPECT_EQ(statof(h.list()).st_ino, inode);
        EXPECT_EQ(statof(h.link()).st_ino, inode);
        EXPECT_EQ(listdir(h.dir.path), h.names());
        putback += next == 1;
        loadedseen += now == h.loaded;
        savedseen += now == h.saved;
      }
    }
  }
  std::cout << "of " << parallel * rounds << " kills: " << loadedseen << " left the list as loaded (" << putback
            << " of them put back from the backup), " << savedseen << " the new list\n";
  EXPECT_GT(putback, 0);
  EXPECT_GT(loadedseen, putback);
  EXPECT_GT(savedseen, 0);
}

}  // namespace
