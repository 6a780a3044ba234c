// Signals. The handlers only note the signal in a pipe (the self-pipe
// trick); the pipe's signals become events of the signal state, which the
// wait loop (console/wait.cpp) applies, outside any handler. Only the
// faults act in their handler: they take the one way out
// (console/fatal.h) in its form for a handler, and die of the signal as
// they would have.
//
// Every signal whose default action ends the process is caught, so that
// none of them can leave the terminal raw or a name of the clean-up list
// behind:
//   noted, and the program ends by it at the next wait or the release of
//   the outermost signalhold: SIGTERM, SIGHUP, the limits SIGXCPU and SIGXFSZ, the timers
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
#include "console/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "console/console.h"
#include "console/fatal.h"
#include "console/terminal.h"
#include "console/wait.h"

namespace plintago {

// The one signal state of the process; the functions below alone write
// it, the handlers only its pipe and its count.
signalstate thesignals;
bool& breakexits = thesignals.breakexits;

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

static void notesignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t n = write(thesignals.pipeout, &b, 1);
  (void)n;
  thesignals.noted = thesignals.noted + 1;
  errno = saved;
}

static void faultsignal(int sig) {
  // SA_RESETHAND has put the default action back; SA_NODEFER lets the
  // signal through at once.
  leave({.signal = sig, .below = true, .inhandler = true});
}

int catchsignals(signalstate& s) {
  if (s.pipein < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return errno;
    s.pipein = fds[0];
    s.pipeout = fds[1];
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    sigrole role = roleof(sig);
    s.caught[sig] = false;
    if (role == leftalone || sigaction(sig, nullptr, &s.previous[sig]) != 0) continue;
    // No SA_RESTART: a write stuck on a stalled terminal returns so that
    // SIGTERM can act.
    sa.sa_flags = role == fault ? static_cast<int>(SA_RESETHAND | SA_NODEFER) : 0;
    sa.sa_handler = role == fault ? faultsignal : role == ignored ? SIG_IGN : notesignal;
    s.caught[sig] = sigaction(sig, &sa, nullptr) == 0;
  }
  s.endsig = 0;
  s.suspend = false;
  s.resized = s.continued = s.interrupt = false;
  return 0;
}

void keepinterruptsignored(signalstate& s) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : {SIGINT, SIGQUIT}) {
    s.previous[sig] = ignore;  // what releasecatch puts back
    sigaction(sig, &ignore, nullptr);
  }
}

void releasecatch(signalstate& s) {
  for (int sig = 1; sig < NSIG; ++sig)
    if (s.caught[sig]) sigaction(sig, &s.previous[sig], nullptr);
  for (bool& c : s.caught) c = false;
  if (s.pipein >= 0) {
    close(s.pipein);
    close(s.pipeout);
    s.pipein = -1;
    s.pipeout = -1;
  }
}

int signalfd(const signalstate& s) { return s.pipein; }

// One signal the handlers noted, as an event.
static void noteone(signalstate& s, int sig, bool started) {
  if ((sig == SIGINT || sig == SIGQUIT) && started) {
    s.interrupt = true;
  } else if (sig == SIGTSTP) {
    s.suspend = true;
  } else if (sig == SIGCONT) {
    s.continued = true;
  } else if (sig == SIGWINCH) {
    s.resized = true;
  } else if (s.endsig == 0) {
    // Every other noted signal ends the program; so do the interrupts of
    // a save made without the terminal, whose Ctrl-C is the shell's.
    s.endsig = sig;
  }
}

void notesignals(signalstate& s, bool started) {
  // The pipe is read only when a handler wrote to it, so that a key taken
  // from typed-ahead input costs no system call for the signals.
  if (s.pipein < 0 || s.noted == s.seen) return;
  s.seen = s.noted;
  unsigned char buf[64];
  ssize_t n;
  while ((n = read(s.pipein, buf, sizeof buf)) > 0)
    for (ssize_t i = 0; i < n; ++i) noteone(s, buf[i], started);
}

void wantsuspend(signalstate& s) { s.suspend = true; }

static bool takeflag(bool& flag) {
  const bool was = flag;
  flag = false;
  return was;
}
bool takeresized(signalstate& s) { return takeflag(s.resized); }
bool takecontinued(signalstate& s) { return takeflag(s.continued); }
bool takesuspend(signalstate& s) { return takeflag(s.suspend); }
bool takeinterrupt(signalstate& s) { return takeflag(s.interrupt); }

int endsignal(const signalstate& s) { return s.holds == 0 ? s.endsig : 0; }

bool endingdue(const signalstate& s) { return endsignal(s) != 0 || (s.interrupt && s.breakexits); }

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

void defaultsignal(int sig) {
  defaultaction(sig, nullptr);
  unblock(sig, nullptr);
}

void stopgroup() {
  struct sigaction found;
  defaultaction(SIGTSTP, &found);
  sigset_t before;
  unblock(SIGTSTP, &before);
  kill(0, SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &found, nullptr);
}

// ---- The hold ----

signalhold::signalhold() {
  signalstate& s = thesignals;
  sigemptyset(&maskbefore_);
  outermost_ = s.holds++ == 0;
  if (!outermost_) return;
  // A save made without the terminal still holds its signals, and still
  // puts its names right when one of them ends it.
  caught_ = !thetty.started && s.pipein < 0;
  if (caught_) catchsignals(s);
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

// The hold undone: the mask and SIGXFSZ as found, and what arrived
// meanwhile delivered and noted; with apply, the events applied, so that a
// signal that ends the program ends it now.
void signalhold::undo(bool apply) {
  if (released_) return;
  released_ = true;
  signalstate& s = thesignals;
  --s.holds;
  if (!outermost_) return;
  sigaction(SIGXFSZ, &sizelimitbefore_, nullptr);
  sigprocmask(SIG_SETMASK, &maskbefore_, nullptr);
  if (apply)
    applysignals(true);
  else
    notesignals(s, thetty.started);
  if (caught_ && !thetty.started) {
    releasecatch(s);
    // A stop asked for meanwhile takes effect now, by the action found.
    if (takesuspend(s)) raise(SIGTSTP);
  }
}

void signalhold::release() { undo(true); }

// Never ends the program: a signal noted meanwhile waits, as an event, for
// the next wait or the way out.
signalhold::~signalhold() { undo(false); }

}  // namespace plintago
