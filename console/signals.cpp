// Signals. The handlers only note the signal in a pipe (the self-pipe
// trick); the waits of the key reader and the pause watch the pipe and act
// there, outside any handler. Only the fatal signals act in their handler:
// they give the terminal its modes back with the async-signal-safe
// tcsetattr and write, and then die of the signal as they would have.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "console/console.h"
#include "console/fatal.h"
#include "console/ttystate.h"

namespace plintago {

int sigpipein = -1;
static int sigpipeout = -1;
// A handler has written to the pipe since checksignals last emptied it: the
// pipe is read only then, so that a key taken from typed-ahead input costs
// no system call for the signals.
static volatile sig_atomic_t pipefilled = 0;

// Noted by checksignals: a SIGTERM or SIGHUP waiting for the hold to end.
static int endsignal = 0;
static bool holding = false;

static const int notedsignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGCONT, SIGWINCH};
static const int ignoredsignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
static const int fatalsignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

constexpr int handledcount = 14;
static const int handled[handledcount] = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGCONT, SIGWINCH, SIGTSTP,
                                          SIGTTIN, SIGTTOU, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,   SIGABRT};
static struct sigaction previous[handledcount];

static void notesignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t n = write(sigpipeout, &b, 1);
  (void)n;
  pipefilled = 1;
  errno = saved;
}

static void fatalsignal(int sig) {
  // Only async-signal-safe calls: the modes, the colours, a visible
  // cursor; behind another job the terminal is the shell's and stays as
  // it is.
  if (!behind) {
    restoremodes();
    sendquiet("\x1b[0m\x1b[?25h");
    leavebelow();
  }
  // SA_RESETHAND has put the default action back; SA_NODEFER lets the
  // signal through at once.
  raise(sig);
}

void catchsignals() {
  int fds[2];
  if (sigpipein < 0) {
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) runerror(errno, "cannot make the signal pipe");
    sigpipein = fds[0];
    sigpipeout = fds[1];
  }
  for (int i = 0; i < handledcount; ++i) sigaction(handled[i], nullptr, &previous[i]);

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a write stuck on a stalled terminal returns so that
  // SIGTERM can act.
  sa.sa_handler = notesignal;
  for (int sig : notedsignals) sigaction(sig, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  for (int sig : ignoredsignals) sigaction(sig, &sa, nullptr);
  sa.sa_handler = fatalsignal;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : fatalsignals) sigaction(sig, &sa, nullptr);
  endsignal = 0;
  holding = false;
}

void keepinterruptsignored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int i = 0; i < handledcount; ++i) {
    if (handled[i] != SIGINT && handled[i] != SIGQUIT) continue;
    previous[i] = ignore;  // what releasecatch puts back
    sigaction(handled[i], &ignore, nullptr);
  }
}

void releasecatch() {
  for (int i = 0; i < handledcount; ++i) sigaction(handled[i], &previous[i], nullptr);
  if (sigpipein >= 0) {
    close(sigpipein);
    close(sigpipeout);
    sigpipein = -1;
    sigpipeout = -1;
  }
}

void checksignals() {
  bool interrupted = false;
  if (sigpipein >= 0 && pipefilled) {
    pipefilled = 0;
    unsigned char buf[64];
    ssize_t n;
    while ((n = read(sigpipein, buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        int sig = buf[i];
        if (sig == SIGTERM || sig == SIGHUP) {
          if (endsignal == 0) endsignal = sig;
        } else if (sig == SIGINT || sig == SIGQUIT) {
          interrupted = true;
        } else if (sig == SIGCONT) {
          // Whoever had the terminal while we were stopped may have put it
          // back into line mode and written over the screen. Continued
          // behind another job (bg), the terminal is the shell's: nothing
          // is touched until the program is in front again.
          if (infront()) {
            behind = false;
            applyraw();
            repaintwanted = true;
          } else {
            behind = true;
          }
        } else if (sig == SIGWINCH) {
          readsize();
          repaintwanted = true;
        }
      }
    }
  }
  if (interrupted && breakexits) endprogram(130);
  if (endsignal != 0 && !holding) endbysignal(endsignal);
}

void endbysignal(int sig) {
  keepinterruptsignored();
  endconsole();
  // The shell's "Terminated" and prompt go below the screen, not over it.
  leavebelow();
  // Die of the signal itself, so that the parent sees why.
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void holdsignals() { holding = true; }

void releasesignals() {
  holding = false;
  checksignals();
}

}  // namespace plintago
