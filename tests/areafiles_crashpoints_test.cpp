// A save that dies at a chosen point, not at a chosen moment: the process
// that saves is this program run again, whose table of system calls kills
// it (SIGKILL, as from outside) in place of its call k, or after the first
// half of the bytes of a write, for every k of every route: the names
// exchanged, renamed where the file system cannot exchange, the backup a
// copy where links are refused, and a list with a second name rewritten in
// place. The next load then finds the list name holding the list as
// loaded or the new list, byte for byte, the backup name the older backup
// or the list as loaded, the new list only beside the backup of the
// loaded one, the older backup kept where the list was not replaced, and
// none of the dead save's names.
#include <spawn.h>
#include <sys/uio.h>

#include <cstdlib>
#include <iostream>

#include "areafiles_harness.h"
#include "support/text.h"

extern char** environ;

namespace {

using namespace aftest;

// What a run of this program as the dying save is told, in its environment.
constexpr const char* crashenv = "PLINTAGO_CRASHPOINT";  // "<k> <half> <link errno> <exchange errno> <dir> <report>"

// ---- The dying save ----

int crashat = 0;     // the call that does not come: the process dies there
bool halfway = false;  // ... having written half of that write's bytes first
int callsmade = 0;

[[noreturn]] void die() {
  kill(getpid(), SIGKILL);
  _exit(99);
}
bool dieshere() { return ++callsmade == crashat; }

// Writes the first half of the n bytes of buf (as one write might, when
// the process dies in the middle of it) and dies.
[[noreturn]] void halfwrite(int fd, const struct iovec* iov, int count) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  std::size_t left = total / 2;
  for (int i = 0; i < count && left > 0; ++i) {
    const std::size_t n = std::min(left, iov[i].iov_len);
    if (::write(fd, iov[i].iov_base, n) != static_cast<ssize_t>(n)) _exit(98);
    left -= n;
  }
  die();
}

// Each call counted, then made through the tests' table (which names it
// and refuses links or exchanges on the route), unless it is the one to die at.
#define CRASHCALL(name, ret, params, args) \
  ret name params {                        \
    if (dieshere()) die();                 \
    return faultsystem.name args;          \
  }
namespace crashcalls {
CRASHCALL(open, int, (const char* p, int f, mode_t m), (p, f, m))
CRASHCALL(close, int, (int fd), (fd))
CRASHCALL(pread, ssize_t, (int fd, void* b, std::size_t n, off_t o), (fd, b, n, o))
ssize_t write(int fd, const void* b, std::size_t n) {
  if (dieshere()) {
    struct iovec v = {const_cast<void*>(b), n};
    if (halfway) halfwrite(fd, &v, 1);
    die();
  }
  return faultsystem.write(fd, b, n);
}
ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (dieshere()) {
    if (halfway) halfwrite(fd, iov, count);
    die();
  }
  return faultsystem.writev(fd, iov, count);
}
CRASHCALL(fsync, int, (int fd), (fd))
CRASHCALL(fstat, int, (int fd, struct stat* st), (fd, st))
CRASHCALL(stat, int, (const char* p, struct stat* st), (p, st))
CRASHCALL(lstat, int, (const char* p, struct stat* st), (p, st))
CRASHCALL(realpath, char*, (const char* p, char* r), (p, r))
CRASHCALL(readlink, ssize_t, (const char* p, char* b, std::size_t n), (p, b, n))
CRASHCALL(symlink, int, (const char* t, const char* p), (t, p))
CRASHCALL(linkat, int, (int fd, const char* f, int td, const char* t, int fl), (fd, f, td, t, fl))
CRASHCALL(renameat2, int, (int fd, const char* f, int td, const char* t, unsigned fl), (fd, f, td, t, fl))
CRASHCALL(rename, int, (const char* f, const char* t), (f, t))
CRASHCALL(unlink, int, (const char* p), (p))
CRASHCALL(flock, int, (int fd, int op), (fd, op))
CRASHCALL(fchown, int, (int fd, uid_t u, gid_t g), (fd, u, g))
CRASHCALL(fchmod, int, (int fd, mode_t m), (fd, m))
CRASHCALL(flistxattr, ssize_t, (int fd, char* n, std::size_t s), (fd, n, s))
CRASHCALL(fgetxattr, ssize_t, (int fd, const char* n, void* v, std::size_t s), (fd, n, v, s))
CRASHCALL(fsetxattr, int, (int fd, const char* n, const void* v, std::size_t s, int f), (fd, n, v, s, f))
CRASHCALL(fremovexattr, int, (int fd, const char* n), (fd, n))
CRASHCALL(mkdir, int, (const char* p, mode_t m), (p, m))
CRASHCALL(rmdir, int, (const char* p), (p))
CRASHCALL(ftruncate, int, (int fd, off_t l), (fd, l))
CRASHCALL(openat, int, (int d, const char* n, int f, mode_t m), (d, n, f, m))
CRASHCALL(unlinkat, int, (int d, const char* n, int f), (d, n, f))
CRASHCALL(fcntllock, int, (int fd, int c, struct flock* l), (fd, c, l))
}  // namespace crashcalls
#undef CRASHCALL

const plintago::savesystem crashsystem = {
    crashcalls::open,       crashcalls::close,     crashcalls::pread,     crashcalls::write,
    crashcalls::writev,     crashcalls::fsync,     crashcalls::fstat,     crashcalls::stat,
    crashcalls::lstat,      crashcalls::realpath,  crashcalls::readlink,  crashcalls::symlink,
    crashcalls::linkat,     crashcalls::renameat2, crashcalls::rename,    crashcalls::unlink,
    crashcalls::flock,      crashcalls::fchown,    crashcalls::fchmod,    crashcalls::flistxattr,
    crashcalls::fgetxattr,  crashcalls::fsetxattr, crashcalls::fremovexattr, crashcalls::mkdir,
    crashcalls::rmdir,      crashcalls::ftruncate, crashcalls::openat,    crashcalls::unlinkat,
    crashcalls::fcntllock,
};

// Run as the dying save (from main, before any thread): loads the
// list of the host directory, reverses it and saves it on the route, and
// dies at the call it was told. Told no call (0), it saves whole and
// writes the names of the calls it made to the report file, one a line.
// Exit codes: 0 saved, 1 the save did not save, 2 the list did not load,
// 3 the report could not be written.
int dyingsave(const char* how) {
  int half = 0, linkerr = 0, exchangeerr = 0;
  char dir[4096] = {}, report[4096] = {};
  if (std::sscanf(how, "%d %d %d %d %4095s %4095s", &crashat, &half, &linkerr, &exchangeerr, dir, report) != 6)
    return 4;
  halfway = half != 0;
  faults.linkrefusal = linkerr;
  faults.exchangerefusal = exchangeerr;
  plintago::host on = plintago::makehost(dir);
  plintago::arealist list;
  if (plintago::loadareas(on, plintago::fareas, list).result != plintago::loadresult::loaded) return 2;
  arrange(list, reversed(static_cast<int>(list.areacount())));
  faults.start();
  callsmade = 0;
  const bool saved = plintago::saveareas(on, list, crashsystem).result == plintago::saveoutcome::saved;
  if (crashat == 0) {
    std::string names;
    for (auto& c : faults.calls()) names += c + "\n";
    FILE* f = std::fopen(report, "w");
    if (!f || std::fwrite(names.data(), 1, names.size(), f) != names.size() || std::fclose(f) != 0) return 3;
  }
  return saved ? 0 : 1;
}

// ---- The test ----

// Runs this program again as the dying save; its wait status.
int runsave(const std::string& how) {
  std::vector<std::string> env = {std::string(crashenv) + "=" + how};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, crashenv, std::strlen(crashenv)) != 0) env.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0)
    throw std::runtime_error("cannot run the saving program");
  int status;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  return status;
}

struct crashroute {
  const char* what;
  int linkrefusal;
  int exchangerefusal;
  bool secondname;  // the list has a second hard link: the save rewrites it in place
};
constexpr crashroute routes[] = {
    {"renamed with exchange", 0, 0, false},
    {"renamed without exchange (EINVAL)", 0, EINVAL, false},
    {"the backup copied, links refused (EXDEV)", EXDEV, 0, false},
    {"the backup copied, links refused, without exchange", EXDEV, EINVAL, false},
    {"in place, the list having a second hard link", 0, 0, true},
};

struct crashhost {
  tempdir dir;
  tempdir reports;
  const std::string loaded = hostwriter::fareafile(hostwriter::samplefareas(40)) + "trailing";
  const std::string older = hostwriter::fareafile(hostwriter::samplefareas(3));
  const std::string saved = reordered(loaded, 391, reversed(40));
  std::string list() const { return dir / "FAREAS.DAT"; }
  std::string bak() const { return dir / "FAREAS.BAK"; }
  std::string second() const { return dir / "FAREAS.LNK"; }
  void reset(const crashroute& r) {
    for (auto& n : listdir(dir.path)) unlink((dir / n).c_str());
    writefile(list(), loaded);
    // A time of last change after the load's read: its times never tell,
    // so every save reads the list in full and makes the same calls.
    struct timespec later;
    clock_gettime(CLOCK_REALTIME, &later);
    later.tv_sec += 3600;
    const struct timespec t[2] = {later, later};
    if (utimensat(AT_FDCWD, list().c_str(), t, 0) != 0) throw std::runtime_error("cannot set the list's times");
    writefile(bak(), older);
    if (r.secondname && ::link(list().c_str(), second().c_str()) != 0) throw std::runtime_error("cannot link");
  }
  std::string how(const crashroute& r, int k, bool half) const {
    return std::to_string(k) + " " + (half ? "1 " : "0 ") + std::to_string(r.linkrefusal) + " " +
           std::to_string(r.exchangerefusal) + " " + dir.path + " " + (reports / "calls");
  }
};

TEST(SaveCrashPoints, ASaveKilledAtAnyCallOrHalfwayThroughAWriteIsPutRightByTheNextLoad) {
  for (const crashroute& route : routes) {
    SCOPED_TRACE(route.what);
    crashhost h;
    // The calls of the whole save on this route.
    h.reset(route);
    const std::set<std::string> before = listdir(h.dir.path);
    const int whole = runsave(h.how(route, 0, false));
    ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0) << whole;
    ASSERT_TRUE(same(readfile(h.list()), h.saved));
    ASSERT_TRUE(same(readfile(h.bak()), h.loaded));
    // The whole save leaves the names it found and no other (this host
    // keeps no history).
    ASSERT_EQ(listdir(h.dir.path), before);
    const std::vector<std::string> calls = lines(readfile(h.reports / "calls"));
    ASSERT_GT(calls.size(), 10u);

    int points = 0;
    bool sawloaded = false, sawsaved = false;
    for (std::size_t k = 1; k <= calls.size(); ++k) {
      const bool write = calls[k - 1] == "write";
      for (bool half : {false, true}) {
        if (half && !write) continue;
        SCOPED_TRACE("killed at call " + std::to_string(k) + " of " + std::to_string(calls.size()) + ", " +
                     calls[k - 1] + (half ? " (half of its bytes written)" : ""));
        ++points;
        h.reset(route);
        const int status = runsave(h.how(route, static_cast<int>(k), half));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // The next run: its load puts right what the dead save left.
        plintago::arealist next;
        const plintago::loadresult r = plintago::loadareas(usehost(h.dir), plintago::fareas, next);
        ASSERT_EQ(r.result, plintago::loadresult::loaded) << r.why << r.what;
        const std::string list = readfile(h.list()), bak = readfile(h.bak());
        const bool isloaded = list == h.loaded, issaved = list == h.saved;
        EXPECT_TRUE(isloaded || issaved) << "FAREAS.DAT of " << list.size() << " bytes is neither list";
        EXPECT_TRUE(bak == h.older || bak == h.loaded) << "FAREAS.BAK of " << bak.size() << " bytes is neither backup";
        if (issaved) {
          EXPECT_TRUE(same(bak, h.loaded)) << "the new list beside a backup that is not the list as loaded";
        }
        // A save that never put its list in place gives up nothing: the
        // older backup is the backup again. In place, the list as loaded
        // takes the backup name before the list is rewritten, and a list
        // rewritten in part is given those records again.
        if (isloaded && !route.secondname) {
          EXPECT_TRUE(same(bak, h.older)) << "the older backup is lost";
        }
        if (route.secondname) {
          EXPECT_EQ(statof(h.second()).st_ino, statof(h.list()).st_ino) << "the second name is no longer the list";
        }
        sawloaded |= isloaded;
        sawsaved |= issaved;
        // No name of the dead save is left, and no name there before is gone.
        EXPECT_EQ(listdir(h.dir.path), before);
      }
    }
    EXPECT_TRUE(sawloaded);
    EXPECT_TRUE(sawsaved);
    std::cout << route.what << ": " << calls.size() << " calls, " << points << " crash points\n";
  }
}

}  // namespace

// This program's own main: told a crash point, it is the dying save and
// nothing else; otherwise it runs the tests.
int main(int argc, char** argv) {
  if (const char* how = std::getenv(crashenv)) return dyingsave(how);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
