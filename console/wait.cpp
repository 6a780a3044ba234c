// The waits: keywaiting, getkey, the system's key wait, the pause, and
// the end of a key's turn; and the wait loop's one place that applies the
// events of the signals and the keys (console/wait.h). Bytes are read as
// they come (poll, then read: the terminal's file description is shared
// with the shell and stays blocking) and handed to the key reader
// (console/keyreader.h) with the moment they were read.
//
// The waits block on the terminal, the signal pipe and, while the
// terminal has not taken all the output, room for it; they time out only
// for a sequence begun, and for changes held for the terminal's answer
// (console/pacing.h) once that answer is overdue. The answer itself is
// taken out of the input wherever it comes and delivers no key.
#include "console/wait.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "console/console.h"
#include "console/fatal.h"
#include "console/keyreader.h"
#include "console/outbox.h"
#include "console/picture.h"
#include "console/session.h"
#include "console/signals.h"
#include "console/terminal.h"

namespace plintago {

void applysignals(bool mayend) {
  signalstate& s = thesignals;
  notesignals(s, thetty.started);
  // Whoever had the terminal while we were stopped may have put it back
  // into line mode and written over the screen. Continued behind another
  // job (bg), the terminal is the shell's: nothing is touched until the
  // program is in front again.
  if (takecontinued(s) && takeback(thetty)) wantrepaint(thepicture);
  if (takeresized(s)) {
    readsize(thetty);
    wantrepaint(thepicture);
  }
  if (!mayend) return;
  if (takeinterrupt(s) && s.breakexits) leave({.code = 130});
  if (const int sig = endsignal(s)) leave({.signal = sig, .below = true});
  if (const int err = theoutbox.failed) leave({.code = err, .report = err, .what = "cannot write to the terminal", .below = true});
}

// ---- Reading ----

// What a read of the terminal came to.
constexpr int hungup = -1;

// Reads whatever the terminal has now, without waiting, into the key
// reader: 0, hungup for a terminal that gives no more input, or the errno
// of a read that failed.
static int readwaiting() {
  for (;;) {
    pollfd p{thetty.in, POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) noteempty(thekeys, keysnow(thekeys));
    if (r <= 0) return 0;
    char buf[4096];
    ssize_t n = read(thetty.in, buf, sizeof buf);
    if (n > 0) {
      noteread(thekeys, keysnow(thekeys), buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return hungup;
    int err = errno;
    if (err == EINTR || err == EAGAIN) return 0;
    if (err != EIO) return err;
    // Also what a read from the background gives while SIGTTIN is
    // ignored; that is no hang-up, the keys come once we are in front.
    if (infront(thetty)) return hungup;
    poll(nullptr, 0, 100);
    return 0;
  }
}

// Reads what the terminal has now, for a wait: a terminal that hung up
// ends the program as SIGHUP would, a read that failed with the run-time
// error report.
static void readkeys() {
  const int got = readwaiting();
  if (got == hungup) leave({.signal = SIGHUP, .below = true});
  if (got != 0) leave({.code = got, .report = got, .what = "cannot read the keyboard", .below = true});
}

// Reads what the terminal has now, without waiting, unless the key reader
// has no need to ask.
static void readinput() {
  checklocale(thetty, false);
  if (mustask(thekeys, thetty.utf8glyphs)) readkeys();
}

// The front of the input, its keys' events applied: Ctrl-L a repaint,
// Ctrl-Z a suspend, Ctrl-C (while breakexits is set) the end.
static frontscan scanfront() {
  frontscan f = frontkey(thekeys, theoutbox.pacing, keysnow(thekeys), thetty.utf8glyphs, thesignals.breakexits,
                         !terminaltoosmall(thetty));
  if (f.repaint) wantrepaint(thepicture);
  if (f.suspend) wantsuspend(thesignals);
  if (f.interrupt) leave({.code = 130});
  return f;
}

// The milliseconds a wait for a key may last: until a started sequence's
// grace is over, and until changes held for the terminal's answer are
// sent all the same; -1 for no end.
static int waitms() {
  int ms = graceleft(thekeys, keysnow(thekeys));
  const int paced = outputpacedms(theoutbox, clocktype::now());
  if (paced >= 0 && (ms < 0 || paced < ms)) ms = paced;
  return ms;
}

// Waits up to ms (-1: without end) for input, a signal, or room for the
// output the terminal has not taken yet.
static void waitinput(int ms) {
  const int sigfd = signalfd(thesignals);
  pollfd p[3] = {{thetty.in, POLLIN, 0}, {sigfd, POLLIN, 0}, {outputfd(theoutbox), POLLOUT, 0}};
  nfds_t n = sigfd >= 0 ? 2 : 1;
  if (outputwaiting(theoutbox)) {
    p[n] = p[2];
    ++n;
  }
  int r = poll(p, n, ms);
  // Woken by the keys alone: they came just now.
  if (r == 1 && (p[0].revents & POLLIN)) noteempty(thekeys, keysnow(thekeys));
  applysignals(true);
}

// ---- The waits ----

// A key that repeats the one just taken (a key held down, or pasted many
// times) and is waiting already is taken before anything is sent: the
// screens between such keys would only flash by, and a slow terminal
// would show them long after. Any other key gets the screen first, so
// that a box one key opens and the next closes is seen.
void senddrawn() {
  if (repeatswaiting(thekeys, thetty.utf8glyphs)) return;
  sendscreen(theoutbox);
}

void flushoutput() {
  sendall(theoutbox);
  applysignals(true);
}

bool keywaiting() {
  if (thekeys.pendingscan != 0) return true;  // the rest of the key just taken
  applysignals(true);
  readinput();
  frontscan f = scanfront();
  // Suspended at a Ctrl-Z or a SIGTSTP; the keys typed behind it are
  // looked at again once the program is back.
  while (!f.found && takesuspend(thesignals)) {
    suspend();
    applysignals(true);
    readinput();
    f = scanfront();
  }
  if (!(f.found && repeats(thekeys, f.key))) catchup();
  if (!f.found) stopholding(theoutbox);
  return f.found;
}

uint8_t getkey() {
  if (thekeys.pendingscan != 0) {
    const uint8_t scan = takepending(thekeys);
    startholding(theoutbox);
    return scan;
  }
  for (;;) {
    applysignals(true);
    readinput();
    frontscan f = scanfront();
    if (f.found) {
      const uint8_t code = takekey(thekeys, f.key);
      startholding(theoutbox);
      return code;
    }
    if (takesuspend(thesignals)) {
      suspend();
      continue;
    }
    catchup();
    stopholding(theoutbox);
    // A started sequence waits only until the Esc timeout.
    waitinput(waitms());
  }
}

void waitkey() {
  // The same as looking every 32 ms, without waking while nothing comes.
  while (!keywaiting()) waitinput(waitms());
}

void sleepms(unsigned ms) {
  // The signal pipe and the room for output are watched, not the keys:
  // keys pressed meanwhile stay queued. While a change waits for the
  // terminal's answer, the input is read for it too, so that each
  // picture of a pause is on the terminal during it.
  auto until = clocktype::now() + std::chrono::milliseconds(ms);
  for (;;) {
    applysignals(true);
    catchup();
    const moment now = clocktype::now();
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    if (left <= 0) return;
    const int pacedms = outputpacedms(theoutbox, now);
    const bool paced = pacedms >= 0;
    if (paced && pacedms < left) left = pacedms;
    pollfd watched[3];
    nfds_t n = 0;
    const int sigfd = signalfd(thesignals);
    if (sigfd >= 0) watched[n++] = {sigfd, POLLIN, 0};
    if (outputwaiting(theoutbox)) watched[n++] = {outputfd(theoutbox), POLLOUT, 0};
    if (paced) watched[n++] = {thetty.in, POLLIN, 0};
    poll(watched, n, static_cast<int>(left));
    if (paced) {
      readkeys();
      dropanswer(thekeys, theoutbox.pacing);
    }
  }
}

void awaitanswer(bool keepkeys) {
  pace& p = theoutbox.pacing;
  if (!answerdue(p) || !thetty.started || thetty.behind) return;
  const auto until = clocktype::now() + std::chrono::milliseconds(answerdrainms);
  // Keys read meanwhile stay for the program when it is back (keepkeys);
  // at the end they would be dropped with the rest of the input anyway,
  // so only the last bytes read are kept, for an answer cut in two.
  if (keepkeys) dropanswer(thekeys, p);
  char buf[512];
  std::size_t kept = 0;
  while (answerdue(p)) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clocktype::now()).count();
    if (left <= 0) return;
    pollfd pf{thetty.in, POLLIN, 0};
    if (poll(&pf, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = read(thetty.in, buf + kept, sizeof buf - kept);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (keepkeys) {
      noteread(thekeys, keysnow(thekeys), buf, static_cast<std::size_t>(n));
      dropanswer(thekeys, p);
      continue;
    }
    const std::size_t have = kept + static_cast<std::size_t>(n);
    std::size_t length = 0;
    findanswer(p, std::string_view(buf, have), length);
    kept = have < 32 ? have : 32;
    std::memmove(buf, buf + have - kept, kept);
  }
}

}  // namespace plintago
