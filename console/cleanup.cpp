// What the ways out carry out for the rooms above: the clean-up list
// (see cleanup.h) and the last words (console/fatal.h). The names live in
// fixed buffers, so that registering allocates nothing and a way out,
// which may run inside a signal handler or when memory has run out, reads
// only what is there. A slot is marked free while its names change, so
// that a fault at that moment finds either the whole old names or none.
#include "console/cleanup.h"

#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/fatal.h"

namespace plintago {

namespace {

struct cleanupslot {
  volatile sig_atomic_t used = 0;  // the names below are to be put right
  unsigned long order = 0;         // when it was registered: the last goes first
  char path[PATH_MAX];             // the name the room made
  char putback[PATH_MAX];          // "", or the name path goes back to
};

// What the ways out carry out: one per process, as the ways out are;
// file-static so that the signal handlers' way out reads it; written by
// the functions below only.
struct wayoutwork {
  cleanupslot slots[cleanupslots];
  unsigned long registered = 0;        // names registered so far, for their order
  std::vector<std::string> lastwords;  // written by every way out but a fault
  volatile sig_atomic_t leaving = 0;   // a way out is under way
};
wayoutwork thecleanup;

// Copies the names into slot s, marked free meanwhile. False when one does
// not fit, and then the slot stays free.
bool fill(cleanupslot& s, const std::string& path, const std::string& putback) {
  s.used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (path.empty() || path.size() >= sizeof s.path || putback.size() >= sizeof s.putback) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(s.path, path.c_str(), path.size() + 1);
  std::memcpy(s.putback, putback.c_str(), putback.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  s.used = 1;
  return true;
}

}  // namespace

int addcleanup(const std::string& path, const std::string& putback) {
  for (int k = 0; k < cleanupslots; ++k) {
    cleanupslot& s = thecleanup.slots[k];
    if (s.used) continue;
    s.order = ++thecleanup.registered;
    return fill(s, path, putback) ? k : -1;
  }
  errno = ENOBUFS;
  return -1;
}

void changecleanup(int slot, const std::string& path, const std::string& putback) {
  if (slot >= 0 && slot < cleanupslots) fill(thecleanup.slots[slot], path, putback);
}

void dropcleanup(int slot) {
  if (slot >= 0 && slot < cleanupslots) thecleanup.slots[slot].used = 0;
}

void runcleanup() {
  int saved = errno;
  for (;;) {
    cleanupslot* last = nullptr;
    for (cleanupslot& s : thecleanup.slots)
      if (s.used && (!last || s.order > last->order)) last = &s;
    if (!last) break;
    last->used = 0;
    // A rename between two names of one file does nothing: the made name
    // then goes as well. A name that cannot go back stays where it is,
    // rather than be lost.
    if (last->putback[0] == '\0' || rename(last->path, last->putback) == 0) unlink(last->path);
  }
  errno = saved;
}

bool firstwayout() {
  if (thecleanup.leaving) return false;
  thecleanup.leaving = 1;
  return true;
}

void setlastwords(std::vector<std::string> lines) { thecleanup.lastwords = std::move(lines); }

void saylastwords() {
  for (const std::string& line : thecleanup.lastwords) errline(line);
  thecleanup.lastwords.clear();
}

}  // namespace plintago
