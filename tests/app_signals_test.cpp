// Every signal whose default action ends a process, sent to the program
// from outside: in the editor, and while a save writes its temporary
// files. The terminal gets its modes back exactly, no temporary file is
// left in the host directory, and the process ends by that signal, so that
// its parent sees why. During a save the save completes first.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/ptyrun.h"
#include "support/vtscreen.h"

using namespace testing_support;

namespace {

// The signals besides SIGINT, SIGQUIT and the faults that end a process
// by default (man 7 signal), and the real-time ones.
std::vector<int> endingsignals() {
  return {SIGTERM, SIGHUP,    SIGXCPU, SIGUSR1, SIGUSR2,   SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,
          SIGSYS,  SIGTRAP,   SIGPIPE, SIGXFSZ, SIGSTKFLT, SIGIO,   SIGRTMIN,  SIGRTMIN + 5, SIGRTMAX};
}

std::string signame(const testing::TestParamInfo<int>& info) {
  const char* abbrev = sigabbrev_np(info.param);
  if (abbrev) return abbrev;
  return "RT" + std::to_string(info.param - SIGRTMIN);
}

// The names of the save's temporary files in dir.
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d))
    if (std::strstr(e->d_name, ".plintago-")) found.push_back(e->d_name);
  closedir(d);
  return found;
}

// The program on a 30-row terminal under a shell line that records the
// terminal's modes first; no core file from the signals that dump one.
struct run {
  tempdir host;
  std::string original;  // FAREAS.DAT as written
  ptyprog* p = nullptr;
  explicit run(int areas) {
    std::string mk = std::string(MKHOST_BIN) + " " + host.path + " " + std::to_string(areas) + " 5";
    EXPECT_EQ(std::system(mk.c_str()), 0);
    original = readfile(host / "FAREAS.DAT");
    std::string line = "stty -g > " + host / "modes" + "; ulimit -c 0; exec " + PLINTAGO_BIN;
    p = new ptyprog({"/bin/sh", "-c", line}, progenv(host.path.c_str()), 80, 30);
  }
  ~run() { delete p; }
  // The terminal's modes now, as stty shows them, against those found.
  bool modesasfound() {
    std::string now = runshell(std::string("stty -g < ") + ptsname(p->masterfd()));
    return !now.empty() && now == readfile(host / "modes");
  }
  // Opens the file areas with area 1 moved to the end.
  void moveone() {
    ASSERT_TRUE(p->waitfortext("Exit program")) << p->screen().dump();
    p->send(keys::enter);
    ASSERT_TRUE(p->waitfortext("Group Name")) << p->screen().dump();
    p->send(keys::enter);
    ASSERT_TRUE(p->waitfortext("Tagged:    1")) << p->screen().dump();
    p->send(keys::f9);
    ASSERT_TRUE(p->waitfortext("Changes: Yes")) << p->screen().dump();
  }
};

void expectendedby(run& r, int sig) {
  int status = r.p->waitexit(5000);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), sig);
  EXPECT_TRUE(r.modesasfound()) << "the terminal's modes were not given back";
  // Below the screen, in the terminal's own colours: on row 26, or below
  // the lines that tell of the saves the run made, from row 26 on.
  const int row = r.p->screen().cursorrow();
  EXPECT_GE(row, 26);
  std::string said;
  for (int saidrow = 26; saidrow < row; ++saidrow) said += r.p->screen().rowtext(saidrow);
  if (row > 26) {
    EXPECT_EQ(said.rfind("plintago: FAREAS.DAT saved: ", 0), 0u) << r.p->screen().dump();
  }
  EXPECT_EQ(r.p->screen().cursorcol(), 1);
  EXPECT_EQ(temporaries(r.host.path), std::vector<std::string>{});
}

class Ending : public testing::TestWithParam<int> {};

}  // namespace

TEST_P(Ending, InTheEditorTheSignalEndsTheProgramWithTheTerminalGivenBack) {
  const int sig = GetParam();
  run r(40);
  r.moveone();
  r.p->settle(100);
  kill(r.p->childpid(), sig);
  expectendedby(r, sig);
  // Nothing was saved.
  EXPECT_EQ(readfile(r.host / "FAREAS.DAT"), r.original);
  EXPECT_FALSE(fileexists(r.host / "FAREAS.BAK"));
}

// The save is caught at work: the program is stopped as soon as its
// temporary list file appears, the signal is sent, and the program is
// continued. A save that slipped through before the stop is tried again.
TEST_P(Ending, DuringASaveTheSaveCompletesThenTheSignalEndsTheProgram) {
  const int sig = GetParam();
  run r(15000);
  const std::string saved = r.original.substr(391) + r.original.substr(0, 391);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, r.host.path.c_str(), IN_CREATE), 0);
  const pid_t pid = r.p->childpid();
  bool caught = false;
  for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    if (attempt > 0) writefile(r.host / "FAREAS.DAT", r.original);
    r.moveone();
    r.p->sendesc();
    ASSERT_TRUE(r.p->waitfortext("Save changes")) << r.p->screen().dump();
    char drop[4096];
    while (read(watch, drop, sizeof drop) > 0) {
    }
    r.p->send(keys::enter);
    // The first name the save makes is its new list.
    std::string made;
    for (int i = 0; i < 500 && made.empty(); ++i) {
      pollfd pf{watch, POLLIN, 0};
      if (poll(&pf, 1, 10) <= 0) continue;
      alignas(inotify_event) char buf[4096];
      ssize_t n = read(watch, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + at);
        if (ev->len > 0 && std::strstr(ev->name, ".plintago-")) {
          kill(pid, SIGSTOP);
          made = ev->name;
          break;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    ASSERT_FALSE(made.empty()) << "the save made no temporary file";
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(st));
    caught = !temporaries(r.host.path).empty();
    if (caught) kill(pid, sig);
    kill(pid, SIGCONT);
    if (!caught) {
      ASSERT_TRUE(r.p->waitfortext("Exit program")) << r.p->screen().dump();
    }
  }
  close(watch);
  ASSERT_TRUE(caught) << "no save was caught at work";
  if (sig == SIGXFSZ) {
    // A file size limit makes the save's writes fail instead; the signal
    // itself is ignored during the save, and the program goes on.
    ASSERT_TRUE(r.p->waitfortext("Exit program")) << r.p->screen().dump();
    r.p->settle(200);
    EXPECT_TRUE(r.p->running());
    EXPECT_EQ(temporaries(r.host.path), std::vector<std::string>{});
  } else {
    expectendedby(r, sig);
  }
  // The save completed: the new order in the list file, the list as
  // loaded in the backup.
  EXPECT_TRUE(readfile(r.host / "FAREAS.DAT") == saved) << "FAREAS.DAT does not hold the new order";
  EXPECT_TRUE(readfile(r.host / "FAREAS.BAK") == r.original) << "FAREAS.BAK is not the list as loaded";
}

INSTANTIATE_TEST_SUITE_P(Signals, Ending, testing::ValuesIn(endingsignals()), signame);
