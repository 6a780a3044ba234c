// The wait loop: the one place where the events of the signals (and of
// the keys Ctrl-L, Ctrl-Z and Ctrl-C) are applied, by the waits of
// console.h (keywaiting, getkey, waitkey, sleepms, flushoutput), the
// outbox's wait for room, and the release of a signalhold. Seen by the files of
// console/ alone.
#pragma once

namespace plintago {

// Reads the signals noted and applies their events: a resize and a
// continue at once; with mayend also the ends, which leave the program
// (an interrupt while breakexits is set, a signal that ends it once no
// hold is left, a write to the terminal that failed). Without mayend, as
// inside a write, the ends wait for the next call with it.
void applysignals(bool mayend);
// Before the terminal goes back to the shell: waits a short while for an
// answer to the question behind the last frame (console/pacing.h) that a
// terminal which answers still owes, so that it does not show up in the
// shell as typed text. With keepkeys the keys read meanwhile stay for the
// program (a suspend); at the end they are dropped. Allocates nothing
// without keepkeys.
void awaitanswer(bool keepkeys);

}  // namespace plintago
