// Signals. The handlers only note the signal in a pipe (the self-pipe
// trick); the waits of the key reader and the pause watch the pipe and act
// there, outside any handler. Only the faults act in their handler: they
// put the clean-up list right, give the terminal its modes back with the
// async-signal-safe calls, and then die of the signal as they would have.
//
// Every signal whose default action ends the process is caught, so that
// none of them can leave the terminal raw or a name of the clean-up list
// behind:
//   noted, and the program ends by it at the next look (after a
//   signalhold): SIGTERM, SIGHUP, the limits SIGXCPU and SIGXFSZ, the timers
//   SIGALRM, SIGVTALRM and SIGPROF, SIGUSR1, SIGUSR2, SIGPWR, SIGSYS,
//   SIGTRAP, SIGPIPE, SIGSTKFLT, SIGIO and the real-time signals;
//   noted and acted on: SIGINT and SIGQUIT (only while breakexits is
//   true), SIGTSTP (the program suspends at the next wait for a key),
//   SIGCONT and SIGWINCH;
//   ignored: SIGTTIN and SIGTTOU, so that a look at the terminal from
//   behind the shell does not stop the program;
//   faults, acting in the handler: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT.
// SIGKILL and SIGSTOP cannot be caught; SIGCHLD, SIGURG and SIGWINCH end
// nothing by default.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "console/cleanup.h"
#include "console/console.h"
#include "console/fatal.h"
#include "console/sending.h"
#include "console/ttystate.h"

namespace plintago {

int sigpipein = -1;
static int sigpipeout = -1;
// A handler has written to the pipe since checksignals last emptied it: the
// pipe is read only then, so that a key taken from typed-ahead input costs
// no system call for the signals.
static volatile sig_atomic_t pipefilled = 0;

// Noted by checksignals: a signal that ends the program, waiting for the
// hold to end.
static int endsignal = 0;
// The signalholds that live now; the outermost one did the work.
static int holds = 0;

bool suspendwanted = false;

enum sigrole { leftalone, noted, ignored, fault };

static sigrole roleof(int sig) {
  switch (sig) {
    case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL: case SIGABRT:
      return fault;
    case SIGTTIN: case SIGTTOU:
      return ignored;
    case SIGINT: case SIGQUIT: case SIGTSTP: case SIGCONT: case SIGWINCH:
    case SIGTERM: case SIGHUP: case SIGXCPU: case SIGXFSZ: case SIGALRM: case SIGVTALRM: case SIGPROF:
    case SIGUSR1: case SIGUSR2: case SIGPWR: case SIGSYS: case SIGTRAP: case SIGPIPE: case SIGSTKFLT:
    case SIGIO:
      return noted;
    default:
      return sig >= SIGRTMIN && sig <= SIGRTMAX ? noted : leftalone;
  }
}

// The dispositions found, put back by releasecatch; the signal number is
// the index.
static struct sigaction previous[NSIG];
static bool caught[NSIG];

static void notesignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t n = write(sigpipeout, &b, 1);
  (void)n;
  pipefilled = 1;
  errno = saved;
}

static void faultsignal(int sig) {
  // Only async-signal-safe calls. Behind another job the terminal is the
  // shell's and stays as it is.
  runcleanup();
  if (!behind) {
    restoremodes();
    resetterminal();
    leavebelow();
  }
  // SA_RESETHAND has put the default action back; SA_NODEFER lets the
  // signal through at once.
  raise(sig);
}

void catchsignals() {
  int fds[2];
  if (sigpipein < 0) {
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      int err = errno;
      runerror(err, "cannot make the signal pipe");
    }
    sigpipein = fds[0];
    sigpipeout = fds[1];
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    sigrole role = roleof(sig);
    caught[sig] = false;
    if (role == leftalone || sigaction(sig, nullptr, &previous[sig]) != 0) continue;
    // No SA_RESTART: a write stuck on a stalled terminal returns so that
    // SIGTERM can act.
    sa.sa_flags = role == fault ? static_cast<int>(SA_RESETHAND | SA_NODEFER) : 0;
    sa.sa_handler = role == fault ? faultsignal : role == ignored ? SIG_IGN : notesignal;
    caught[sig] = sigaction(sig, &sa, nullptr) == 0;
  }
  endsignal = 0;
  suspendwanted = false;
}

void keepinterruptsignored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : {SIGINT, SIGQUIT}) {
    previous[sig] = ignore;  // what releasecatch puts back
    sigaction(sig, &ignore, nullptr);
  }
}

void releasecatch() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (caught[sig]) sigaction(sig, &previous[sig], nullptr);
  for (bool& c : caught) c = false;
  if (sigpipein >= 0) {
    close(sigpipein);
    close(sigpipeout);
    sigpipein = -1;
    sigpipeout = -1;
  }
}

// Acts on one signal the handlers noted; interrupted is set for SIGINT
// and SIGQUIT, which end the program only while breakexits is true.
static void actonsignal(int sig, bool& interrupted) {
  if ((sig == SIGINT || sig == SIGQUIT) && started) {
    interrupted = true;
  } else if (sig == SIGTSTP) {
    suspendwanted = true;
  } else if (sig == SIGCONT) {
    // Whoever had the terminal while we were stopped may have put it back
    // into line mode and written over the screen. Continued behind another
    // job (bg), the terminal is the shell's: nothing is touched until the
    // program is in front again.
    takeback();
  } else if (sig == SIGWINCH) {
    readsize();
    repaintwanted = true;
  } else if (endsignal == 0) {
    // Every other noted signal ends the program; so do the interrupts of
    // a save made without the terminal, whose Ctrl-C is the shell's.
    endsignal = sig;
  }
}

void checksignals() {
  bool interrupted = false;
  if (sigpipein >= 0 && pipefilled) {
    pipefilled = 0;
    unsigned char buf[64];
    ssize_t n;
    while ((n = read(sigpipein, buf, sizeof buf)) > 0)
      for (ssize_t i = 0; i < n; ++i) actonsignal(buf[i], interrupted);
  }
  if (interrupted && breakexits) endprogram(130);
  if (endsignal != 0 && holds == 0) endbysignal(endsignal);
}

// The signal's default action back (the one found kept in found, when
// given), and the signal let through (the mask found kept in before).
static void defaultaction(int sig, struct sigaction* found) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, found);
}

static void unblock(int sig, sigset_t* before) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, before);
}

void stopgroup() {
  struct sigaction noted;
  defaultaction(SIGTSTP, &noted);
  sigset_t before;
  unblock(SIGTSTP, &before);
  kill(0, SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &noted, nullptr);
}

void endbysignal(int sig) {
  runcleanup();
  keepinterruptsignored();
  endconsole();
  // The shell's "Terminated" and prompt go below the screen, not over it,
  // behind the last words.
  leavebelow();
  saylastwords();
  // Die of the signal itself, so that the parent sees why.
  defaultaction(sig, nullptr);
  unblock(sig, nullptr);
  raise(sig);
  _exit(128 + sig);
}

signalhold::signalhold() {
  sigemptyset(&maskbefore_);
  outermost_ = holds++ == 0;
  if (!outermost_) return;
  // A save made without the terminal still holds its signals, and still
  // puts its names right when one of them ends it.
  caught_ = !started && sigpipein < 0;
  if (caught_) catchsignals();
  // Ignored after the catch, which would note it otherwise: a write beyond
  // the file size limit then fails with EFBIG in every mode.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &sizelimitbefore_);
  // Blocked, so that none interrupts a call of the held work either; a
  // program fault cannot wait.
  sigset_t all;
  sigfillset(&all);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGXFSZ}) sigdelset(&all, sig);
  sigprocmask(SIG_BLOCK, &all, &maskbefore_);
}

signalhold::~signalhold() {
  --holds;
  if (!outermost_) return;
  sigaction(SIGXFSZ, &sizelimitbefore_, nullptr);
  // What arrived meanwhile is delivered here, noted in the pipe, and acted
  // on by the look below.
  sigprocmask(SIG_SETMASK, &maskbefore_, nullptr);
  checksignals();
  if (caught_ && !started) {
    releasecatch();
    // A stop asked for meanwhile takes effect now, by the action found.
    if (suspendwanted) {
      suspendwanted = false;
      raise(SIGTSTP);
    }
  }
}

}  // namespace plintago
