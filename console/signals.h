// The signal state: the self-pipe the handlers note the signals in, the
// dispositions found, the holds, and the events the signals made for the
// wait loop (console/wait.h) to apply: the terminal resized, the program
// continued, a suspend, an interrupt, an end. One per process, as the
// signal dispositions are (thesignals); only console/signals.cpp writes it,
// the handlers only its pipe and its count of signals noted. Seen by the
// files of console/ alone.
#pragma once

#include <signal.h>

namespace plintago {

struct signalstate {
  int pipein = -1;                  // the pipe the handlers write to; -1 when none
  int pipeout = -1;
  volatile sig_atomic_t noted = 0;  // signals the handlers noted: written by the handlers alone
  sig_atomic_t seen = 0;            // ... of them, those read from the pipe
  int holds = 0;                    // the signalholds that live now; the outermost one did the work
  bool breakexits = true;           // breakexits: Ctrl-C and SIGINT end the program
  // The events, until the wait loop takes them.
  bool resized = false;             // SIGWINCH
  bool continued = false;           // SIGCONT
  bool suspend = false;             // SIGTSTP, or Ctrl-Z: suspend at the next wait for a key
  bool interrupt = false;           // SIGINT or SIGQUIT while the terminal is taken
  int endsig = 0;                   // a signal that ends the program, waiting for the holds to end
  struct sigaction previous[NSIG];  // the dispositions found, put back by releasecatch
  bool caught[NSIG] = {};           // ... for the signals caught
};

// The one signal state of the process.
extern signalstate thesignals;

// Installs the signal handlers and the self-pipe, and forgets the events:
// 0, or the errno of a pipe that could not be made.
int catchsignals(signalstate& s);
// Puts the dispositions found back and closes the pipe.
void releasecatch(signalstate& s);
// From here to the end of the process SIGINT and SIGQUIT are ignored, also
// once the terminal has its signal keys back: the ways out call it before
// they give the terminal back, so that Ctrl-C held through the end cannot
// turn the exit code into a death by SIGINT.
void keepinterruptsignored(signalstate& s);
// The descriptor the waits watch for signals; -1 when none.
int signalfd(const signalstate& s);
// Turns the signals noted in the pipe into events; started says the
// terminal is taken (SIGINT and SIGQUIT then interrupt rather than end).
void notesignals(signalstate& s, bool started);
// Ctrl-Z was pressed: the program suspends at the next wait for a key.
void wantsuspend(signalstate& s);
// Takes the events that the wait loop applies at once.
bool takeresized(signalstate& s);
bool takecontinued(signalstate& s);
bool takesuspend(signalstate& s);
bool takeinterrupt(signalstate& s);
// The signal that ends the program now (the holds have ended), or 0.
int endsignal(const signalstate& s);
// An end is due: a signal that ends the program with no hold left, or an
// interrupt while breakexits is set. The writes stop for it.
bool endingdue(const signalstate& s);
// Stops the whole process group, as Ctrl-Z in line mode stops it: a
// script that started the program stops with it, and its shell sees the
// job stopped. The stop takes effect before it returns; the signal
// handlers and mask are as before.
void stopgroup();
// The signal's default action back, and the signal let through: for a way
// out that dies of it.
void defaultsignal(int sig);

}  // namespace plintago
