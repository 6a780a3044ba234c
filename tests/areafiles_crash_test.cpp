// A save interrupted from outside. A process saving the largest list is
// killed at many moments spread over the save, on every route: the loaded
// file's second name a hard link or, where links are refused, a copy; the
// names exchanged or, where the file system cannot exchange, renamed with
// the older backup kept under a name of its own. Whenever it dies, the
// list file is whole, either the list as loaded or the new list, the
// backup is the older backup or the list as loaded, and the new list
// stands only beside the backup of the loaded one. SIGTERM during a save
// waits for the save to finish.
#include <time.h>

#include "areafiles_harness.h"

namespace {

using namespace aftest;
using clk = std::chrono::steady_clock;

constexpr int records = 15000;

std::vector<int> neworder() {
  // The last third first, then the rest reversed: every record moves.
  std::vector<int> v;
  for (int i = 2 * records / 3 + 1; i <= records; ++i) v.push_back(i);
  for (int i = 2 * records / 3; i >= 1; --i) v.push_back(i);
  return v;
}

struct crashhost {
  tempdir dir;
  std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(records));
  std::string saved = reordered(loaded, 391, neworder());
  std::string older = hostwriter::fareafile(hostwriter::samplefareas(7));
  // The host directory as it was before the save, with an older backup.
  void reset() {
    for (auto& n : listdir(dir.path)) unlink((dir / n).c_str());
    writefile(dir / "FAREAS.DAT", loaded);
    writefile(dir / "FAREAS.BAK", older);
  }
};

// A child that loads the list, moves the areas, reports that it is ready
// on the pipe and saves on the route. Returns its pid; the parent has read
// the report.
pid_t startsave(const crashhost& h, const saveroute& route) {
  plintago::host on = usehost(h.dir);
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    takeroute(route);
    plintago::arealist list = loadlist(on, plintago::fareas);
    arrange(list, neworder());
    if (write(ready[1], "r", 1) != 1) _exit(121);
    _exit(save(on, list).result == plintago::saveoutcome::saved ? 0 : 1);
  }
  close(ready[1]);
  char c;
  if (read(ready[0], &c, 1) != 1) throw std::runtime_error("the saving child did not get ready");
  close(ready[0]);
  return pid;
}

void pause(clk::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  struct timespec ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  nanosleep(&ts, nullptr);
}

TEST(ListSaveCrash, KilledAnywhereTheListIsWhole) {
  for (auto& route : saveroutes) {
    SCOPED_TRACE(std::string("the loaded file's second name ") + route.what);
    crashhost h;
    // How long a save takes here, from the report of readiness to the end.
    clk::duration longest{};
    for (int run = 0; run < 3; ++run) {
      h.reset();
      pid_t pid = startsave(h, route);
      auto start = clk::now();
      int status;
      waitpid(pid, &status, 0);
      longest = std::max(longest, clk::now() - start);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ASSERT_EQ(readfile(h.dir / "FAREAS.DAT"), h.saved);
      ASSERT_EQ(readfile(h.dir / "FAREAS.BAK"), h.loaded);
    }
    bool sawloaded = false, sawsaved = false, sawolder = false;
    // One save killed after delay: both names hold whole files.
    auto killat = [&](clk::duration delay) {
      h.reset();
      pid_t pid = startsave(h, route);
      pause(delay);
      kill(pid, SIGKILL);
      int status;
      waitpid(pid, &status, 0);
      SCOPED_TRACE("killed after " + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) + " us");
      std::string list = readfile(h.dir / "FAREAS.DAT");
      bool isloaded = list == h.loaded, issaved = list == h.saved;
      EXPECT_TRUE(isloaded || issaved) << "FAREAS.DAT of " << list.size() << " bytes is neither list";
      sawloaded |= isloaded;
      sawsaved |= issaved;
      std::string bak = readfile(h.dir / "FAREAS.BAK");
      EXPECT_TRUE(bak == h.older || bak == h.loaded) << "FAREAS.BAK of " << bak.size() << " bytes is neither backup";
      sawolder |= bak == h.older;
      // The new list stands only beside the backup of the loaded list.
      if (issaved) {
        EXPECT_EQ(bak, h.loaded);
      }
      // A copy has a name of its own (".part") until it is whole.
      const std::set<std::string> temps = {".FAREAS.DAT.plintago-" + std::to_string(pid) + ".tmp",
                                           ".FAREAS.BAK.plintago-" + std::to_string(pid) + ".tmp",
                                           ".FAREAS.BAK.plintago-" + std::to_string(pid) + ".part",
                                           ".FAREAS.BAK.old.plintago-" + std::to_string(pid) + ".tmp",
                                           ".FAREAS.BAK.old.plintago-" + std::to_string(pid) + ".part"};
      bool olderkept = bak == h.older;
      for (auto& n : listdir(h.dir.path)) {
        // A kill leaves the temporary files, under names no host file has.
        if (n != "FAREAS.DAT" && n != "FAREAS.BAK") {
          EXPECT_EQ(temps.count(n), 1u) << n;
          olderkept |= readfile(h.dir / n) == h.older;
        }
      }
      // Before the new list is in place the older backup is not given up:
      // where the backup name no longer has it, a temporary name does.
      if (!issaved) {
        EXPECT_TRUE(olderkept);
      }
    };
    const int kills = 40;
    // The last few kills come when the save should be over.
    for (int k = 0; k < kills; ++k) killat(longest * k / (kills - 4));
    // On a loaded machine a save may take longer than it did above: later
    // kills, until one comes after the save.
    for (auto delay = longest * 2; !sawsaved && delay < std::chrono::seconds(30); delay *= 2) killat(delay);
    // The kills reached both sides of the moment the new list took over.
    EXPECT_TRUE(sawloaded);
    EXPECT_TRUE(sawsaved);
    EXPECT_TRUE(sawolder);
  }
}

TEST(ListSaveCrash, TermDuringTheSaveTakesEffectAfterIt) {
  crashhost h;
  for (int k = 0; k < 8; ++k) {
    h.reset();
    plintago::host on = usehost(h.dir);
    auto delay = std::chrono::milliseconds(2 * k);
    SCOPED_TRACE("SIGTERM after " + std::to_string(delay.count()) + " ms");
    childend r = inchild([&on, delay] {
      plintago::arealist list = loadlist(on, plintago::fareas);
      arrange(list, neworder());
      if (fork() == 0) {
        pause(delay);
        kill(getppid(), SIGTERM);
        _exit(0);
      }
      save(on, list);
      // The signal came after the save and waits for the next key.
      return 7;
    });
    EXPECT_TRUE((WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGTERM) || r.code() == 7) << r.status;
    EXPECT_EQ(readfile(h.dir / "FAREAS.DAT"), h.saved);
    EXPECT_EQ(readfile(h.dir / "FAREAS.BAK"), h.loaded);
    EXPECT_EQ(listdir(h.dir.path), (std::set<std::string>{"FAREAS.BAK", "FAREAS.DAT"}));
  }
}

}  // namespace
