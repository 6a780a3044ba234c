// A library for LD_PRELOAD that sends the program SIGTERM at its first
// fsync and then flushes as asked: a signal that ends the program arriving
// in the middle of a save, at a moment a test can name.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
  static bool sent = false;
  using fsyncfn = int (*)(int);
  static fsyncfn real = reinterpret_cast<fsyncfn>(dlsym(RTLD_NEXT, "fsync"));
  if (!sent) {
    sent = true;
    kill(getpid(), SIGTERM);
  }
  return real(fd);
}
