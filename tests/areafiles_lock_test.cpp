// The lock of a host's saves: a wait blocks until the holder lets go (it
// does not poll, and it ends as soon as the lock is free), or gives up
// after the host's wait with EWOULDBLOCK; where flock is refused, the
// range lock on each list file serialises in the same way, and a list
// replaced while its lock was awaited is locked under its present file.
#include "areafiles/hostlock.h"

#include <chrono>

#include "areafiles_harness.h"

namespace {

using namespace aftest;
using clk = std::chrono::steady_clock;

// A child that holds the lock of dir (flock on it, or the range lock on
// its FAREAS.DAT) for ms milliseconds; returns once it holds it. The
// bounds below are a second apart from the times they tell apart.
pid_t holdfor(const tempdir& dir, bool byrange, int ms) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int fd;
    if (byrange) {
      fd = open((dir / "FAREAS.DAT").c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = plintago::listlockbyte;
      fl.l_len = 1;
      if (fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(1);
    } else {
      fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
      if (flock(fd, LOCK_EX) != 0) _exit(1);
    }
    if (write(ready[1], "x", 1) != 1) _exit(1);
    usleep(static_cast<useconds_t>(ms) * 1000);
    _exit(0);
  }
  close(ready[1]);
  char c;
  if (read(ready[0], &c, 1) != 1) throw std::runtime_error("the holder did not lock");
  close(ready[0]);
  return pid;
}

TEST(HostLock, AWaitEndsWhenTheHolderLetsGoOrGivesUpAfterTheHostsWait) {
  // Where flock is refused (its first call fails with ENOLCK through the
  // table), the range lock on FAREAS.DAT is the one awaited.
  for (bool byrange : {false, true}) {
    SCOPED_TRACE(byrange ? "the range lock (flock refused)" : "flock on the directory");
    for (int wait : {5000, 100}) {
      SCOPED_TRACE("a wait of " + std::to_string(wait) + " ms for a holder of 1000 ms");
      tempdir dir;
      writefile(dir / "FAREAS.DAT", hostwriter::fareafile(hostwriter::samplefareas(3)));
      writefile(dir / "MAREAS.DAT", hostwriter::mareafile(hostwriter::samplemareas(3)));
      plintago::host h = usehost(dir);
      h.lockwait = wait;
      const pid_t holder = holdfor(dir, byrange, 1000);
      faults.start();
      if (byrange) {
        faults.at = 2;  // open the directory, then flock
        faults.err = ENOLCK;
      }
      plintago::hostlock lock;
      pid_t who = 0;
      const auto start = clk::now();
      const bool took = plintago::lockhost(h, faultsystem, lock, who);
      const int err = errno;
      const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(clk::now() - start).count();
      faults.at = 0;
      waitpid(holder, nullptr, 0);
      if (wait > 1000) {
        EXPECT_TRUE(took && lock.held);
        EXPECT_EQ(lock.byrange, byrange);
        EXPECT_GE(ms, 900);
        EXPECT_LT(ms, 4500) << "the wait did not end when the lock came free";
      } else {
        EXPECT_FALSE(took);
        EXPECT_EQ(err, EWOULDBLOCK);
        EXPECT_GE(ms, 90);
        if (!byrange) {
          EXPECT_EQ(who, holder);
        }
      }
    }
  }
}

}  // namespace
