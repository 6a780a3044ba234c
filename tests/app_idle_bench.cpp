// What the program does while nobody types: the times it wakes up over
// 10 s, waiting in the main menu and in an open list, counted by the
// kernel (its context switches), against cat waiting for input on a
// pseudo-terminal over the same 10 s.
//
// Prints RESULT lines (measure, figure, unit, reference, figure, unit,
// tab-separated) for scripts/bench.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

// The context switches of a process so far, voluntary and not.
long switches(pid_t pid) {
  std::istringstream status(readfile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  long n = 0;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      n += std::atol(line.substr(line.find(':') + 1).c_str());
  return n;
}

// The wake-ups of the program and of cat over the same 10 s.
void idle(const char* where, ptyprog& p, ptyprog& cat) {
  p.settle(300);
  long before = switches(p.childpid()), catbefore = switches(cat.childpid());
  std::this_thread::sleep_for(std::chrono::seconds(10));
  long woke = switches(p.childpid()) - before, catwoke = switches(cat.childpid()) - catbefore;
  std::printf("RESULT\tidle 10 s in the %s, wake-ups\t%ld\twake-ups\tcat waiting on a pty\t%ld\twake-ups\n", where, woke,
              catwoke);
}

}  // namespace

int main() {
  tempdir host;
  std::string cmd = std::string(MKHOST_BIN) + " " + host.path + " 15000 1";
  if (std::system(cmd.c_str()) != 0) return 1;
  ptyprog cat({"/bin/sh", "-c", "stty raw -echo && echo ready && exec cat"}, progenv(nullptr));
  if (!cat.waitfortext("ready", 5000)) return 1;
  ptyprog p({PLINTAGO_BIN}, progenv(host.path.c_str()));
  if (!p.waitfortext("Exit program", 5000)) return 1;
  idle("menu", p, cat);
  p.send(keys::enter);
  if (!p.waitfortext("Group Name", 5000)) return 1;
  idle("list", p, cat);
  return 0;
}
