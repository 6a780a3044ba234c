// The key reader over the terminal: keywaiting, getkey, the system's key
// wait and the pause. Bytes are read as they come (poll, then read: the
// terminal's file description is shared with the shell and stays
// blocking) and kept until they make a whole keystroke; the decoder
// (console/keydecode.cpp) says when they do.
//
// The timing has one rule, held in "The reader's timing" below: every
// byte counts as having come when it was read, and a sequence still
// unfinished at the front of the input may wait escdelayms (100 ms) from
// the last read for its rest; after that, once the terminal has been asked
// and had nothing more, it is taken as it stands (a lone Esc as the Esc
// key). An Esc that ends the input and whose next byte comes in a later
// read joins that byte only when the byte surely came within escdelayms of
// it, or begins a CSI or SS3 sequence ("[" or "O"). The LF of an Enter
// sent as CR LF that comes in a later read within escdelayms of its CR is
// that Enter's, and delivers nothing.
//
// The waits block on the terminal, the signal pipe and, while the
// terminal has not taken all the output, room for it; they time out only
// for a sequence begun, and for changes held for the terminal's answer
// (console/pacing.h) once that answer is overdue. The answer itself is
// taken out of the input wherever it comes and delivers no key.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/fatal.h"
#include "console/keydecode.h"
#include "console/outbox.h"
#include "console/pacing.h"
#include "console/ttystate.h"

namespace plintago {

// The bytes read: those before inputfront are taken, the rest are not yet.
// Taking a key only moves inputfront, so that a long typed-ahead burst
// costs the same for each of its keys; the taken bytes are dropped when
// they are the larger part of the buffer.
static std::string input;
static size_t inputfront = 0;
static uint8_t pendingscan = 0;  // the scan code of an extended key, 0 for none
// The keystroke getkey delivered last.
static keystroke lastkey = {0, 0};

// ---- The reader's timing, in one place ----
//
// The terminal cannot say when a byte came, so every byte counts as having
// come when it was read: each read is dated by its own moment, not by an
// earlier look that found the input empty (after a busy spell that would
// make an Esc read now look as old as the spell, and the rest of its
// sequence, still on its way, would come too late).
//
// The bytes still unfinished at the front are always the end of the
// input, the last bytes read, so they are as old as the last read. An
// unfinished sequence waits escdelayms from that read, its full grace;
// after that, once the terminal has been asked and had nothing more, it
// is settled: decoded as it stands. The LF of an Enter sent as CR LF may
// come in a later read than its CR: an LF read within escdelayms of the
// read whose last byte was a CR taken as Enter is that Enter's, and
// delivers nothing; later, or after anything else, an LF is Enter.
//
// Bytes that were waiting when the program looked came at some moment
// since the last look that found the terminal empty, and after a busy
// spell that moment may lie long before the read. An Esc that ended the
// input read so far and whose next byte comes in a later read is the Esc
// key alone unless that byte came within escdelayms of the look before the
// Esc (so within escdelayms of the Esc itself): Esc typed during a long
// redraw and "m" some time after it are Esc and "m", not Alt-M. A "[" or
// an "O" still joins it as above: an arrow whose bytes were cut between
// two reads stays one arrow.
using clocktype = std::chrono::steady_clock;
constexpr auto escgrace = std::chrono::milliseconds(escdelayms);
static clocktype::time_point lastread;  // when the last bytes were read
// The last moment the terminal was seen with no byte waiting: a look that
// found none, or a wait that ended as the bytes came.
static clocktype::time_point lastempty;
// The input read so far ends in an Esc that came after escafter.
static clocktype::time_point escafter;
// A CR taken as Enter was the last byte read, at crread.
static bool crlast = false;
static clocktype::time_point crread;
// This look at the keyboard asked the terminal for what it has, so the
// input ends where the terminal's bytes end for now: only then may an
// unfinished sequence at the front be settled. A look that left
// typed-ahead bytes in the terminal must not judge a sequence whose rest
// may wait there.
static bool asked = false;
// The front bytes that have waited out their grace: they are decoded on
// their own, whatever comes behind them, so that an Esc once found alone
// stays the Esc key.
static size_t settled = 0;

static void resettiming() {
  crlast = false;
  asked = false;
  settled = 0;
  lastread = clocktype::now();
  lastempty = lastread;
}

// The bytes not yet taken.
static std::string_view unread() { return std::string_view(input).substr(inputfront); }

// The bytes of one read, dated now; the LF of a CR LF split from its CR
// is left out. An Esc at the end of the input that this read cannot
// surely join is settled: decoded alone.
static void noteread(const char* buf, size_t n) {
  lastread = clocktype::now();
  std::string_view before = unread();
  if (!before.empty() && before.back() == '\x1b' && lastread - escafter > escgrace && buf[0] != '[' &&
      buf[0] != 'O')
    settled = before.size();
  if (crlast && buf[0] == '\n' && lastread - crread < escgrace) {
    ++buf;
    --n;
  }
  crlast = false;
  input.append(buf, n);
  if (n > 0 && buf[n - 1] == '\x1b') escafter = lastempty;
}

// n front bytes taken; a CR taken as Enter that was the last byte read
// is noted for the LF that may follow.
static void notetaken(size_t n, bool lastcr) {
  if (lastcr) {
    crlast = true;
    crread = lastread;
  }
  settled = settled > n ? settled - n : 0;
}

// How many of the front bytes are settled (0: none), settling all of
// them once they have had their grace and the terminal had nothing more.
static size_t settledfront(size_t frontsize) {
  if (settled == 0 && asked && frontsize > 0 && clocktype::now() - lastread >= escgrace) settled = frontsize;
  return settled;
}

// The milliseconds an unfinished sequence may still wait, 0 when none.
static int graceleft() {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(lastread + escgrace - clocktype::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// ---- Keeping the bytes ----

void resetkeys() {
  input.clear();
  inputfront = 0;
  pendingscan = 0;
  lastkey = {0, 0};
  resettiming();
}

static void take(size_t n) {
  notetaken(n, n == 1 && input[inputfront] == '\r' && inputfront + 1 == input.size());
  inputfront += n;
  if (inputfront == input.size()) {
    input.clear();
    inputfront = 0;
  } else if (inputfront >= 4096 && inputfront >= input.size() - inputfront) {
    input.erase(0, inputfront);
    inputfront = 0;
  }
}

// The terminal gives no more input: it hung up.
[[noreturn]] static void hungup() { endbysignal(SIGHUP); }

// Reads whatever the terminal has now, without waiting.
static void readwaiting() {
  for (;;) {
    pollfd p{ttyin, POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) lastempty = clocktype::now();
    if (r <= 0) return;
    char buf[4096];
    ssize_t n = read(ttyin, buf, sizeof buf);
    if (n > 0) {
      noteread(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) hungup();
    int err = errno;
    if (err == EINTR || err == EAGAIN) return;
    if (err == EIO) {
      // Also what a read from the background gives while SIGTTIN is
      // ignored; that is no hang-up, the keys come once we are in front.
      if (!infront()) {
        poll(nullptr, 0, 100);
        return;
      }
      hungup();
    }
    runerror(err, "cannot read the keyboard");
  }
}

// Reads what the terminal has now, without waiting. While a whole
// keystroke with more bytes behind it is waiting, reading more could not
// change it: the terminal is then not asked, so that typed-ahead keys
// cost no system call each.
static void readinput() {
  checklocale(false);
  std::string_view ahead = unread();
  keyscan k = decodekey(ahead, false, utf8glyphs);
  asked = !(k.used > 0 && k.used < ahead.size());
  if (!asked) return;
  readwaiting();
}

// How far into the input the answer is looked for among keys.
constexpr std::size_t answerwindow = 256;

// The answer awaited, when it stands within the first upto bytes not yet
// taken, leaves the input; true when it did.
static bool dropanswer(std::size_t upto = std::string::npos) {
  std::size_t length = 0;
  const std::size_t at = findanswer(unread().substr(0, upto), length);
  if (length == 0) return false;
  input.erase(inputfront + at, length);
  if (settled > at) settled = at;
  return true;
}

// Drops the bytes in front that deliver nothing. True when a whole
// keystroke is then in front; k is it.
static bool frontkey(keyscan& k) {
  for (;;) {
    // The terminal's answer to the question behind a frame is no key,
    // wherever it came among the keys near the front: an Esc typed just
    // before it stays the Esc key. Only the front is looked at, so that a
    // long typed-ahead burst costs the same for each key; an answer
    // further behind comes to the front as the keys before it are taken.
    if (dropanswer(answerwindow)) continue;
    std::string_view front = unread();
    size_t ripe = settledfront(front.size());
    k = decodekey(front.substr(0, ripe > 0 ? ripe : front.size()), ripe > 0, utf8glyphs);
    if (k.used == 0) return false;
    if (k.found) {
      // Ctrl-C ends the program only while breakexits is set.
      if (breakexits && k.used == 1 && front[0] == '\x03') endprogram(130);
      // Ctrl-L draws the screen again and Ctrl-Z suspends, as in every
      // terminal program; neither delivers a code. The keys behind a
      // Ctrl-Z wait until the program is back.
      bool ctrll = k.used == 1 && front[0] == '\x0c';
      bool ctrlz = k.used == 1 && front[0] == '\x1a';
      // While the terminal is too small for the screen, which the user
      // cannot see, no other key is taken.
      if (!ctrll && !ctrlz && !terminaltoosmall()) return true;
      if (ctrll) repaintwanted = true;
      if (ctrlz) {
        take(k.used);
        suspendwanted = true;
        return false;
      }
    }
    take(k.used);
  }
}

// The milliseconds a wait for a key may last: until a started sequence's
// grace is over, and until changes held for the terminal's answer are
// sent all the same; -1 for no end.
static int waitms() {
  int ms = unread().empty() ? -1 : graceleft();
  const int paced = outputpacedms();
  if (paced >= 0 && (ms < 0 || paced < ms)) ms = paced;
  return ms;
}

// Waits up to ms (-1: without end) for input, a signal, or room for the
// output the terminal has not taken yet.
static void waitinput(int ms) {
  pollfd p[3] = {{ttyin, POLLIN, 0}, {sigpipein, POLLIN, 0}, {outputfd(), POLLOUT, 0}};
  nfds_t n = sigpipein >= 0 ? 2 : 1;
  if (outputwaiting()) {
    p[n] = p[2];
    ++n;
  }
  int r = poll(p, n, ms);
  // Woken by the keys alone: they came just now.
  if (r == 1 && (p[0].revents & POLLIN)) lastempty = clocktype::now();
  checksignals();
}

// A key that repeats the one just taken (a key held down, or pasted many
// times) and is waiting already is taken before anything is sent: the
// screens between such keys would only flash by, and a slow terminal
// would show them long after. Any other key gets the screen first, so
// that a box one key opens and the next closes is seen.
static bool repeats(const keyscan& k) {
  return k.found && k.key.code == lastkey.code && k.key.scan == lastkey.scan;
}

void senddrawn() {
  if (repeats(decodekey(unread(), false, utf8glyphs))) return;
  sendscreen();
}

bool keywaiting() {
  if (pendingscan != 0) return true;  // the rest of the key just taken
  checksignals();
  readinput();
  keyscan k;
  bool found = frontkey(k);
  // Suspended at a Ctrl-Z or a SIGTSTP; the keys typed behind it are
  // looked at again once the program is back.
  while (!found && suspendwanted) {
    suspend();
    checksignals();
    readinput();
    found = frontkey(k);
  }
  if (!(found && repeats(k))) catchup();
  if (!found) stopholding();
  return found;
}

uint8_t getkey() {
  if (pendingscan != 0) {
    uint8_t scan = pendingscan;
    pendingscan = 0;
    startholding();
    return scan;
  }
  for (;;) {
    checksignals();
    readinput();
    keyscan k;
    if (frontkey(k)) {
      take(k.used);
      startholding();
      lastkey = k.key;
      if (k.key.code != 0) return k.key.code;
      pendingscan = k.key.scan;
      return 0;
    }
    if (suspendwanted) {
      suspend();
      continue;
    }
    catchup();
    stopholding();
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
    checksignals();
    catchup();
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clocktype::now()).count();
    if (left <= 0) return;
    const int pacedms = outputpacedms();
    const bool paced = pacedms >= 0;
    if (paced && pacedms < left) left = pacedms;
    pollfd watched[3];
    nfds_t n = 0;
    if (sigpipein >= 0) watched[n++] = {sigpipein, POLLIN, 0};
    if (outputwaiting()) watched[n++] = {outputfd(), POLLOUT, 0};
    if (paced) watched[n++] = {ttyin, POLLIN, 0};
    poll(watched, n, static_cast<int>(left));
    if (paced) {
      readwaiting();
      dropanswer();
    }
  }
}

void awaitanswer(bool keepkeys) {
  if (!answerdue() || !started || behind) return;
  const auto until = clocktype::now() + std::chrono::milliseconds(answerdrainms);
  // Keys read meanwhile stay for the program when it is back (keepkeys);
  // at the end they would be dropped with the rest of the input anyway,
  // so only the last bytes read are kept, for an answer cut in two.
  if (keepkeys) dropanswer();
  char buf[512];
  std::size_t kept = 0;
  while (answerdue()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clocktype::now()).count();
    if (left <= 0) return;
    pollfd p{ttyin, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = read(ttyin, buf + kept, sizeof buf - kept);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (keepkeys) {
      noteread(buf, static_cast<std::size_t>(n));
      dropanswer();
      continue;
    }
    const std::size_t have = kept + static_cast<std::size_t>(n);
    std::size_t length = 0;
    findanswer(std::string_view(buf, have), length);
    kept = have < 32 ? have : 32;
    std::memmove(buf, buf + have - kept, kept);
  }
}

}  // namespace plintago
