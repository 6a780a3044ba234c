// --order on the largest list killed at random moments, each kill followed
// by a run that completes: after the kill the list holds the list as
// loaded or the new one and the backup the older backup or the list as
// loaded (the new list only beside the backup of the loaded one); what the
// kill left is a list file's name, a copy of one or a part of a copy, the
// new order, or the older backup set aside, which the next run puts back;
// after that run no name but the four list files remains, and its line
// counted what it removed. And the signals that end a process, sent at
// random moments of a save without a terminal: whenever the list was
// saved, the line saying so was written.
//
// Each host directory lies on a memory file system where there is one, so
// that the runs cost the work of the program, not that of the disk; the
// chains of runs are tests of their own, which CTest runs side by side.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hostwriter.h"
#include "support/ptyrun.h"

using namespace testing_support;
using clk = std::chrono::steady_clock;

namespace {

constexpr int records = 15000;
constexpr std::size_t size = 391;

std::string reversedlist(const std::string& data) {
  std::string out;
  for (std::size_t k = data.size() / size; k >= 1; --k) out += data.substr((k - 1) * size, size);
  return out;
}

// A host of the largest list, both backups there, and the order that
// reverses the list, as a file.
struct bighost {
  tempdir dir{"/dev/shm"};
  tempdir io;
  std::string list = hostwriter::fareafile(hostwriter::samplefareas(records));
  std::string older = hostwriter::fareafile(hostwriter::samplefareas(5));
  std::string orderfile = io / "order";
  const std::set<std::string> four = {"FAREAS.BAK", "FAREAS.DAT", "MAREAS.BAK", "MAREAS.DAT"};
  bighost() {
    writefile(dir / "FAREAS.DAT", list);
    writefile(dir / "FAREAS.BAK", older);
    writefile(dir / "MAREAS.DAT", hostwriter::mareafile(hostwriter::samplemareas(4)));
    writefile(dir / "MAREAS.BAK", hostwriter::mareafile(hostwriter::samplemareas(3)));
    std::string order;
    for (int k = records; k >= 1; --k) order += std::to_string(k) + "\n";
    writefile(orderfile, order);
  }
};

// One run of --order fareas on h, its stderr in a file of its own.
struct orderrun {
  pid_t pid = -1;
  std::string errfile;
};
orderrun startorder(const bighost& h, int n) {
  orderrun r;
  r.errfile = h.io / ("err" + std::to_string(n));
  std::vector<std::string> argv = {PLINTAGO_BIN, "--order", "fareas", h.orderfile};
  std::vector<std::string> env = progenv(h.dir.path.c_str());
  env.push_back("PLINTAGO_KEEP=0");
  std::vector<char*> a = cstrings(argv), e = cstrings(env);
  // Spawned, not forked: the test holds several copies of the list, which
  // a fork would copy the tables of for every run.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, r.errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (posix_spawn(&r.pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) r.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

int waitfor(const orderrun& r) {
  int status = -1;
  waitpid(r.pid, &status, 0);
  return status;
}

// The bytes of the file at path, mapped rather than copied: each run's
// files are read over and over.
struct mapped {
  void* at = MAP_FAILED;
  std::size_t size = 0;
  explicit mapped(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
      size = static_cast<std::size_t>(st.st_size);
      at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    if (fd >= 0) close(fd);
    if (at == MAP_FAILED) size = 0;
  }
  ~mapped() {
    if (at != MAP_FAILED) munmap(at, size);
  }
  mapped(const mapped&) = delete;
  mapped& operator=(const mapped&) = delete;
  std::string_view bytes() const { return at == MAP_FAILED ? std::string_view() : std::string_view(static_cast<const char*>(at), size); }
};

// The leftovers of the directory: every name but the four list files.
std::vector<std::string> leftovers(const bighost& h) {
  std::vector<std::string> v;
  for (const std::string& n : dirnames(h.dir.path))
    if (!h.four.count(n)) v.push_back(n);
  return v;
}

// The count in the line "removed N files that an interrupted save ...",
// or -1 when there is none.
int removedcount(const std::string& err) {
  const std::size_t at = err.find("plintago: removed ");
  return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + 18);
}

class KilledOrder : public testing::TestWithParam<int> {};

TEST_P(KilledOrder, TheNextRunFindsTheListWholeAndLeavesNothing) {
  // 100 kills a chain; ten chains make 1000.
  constexpr int kills = 100;
  bighost h;
  std::mt19937 random(static_cast<unsigned>(4711 + GetParam()));
  // How long a run takes here, from its start to its end.
  clk::duration longest{};
  for (int k = 0; k < 2; ++k) {
    auto start = clk::now();
    const int status = waitfor(startorder(h, 0));
    longest = std::max(longest, clk::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readfile(h.io / "err0");
  }
  // The list as it stands before each kill, its reversal, and its backup:
  // every run reverses the list, so the two orders only ever change places.
  std::string now = readfile(h.dir / "FAREAS.DAT"), bak = readfile(h.dir / "FAREAS.BAK");
  std::string reversal = reversedlist(now);
  ASSERT_TRUE(now == h.list);
  int saved = 0, unsaved = 0, putback = 0, cleaned = 0;
  for (int k = 0; k < kills; ++k) {
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(longest).count())(random));
    SCOPED_TRACE("kill " + std::to_string(k) + " after " + std::to_string(delay.count()) + " us");
    orderrun killed = startorder(h, 1);
    std::this_thread::sleep_for(delay);
    kill(killed.pid, SIGKILL);
    waitfor(killed);
    // The invariant, after the kill.
    const mapped listfile(h.dir / "FAREAS.DAT"), backupfile(h.dir / "FAREAS.BAK");
    const std::string_view list = listfile.bytes(), backup = backupfile.bytes();
    const bool issaved = list != now;
    ASSERT_TRUE(list == now || list == reversal) << "the list of " << list.size() << " bytes is neither";
    ASSERT_TRUE(backup == bak || backup == now) << "the backup of " << backup.size() << " bytes is neither";
    if (issaved) {
      ASSERT_TRUE(backup == now) << "the new list beside another backup";
    }
    saved += issaved;
    unsaved += !issaved;
    // What the kill left: nothing that is not a list file's bytes, a part
    // of a copy, or the new order; but the older backup set aside while
    // both names hold the list as loaded.
    bool olderaside = false;
    const std::vector<std::string> left = leftovers(h);
    for (const std::string& n : left) {
      SCOPED_TRACE(n);
      ASSERT_NE(n.find(".plintago-" + std::to_string(killed.pid) + "."), std::string::npos) << "a name not of the killed run";
      const mapped file(h.dir / n);
      const std::string_view bytes = file.bytes();
      if (bytes == list || bytes == backup || (n.size() > 5 && n.substr(n.size() - 5) == ".part")) continue;
      if (n.rfind(".FAREAS.DAT.", 0) == 0) {
        // The new list written so far.
        ASSERT_TRUE(std::string_view(reversal).substr(0, bytes.size()) == bytes) << "neither the new order nor a part of it";
        continue;
      }
      ASSERT_TRUE(bytes == bak) << "a copy of nothing";
      ASSERT_TRUE(list == backup) << "the older backup set aside with the list already replaced";
      olderaside = true;
    }
    // The next run, to its end.
    orderrun next = startorder(h, 2);
    const int status = waitfor(next);
    const std::string err = readfile(next.errfile);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err;
    EXPECT_EQ(removedcount(err), left.empty() ? -1 : static_cast<int>(left.size()) - olderaside) << err;
    EXPECT_EQ(err.find("FAREAS.BAK holds the older backup again") != std::string::npos, olderaside) << err;
    putback += olderaside;
    cleaned += !left.empty();
    EXPECT_EQ(dirnames(h.dir.path), h.four);
    // It reversed the list as it found it, and kept that as the backup:
    // where it put the older backup back, only for a moment.
    if (issaved) std::swap(now, reversal);
    EXPECT_TRUE(mapped(h.dir / "FAREAS.DAT").bytes() == reversal);
    EXPECT_TRUE(mapped(h.dir / "FAREAS.BAK").bytes() == now);
    bak = now;
    std::swap(now, reversal);
  }
  std::printf("%d kills: %d after the new list was in place, %d before; %d left names, %d an older backup set aside\n",
              kills, saved, unsaved, cleaned, putback);
  EXPECT_GT(saved, 0);
  EXPECT_GT(unsaved, 0);
  EXPECT_GT(cleaned, 0);
}

INSTANTIATE_TEST_SUITE_P(Chains, KilledOrder, testing::Range(0, 10));

class SignalledOrder : public testing::TestWithParam<int> {};

TEST_P(SignalledOrder, WhenTheListWasSavedTheLineSaysSo) {
  // 50 runs, each sent the signal at a random moment from its start to a
  // little after its end.
  const int sig = GetParam();
  bighost h;
  std::mt19937 random(static_cast<unsigned>(sig));
  clk::duration longest{};
  for (int k = 0; k < 2; ++k) {
    auto start = clk::now();
    waitfor(startorder(h, 0));
    longest = std::max(longest, clk::now() - start);
  }
  int saidsaved = 0, endedbysignal = 0;
  for (int k = 0; k < 50; ++k) {
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(longest).count() * 6 / 5)(random));
    SCOPED_TRACE("the signal after " + std::to_string(delay.count()) + " us");
    const std::string before(mapped(h.dir / "FAREAS.DAT").bytes());
    orderrun r = startorder(h, 1);
    std::this_thread::sleep_for(delay);
    kill(r.pid, sig);
    const int status = waitfor(r);
    const std::string err = readfile(r.errfile);
    const mapped listfile(h.dir / "FAREAS.DAT");
    const std::string_view list = listfile.bytes();
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == sig) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status << "\n" << err;
    endedbysignal += WIFSIGNALED(status);
    ASSERT_TRUE(list == before || list == reversedlist(before));
    if (list != before) {
      ++saidsaved;
      EXPECT_NE(err.find("plintago: FAREAS.DAT saved: 14999 areas moved; undo: plintago --restore fareas"), std::string::npos)
          << "saved, and not said: " << err;
    } else {
      EXPECT_EQ(err.find("saved"), std::string::npos) << err;
    }
    EXPECT_EQ(dirnames(h.dir.path), h.four);
  }
  std::printf("50 runs: %d saved, %d ended by the signal\n", saidsaved, endedbysignal);
  EXPECT_GT(saidsaved, 0);
  EXPECT_GT(endedbysignal, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledOrder, testing::Values(SIGUSR1, SIGXCPU, SIGALRM, SIGTERM),
                         [](const testing::TestParamInfo<int>& i) { return std::string(sigabbrev_np(i.param)); });

}  // namespace
