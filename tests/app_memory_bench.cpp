// Memory: the program's peak resident size (VmHWM) with a list of 15000
// areas open, after moving all of them at once, and after saving them,
// against the size of the records themselves (15000 x 391 bytes); the
// peak of --order and --restore of the same list (their maxrss), each
// over the same mode on an empty list; the fixed cost, an empty list open,
// against a trivial program (/bin/sleep) in the same terminal.
//
// Prints RESULT lines (measure, figure, unit, reference, figure, unit,
// tab-separated) for scripts/bench.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

constexpr int areas = 15000;
constexpr double recordsize = 391;

// VmHWM of a running process, in KiB.
double peakkib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6);
  std::fprintf(stderr, "app_memory_bench: no VmHWM for %d\n", static_cast<int>(pid));
  std::exit(1);
}

std::string makehost(const tempdir& dir, int n) {
  std::string cmd = std::string(MKHOST_BIN) + " " + dir.path + " " + std::to_string(n) + " 0";
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  return dir.path;
}

bool listshown(const vtscreen& s) {
  return s.rowtext(4).find("Group Name") != std::string::npos && s.cursorcol() == 1 && s.cursorrow() == 2;
}

void fail(const ptyprog& p, const char* what) {
  std::fprintf(stderr, "app_memory_bench: %s:\n%s\n", what, p.screen().dump().c_str());
  std::exit(1);
}

// Opens the file-area list of host; returns the program's peak so far.
double openlist(ptyprog& p) {
  if (!p.waitfortext("Exit program", 5000)) fail(p, "no menu");
  p.settle(50);
  p.send(keys::enter);
  if (!p.waitfor(listshown, 10000)) fail(p, "no list");
  p.settle(100);
  return peakkib(p.childpid());
}

// The peak resident size (maxrss, KiB) of plintago run with args on the
// host in dir, stdin from the file in, stdout and stderr to /dev/null.
double modepeak(const std::string& dir, const std::vector<std::string>& args, const std::string& in) {
  pid_t pid = fork();
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    int fd = open(in.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    dup2(fd, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<std::string> argv = {PLINTAGO_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "CONCORD=" + dir};
    std::vector<char*> a = cstrings(argv), e = cstrings(env);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "app_memory_bench: plintago ended with status %d\n", status);
    std::exit(1);
  }
  return static_cast<double>(ru.ru_maxrss);
}

// The reversed order of a list of n areas, as --order reads it.
std::string reversedorder(int n) {
  std::string text;
  for (int p = n; p >= 1; --p) text += std::to_string(p) + "\n";
  return text;
}

}  // namespace

int main() {
  tempdir big, empty;
  makehost(big, areas);
  makehost(empty, 0);

  ptyprog sleeper({"/bin/sleep", "10"}, progenv(nullptr));
  sleeper.settle(100, 200);
  double trivial = peakkib(sleeper.childpid());

  ptyprog e({PLINTAGO_BIN}, progenv(empty.path.c_str()));
  double fixed = openlist(e);

  ptyprog p({PLINTAGO_BIN}, progenv(big.path.c_str()));
  double loaded = openlist(p);
  // Mark the whole list and move it to the end: every entry is copied once.
  p.send(keys::space);
  p.send(keys::end);
  if (!p.waitfor([](const vtscreen& s) { return s.text(2, 23, 5) == std::to_string(areas); }, 60000))
    fail(p, "End did not reach the last area");
  p.send(keys::space);
  p.send(keys::f9);
  if (!p.waitfor([](const vtscreen& s) { return s.rowtext(24).find("Changes: Yes") != std::string::npos; }, 10000))
    fail(p, "the move did not show");
  p.settle(100);
  double moved = peakkib(p.childpid());
  // Leave the list with a save, back to the menu.
  p.sendesc();
  if (!p.waitfortext("Save changes [Y/n]", 10000)) fail(p, "no save question");
  p.send("y");
  if (!p.waitfortext("Exit program", 20000)) fail(p, "no menu after the save");
  p.settle(100);
  double saved = peakkib(p.childpid());

  // --order and --restore: a reversed order, then the order of the backup
  // back; each against the same on an empty list.
  tempdir orders;
  writefile(orders / "big", reversedorder(areas));
  writefile(orders / "none", "");
  tempdir big2, empty2;
  makehost(big2, areas);
  makehost(empty2, 0);
  double orderbig = modepeak(big2.path, {"--order", "fareas", "-"}, orders / "big");
  double orderempty = modepeak(empty2.path, {"--order", "fareas", "-"}, orders / "none");
  double restorebig = modepeak(big2.path, {"--restore", "fareas"}, "/dev/null");
  // An empty list has nothing to restore from: its fixed cost is that of
  // --order on it.
  double restoreempty = orderempty;

  double records = areas * recordsize / 1024;
  std::printf("RESULT\tpeak memory, empty list open\t%.0f\tKiB\t/bin/sleep in a pty\t%.0f\tKiB\n", fixed, trivial);
  std::printf("RESULT\tpeak memory, 15000 areas open\t%.0f\tKiB\tthe records, 15000 x 391 bytes\t%.0f\tKiB\n",
              loaded, records);
  std::printf("RESULT\tpeak memory over the empty list, 15000 areas open\t%.0f\tKiB\tthe records\t%.0f\tKiB\n",
              loaded - fixed, records);
  std::printf("RESULT\tpeak memory over the empty list, after moving all 15000\t%.0f\tKiB\tthe records\t%.0f\tKiB\n",
              moved - fixed, records);
  std::printf("RESULT\tpeak memory over the empty list, after saving all 15000 moved\t%.0f\tKiB\tthe records\t%.0f\tKiB\n",
              saved - fixed, records);
  std::printf("RESULT\tpeak memory of --order over an empty list's, 15000 areas\t%.0f\tKiB\tthe records\t%.0f\tKiB\n",
              orderbig - orderempty, records);
  std::printf("RESULT\tpeak memory of --restore over an empty list's --order, 15000 areas\t%.0f\tKiB\tthe records\t%.0f\tKiB\n",
              restorebig - restoreempty, records);
  return 0;
}
