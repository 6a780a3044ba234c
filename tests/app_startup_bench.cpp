// Start-up: the time from starting the program in a pseudo-terminal to the
// first complete menu screen, against starting /bin/true in a
// pseudo-terminal and waiting for it to end. Both are timed from before
// forkpty, the median of many interleaved runs.
//
// Prints one RESULT line (measure, figure, unit, reference, figure, unit,
// tab-separated) for scripts/bench.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/benchstats.h"
#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The menu is complete once its box's last corner is drawn and the cursor
// has gone back to its place on the title line, which the menu does last.
bool menucomplete(const vtscreen& s) {
  return s.text(34, 13, 12) == "Exit program" && s.at(57, 15).ch == U'\u2518' && s.cursorcol() == 1 &&
         s.cursorrow() == 2;
}

double startprogram(const std::vector<std::string>& env) {
  double t0 = now();
  int master = -1;
  pid_t pid = spawnonpty({PLINTAGO_BIN}, env, 80, 25, master);
  vtscreen screen;
  char buf[65536];
  bool shown = false;
  while (!shown) {
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    screen.feed(std::string_view(buf, static_cast<size_t>(n)));
    shown = menucomplete(screen);
  }
  double t = now() - t0;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  if (!shown) {
    std::fprintf(stderr, "app_startup_bench: the menu did not come (cursor at %d, %d):\n%s\n", screen.cursorcol(),
                 screen.cursorrow(), screen.dump().c_str());
    std::exit(1);
  }
  return t;
}

double starttrue(const std::vector<std::string>& env) {
  double t0 = now();
  int master = -1;
  pid_t pid = spawnonpty({"/bin/true"}, env, 80, 25, master);
  waitpid(pid, nullptr, 0);
  double t = now() - t0;
  close(master);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 41;
  tempdir host;
  std::string cmd = std::string(MKHOST_BIN) + " " + host.path + " 60 40";
  if (std::system(cmd.c_str()) != 0) return 1;
  std::vector<std::string> env = progenv(host.path.c_str());

  startprogram(env);  // warm the page cache
  starttrue(env);
  std::vector<double> prog, ref;
  for (int i = 0; i < runs; ++i) {
    prog.push_back(startprogram(env));
    ref.push_back(starttrue(env));
  }
  std::printf("RESULT\tstart-up to the complete menu\t%.2f\tms\t/bin/true in a pty, to its end\t%.2f\tms\n",
              median(prog) * 1000, median(ref) * 1000);
  return 0;
}
