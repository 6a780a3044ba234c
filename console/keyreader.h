// The key reader: the bytes the terminal sent, kept until they make a
// whole keystroke, the pending scan code, and the timing that decides when
// an unfinished sequence is taken as it stands. It does no I/O and reads
// no clock: the waits (console/wait.cpp) read the terminal, and every call
// that depends on time is given the moment it acts at, so that the timing
// can be driven by a test without sleeping. One per process, as the
// keyboard is (thekeys); only console/keyreader.cpp writes it. Seen by the
// files of console/ and the tests alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/keydecode.h"
#include "console/pacing.h"

namespace plintago {

struct keyreader {
  // The bytes read: those before front are taken, the rest are not yet.
  // Taking a key only moves front, so that a long typed-ahead burst costs
  // the same for each of its keys; the taken bytes are dropped when they
  // are the larger part of the buffer.
  std::string input;
  std::size_t front = 0;
  uint8_t pendingscan = 0;     // the scan code of an extended key, 0 for none
  keystroke lastkey = {0, 0};  // the keystroke getkey delivered last
  moment lastread{};           // when the last bytes were read
  // The last moment the terminal was seen with no byte waiting: a look that
  // found none, or a wait that ended as the bytes came.
  moment lastempty{};
  moment escafter{};           // the input read so far ends in an Esc that came after this
  bool crlast = false;         // a CR taken as Enter was the last byte read, at crread
  moment crread{};
  // This look at the keyboard asked the terminal for what it has, so the
  // input ends where the terminal's bytes end for now: only then may an
  // unfinished sequence at the front be settled. A look that left
  // typed-ahead bytes in the terminal must not judge a sequence whose rest
  // may wait there.
  bool lookedall = false;
  // The front bytes that have waited out their grace: they are decoded on
  // their own, whatever comes behind them, so that an Esc once found alone
  // stays the Esc key.
  std::size_t settled = 0;
  // How far the key reader's clock runs ahead of the steady clock: 0, but
  // in a test of the timing that lets time pass without sleeping.
  std::chrono::milliseconds ahead{0};
};

// The one key reader of the process.
extern keyreader thekeys;

// The moment by the key reader's clock: the steady clock, ahead by what a
// test let pass (passkeytime, console/consoleprobe.h).
moment keysnow(const keyreader& k);
// Forgets the pending scan code and the input read so far, as at a fresh
// start at now.
void resetkeys(keyreader& k, moment now);
// The bytes not yet taken.
std::string_view unread(const keyreader& k);
// The bytes of one read, made at now; the LF of a CR LF split from its CR
// is left out. An Esc at the end of the input that this read cannot surely
// join is settled: decoded alone.
void noteread(keyreader& k, moment now, const char* buf, std::size_t n);
// The terminal was seen at now with no byte waiting.
void noteempty(keyreader& k, moment now);
// Whether this look asks the terminal for what it has: not while a whole
// keystroke with more bytes behind it is waiting, which reading more could
// not change (typed-ahead keys then cost no system call each).
bool mustask(keyreader& k, bool utf8);
// The answer awaited by the pace (console/pacing.h), when it stands within
// the first upto bytes not yet taken, leaves the input; true when it did.
bool dropanswer(keyreader& k, pace& p, std::size_t upto = std::string::npos);

// What is at the front of the input once the bytes that deliver nothing
// are dropped.
struct frontscan {
  bool found = false;      // a whole keystroke is in front: key
  keyscan key{};
  bool repaint = false;    // a Ctrl-L was taken on the way: the screen is to be drawn again
  bool suspend = false;    // a Ctrl-Z was taken: the keys behind it wait until the program is back
  bool interrupt = false;  // a Ctrl-C is in front while it ends the program; it stays there
};
// Scans the front at now. ctrlcends: Ctrl-C ends the program (breakexits).
// Without keystaken (the terminal is too small for the screen, which the
// user cannot see) no key but Ctrl-L and Ctrl-Z is taken: the others are
// dropped.
frontscan frontkey(keyreader& k, pace& p, moment now, bool utf8, bool ctrlcends, bool keystaken = true);
// Takes the keystroke frontkey found; returns its first code (0 for an
// extended key, whose scan code is then pending).
uint8_t takekey(keyreader& k, const keyscan& key);
// The pending scan code, taken; 0 when none is pending.
uint8_t takepending(keyreader& k);
// The keystroke at the front repeats the one just taken (a key held down,
// or pasted many times): the screens between such keys would only flash
// by, and are not sent.
bool repeatswaiting(const keyreader& k, bool utf8);
bool repeats(const keyreader& k, const keyscan& key);
// The milliseconds an unfinished sequence may still wait at now, 0 when
// none; -1 when no byte is unread.
int graceleft(const keyreader& k, moment now);

}  // namespace plintago
