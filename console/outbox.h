// The output on its way to the terminal: the bytes composed for it and
// not yet written, when they are composed and written, and the writes
// themselves. Seen by the files of console/ alone.
//
// The operations change the record alone and call drawn(). While no key
// is being acted on (before the first key, and once a look at the
// keyboard has found none waiting) drawn() sends the change at once, as
// it always did. From the moment getkey delivers a key the changes are
// held: they go out, as the difference between the picture last sent and
// the record, when the program looks at the keyboard again (keywaiting,
// waitkey, getkey), pauses, ends its turn (senddrawn) or is about to do
// slow work (flushoutput); and a change held for holdms while the
// program draws on goes out at the next operation, so that a long
// drawing still shows.
//
// The terminal is written through a descriptor of its own that does not
// block, so that a terminal that takes output slowly (a slow link) never
// holds the program at a wait: what it has not taken stays held, the
// program reads keys and draws on, and once the terminal has taken it the
// newest difference goes out, not every picture drawn meanwhile.
//
// A write that fails ends no program here: the outbox notes the failure,
// drops what it held, and the next wait (console/wait.cpp) ends the program
// with the run-time error report.
//
// One outbox per process, as the terminal is (theoutbox), its pace with
// it; only console/outbox.cpp writes it. It composes the difference of the
// one screen record and picture (console/screen.h, console/picture.h) for
// the one terminal (console/terminal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/pacing.h"

namespace plintago {

// How long a change may wait while the program draws without waiting.
constexpr int holdms = 100;

struct outbox {
  std::string held;            // the bytes composed for the terminal; those before front are written
  std::size_t front = 0;
  bool holding = false;        // a key is being acted on: changes wait until the program waits
  bool changed = false;        // the record holds changes not yet composed, the oldest made at changedat
  moment changedat{};
  unsigned drawncount = 0;     // operations since the clock was last looked at
  // The terminal's own descriptor for the output, without blocking, opened
  // from ttyout when it was from; -1 while there is none. A test that
  // points ttyout elsewhere afterwards gets the output there.
  int fd = -1;
  int from = -1;
  std::string wayout;          // room for one row's changes on a way out, which must not allocate
  volatile bool busy = false;  // inside the outbox's own work: a handler's way out leaves held alone
  bool gaveup = false;         // a way out found the terminal taking nothing: the rest is not waited for
  int failed = 0;              // the errno of a write that failed, for the next wait to report
  uint64_t writes = 0;         // termwrites: the write() calls made so far
  pace pacing;                 // the pace the terminal's answers set
};

// The one outbox of the process.
extern outbox theoutbox;

// Opens the terminal's own descriptor for the output (startconsole) and
// closes it (endconsole); without one the output goes to ttyout.
void openoutput(outbox& o);
void closeoutput(outbox& o);
// Forgets everything held: the state of a fresh start.
void resetoutput(outbox& o);

// An operation has changed the record.
void drawn(outbox& o);
// getkey has delivered a key: changes are held from now on. A look at
// the keyboard that finds no key waiting ends the hold.
void startholding(outbox& o);
void stopholding(outbox& o);
// The bytes held for the terminal, for what must go out in order behind
// what was drawn before it (a scroll, text at an unknown position): the
// changes so far are composed into it first. drawn() follows.
std::string& heldbytes(outbox& o);

// Sends everything drawn so far and waits until the terminal has taken it
// (or a signal that ends the program came, or a write failed).
void sendall(outbox& o);
// At a wait for a key or in a pause: the held changes go out, or a repaint
// when one is wanted, and the terminal's cursor to the screen's, as far
// as the terminal takes them now; the rest once it has taken what it was
// sent before.
void sendscreen(outbox& o);
// The terminal has not yet taken everything it was sent: the waits watch
// outputfd() for room and call sendscreen when there is.
bool outputwaiting(const outbox& o);
int outputfd(const outbox& o);
// Changes wait for the terminal's answer to the question behind the last
// frame (console/pacing.h): the waits wake after outputpacedms() (-1:
// nothing waits) to send them all the same, or when the answer comes.
int outputpacedms(const outbox& o, moment now);

// The ways out: the bytes held and the changes drawn since, written as
// far as the terminal takes them without stalling. Allocates nothing;
// safe inside a signal handler (it leaves alone what the interrupted
// program was composing).
void deliverheld(outbox& o);

// Writes bytes to ttyout and ignores any failure, giving up on a terminal
// that takes nothing for a short while: for the ways out, which must not
// fail again nor hang. Safe inside a signal handler.
void sendquiet(outbox& o, std::string_view bytes);
// Writes bytes to fd as far as it takes them: a write that would block is
// waited for up to waits times 100 ms in a row without progress, any
// other failure ends it. Returns the bytes written. Safe inside a signal
// handler; allocates nothing.
std::size_t putquiet(int fd, std::string_view bytes, int waits);

}  // namespace plintago
