// The output on its way to the terminal: the bytes composed for it and
// not yet written, when they are composed and written, and the writes
// themselves. Seen by the files of console/ alone; only console/outbox.cpp
// writes the state behind these calls.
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
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plintago {

// How long a change may wait while the program draws without waiting.
constexpr int holdms = 100;

// Opens the terminal's own descriptor for the output (startconsole) and
// closes it (endconsole); without one the output goes to ttyout.
void openoutput();
void closeoutput();
// Forgets everything held: the state of a fresh start.
void resetoutput();

// An operation has changed the record.
void drawn();
// getkey has delivered a key: changes are held from now on. A look at
// the keyboard that finds no key waiting ends the hold.
void startholding();
void stopholding();
// The bytes held for the terminal, for what must go out in order behind
// what was drawn before it (a scroll, text at an unknown position): the
// changes so far are composed into it first. drawn() follows.
std::string& heldbytes();

// At a wait for a key or in a pause: the held changes go out, or a repaint
// when one is wanted, and the terminal's cursor to the screen's, as far
// as the terminal takes them now; the rest once it has taken what it was
// sent before.
void sendscreen();
// The terminal has not yet taken everything it was sent: the waits watch
// outputfd() for room and call sendscreen when there is.
bool outputwaiting();
int outputfd();
// Changes wait for the terminal's answer to the question behind the last
// frame (console/pacing.h): the waits wake after outputpacedms() (-1:
// nothing waits) to send them all the same, or when the answer comes.
int outputpacedms();

// The ways out: the bytes held and the changes drawn since, written as
// far as the terminal takes them without stalling. Allocates nothing;
// safe inside a signal handler (it leaves alone what the interrupted
// program was composing).
void deliverheld();

// Writes bytes to ttyout and ignores any failure, giving up on a terminal
// that takes nothing for a short while: for the ways out, which must not
// fail again nor hang. Safe inside a signal handler.
void sendquiet(std::string_view bytes);
// Writes bytes to fd as far as it takes them: a write that would block is
// waited for up to waits times 100 ms in a row without progress, any
// other failure ends it. Returns the bytes written. Safe inside a signal
// handler; allocates nothing.
std::size_t putquiet(int fd, std::string_view bytes, int waits);

}  // namespace plintago
