// The key reader: the bytes kept until they make a whole keystroke, and
// its timing; see console/keyreader.h. The decoder (console/keydecode.cpp)
// says when the bytes make a keystroke.
//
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
#include "console/keyreader.h"

#include <chrono>
#include <utility>

#include "console/consoleprobe.h"

namespace plintago {

// The one key reader of the process; the functions below alone write it.
keyreader thekeys;

constexpr auto escgrace = std::chrono::milliseconds(escdelayms);

moment keysnow(const keyreader& k) { return clocktype::now() + k.ahead; }

void passkeytime(std::chrono::milliseconds by) { thekeys.ahead += by; }

void resetkeys(keyreader& k, moment now) {
  k.input.clear();
  k.front = 0;
  k.pendingscan = 0;
  k.lastkey = {0, 0};
  k.crlast = false;
  k.lookedall = false;
  k.settled = 0;
  k.lastread = now;
  k.lastempty = now;
}

std::string_view unread(const keyreader& k) { return std::string_view(k.input).substr(k.front); }

void noteread(keyreader& k, moment now, const char* buf, std::size_t n) {
  k.lastread = now;
  std::string_view before = unread(k);
  if (!before.empty() && before.back() == '\x1b' && now - k.escafter > escgrace && buf[0] != '[' && buf[0] != 'O')
    k.settled = before.size();
  if (k.crlast && buf[0] == '\n' && now - k.crread < escgrace) {
    ++buf;
    --n;
  }
  k.crlast = false;
  k.input.append(buf, n);
  if (n > 0 && buf[n - 1] == '\x1b') k.escafter = k.lastempty;
}

void noteempty(keyreader& k, moment now) { k.lastempty = now; }

bool mustask(keyreader& k, bool utf8) {
  std::string_view ahead = unread(k);
  keyscan s = decodekey(ahead, false, utf8);
  k.lookedall = !(s.used > 0 && s.used < ahead.size());
  return k.lookedall;
}

// n front bytes taken; a CR taken as Enter that was the last byte read
// is noted for the LF that may follow.
static void take(keyreader& k, std::size_t n) {
  if (n == 1 && k.input[k.front] == '\r' && k.front + 1 == k.input.size()) {
    k.crlast = true;
    k.crread = k.lastread;
  }
  k.settled = k.settled > n ? k.settled - n : 0;
  k.front += n;
  if (k.front == k.input.size()) {
    k.input.clear();
    k.front = 0;
  } else if (k.front >= 4096 && k.front >= k.input.size() - k.front) {
    k.input.erase(0, k.front);
    k.front = 0;
  }
}

// How many of the front bytes are settled (0: none), settling all of
// them once they have had their grace and the terminal had nothing more.
static std::size_t settledfront(keyreader& k, moment now, std::size_t frontsize) {
  if (k.settled == 0 && k.lookedall && frontsize > 0 && now - k.lastread >= escgrace) k.settled = frontsize;
  return k.settled;
}

int graceleft(const keyreader& k, moment now) {
  if (unread(k).empty()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(k.lastread + escgrace - now);
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool dropanswer(keyreader& k, pace& p, std::size_t upto) {
  std::size_t length = 0;
  const std::size_t at = findanswer(p, unread(k).substr(0, upto), length);
  if (length == 0) return false;
  k.input.erase(k.front + at, length);
  if (k.settled > at) k.settled = at;
  return true;
}

// How far into the input the answer is looked for among keys.
constexpr std::size_t answerwindow = 256;

frontscan frontkey(keyreader& k, pace& p, moment now, bool utf8, bool ctrlcends, bool keystaken) {
  frontscan f;
  for (;;) {
    // The terminal's answer to the question behind a frame is no key,
    // wherever it came among the keys near the front: an Esc typed just
    // before it stays the Esc key. Only the front is looked at, so that a
    // long typed-ahead burst costs the same for each key; an answer
    // further behind comes to the front as the keys before it are taken.
    if (dropanswer(k, p, answerwindow)) continue;
    std::string_view front = unread(k);
    std::size_t ripe = settledfront(k, now, front.size());
    keyscan s = decodekey(front.substr(0, ripe > 0 ? ripe : front.size()), ripe > 0, utf8);
    if (s.used == 0) return f;
    if (s.found) {
      // Ctrl-C ends the program only while breakexits is set.
      if (ctrlcends && s.used == 1 && front[0] == '\x03') {
        f.interrupt = true;
        return f;
      }
      // Ctrl-L draws the screen again and Ctrl-Z suspends, as in every
      // terminal program; neither delivers a code. The keys behind a
      // Ctrl-Z wait until the program is back.
      bool ctrll = s.used == 1 && front[0] == '\x0c';
      bool ctrlz = s.used == 1 && front[0] == '\x1a';
      if (!ctrll && !ctrlz && keystaken) {
        f.found = true;
        f.key = s;
        return f;
      }
      if (ctrll) f.repaint = true;
      if (ctrlz) {
        take(k, s.used);
        f.suspend = true;
        return f;
      }
    }
    take(k, s.used);
  }
}

uint8_t takekey(keyreader& k, const keyscan& key) {
  take(k, key.used);
  k.lastkey = key.key;
  if (key.key.code != 0) return key.key.code;
  k.pendingscan = key.key.scan;
  return 0;
}

uint8_t takepending(keyreader& k) { return std::exchange(k.pendingscan, 0); }

bool repeats(const keyreader& k, const keyscan& key) {
  return key.found && key.key.code == k.lastkey.code && key.key.scan == k.lastkey.scan;
}

bool repeatswaiting(const keyreader& k, bool utf8) { return repeats(k, decodekey(unread(k), false, utf8)); }

}  // namespace plintago
